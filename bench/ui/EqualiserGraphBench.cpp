#include "effects/dynamics/AmbivoEQAP.h"
#include "ui/effect_editors/ParaFreqGraph.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double eqBenchRate = 44100.0;
constexpr int eqBenchBlock = 512;

// One frame of the band graph at 800 x 400 with all ten bands in use: with one band's curve
// to compute again every frame (argument 1, a node being dragged) and with none (argument 0).
void ParaFreqGraphRender (benchmark::State& state)
{
    AmbivoEQAP eq;
    eq.prepare (eqBenchRate, eqBenchBlock);
    for (int b = 0; b < AmbivoEQAP::numBands; ++b)
    {
        eq.getBand (b).bandSet = true;
        eq.getBand (b).bandEnabled = true;
        eq.getBandParam (b, 0).setValueNormalised (0.05f + 0.09f * (float) b, true);
    }
    juce::AudioBuffer<float> buffer (2, eqBenchBlock);
    juce::MidiBuffer midi;
    for (int i = 0; i < 8; ++i)
    {
        buffer.clear();
        eq.process (buffer, midi);
    }

    ParaFreqGraph graph (eq); // its spectrum threads never start: no message loop runs here
    graph.setSize (800, 400);
    graph.selectBand (3);
    graph.renderFrame();
    const bool oneDirty = state.range (0) == 1;
    for (auto _ : state)
    {
        if (oneDirty)
            eq.getBand (3).responseDirty.store (true);
        graph.renderFrame();
    }
}
BENCHMARK (ParaFreqGraphRender)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
} // namespace
