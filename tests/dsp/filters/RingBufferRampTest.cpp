/*
 * Checks copying into and out of a ring with a gain ramp, above all where a block crosses the
 * ring's end. Writes use an input of ones, so the ring then holds the gain itself; reads use
 * numbered samples, so order and channel show. A write index past the end wraps, while a bad read
 * index copies nothing.
 */
#include "dsp/filters/RingBufferRamp.h"

#include <gtest/gtest.h>

namespace
{
juce::AudioBuffer<float> ones (int channels, int n)
{
    juce::AudioBuffer<float> buffer (channels, n);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, n);
    return buffer;
}
} // namespace

TEST (RingBufferRamp, WriteRampIsContinuousAcrossTheWrap)
{
    // L 100, w 90, d 20, gains 0 -> 1: the gain of source sample k is k / 20.
    juce::AudioBuffer<float> ring (2, 100);
    ring.clear();
    // Ten samples fit at 90..99 and ten go on at 0..9, where the gain must continue from 0.5 and
    // not restart. The last is 19 / 20 = 0.95.
    copyToRingWithRamp (ring, 90, ones (2, 20), 0.0f, 1.0f);

    for (int c = 0; c < 2; ++c)
    {
        for (int k = 0; k < 10; ++k)
            EXPECT_NEAR (ring.getSample (c, 90 + k), 0.05f * (float) k, 1.0e-6f) << k;
        for (int k = 0; k < 10; ++k)
            EXPECT_NEAR (ring.getSample (c, k), 0.5f + 0.05f * (float) k, 1.0e-6f) << k;
        EXPECT_EQ (ring.getSample (c, 10), 0.0f);
        EXPECT_EQ (ring.getSample (c, 89), 0.0f);
    }
    // JUCE treats a buffer flagged as cleared as silent, so the write has to drop that flag.
    EXPECT_FALSE (ring.hasBeenCleared());
}

TEST (RingBufferRamp, WriteIndexPastTheEndWrapsFirst)
{
    juce::AudioBuffer<float> ring (1, 100);
    ring.clear();
    copyToRingWithRamp (ring, 105, ones (1, 3), 2.0f, 2.0f);
    EXPECT_EQ (ring.getSample (0, 4), 0.0f);
    for (int i = 5; i < 8; ++i)
        EXPECT_EQ (ring.getSample (0, i), 2.0f);
    EXPECT_EQ (ring.getSample (0, 8), 0.0f);
}

TEST (RingBufferRamp, ReadBackIsTheRingInOrderAndABadIndexLeavesTheDestination)
{
    juce::AudioBuffer<float> ring (2, 16);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 16; ++i)
            ring.setSample (c, i, (float) (i + 100 * c));

    juce::AudioBuffer<float> destination (2, 6);
    copyFromRingWithRamp (destination, ring, 13, 1.0f, 1.0f);
    const float expected[] = { 13, 14, 15, 0, 1, 2 };
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ (destination.getSample (c, k), expected[k] + 100.0f * (float) c);

    // 16 is one past the last valid index.
    for (int bad : { 16, -1 })
    {
        juce::AudioBuffer<float> untouched (1, 4);
        juce::FloatVectorOperations::fill (untouched.getWritePointer (0), 7.0f, 4);
        copyFromRingWithRamp (untouched, ring, bad, 1.0f, 1.0f);
        EXPECT_EQ (untouched.findMinMax (0, 0, 4), juce::Range<float> (7.0f, 7.0f)) << bad;
    }
}
