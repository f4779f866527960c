/*
 * Moves blocks between a linear buffer and a ring under a gain ramp. Each public function pairs
 * one operation, copy or add, with one direction, into or out of the ring; the direction helper
 * splits the block at the ring's end and runs the operation on each part. No state is kept between
 * calls, and of the four only copyToRingWithRamp wraps an index that is too large.
 */
#include "dsp/filters/RingBufferRamp.h"

namespace
{
// dest[k] = src[k] x (g0 + k (g1 - g0) / n).
void rampedCopy (float* dest, const float* src, int n, float g0, float g1) noexcept
{
    if (g0 == g1)
    {
        juce::FloatVectorOperations::multiply (dest, src, g0, n);
        return;
    }
    // Divides by n, not n - 1, so g1 itself is left for the next run to start on: 0 to 1 over four
    // samples gives 0, 0.25, 0.5, 0.75. n is at least 1 here, as the helpers below never pass an
    // empty run.
    const float step = (g1 - g0) / (float) n;
    for (int k = 0; k < n; ++k)
        dest[k] = src[k] * (g0 + (float) k * step);
}

// dest[k] += src[k] x the same ramp.
void rampedAdd (float* dest, const float* src, int n, float g0, float g1) noexcept
{
    if (g0 == g1)
    {
        juce::FloatVectorOperations::addWithMultiply (dest, src, g0, n);
        return;
    }
    const float step = (g1 - g0) / (float) n;
    for (int k = 0; k < n; ++k)
        dest[k] += src[k] * (g0 + (float) k * step);
}

using RampOperation = void (*) (float*, const float*, int, float, float) noexcept;

// Into the ring from index w on, wrapping once; nothing for an index outside it.
void rampIntoRing (RampOperation op, juce::AudioBuffer<float>& ring, int w, const juce::AudioBuffer<float>& source,
                   float startGain, float endGain)
{
    const int length = ring.getNumSamples();
    const int d = source.getNumSamples();
    // An empty ring is turned away here too, since any w is then at or past length.
    if (w < 0 || w >= length || d <= 0)
        return;

    const int channels = juce::jmin (ring.getNumChannels(), source.getNumChannels());
    const int before = juce::jmin (d, length - w);
    // With length 8, w = 6, d = 4 and a ramp from 0 to 1, before is 2 and this is 0.5: slots 6 and
    // 7 get gains 0 and 0.25, slots 0 and 1 get 0.5 and 0.75.
    const float gainAtWrap = startGain + (float) before * (endGain - startGain) / (float) d;

    for (int c = 0; c < channels; ++c)
    {
        // The write pointer marks the ring as holding audio.
        float* out = ring.getWritePointer (c);
        const float* in = source.getReadPointer (c);
        op (out + w, in, before, startGain, gainAtWrap);
        // For a block no longer than the ring this part ends before index w, so it cannot touch
        // what the first part wrote.
        if (before < d)
            op (out, in + before, juce::jmin (d - before, length), gainAtWrap, endGain);
    }
}

// Out of the ring from index r on, wrapping once; nothing for an index outside it.
void rampOutOfRing (RampOperation op, juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& ring,
                    int r, float startGain, float endGain)
{
    const int length = ring.getNumSamples();
    const int d = destination.getNumSamples();
    if (r < 0 || r >= length || d <= 0)
        return;

    // Channels the destination has beyond the ring's keep their contents.
    const int channels = juce::jmin (destination.getNumChannels(), ring.getNumChannels());
    const int before = juce::jmin (d, length - r);
    const float gainAtWrap = startGain + (float) before * (endGain - startGain) / (float) d;

    for (int c = 0; c < channels; ++c)
    {
        float* out = destination.getWritePointer (c);
        const float* in = ring.getReadPointer (c);
        op (out, in + r, before, startGain, gainAtWrap);
        if (before < d)
            op (out + before, in, juce::jmin (d - before, length), gainAtWrap, endGain);
    }
}
} // namespace

void copyToRingWithRamp (juce::AudioBuffer<float>& ring, int writeIndex, const juce::AudioBuffer<float>& source,
                         float startGain, float endGain)
{
    // Must come before the remainder: a length of 0 would divide by zero, and a negative index
    // would stay negative.
    const int length = ring.getNumSamples();
    if (length <= 0 || writeIndex < 0)
        return;
    rampIntoRing (rampedCopy, ring, writeIndex % length, source, startGain, endGain);
}

void copyFromRingWithRamp (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& ring, int readIndex,
                           float startGain, float endGain)
{
    rampOutOfRing (rampedCopy, destination, ring, readIndex, startGain, endGain);
}

void addToRingWithRamp (juce::AudioBuffer<float>& ring, int startIndex, const juce::AudioBuffer<float>& source,
                        float startGain, float endGain)
{
    rampIntoRing (rampedAdd, ring, startIndex, source, startGain, endGain);
}

void addFromRingWithRamp (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& ring, int startIndex,
                          float startGain, float endGain)
{
    rampOutOfRing (rampedAdd, destination, ring, startIndex, startGain, endGain);
}
