#include "turntable/Turntable.h"
#include "turntable/VinylAdaptor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double vinylBenchRate = 48000.0;
constexpr int vinylBenchBlock = 512;

void fillControlTone (juce::AudioBuffer<float>& block, double& phase)
{
    const auto step = juce::MathConstants<double>::twoPi * 1200.0 / vinylBenchRate;
    for (int i = 0; i < block.getNumSamples(); ++i, phase += step)
    {
        block.setSample (0, i, 0.5f * (float) std::sin (phase));
        block.setSample (1, i, 0.5f * (float) std::cos (phase));
    }
}

// One block of a 1200 Hz control tone through the analyser with the first record type.
void vinylAdaptorBlock (benchmark::State& state)
{
    Turntable deck;
    VinylAdaptor adaptor (deck);
    adaptor.prepare (vinylBenchRate, vinylBenchBlock);
    adaptor.setVinylType (1);
    adaptor.setChannel (0);
    juce::AudioBuffer<float> tone (2, vinylBenchBlock), block (2, vinylBenchBlock);
    juce::MidiBuffer midi;
    double phase = 0.0;
    fillControlTone (tone, phase);
    for (auto _ : state)
    {
        block.makeCopyOf (tone, true);
        adaptor.process (block, midi);
        benchmark::DoNotOptimize (adaptor.getSpeedBuffer());
    }
    state.SetItemsProcessed (state.iterations() * vinylBenchBlock);
}
BENCHMARK (vinylAdaptorBlock);

// The nearest framework peer: the analyser's four band biquads alone on the same block.
void vinylBandFiltersBlock (benchmark::State& state)
{
    juce::IIRFilter filters[4];
    for (int k = 0; k < 4; ++k)
        filters[k].setCoefficients (k % 2 == 0 ? juce::IIRCoefficients::makeLowPass (vinylBenchRate, 5400.0, 1.4142)
                                                : juce::IIRCoefficients::makeHighPass (vinylBenchRate, 266.0, 1.4142));
    juce::AudioBuffer<float> tone (2, vinylBenchBlock), block (2, vinylBenchBlock);
    double phase = 0.0;
    fillControlTone (tone, phase);
    for (auto _ : state)
    {
        block.makeCopyOf (tone, true);
        for (int k = 0; k < 4; ++k)
            filters[k].processSamples (block.getWritePointer (k / 2), vinylBenchBlock);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * vinylBenchBlock);
}
BENCHMARK (vinylBandFiltersBlock);
} // namespace
