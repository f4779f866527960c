#include "core/TamberloProcessor.h"

#include <benchmark/benchmark.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
// The master's whole block as the host calls it. "realtime" is seconds of audio per second
// of CPU: 100 means the block costs a hundredth of its own duration.
void masterProcessBlock (benchmark::State& state)
{
    constexpr double sampleRate = 44100.0;
    const int blockSize = (int) state.range (0);

    std::unique_ptr<juce::AudioProcessor> master (createPluginFilter());
    master->setRateAndBufferSizeDetails (sampleRate, blockSize);
    master->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        buffer.clear();
        midi.clear();
        master->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    master->releaseResources();
}
} // namespace

BENCHMARK (masterProcessBlock)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
