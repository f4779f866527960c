#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace BlockLength
{
/** Gives a work buffer sized in prepare the channels and length of this block. The prepared
    room serves every shorter block, in any order; only a block past it allocates. Contents
    are not kept: a buffer that keeps them allocates anew whenever a block is longer than the
    one before, even within its prepared room. */
inline void fit (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    buffer.setSize (numChannels, numSamples, false, false, true);
}
} // namespace BlockLength
