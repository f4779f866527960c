/*
 * Runs and draws a button whose left half works the parameter and whose right half selects. The
 * display tick polls the owner's predicates through shownState and asks for a repaint when an
 * answer changes. Painting then gathers the state and colours into a key, and the cached face
 * calls paintFace when that key or the trigger path has changed. The colours that updateColours
 * stores on the component are read back by both steps, so anything new that paintFace draws from
 * must also enter the key or invalidate the face.
 */
#include "ui/widgets/TriggerButton.h"

#include "ui/widgets/ButtonBackground.h"
#include "ui/widgets/ColourLightness.h"
#include "ui/widgets/ShowingTimer.h"
#include "ui/widgets/StyleSheet.h"

namespace
{
const juce::Colour unselectedColour { 0xffd3d3d3 };
constexpr float outlineThickness = 1.5f;
constexpr float pathStroke = 1.5f;
constexpr float nameFontHeight = 13.0f;
} // namespace

TriggerButton::TriggerButton (MidiParam* p)
    : BW_Button (p)
{
    followShowing();
}

TriggerButton::~TriggerButton() = default;

// Called from the constructor, from both change callbacks and again from each tick, so it has to
// bear repeated calls.
void TriggerButton::followShowing()
{
    tickWhileShowing (*this, *this);
}

void TriggerButton::visibilityChanged()
{
    BW_Button::visibilityChanged();
    followShowing();
}

void TriggerButton::parentHierarchyChanged()
{
    BW_Button::parentHierarchyChanged();
    followShowing();
}

// The on-screen test comes before shownState.changed, so a change made out of sight is not used up
// there: the first tick back on screen still reports it. Returns true when it asked for a repaint.
bool TriggerButton::displayTick()
{
    // An ancestor that hides tells no child: the tick finds out.
    followShowing();
    // The owner's predicates change without telling: a tick repaints when their answers do.
    if (! isOnScreen (*this) || ! shownState.changed ({ selected() ? 1.0 : 0.0, armed() ? 1.0 : 0.0 }))
        return false;
    repaint();
    return true;
}

void TriggerButton::updateColours (bool on)
{
    auto c = getOrCreateParameter()->getValueObject()->getColour();
    if (! on)
        c = c.withMultipliedBrightness (0.5f).withMultipliedSaturation (0.5f);

    if (selected())
    {
        // The lit colour is read from the look and feel, not from the component, whose own entry
        // may still hold the darkened grey that an earlier call with on false stored in the next
        // line.
        const auto selection = on ? getLookAndFeel().findColour (selectionColourId) : unselectedColour.darker (0.4f);
        setColour (selectionColourId, selection);
        c = withMultipliedLightnessKeepingAlpha (selection, 0.7f);
    }
    // Applied last, so it brightens the parameter's colour and the selection's alike; brightness
    // stops at 1. Being armed is enough here, selected or not.
    if (armed())
        c = c.withMultipliedBrightness (1.3f);

    setColour (bottomColourId, c);
    setColour (juce::TextButton::buttonColourId, c.withMultipliedBrightness (0.5f));
    setColour (juce::TextButton::buttonOnColourId, c);
}

void TriggerButton::mouseDown (const juce::MouseEvent& e)
{
    // Integer halves: at a width of 101, x from 0 to 49 goes to the parameter. A press further
    // right never reaches BW_Button::mouseDown, so it leaves the parameter alone.
    if (e.x < getWidth() / 2)
    {
        BW_Button::mouseDown (e);
        return;
    }
    if (onSelect)
        onSelect();
    // Shows the new selection without waiting for the next tick.
    repaint();
}

void TriggerButton::paint (juce::Graphics& g)
{
    const auto isSel = selected();
    // The armed look needs the selection too. The key carries armed() as a bit of its own as well,
    // because paintFace asks it directly for the icon's colour.
    const auto isArm = isSel && armed();
    const auto hovered = isMouseOver();
    const auto leftHovered = hovered && (float) getMouseXYRelative().x < leftProportion * (float) getWidth();

    // The path is not part of the key, so it is compared whole with the one last drawn, and a
    // difference drops the cached face.
    if (triggerPath != drawnPath)
    {
        drawnPath = triggerPath;
        face.invalidate();
    }
    const auto colour = [this] (int id)
    { return (juce::int64) findColour (id).getARGB(); };
    // Its address stands in the key for the icons drawn on the right. The first key entry packs
    // the flags: selected, hovered on the right and enabled, with isSelected set and nothing else,
    // gives 1 + 4 + 32 = 37.
    const auto* vo = param.get() != nullptr ? param.get()->getValueObject().get() : nullptr;
    // Everything the face is drawn from: a frame with none of it changed blits the last one.
    const auto key = PixelLayer::keyOf ({ (juce::int64) ((isSel ? 1 : 0) | (isArm ? 2 : 0) | (hovered ? 4 : 0) | (leftHovered ? 8 : 0)
                                                         | (isSelected == nullptr ? 16 : 0) | (isEnabled() ? 32 : 0)
                                                         | (getProperties().contains ("alwaysOn") ? 64 : 0) | ((bool) getProperties()["square"] ? 128 : 0) | (armed() ? 256 : 0)),
                                          colour (bottomColourId), colour (selectionColourId), colour (juce::TextButton::buttonColourId),
                                          colour (juce::TextButton::buttonOnColourId), colour (10020), (juce::int64) (juce::pointer_sized_int) vo,
                                          (juce::int64) (juce::pointer_sized_int) &getLookAndFeel(), getName().hashCode64(),
                                          (juce::int64) (leftProportion * 1000.0f) });
    face.draw (g, getLocalBounds(), key, [&] (juce::Graphics& layer)
               { paintFace (layer, isSel, isArm, hovered, leftHovered); });
}

void TriggerButton::paintFace (juce::Graphics& g, bool isSel, bool isArm, bool hovered, bool leftHovered)
{
    paintButtonBackground (g, *this, hovered, isArm, isSel);
    auto base = findColour (bottomColourId);

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    if (isSel)
    {
        g.setColour (findColour (selectionColourId));
        // The inset of 1 leaves room for the half of the stroke that falls outside the rectangle,
        // 0.75. The radius is worked out in integers: a height of 30 gives 8.
        g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, (float) (getHeight() / 3 - 2), outlineThickness);
        base = withMultipliedLightnessKeepingAlpha (base, 1.2f);
    }
    if (isSelected == nullptr)
        base = base.withMultipliedSaturation (0.5f);

    const auto o = leftProportion * w;
    // The number or mark stands out from the fill it lies on (halfway down the background's
    // gradient): dark or light in the fill's hue, whichever lies further from it.
    auto top = findColour (isSel ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);
    if (! isSel)
        top = top.withSaturation (juce::jmin (top.getSaturation(), 0.33f));
    const auto fill = top.interpolatedWith (findColour (bottomColourId), 0.5f).getPerceivedBrightness();
    const auto dark = base.withMultipliedSaturation (0.8f).withBrightness (0.12f);
    const auto light = base.withMultipliedSaturation (0.3f).withBrightness (1.0f);
    // With a fill at 0.3, a dark at 0.1 and a light at 0.9, the distances are 0.2 and 0.6, so
    // light wins; a tie also goes to light.
    const auto mark = std::abs (dark.getPerceivedBrightness() - fill) > std::abs (light.getPerceivedBrightness() - fill) ? dark : light;

    // A flat curve is a line with a length too.
    const auto curveBounds = triggerPath.getBounds();
    // An empty path has neither width nor height and falls through to the icon below.
    if (curveBounds.getWidth() > 0.0f || curveBounds.getHeight() > 0.0f)
    {
        auto colour = mark;
        // The curve recedes to a faint black here, because the icon is drawn over it in these two
        // states.
        if (isArm || hovered)
            colour = juce::Colours::black.withAlpha (colour.getFloatAlpha() / 3.0f);
        if (isSelected == nullptr)
            colour = colour.withMultipliedBrightness (0.5f).withMultipliedSaturation (0.5f);

        auto shape = triggerPath;
        // For a button of 100 by 30 with leftProportion 0.4, o is 40 and the box spans x 4 to 36
        // and y 6 to 24.
        const juce::Rectangle<float> fitted (4.0f, 6.0f, o - 8.0f, h - 12.0f);
        // A flat line has no proportions to keep, so it is centred on the origin, stretched along
        // its one long side and moved to the middle of the box. The side of length 0 keeps scale
        // 1, which avoids a division by zero.
        if (curveBounds.getWidth() > 0.0f && curveBounds.getHeight() > 0.0f)
            shape.applyTransform (shape.getTransformToScaleToFit (fitted, true));
        else // a flat line spans the box across its middle
            shape.applyTransform (juce::AffineTransform::translation (-curveBounds.getCentreX(), -curveBounds.getCentreY())
                                      .scaled (curveBounds.getWidth() > 0.0f ? fitted.getWidth() / curveBounds.getWidth() : 1.0f,
                                               curveBounds.getHeight() > 0.0f ? fitted.getHeight() / curveBounds.getHeight() : 1.0f)
                                      .translated (fitted.getCentre()));
        // A curve is a line, not an outline: its fill runs down to the bottom of its box, so
        // it reads as a curve over an area rather than as a blob closed end to end.
        auto area = shape;
        // Taken before the corners are added. A horizontal line lies on the bottom of its own box,
        // so its area is empty and the stroke alone shows.
        const auto box = shape.getBounds();
        area.lineTo (box.getRight(), box.getBottom());
        area.lineTo (box.getX(), box.getBottom());
        area.closeSubPath();
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.66f), 0.33f * w, 0.0f, colour.withAlpha (0.1f), 0.7f * w, 0.0f, false));
        g.fillPath (area);
        g.setColour (colour);
        g.strokePath (shape, juce::PathStrokeType (pathStroke));
        // At rest the curve is the whole content: the icon and the right side are drawn over it
        // when armed or hovered.
        if (! isArm && ! hovered)
            return;
    }

    // Under any other look and feel there is no icon table, and the left part stays without an
    // icon.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
    {
        auto icon = sheet->icons[(size_t) triggerIconIndex].getPath();
        if (! icon.getBounds().isEmpty())
        {
            const auto iconColour = armed() ? mark.brighter (0.4f) : mark;
            icon.applyTransform (icon.getTransformToScaleToFit ({ 6.0f, 6.0f, o - 8.0f, h - 12.0f }, true));
            g.setColour (iconColour.withAlpha (isArm ? 1.0f : 0.25f));
            g.fillPath (icon);
            g.setColour (iconColour.withAlpha (isArm || leftHovered ? 0.7f : 0.33f));
            g.strokePath (icon, juce::PathStrokeType (pathStroke));
        }
    }

    // At a width of 100 this starts at x 50 and is 42 wide, which leaves 8 free at the right edge.
    const juce::Rectangle<float> right (w - (float) (getWidth() / 2), 2.0f, (float) (getWidth() / 2) - 8.0f, h - 4.0f);
    const auto* p = param.get();
    const auto vo = p != nullptr ? p->getValueObject() : nullptr;
    // Without a parameter or a value object the path stays empty, which leads to the name being
    // drawn instead.
    const auto sidePath = vo == nullptr ? juce::Path() : (isArm ? vo->getOnIcon() : vo->getOffIcon());
    const auto opacity = leftHovered && ! isArm ? 0.5f : 1.0f;
    if (! sidePath.getBounds().isEmpty())
    {
        // Filled faintly and outlined, so that a shape drawn with open lines (a record's
        // grooves, a fade's bars) keeps them rather than becoming one solid blob.
        auto shape = sidePath;
        shape.applyTransform (shape.getTransformToScaleToFit (right, true));
        g.setColour (mark.withMultipliedAlpha (0.35f * opacity));
        g.fillPath (shape);
        g.setColour (mark.withMultipliedAlpha (opacity));
        g.strokePath (shape, juce::PathStrokeType (1.2f));
    }
    else
    {
        g.setColour (mark.withMultipliedAlpha (opacity));
        g.setFont (juce::Font (nameFontHeight, juce::Font::italic));
        g.drawText (getName(), right, juce::Justification::centred, true);
    }
}
