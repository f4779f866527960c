/*
 * Draws two bars from the slider's middle to the modulator's current output, then the slider
 * itself over them; the repaint proxy asks for a frame only when that output has changed.
 */
#include "ui/modulation/ModSlider.h"

ModSlider::ModSlider (AutoMod::Ptr modulatorToShow)
    : juce::Slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox)
    , modulator (std::move (modulatorToShow))
{
    setRange (-100.0, 100.0, 0.0);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 100, 20);
    setNumDecimalPlacesToDisplay (0);
    setTextValueSuffix (" %");
    setSliderSnapsToMousePosition (true);
    setDoubleClickReturnValue (true, 0.0);
    // The bars follow the modulator's output; the handle repaints by itself.
    repaintProxy.hasNewFrame = [this]
    { return shownOutput.changed ({ modulator != nullptr ? (double) modulator->getDisplaySnapshot().output.load (std::memory_order_relaxed) : 0.0 }); };
}

ModSlider::~ModSlider() = default;

void ModSlider::paint (juce::Graphics& g)
{
    if (modulator != nullptr)
    {
        const auto a = modulator->getDisplaySnapshot().output.load (std::memory_order_relaxed);
        const auto w = (float) getWidth(), h = (float) getHeight();
        const auto mid = h / 2.0f;
        // An output of 1 reaches the top edge, 0 the middle and -1 the bottom: at height 200, an
        // output of 0.5 gives 50. The gradient uses the same two ends, so the bar is strongest at
        // its tip.
        const auto top = (1.0f - a) * h / 2.0f;
        g.setGradientFill (juce::ColourGradient (modulator->colour.withAlpha (0.1f), 0.0f, mid,
                                                 modulator->colour.withAlpha (0.66f), 0.0f, top, false));
        g.drawLine (3.0f, mid, 3.0f, top, 4.0f);
        g.drawLine (w - 3.0f, mid, w - 3.0f, top, 4.0f);
    }
    juce::Slider::paint (g);
}
