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

namespace
{
// The floor under the idle master: its 2x oversampling round trip (the framework's half-band
// polyphase filters, as the master builds them) and nothing else.
void juceOversamplingRoundTrip (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    juce::dsp::Oversampling<float> oversampler (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    oversampler.initProcessing ((size_t) blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    tamberlo::bench::NoiseBank noise (blockSize);
    for (auto _ : state)
    {
        noise.copyNextTo (buffer);
        juce::dsp::AudioBlock<float> block (buffer);
        auto up = oversampler.processSamplesUp (block);
        up.clear();
        oversampler.processSamplesDown (block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, blockSize, 44100.0);
}
} // namespace

BENCHMARK (juceOversamplingRoundTrip)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
