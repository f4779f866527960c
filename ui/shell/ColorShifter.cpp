/*
 * Edits three theme colours with one set of sliders. Choosing a swatch loads its colour into the
 * sliders without notifications, then applies it; moving a slider goes straight to applyColours.
 * That method turns the slider values into the selected colour, has the style sheet rebuild its
 * palette, writes the glow and light colours over it, tints the panel colours and refreshes the
 * window. The sheet also keeps the glow, the light and their levels, so a later panel starts from
 * them. A press outside or Escape leads to close, which deletes the panel from a later message.
 */
#include "ui/shell/ColorShifter.h"

#include "ui/widgets/NameAndValueLabel.h"

#include "ui/widgets/StyleSheet.h"

namespace
{
// Seed saturation maps from this band onto the slider; glow and light use their own scales.
constexpr float seedSaturationFloor = 0.33f;
// Floor plus span gives the ceiling, 0.33 + 0.52 = 0.85, so a slider at 1 lands exactly on it.
constexpr float seedSaturationSpan = 0.52f;
constexpr float seedSaturationCeiling = 0.85f;
constexpr float glowSaturationSpan = 0.95f;
constexpr float lightSaturationSpan = 0.33f;
constexpr float seedBrightnessFloor = 0.1f;
// The seed's brightness runs from 0.1 to 0.95, so the slider cannot make it fully black or fully
// bright.
constexpr float seedBrightnessSpan = 0.85f;
constexpr float neutralContrast = 0.5f;

// Panel ids tinted towards the light, with their share.
constexpr std::pair<int, float> litIds[] = { { 10000, 0.12f }, { 10001, 0.1f }, { 10020, 0.08f }, { 10002, 0.06f } };

// Both name lists follow the order of the Swatch enum, as they are indexed by swatch.
const char* const swatchNames[] = { "Ambient", "Glow", "Light" };
const char* const levelNames[] = { "Brightness", "Contrast", "Light Intensity" };

// Meant for the glow and the light only; the ambient seed has a floor as well as a span, so its
// callers scale it themselves.
float saturationSpan (int swatch)
{
    return swatch == ColorShifter::glow ? glowSaturationSpan : lightSaturationSpan;
}
} // namespace

ColorShifter::ColorShifter (juce::Colour seed)
    : seedColour (seed)
{
    if (auto* sheet = findSheet())
    {
        glowColour = sheet->glowColour;
        lightColour = sheet->lightColour;
    }

    // The callbacks hold a safe pointer, which turns null once the panel is deleted, instead of a
    // bare this.
    juce::Component::SafePointer<ColorShifter> self (this);
    for (auto* slider : { &hueSlider, &saturationSlider, &levelSlider })
    {
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider->setRange (0.0, 1.0, 0.0);
        slider->onValueChange = [self]
        {
            if (auto* shifter = self.getComponent())
                shifter->applyColours();
        };
    }

    hueSlider.setValue (seed.getHue(), juce::dontSendNotification);
    // The inverse of the mapping in applyColours: a seed saturation of 0.59 gives (0.59 - 0.33) /
    // 0.52 = 0.5. Nothing is notified, so opening the panel does not rebuild the palette.
    saturationSlider.setValue ((juce::jlimit (seedSaturationFloor, seedSaturationCeiling, seed.getSaturation()) - seedSaturationFloor)
                                   / seedSaturationSpan,
                               juce::dontSendNotification);
    // A brightness outside 0.1 to 0.95 gives a value outside 0 to 1, which the slider limits to
    // its range.
    levelSlider.setValue ((seed.getBrightness() - seedBrightnessFloor) / seedBrightnessSpan, juce::dontSendNotification);

    for (auto* slider : { &hueSlider, &saturationSlider, &levelSlider })
        addAndMakeVisible (*slider);
    for (auto* child : getChildren())
        child->addMouseListener (this, false);

    setAlwaysOnTop (true);
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    juce::Desktop::getInstance().addGlobalMouseListener (&outsideClicks);
}

ColorShifter::~ColorShifter()
{
    // The desktop keeps only a pointer to outsideClicks, so it has to be taken off before that
    // member is destroyed.
    juce::Desktop::getInstance().removeGlobalMouseListener (&outsideClicks);
    for (auto* child : getChildren())
        child->removeMouseListener (this);
}

// Looked up at each use, not stored; the result is null when another kind of look-and-feel is in
// force, and callers must check for that.
StyleSheet* ColorShifter::findSheet() const
{
    return dynamic_cast<StyleSheet*> (&getLookAndFeel());
}

// Several presses may arrive before the deletion runs, so closing lets only the first one post it.
// The panel must have been created with new. The safe pointer covers a panel that is deleted some
// other way, such as at shutdown, before the message is handled.
void ColorShifter::close()
{
    if (closing)
        return;
    closing = true;
    juce::MessageManager::callAsync ([self = juce::Component::SafePointer<ColorShifter> (this)]
                                     {
                                         if (auto* shifter = self.getComponent())
                                         {
                                             if (auto* parent = shifter->getParentComponent())
                                                 parent->removeChildComponent (shifter);
                                             delete shifter;
                                         } });
}

bool ColorShifter::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;
    close();
    return true;
}

void ColorShifter::OutsideClickWatcher::mouseDown (const juce::MouseEvent& e)
{
    auto* pressed = e.originalComponent;
    // A press on a slider has the slider as its component, so children count as inside.
    if (pressed != &owner && ! owner.isParentOf (pressed))
        owner.close();
}

void ColorShifter::mouseDown (const juce::MouseEvent& e)
{
    // Presses on the sliders arrive here too, through the listeners added in the constructor, in
    // the slider's own coordinates; they are converted to the panel's before the test.
    const auto position = e.getEventRelativeTo (this).position;
    if (position.y > (float) selectableDepth)
        return;
    for (int i = 0; i < numSwatches; ++i)
        if (swatches[(size_t) i].contains (position))
        {
            select (i);
            return;
        }
}

void ColorShifter::select (int swatch)
{
    selected = juce::jlimit (0, numSwatches - 1, swatch);
    // The sliders must be loaded before applyColours runs, or the previous swatch's values would
    // be written into the new one.
    loadSliders();
    applyColours();
    repaint();
}

// Sets all three sliders silently: a notification after the first would run applyColours with the
// new hue but the old saturation and level.
void ColorShifter::loadSliders()
{
    const auto* sheet = findSheet();
    const auto colour = selected == ambient ? seedColour : selected == glow ? glowColour
                                                                            : lightColour;

    hueSlider.setValue (colour.getHue(), juce::dontSendNotification);
    // For example, a light saturation of 0.165 is shown as 0.165 / 0.33 = 0.5.
    const auto saturation = selected == ambient ? (colour.getSaturation() - seedSaturationFloor) / seedSaturationSpan
                                                : colour.getSaturation() / saturationSpan (selected);
    saturationSlider.setValue (juce::jlimit (0.0f, 1.0f, saturation), juce::dontSendNotification);

    // Only the seed keeps its level in its brightness. Glow and light are stored at full
    // brightness, so their third slider comes from the sheet's contrast and intensity, or from
    // defaults without a sheet.
    float level = (colour.getBrightness() - seedBrightnessFloor) / seedBrightnessSpan;
    if (selected == glow)
        level = sheet != nullptr ? sheet->glowContrast : neutralContrast;
    else if (selected == light)
        level = sheet != nullptr ? sheet->lightIntensity : 1.0f;
    levelSlider.setValue (level, juce::dontSendNotification);
}

void ColorShifter::applyColours()
{
    auto* sheet = findSheet();
    if (sheet == nullptr)
        return;

    const auto h = (float) hueSlider.getValue();
    const auto s = (float) saturationSlider.getValue();
    const auto l = (float) levelSlider.getValue();

    if (selected == ambient)
    {
        seedColour = juce::Colour::fromHSV (h, s * seedSaturationSpan + seedSaturationFloor, l * seedBrightnessSpan + seedBrightnessFloor, 1.0f);
        sheet->setSeedColour (seedColour, neutralContrast);
    }
    else if (selected == glow)
    {
        glowColour = juce::Colour::fromHSV (h, s * glowSaturationSpan, 1.0f, 1.0f);
        sheet->glowContrast = l;
        sheet->setSeedColour (seedColour, l);
    }
    else
    {
        lightColour = juce::Colour::fromHSV (h, s * lightSaturationSpan, 1.0f, 1.0f);
        sheet->setSeedColour (seedColour, neutralContrast);
        sheet->lightIntensity = l;
    }

    // These follow the rebuild in each branch above, and are written whichever swatch is selected,
    // so that the palette and the sheet's stored colours agree.
    sheet->setColour (10005, glowColour);
    sheet->setColour (10036, lightColour);
    sheet->setColour (10037, juce::Colours::white.withAlpha (sheet->lightIntensity));
    sheet->glowColour = glowColour;
    sheet->lightColour = lightColour;

    const auto intensity = sheet->lightIntensity;
    for (const auto& [id, amount] : litIds)
    {
        const auto c = sheet->findColour (id);
        // Brighter panel colours take more of the light: brightness 0.5 with share 0.12 and
        // intensity 1 gives k = 0.25 * 0.12 = 0.03, a move of 3% towards the light's hue and
        // saturation. The result goes back to the id it was read from, so the tint relies on the
        // palette having been rebuilt first.
        const auto k = c.getBrightness() * c.getBrightness() * amount * intensity;
        sheet->setColour (id, juce::Colour::fromHSV (c.getHue() + (lightColour.getHue() - c.getHue()) * k,
                                                     c.getSaturation() + (lightColour.getSaturation() - c.getSaturation()) * k,
                                                     c.getBrightness() + (1.0f - c.getBrightness()) * k * 0.15f, 1.0f));
    }

    // Sent from the top of the window, so components outside this panel pick up the new colours
    // too.
    if (auto* top = getTopLevelComponent())
        top->sendLookAndFeelChange();
}

void ColorShifter::resized()
{
    // The row is 116 wide: two steps of 44 plus one swatch of 28. In a panel 200 wide the swatches
    // start at 42, 86 and 130.
    const auto left = (float) (getWidth() - 116) / 2.0f;
    for (int i = 0; i < numSwatches; ++i)
        swatches[(size_t) i] = { left + (float) (i * swatchSpacing), (float) swatchTop, (float) swatchSize, (float) swatchSize };

    // Whole-number spacing: a height of 208 gives 40, so the sliders sit at 60, 100 and 140.
    const auto d = (getHeight() - 8) / 5;
    hueSlider.setBounds (10, 60, getWidth() - 20, 15);
    saturationSlider.setBounds (10, 60 + d, getWidth() - 20, 15);
    levelSlider.setBounds (10, 60 + 2 * d, getWidth() - 20, 15);
    repaint();
}

void ColorShifter::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    g.fillAll (findColour (10001));
    g.setFont (juce::Font (12.0f, juce::Font::italic));

    // In the order of the Swatch enum, since the index is compared with selected.
    const juce::Colour colours[] = { seedColour, glowColour, lightColour };
    for (int i = 0; i < numSwatches; ++i)
    {
        const auto box = swatches[(size_t) i];
        g.setColour (colours[i]);
        g.fillRoundedRectangle (box, 3.0f);
        if (i == selected)
        {
            g.setColour (juce::Colours::white);
            g.drawRoundedRectangle (box, 3.0f, 2.5f);
        }
        else
        {
            g.setColour (findColour (10002).withAlpha (0.35f));
            g.drawRoundedRectangle (box, 3.0f, 1.0f);
        }
        // The whole name, narrowed or smaller within the swatch's share of the row.
        g.setColour (findColour (10006).withAlpha (0.8f));
        const auto nameArea = juce::Rectangle<float> (box.getCentreX() - (float) swatchSpacing / 2.0f + 1.0f, box.getBottom() + 2.0f,
                                                      (float) swatchSpacing - 2.0f, 12.0f)
                                  .toNearestInt();
        const juce::Font nameFont (12.0f, juce::Font::italic);
        // When no font fits the whole name, a height of 8 is used, and drawFittedText may still
        // narrow it to 0.8.
        g.setFont (fontForWholeLine (nameFont, swatchNames[i], (float) nameArea.getWidth()).value_or (nameFont.withHeight (8.0f)));
        g.drawFittedText (swatchNames[i], nameArea, juce::Justification::centred, 1, 0.8f);
        g.setFont (nameFont);
    }

    // In the text's colour (the current colour may be as dark as the panel) and to the left,
    // clear of the swatches' names above the first slider.
    g.setColour (findColour (10006).withAlpha (0.8f));
    const juce::String titles[] = { "Hue", "Saturation", levelNames[selected] };
    const juce::Slider* sliders[] = { &hueSlider, &saturationSlider, &levelSlider };
    for (int i = 0; i < 3; ++i)
    {
        const auto b = sliders[i]->getBounds();
        g.drawText (titles[i], b.getX() + 2, b.getY() - 14, b.getWidth() - 4, 12, juce::Justification::centredLeft);
    }

    const auto hueBounds = hueSlider.getBounds();
    // Hue wraps round, so the strip is red at both ends, with stops at each tenth between; a stop
    // at 0.3 shows hue 0.3, in line with the slider's range.
    juce::ColourGradient rainbow (juce::Colours::red, (float) hueBounds.getX(), 0.0f, juce::Colours::red, (float) hueBounds.getRight(), 0.0f, false);
    for (int i = 1; i <= 9; ++i)
        rainbow.addColour (i / 10.0, juce::Colours::red.withRotatedHue ((float) i / 10.0f));
    g.setGradientFill (rainbow);
    g.fillRect (hueBounds.getX(), hueBounds.getBottom(), hueBounds.getWidth(), 4);

    juce::Rectangle<float> edge;
    drawLightEdge (g, *this, edge, 2.0f, 1.0f, false);
}
