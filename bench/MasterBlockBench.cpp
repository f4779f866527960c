#include "core/instrument/TamberloProcessor.h"

#include "BenchSupport.h"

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
    tamberlo::bench::runBlocks (state, *master, sampleRate, blockSize);
}
} // namespace

BENCHMARK (masterProcessBlock)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
