/*
 * Draws two parameters of a slot as a glowing point, the first across and the second upwards.
 * Binding picks the parameters; rendering reads their current values.
 */
#include "ui/shell/XY_EffectPad.h"

#include "parameters/MidiParam.h"

XY_EffectPad::XY_EffectPad (PluginReferencer* slot)
    : XY_Graph (nullptr, -1, -1)
{
    bindToSlot (slot);
}

void XY_EffectPad::bindToSlot (PluginReferencer* slot)
{
    // A null slot counts as having no parameters; a missing one stays null and is drawn as 0.
    const auto count = slot != nullptr ? slot->getNumParams() : 0;
    xParam = count > 0 ? slot->getParamIfExists (0) : nullptr;
    yParam = count > 1 ? slot->getParamIfExists (1) : nullptr;
}

void XY_EffectPad::renderGraph()
{
    if (! isReadyToPaint())
        return;

    auto& image = getBackImage();
    juce::Graphics g (image);
    const auto w = (float) image.getWidth(), h = (float) image.getHeight();
    g.fillAll (findColour (10034));

    const auto xValue = xParam != nullptr ? xParam->getNormalisedValue() : 0.0f;
    const auto yValue = yParam != nullptr ? yParam->getNormalisedValue() : 0.0f;
    // Image rows grow downwards, so y is flipped: 0.25 on a height of 200 lands at 150.
    const auto x = xValue * w, y = (1.0f - yValue) * h;
    const auto c = findColour (10005).withRotatedHue (0.3f + 0.2f * xValue + 0.1f * yValue);

    g.setGradientFill (juce::ColourGradient (c, x, y, c.withAlpha (0.1f), 0.0f, 0.0f, true));
    g.fillAll();
    g.setColour (c.withAlpha (0.5f));
    g.fillEllipse (x - 2.0f, y - 2.0f, 4.0f, 4.0f);
    g.setColour (c);
    g.drawEllipse (x - 2.0f, y - 2.0f, 4.0f, 4.0f, 1.0f);
}
