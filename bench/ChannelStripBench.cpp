#include "core/processor/AudioNode.h"
#include "core/processor/SimpleLimiter.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace
{
constexpr double stripSampleRate = 44100.0;

void fillSine (juce::AudioBuffer<float>& buffer, float amplitude)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, amplitude * std::sin (0.05f * (float) i + (float) c));
}

// The peers' start of a block: the source copied in and the volume moved, as the node's
// bench does; returns the block's volume gain.
float startPeerBlock (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& source, MidiParam& volume, bool& loud)
{
    buffer.makeCopyOf (source, true);
    volume.setValueNormalised ((loud = ! loud) ? 0.9f : 0.7f, false);
    return juce::Decibels::decibelsToGain (volume.getRealValue(), AudioNode::silenceDb);
}

// The node's linear balance with unity at the centre.
float panFactorOf (int channel, float balance)
{
    return channel == 0 ? (balance <= 0.5f ? 1.0f : 2.0f * (1.0f - balance)) : (balance >= 0.5f ? 1.0f : 2.0f * balance);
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
        const auto gain = startPeerBlock (buffer, source, volume, loud);
        for (int c = 0; c < 2; ++c)
        {
            const auto panFactor = panFactorOf (c, balance);
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (c), gain * panFactor, blockSize);
            const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (c), blockSize);
            peaks[c] = juce::jmax (-range.getStart(), range.getEnd());
        }
        benchmark::DoNotOptimize (peaks);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    tamberlo::bench::reportRealtime (state, blockSize, stripSampleRate);
}

// The strip's work written plainly with JUCE beside channelStripProcess, as the plain peer
// leaves most of it out: the same volume change every block, each channel's gain slewing
// 1 / (rate x 20 ms) per sample towards it, the peak, the block copied
// into a 100 ms ring with its sum and sum of squares in double (eight lanes) so the window's
// RMS and peak move by whole blocks, and a value every 2 ms into a FIFO per channel, drained.
void channelStripSameWorkPeer (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    AudioNode node ("out"); // only for its parameters
    auto& volume = node.getVolume();
    const auto balance = node.getPan().getNormalisedValue();
    const auto slewStep = (float) (1.0 / (stripSampleRate * AudioNode::slewSeconds));
    const int windowLength = (int) (stripSampleRate * AudioNode::levelWindowSeconds);
    const int windowBlocks = (windowLength + blockSize - 1) / blockSize;
    const int scopeStep = juce::roundToInt (stripSampleRate * 0.002);

    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize), ring (2, windowBlocks * blockSize);
    fillSine (source, 0.5f);
    struct BlockSums
    {
        double sum = 0.0, squares = 0.0;
        float peak = 0.0f;
    };
    std::vector<BlockSums> sums ((size_t) (2 * windowBlocks));
    juce::AbstractFifo fifos[2] { juce::AbstractFifo (AudioNode::scopeFeedCapacity), juce::AbstractFifo (AudioNode::scopeFeedCapacity) };
    std::vector<float> scopeRings[2] { std::vector<float> (AudioNode::scopeFeedCapacity), std::vector<float> (AudioNode::scopeFeedCapacity) };
    float drain[256];
    float gains[2] { 1.0f, 1.0f };
    double windowSums[2] {}, windowSquares[2] {};
    float windowPeaks[2] {}, windowRms[2] {};
    int slot = 0, scopeCounter = 0;
    bool loud = false;

    for (auto _ : state)
    {
        const auto gain = startPeerBlock (buffer, source, volume, loud);
        for (int c = 0; c < 2; ++c)
        {
            const auto panFactor = panFactorOf (c, balance);
            const auto target = gain * panFactor;
            const auto reach = slewStep * (float) blockSize;
            const auto end = juce::jlimit (gains[c] - reach, gains[c] + reach, target);
            // JUCE's applyGainRamp sums its increment sample by sample, a chain of additions;
            // each gain computed from its index keeps the peer as quick as it can be.
            const auto increment = (end - gains[c]) / (float) blockSize;
            auto* data = buffer.getWritePointer (c);
            for (int i = 0; i < blockSize; ++i)
                data[i] *= gains[c] + (float) (i + 1) * increment;
            gains[c] = end;

            const auto* x = buffer.getReadPointer (c);
            juce::FloatVectorOperations::copy (ring.getWritePointer (c, slot * blockSize), x, blockSize);
            double laneSums[8] {}, laneSquares[8] {};
            for (int i = 0; i + 8 <= blockSize; i += 8)
                for (int k = 0; k < 8; ++k)
                    laneSums[k] += (double) x[i + k];
            for (int i = 0; i + 8 <= blockSize; i += 8)
                for (int k = 0; k < 8; ++k)
                    laneSquares[k] += (double) x[i + k] * (double) x[i + k];
            const auto range = juce::FloatVectorOperations::findMinAndMax (x, blockSize);

            auto& entered = sums[(size_t) (c * windowBlocks + slot)];
            windowSums[c] -= entered.sum;
            windowSquares[c] -= entered.squares;
            entered = { std::accumulate (laneSums, laneSums + 8, 0.0), std::accumulate (laneSquares, laneSquares + 8, 0.0),
                        juce::jmax (range.getEnd(), -range.getStart()) };
            windowSums[c] += entered.sum;
            windowSquares[c] += entered.squares;
            windowPeaks[c] = 0.0f;
            for (int b = 0; b < windowBlocks; ++b)
                windowPeaks[c] = juce::jmax (windowPeaks[c], sums[(size_t) (c * windowBlocks + b)].peak);
            windowRms[c] = (float) std::sqrt (juce::jmax (0.0, windowSquares[c]) / windowLength);

            for (int i = (scopeStep - 1 - scopeCounter) % scopeStep; i < blockSize; i += scopeStep)
            {
                const auto scope = fifos[c].write (1);
                if (scope.blockSize1 > 0)
                    scopeRings[c][(size_t) scope.startIndex1] = x[i];
            }
        }
        scopeCounter = (scopeCounter + blockSize) % scopeStep;
        slot = (slot + 1) % windowBlocks;
        for (int c = 0; c < 2; ++c)
        {
            const auto scope = fifos[c].read (256);
            std::copy_n (scopeRings[c].data() + scope.startIndex1, scope.blockSize1, drain);
            std::copy_n (scopeRings[c].data() + scope.startIndex2, scope.blockSize2, drain + scope.blockSize1);
        }
        benchmark::DoNotOptimize (windowPeaks);
        benchmark::DoNotOptimize (windowRms);
        benchmark::DoNotOptimize (windowSums);
        benchmark::DoNotOptimize (drain);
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
BENCHMARK (channelStripSameWorkPeer)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (limiterProcess)->Arg (512)->Unit (benchmark::kMicrosecond);
