/*
 * Turns presses into 0 and 1 on the bound parameter and draws that parameter's icon or name. bind
 * keeps the change listener on the current parameter; a change message leads to syncGlow, which
 * works out the glow and repaints. A press opens a gesture and records its parameter in
 * pressedParam, and releasePress closes it from mouseUp, hiding, leaving the screen or
 * destruction. The parameter may be deleted at any time, so the weak reference is fetched and
 * tested before use.
 */
#include "ui/widgets/BW_Button.h"

#include "core/shared/MySharedData.h"
#include "ui/widgets/ButtonBackground.h"
#include "ui/widgets/ColourLightness.h"
#include "ui/widgets/NameAndValueLabel.h"
#include "ui/widgets/ShowingTimer.h"

namespace
{
// setButtonMode stores its argument plus one, so the public mode 1 arrives here as 2.
constexpr int momentaryMode = 2;
constexpr float glowSize = 3.0f;
const juce::Colour learningMappedColour { 0xffffa500 };
const juce::Colour learningColour { 0xff008000 };
constexpr int minimumDrawSize = 10;
constexpr float iconStroke = 1.0f;
constexpr float maxTextHeight = 14.0f;
constexpr int wholeNameLength = 64;
} // namespace

BW_Button::BW_Button (MidiParam* p)
{
    if (p != nullptr)
        setTooltip (p->getName (wholeNameLength));
    setColour (bottomColourId, juce::Colours::transparentBlack);
    setRepaintsOnMouseActivity (true);
    bind (p);
    // The value equals the member already, so this call only publishes the "square" property: the
    // initial 12 becomes true.
    setSquare (square);
}

BW_Button::~BW_Button()
{
    releasePress();
    if (auto* p = param.get())
        p->removeChangeListener (this);
    // The glow is a member and dies before the Component base, which must not be left pointing at
    // it.
    setComponentEffect (nullptr);
}

void BW_Button::bind (MidiParam* p)
{
    // Removing before adding keeps one registration even when the same parameter is bound again.
    if (auto* old = param.get())
        old->removeChangeListener (this);
    param = p;
    if (p == nullptr)
        return;
    if (p->getValueObject() != nullptr)
        setName (p->getName (wholeNameLength));
    p->addChangeListener (this);
    if (isReadyToPaint() && p->getValueObject() != nullptr)
        syncGlow();
}

MidiParam* BW_Button::getOrCreateParameter()
{
    if (auto* p = param.get())
        return p;
    ownedParam = std::make_unique<MidiParam> ("button", juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f));
    bind (ownedParam.get());
    return ownedParam.get();
}

void BW_Button::setButtonMode (int mode)
{
    auto* p = getOrCreateParameter();
    p->buttonMode = mode + 1;
    p->setRanges (0.0f, 1.0f);
    p->setBeatQuantisation (ParameterValueObject::wholeNumberBeats);
}

void BW_Button::setSquare (int v)
{
    if (v != square)
    {
        square = v;
        repaint();
    }
    getProperties().set ("square", v != 0);
}

void BW_Button::changeListenerCallback (juce::ChangeBroadcaster*)
{
    syncGlow();
}

void BW_Button::syncGlow()
{
    auto* p = param.get();
    if (! isReadyToPaint() || p == nullptr || p->getValueObject() == nullptr)
        return;

    // Starting from no glow means that a parameter which neither learns nor is modulated loses its
    // effect below. Learning is tested first and hides modulation.
    glowRadius = 0.0f;
    glowColour = {};
    if (p->isMidiLearning())
    {
        glowRadius = glowSize;
        glowColour = p->isMapped() ? learningMappedColour : learningColour;
    }
    else if (p->isModulated())
    {
        glowRadius = glowSize;
        glowColour = findColour (learnedColourId).interpolatedWith (juce::Colours::blue, 0.5f);
    }

    glow.setGlowProperties (glowRadius, glowColour);
    setComponentEffect (glowRadius > 0.0f ? &glow : nullptr);

    if (linkSource != nullptr)
        setName (p->getName (wholeNameLength));
    repaint();
}

void BW_Button::mouseDown (const juce::MouseEvent& e)
{
    auto* p = param.get();
    if (! isEnabled() || p == nullptr || p->getValueObject() == nullptr)
        return;

    if (p->showLearnMenu (this, e.mods))
        return;

    sharedData->setLastTouchedParam (p);

    releasePress(); // a press whose release went elsewhere
    // Kept apart from param: a bind during the press must still end the gesture on the parameter
    // that began it.
    pressedParam = p;
    p->beginGesture();
    // Momentary or not, a press turns 0 into 1; momentary mode's release brings it back.
    p->setValueNormalised (p->getRealValue() == 0.0f ? 1.0f : 0.0f, true);

    if (onSelect)
        onSelect();
    repaint();
}

void BW_Button::mouseUp (const juce::MouseEvent&)
{
    // A press the learn menu took began nothing to end.
    releasePress();
    repaint();
}

void BW_Button::releasePress()
{
    auto* p = pressedParam.get();
    // Cleared before the calls below, so a nested release finds nothing and the gesture ends once.
    pressedParam = nullptr;
    if (p == nullptr)
        return;
    if (p->buttonMode.load() == momentaryMode && p->getRealValue() != 0.0f)
        p->setValueNormalised (0.0f, true);
    p->endGesture();
}

void BW_Button::visibilityChanged()
{
    if (! isVisible())
        releasePress();
}

void BW_Button::parentHierarchyChanged()
{
    if (! isOnScreen (*this))
        releasePress();
}

void BW_Button::paint (juce::Graphics& g)
{
    auto* p = param.get();
    const auto vo = p != nullptr ? p->getValueObject() : nullptr;
    if (vo == nullptr)
        return;

    const auto isOn = p->getRealValue() > 0.0f;
    // A parameter without an on icon shows its off icon in both states; the colour below then
    // tells them apart.
    const auto& icon = isOn && ! vo->getOnIcon().isEmpty() ? vo->getOnIconRecord() : vo->getOffIconRecord();
    const auto hasIcon = ! icon.path.getBounds().isEmpty();

    paintButtonBackground (g, *this, isMouseOver(), isMouseButtonDown(), isOn);

    auto colour = findColour (textColourId);
    if (hasIcon)
        colour = icon.stroke;
    if (vo->getColour().getAlpha() != 0)
        colour = vo->getColour();
    if (! hasIcon && colour.getSaturation() > 0.33f)
        colour = colour.withSaturation (0.33f);
    // Off is the same colour with 60% of its saturation: a name capped at 0.33 goes to about 0.2.
    if (! isOn)
    {
        colour = colour.withMultipliedSaturation (0.6f);
        if (p->offTint.load())
            colour = colour.withRotatedHue (0.1f).withBrightness (0.8f);
    }

    const auto w = getWidth();
    const auto h = getHeight();
    if (w < minimumDrawSize || h < minimumDrawSize)
        return;

    // A fifth of the shorter side: a 40 by 20 button has a margin of 4 and leaves 32 by 12 for the
    // icon.
    const auto m = juce::jmin (h / 5, w / 5);
    if (hasIcon)
    {
        juce::DrawablePath drawable;
        drawable.setPath (icon.path);
        // A transparent fill stays transparent; mixing it with the colour would fill in an outline
        // icon.
        drawable.setFill (icon.fill.getAlpha() == 0 ? juce::Colours::transparentBlack : colour.interpolatedWith (icon.fill, 0.5f));
        drawable.setStrokeFill (colour.interpolatedWith (icon.stroke, 0.5f));
        drawable.setStrokeThickness (iconStroke);
        drawable.drawWithin (g, juce::Rectangle<int> (m, m, w - 2 * m, h - 2 * m).toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }
    else
    {
        g.setColour (withLightnessKeepingAlpha (colour, findColour (textColourId).getLightness()));
        // The name goes in the part a parent's edge leaves on show, whole or not at all.
        const auto shown = shownArea (*this);
        const auto sm = juce::jmin (shown.getHeight() / 5, shown.getWidth() / 5);
        const juce::Rectangle<int> area (shown.getX() + sm / 2, shown.getY() + sm / 2, shown.getWidth() - sm, shown.getHeight() - sm);
        const auto name = p->getName (wholeNameLength);
        // The height follows the visible part and stops at 14: 16 pixels on show give 10, and 20
        // or more give 14.
        if (const auto font = fontForWholeLine (juce::Font (juce::jmin ((float) (shown.getHeight() - 6), maxTextHeight)), name, (float) area.getWidth()))
        {
            g.setFont (*font);
            g.drawFittedText (name, area, juce::Justification::centred, 1, 0.8f);
        }
        else
        {
            // Too narrow for its name (the tooltip gives it): a lamp, lit when on.
            const auto side = 0.5f * (float) juce::jmin (area.getWidth(), area.getHeight());
            const auto lamp = area.toFloat().withSizeKeepingCentre (side, side);
            // Pulling the ring in by 0.75, half its 1.5 stroke, gives it the same outer edge as
            // the filled lamp.
            if (isOn)
                g.fillEllipse (lamp);
            else
                g.drawEllipse (lamp.reduced (0.75f), 1.5f);
        }
    }
}
