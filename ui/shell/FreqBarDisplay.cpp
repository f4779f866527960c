/*
 * Draws one parameter's value as a horizontal bar from the middle. hasNewFrame checks whether the
 * value has changed, while paint reads the parameter again and scales it through deflection.
 */
#include "ui/shell/FreqBarDisplay.h"

#include "parameters/MidiParam.h"

namespace freq_bar_display
{
constexpr juce::uint32 darkGoldenrod = 0xffb8860b;
} // namespace freq_bar_display

FreqBarDisplay::FreqBarDisplay (MidiParam* paramToShow)
    : param (paramToShow)
{
}

float FreqBarDisplay::deflection (float v) noexcept
{
    // 1 gives 0, 5 gives sqrt (4 * 0.25) = 1, 0 gives -1 and -4 gives -2. NaN fails both tests and
    // comes out as NaN.
    if (v > 1.0f)
        return std::sqrt ((v - 1.0f) * 0.25f);
    if (v < 0.0f)
        return -1.0f - std::sqrt (std::abs (v) * 0.25f);
    return v - 1.0f;
}

bool FreqBarDisplay::hasNewFrame()
{
    return shown.changed ({ param != nullptr ? (double) param->getRealValue() : 0.0 });
}

void FreqBarDisplay::paint (juce::Graphics& g)
{
    if (param == nullptr)
        return;
    const float v = param->getRealValue();
    if (std::isnan (v))
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    const float bar = (w / 6.0f) * deflection (v);
    const auto colour = juce::Colour (freq_bar_display::darkGoldenrod).withRotatedHue (v / 80.0f);
    g.setGradientFill (juce::ColourGradient (colour.withMultipliedBrightness (0.33f).withAlpha (0.0f), w / 2.0f, 0.0f, colour, w / 2.0f + bar, 0.0f, true));
    // A negative bar ends at the middle, so its left edge is the smaller x.
    g.fillRect (juce::Rectangle<float> (juce::jmin (w / 2.0f, w / 2.0f + bar), h / 4.0f, std::abs (bar), h / 2.0f));
}
