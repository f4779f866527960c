/*
 * Builds the button's top colour in steps (on or off state, saturation cap, always-on property,
 * mouse, enabled state), then fades it into the bottom colour. The order matters, as later steps
 * work on the result of earlier ones.
 */
#include "ui/widgets/ButtonBackground.h"

namespace
{
constexpr int minimumButtonSize = 10;
constexpr int fillColourId = 10020;
constexpr float offSaturationCap = 0.33f;
} // namespace

void paintButtonBackground (juce::Graphics& g, juce::Component& component, bool isMouseOver, bool isMouseDown, bool isOn)
{
    const auto w = component.getWidth();
    const auto h = component.getHeight();

    if (w < minimumButtonSize || h < minimumButtonSize)
        return;

    auto top = component.findColour (isOn ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);
    const auto bottom = component.findColour (fillColourId);

    if (! isOn && top.getSaturation() > offSaturationCap)
        top = top.withSaturation (offSaturationCap);

    // Comes after the cap, so the on colour keeps its full saturation even while isOn is false.
    if (component.getProperties().contains ("alwaysOn"))
        top = component.findColour (juce::TextButton::buttonOnColourId);

    if (isMouseOver || isMouseDown)
        top = top.brighter (0.2f);

    if (! component.isEnabled())
        top = top.withMultipliedSaturation (0.33f).withMultipliedAlpha (0.5f);

    // A 100 x 20 button ends its gradient at 0.6 * 50 = 30, below its lower edge, so it shows only
    // part of the fade.
    g.setGradientFill (juce::ColourGradient::vertical (top, 0.0f, bottom, 0.6f * (float) juce::jmax (h, w / 2)));

    // The corner size uses integer division: height 25 gives 6, and the minimum height of 10 still
    // gives 1.
    if ((bool) component.getProperties()["square"])
        g.fillRect (component.getLocalBounds().reduced (1));
    else
        g.fillRoundedRectangle (1.0f, 1.0f, (float) (w - 2), (float) (h - 2), (float) (h / 3 - 2));
}
