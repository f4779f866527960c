#pragma once

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace tamberlo::bench
{
/** Reports "realtime": seconds of audio per second of CPU, for samplesPerIteration a run. */
inline void reportRealtime (benchmark::State& state, int samplesPerIteration, double sampleRate)
{
    const double audioSeconds = (double) state.iterations() * samplesPerIteration / sampleRate;
    state.counters["realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

/** Blocks of two-channel noise, uniform in -halfRange..halfRange, drawn once before a run:
    a thousand draws of the generator a block would cost more than some of the work measured.
    Each copyNextTo hands over the following block, round the bank. */
class NoiseBank
{
public:
    explicit NoiseBank (int blockSize, int seed = 1, float halfRange = 0.25f) : noise (2 * numBlocks, blockSize)
    {
        juce::Random random (seed);
        for (int b = 0; b < numBlocks; ++b)
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    noise.setSample (2 * b + ch, i, random.nextFloat() * (2.0f * halfRange) - halfRange);
    }

    void copyNextTo (juce::AudioBuffer<float>& buffer) noexcept
    {
        const int n = juce::jmin (buffer.getNumSamples(), noise.getNumSamples());
        for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
            buffer.copyFrom (ch, 0, noise, 2 * next + ch, 0, n);
        next = (next + 1) % numBlocks;
    }

private:
    static constexpr int numBlocks = 8;
    juce::AudioBuffer<float> noise;
    int next = 0;
};

/** Runs a prepared processor's block as the host would, for as long as the benchmark asks,
    and reports "realtime": seconds of audio per second of CPU. */
inline void runBlocks (benchmark::State& state, juce::AudioProcessor& processor, double sampleRate, int blockSize)
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    NoiseBank noise (blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        noise.copyNextTo (buffer);
        midi.clear();
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    reportRealtime (state, blockSize, sampleRate);
    processor.releaseResources();
}
} // namespace tamberlo::bench
