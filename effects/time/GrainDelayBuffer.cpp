#include "effects/time/GrainDelayBuffer.h"

#include <cmath>

namespace
{
constexpr int defaultMaxLength = 2000;
constexpr float quietestGrain = 0.0001f;
constexpr float slowestGrain = 0.001f;
} // namespace

GrainDelayBuffer::GrainDelayBuffer()
{
    setMaxLength (defaultMaxLength);
}

GrainDelayBuffer::~GrainDelayBuffer() = default;

void GrainDelayBuffer::setMaxLength (int numSamples)
{
    // A ring of 0 samples would leave nothing to go round.
    maxLength = juce::jmax (1, numSamples);
    const int ringLength = ringLengths * maxLength;
    if (ring.getNumSamples() != ringLength || ring.getNumChannels() != 2)
        ring.setSize (2, ringLength);
    ring.clear();
    gainDb.reset (maxLength);
    gainDb.setCurrentAndTargetValue (0.0f);
    readPos = 0;
}

void GrainDelayBuffer::setGainDb (float db)
{
    gainDb.setCurrentAndTargetValue (db);
    gainDb.setTargetValue (0.0f);
}

void GrainDelayBuffer::addGrain (double start, const juce::AudioBuffer<float>& source, float gain, float rate)
{
    const int sourceLength = source.getNumSamples();
    if (! std::isfinite (start) || ! std::isfinite (gain) || ! std::isfinite (rate))
        return;
    if (start < 0.0 || start >= (double) sourceLength || gain < quietestGrain || std::abs (rate) < slowestGrain)
        return;

    int d = maxLength;
    if (start + d >= (double) sourceLength)
        d = (int) ((double) sourceLength - start);
    if (d < shortestGrain)
        return;

    const int channels = juce::jmin (2, source.getNumChannels());
    const int ringLength = ring.getNumSamples();
    const double lastReadable = (double) sourceLength - 2.0;

    for (int i = 0; i < d; ++i)
    {
        const double e = start + i * (double) rate;
        if (e < 0.0 || e > lastReadable)
            break;

        const auto lo = (int) std::floor (e);
        const auto hi = (int) std::ceil (e);
        const auto w = (float) (e - lo);
        const auto weight = (1.0f - (float) i / (float) (d - 1)) * gain;
        const int slot = (readPos + i) % ringLength;

        for (int j = 0; j < channels; ++j)
        {
            const auto* src = source.getReadPointer (j);
            const auto v = lo == hi ? src[lo] : src[lo] + w * (src[hi] - src[lo]);
            ring.getWritePointer (j)[slot] += v * weight;
        }
    }
}

void GrainDelayBuffer::processBlock (juce::dsp::AudioBlock<float> block)
{
    const int n = juce::jmin (2, (int) block.getNumChannels());
    const int numSamples = (int) block.getNumSamples();
    const int ringLength = ring.getNumSamples();
    auto* left = ring.getWritePointer (0);
    auto* right = ring.getWritePointer (1);

    for (int i = 0; i < numSamples; ++i)
    {
        // The level in force for this sample, then one step of the ramp: the jump is heard
        // as set, and 0 dB is reached after exactly maxLength samples.
        const auto db = gainDb.getCurrentValue();
        gainDb.getNextValue();
        const auto g = db <= silenceDb ? 0.0f : std::pow (10.0f, db / 20.0f);

        for (int j = 0; j < n; ++j)
        {
            auto* s = block.getChannelPointer ((size_t) j) + i;
            *s = *s * g + (j == 0 ? left : right)[readPos];
        }
        // Both channels are cleared, so a mono block leaves no stale grain behind to be
        // heard a ring later.
        left[readPos] = 0.0f;
        right[readPos] = 0.0f;
        readPos = (readPos + 1) % ringLength;
    }
}

void GrainDelayBuffer::process (juce::AudioBuffer<float>& buffer)
{
    processBlock (juce::dsp::AudioBlock<float> (buffer));
}
