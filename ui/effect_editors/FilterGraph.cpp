#include "ui/effect_editors/FilterGraph.h"

#include "dsp/filters/FlowFilterProcessor.h"

namespace
{
constexpr float graphRangeDb = 48.0f;
} // namespace

FilterGraph::FilterGraph (FlowFilterProcessor& e)
    : effect (e)
{
    setSize (300, 150);
}

void FilterGraph::paint (juce::Graphics& g)
{
    effect.refreshResponseCurve (getWidth());
    const auto& levels = effect.getResponseMagnitudes();
    if (levels.isEmpty())
        return;

    // Stored levels are negated dB: 0 at the middle line, lower levels further down.
    juce::Path curve;
    const float w = (float) getWidth(), h = (float) getHeight();
    for (int i = 0; i < levels.size(); ++i)
    {
        const float x = w * (float) i / (float) juce::jmax (1, levels.size() - 1);
        const float y = h * 0.5f + (float) levels[i] / graphRangeDb * h;
        if (i == 0)
            curve.startNewSubPath (x, y);
        else
            curve.lineTo (x, y);
    }
    g.setColour (findColour (juce::Slider::thumbColourId));
    g.strokePath (curve, juce::PathStrokeType (1.5f));
}
