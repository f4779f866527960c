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
    const float step = (g1 - g0) / (float) n;
    for (int k = 0; k < n; ++k)
        dest[k] = src[k] * (g0 + (float) k * step);
}
} // namespace

void copyToRingWithRamp (juce::AudioBuffer<float>& ring, int writeIndex, const juce::AudioBuffer<float>& source,
                         float startGain, float endGain)
{
    const int length = ring.getNumSamples();
    const int d = source.getNumSamples();
    if (length <= 0 || d <= 0 || writeIndex < 0)
        return;

    const int w = writeIndex % length;
    const int channels = juce::jmin (ring.getNumChannels(), source.getNumChannels());
    const int before = juce::jmin (d, length - w);
    const float gainAtWrap = startGain + (float) before * (endGain - startGain) / (float) d;

    for (int c = 0; c < channels; ++c)
    {
        // The write pointer marks the ring as holding audio.
        float* out = ring.getWritePointer (c);
        const float* in = source.getReadPointer (c);
        rampedCopy (out + w, in, before, startGain, gainAtWrap);
        if (before < d)
            rampedCopy (out, in + before, juce::jmin (d - before, length), gainAtWrap, endGain);
    }
}

void copyFromRingWithRamp (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& ring, int readIndex,
                           float startGain, float endGain)
{
    const int length = ring.getNumSamples();
    const int d = destination.getNumSamples();
    if (readIndex < 0 || readIndex >= length || d <= 0)
        return;

    const int channels = juce::jmin (destination.getNumChannels(), ring.getNumChannels());
    const int before = juce::jmin (d, length - readIndex);
    const float gainAtWrap = startGain + (float) before * (endGain - startGain) / (float) d;

    for (int c = 0; c < channels; ++c)
    {
        float* out = destination.getWritePointer (c);
        const float* in = ring.getReadPointer (c);
        rampedCopy (out, in + readIndex, before, startGain, gainAtWrap);
        if (before < d)
            rampedCopy (out + before, in, juce::jmin (d - before, length), gainAtWrap, endGain);
    }
}
