#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

/** Block helpers of the effects that record their input into rings. */
namespace BlockParts
{
/** Anything that is not a number would stay in a ring and come back with every pass: it
    enters as silence. A buffer marked clear is left as it is. */
inline void zeroNonFiniteSamples (juce::AudioBuffer<float>& block) noexcept
{
    if (block.hasBeenCleared())
        return;
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
    {
        auto* data = block.getWritePointer (ch);
        for (int i = 0; i < block.getNumSamples(); ++i)
            if (! std::isfinite (data[i]))
                data[i] = 0.0f;
    }
}

/** Runs fn (part, start) over consecutive parts of the buffer of at most maxPart samples, so a
    block longer than prepared never makes anything grow. part refers to the buffer's data. */
template <typename Fn>
void forEachPart (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& part, int maxPart, Fn&& fn)
{
    const int total = buffer.getNumSamples();
    for (int start = 0; start < total; start += maxPart)
    {
        const int n = juce::jmin (maxPart, total - start);
        part.setDataToReferTo (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        fn (part, start);
    }
}
} // namespace BlockParts
