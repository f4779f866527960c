#include "core/processor/AudioNode.h"
#include "core/processor/SimpleLimiter.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double stripSampleRate = 44100.0;

void fillSine (juce::AudioBuffer<float>& buffer, float amplitude)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, amplitude * std::sin (0.05f * (float) i + (float) c));
}

// A metered node with both scope feeds, its volume moving every block so the slew runs.
void channelStripProcess (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    AudioNode node ("out");
    node.prepare (stripSampleRate, blockSize);
    node.setControlStep (juce::roundToInt (stripSampleRate * 0.002));
    node.getLevel (0);
    auto feed0 = node.getOrCreateFifo (0);
    auto feed1 = node.getOrCreateFifo (1);

    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);
    fillSine (source, 0.5f);
    float drain[256];
    bool loud = false;

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        // Without notification: no change message piles up while nothing pumps the queue.
        node.getVolume().setValueNormalised ((loud = !loud) ? 0.9f : 0.7f, false);
        node.process (buffer);
        feed0->readBlock (drain, 256);
        feed1->readBlock (drain, 256);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, blockSize, stripSampleRate);
}

// The floor for channelStripProcess in the same run: the same parameter change every block,
// the centred pan and a peak meter, written plainly with FloatVectorOperations (one gain per
// channel and block, no slew, no windows, no scopes).
void channelStripPlainVectorOps (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    AudioNode node ("out"); // only for its parameters
    auto& volume = node.getVolume();
    const auto balance = node.getPan().getNormalisedValue();

    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);
    fillSine (source, 0.5f);
    float peaks[2] {};
    bool loud = false;

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        volume.setValueNormalised ((loud = !loud) ? 0.9f : 0.7f, false);
        const auto gain = juce::Decibels::decibelsToGain (volume.getRealValue(), AudioNode::silenceDb);
        for (int c = 0; c < 2; ++c)
        {
            const auto panFactor = c == 0 ? (balance <= 0.5f ? 1.0f : 2.0f * (1.0f - balance))
                                          : (balance >= 0.5f ? 1.0f : 2.0f * balance);
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (c), gain * panFactor, blockSize);
            const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (c), blockSize);
            peaks[c] = juce::jmax (-range.getStart(), range.getEnd());
        }
        benchmark::DoNotOptimize (peaks);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, blockSize, stripSampleRate);
}

// The master's limiter on a signal 6 dB over its threshold.
void limiterProcess (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    SimpleLimiter limiter (0.0f, 44.1f, 4410.0f);
    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);
    fillSine (source, 2.0f);

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        limiter.process (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, blockSize, stripSampleRate);
}
} // namespace

BENCHMARK (channelStripProcess)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (channelStripPlainVectorOps)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (limiterProcess)->Arg (512)->Unit (benchmark::kMicrosecond);
