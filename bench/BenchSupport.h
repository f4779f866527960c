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

/** Runs a prepared processor's block as the host would, for as long as the benchmark asks,
    and reports "realtime": seconds of audio per second of CPU. */
inline void runBlocks (benchmark::State& state, juce::AudioProcessor& processor, double sampleRate, int blockSize)
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (1);

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
        midi.clear();
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    reportRealtime (state, blockSize, sampleRate);
    processor.releaseResources();
}
} // namespace tamberlo::bench
