/*
 * Lays out the chorus's knobs under its LFO graph and draws the delay marker over that graph,
 * reading the delay line's positions from the processor at each paint.
 */
#include "ui/effect_editors/ChorusUI.h"

#include "effects/time/ChorusProcessor.h"
#include "ui/effect_editors/EffectPanelParts.h"

namespace
{
constexpr float chorusMarkerLength = 40.0f;
const juce::Colour chorusMarkerColour (0xff9acd32);
} // namespace

ChorusUI::ChorusUI (ChorusProcessor& p)
    : processor (&p)
    , waveGraph (EffectPanelParts::takeLfoGraph (p.getLfo()))
{
    EffectPanelParts::addParamSliders (*this, p, sliders);
    for (auto* slider : sliders)
        slider->sliderStyle = juce::Slider::RotaryHorizontalVerticalDrag;
    addAndMakeVisible (*waveGraph);
    // Comes last because setSize() calls resized(), which uses the graph and the sliders.
    setSize (defaultWidth, defaultHeight);
}

ChorusUI::~ChorusUI() = default;

float ChorusUI::delayMarkerX (float w) const
{
    const int n = juce::jmax (1, processor->getLineLength());
    // Whole samples: the sum is truncated before the modulo.
    const auto sum = (int) (processor->getWritePosition() - processor->getReadPosition() + (double) n);
    // The second modulo brings a negative remainder back into 0..n-1. With n = 1000, write 300 and
    // read 100 the sum 1200 gives d = 200 and x = 0.1 * w.
    const int d = ((sum % n) + n) % n;
    return (0.5f - (float) d / ((float) n / 2.0f)) * w;
}

void ChorusUI::paintOverChildren (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    g.setColour (juce::Colours::white);
    g.drawLine (w / 2.0f, 0.0f, w / 2.0f, chorusMarkerLength);
    const auto x = delayMarkerX (w);
    g.setColour (chorusMarkerColour);
    g.drawLine (x, 0.0f, x, chorusMarkerLength);
}

void ChorusUI::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    waveGraph->setBounds (0, 0, w, h / 2);
    // A knob for each of the processor's parameters, "Mix" among them.
    const int n = juce::jmax (1, sliders.size());
    // Multiplying before dividing keeps rounding from adding up: four knobs in 450 px start at 0,
    // 112, 225 and 337.
    for (int i = 0; i < sliders.size(); ++i)
        sliders[i]->setBounds (i * w / n, h / 2 + 4, w / n, h / 2 - 8);
}
