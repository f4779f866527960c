#include "effects/time/GrainDelayBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
juce::AudioBuffer<float> constantSource (int length, float left = 1.0f, float right = 1.0f)
{
    juce::AudioBuffer<float> source (2, length);
    juce::FloatVectorOperations::fill (source.getWritePointer (0), left, length);
    juce::FloatVectorOperations::fill (source.getWritePointer (1), right, length);
    return source;
}

juce::AudioBuffer<float> silentBlock (int channels, int length)
{
    juce::AudioBuffer<float> block (channels, length);
    block.clear();
    return block;
}
} // namespace

// A grain that would be too short, too quiet, too slow, start outside its source, or carry
// a value that is not a number is dropped: the ring stays silent for a whole turn.
TEST (GrainDelayBuffer, RefusedGrainsLeaveTheRingSilent)
{
    const auto source = constantSource (1000);
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        double start;
        float gain, rate;
    };
    const Case cases[] = {
        { "before the source", -0.5, 1.0f, 1.0f },
        { "at the source's end", 1000.0, 1.0f, 1.0f },
        { "49 samples left", 951.0, 1.0f, 1.0f },
        { "gain below 0.0001", 10.0, 0.00009f, 1.0f },
        { "rate below 0.001", 10.0, 1.0f, -0.0009f },
        { "start not a number", nan, 1.0f, 1.0f },
        { "rate not a number", 10.0, 1.0f, (float) nan },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        GrainDelayBuffer grains;
        grains.addGrain (c.start, source, c.gain, c.rate);
        auto block = silentBlock (2, GrainDelayBuffer::ringLengths * grains.getMaxLength());
        grains.process (block);
        EXPECT_EQ (block.getMagnitude (0, block.getNumSamples()), 0.0f);
    }
}

// The grain's weights fall linearly from its gain on the first sample to 0 on the last,
// over d = maxLength samples or what is left of the source; a reverse grain stops when its
// position passes below 0. Each case plays the grain into a silent block.
TEST (GrainDelayBuffer, GrainsFadeLinearlyOverTheirLength)
{
    struct Case
    {
        const char* what;
        int maxLength;
        double start;
        float rate;
        int d;       // the grain's length for its weights
        int audible; // samples it writes before its position leaves the source
    };
    const Case cases[] = {
        { "a whole grain", 2000, 100.0, 1.0f, 2000, 2000 },
        { "a short maximum", 100, 100.0, 0.5f, 100, 100 },
        { "near the end", 2000, 4900.0, 1.0f, 100, 99 }, // 4900 + 99 passes 5000 - 2
        { "in reverse", 2000, 30.0, -1.0f, 2000, 31 },
    };
    const auto source = constantSource (5000, 1.0f, 0.5f);
    constexpr float gain = 0.8f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        GrainDelayBuffer grains;
        grains.setMaxLength (c.maxLength);
        grains.addGrain (c.start, source, gain, c.rate);
        auto block = silentBlock (2, c.maxLength + 10);
        grains.process (block);

        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const auto weight = i < c.audible ? gain * (1.0f - (float) i / (float) (c.d - 1)) : 0.0f;
            ASSERT_NEAR (block.getSample (0, i), weight, 1.0e-6f) << i;
            ASSERT_NEAR (block.getSample (1, i), 0.5f * weight, 1.0e-6f) << i;
        }
    }
}

// After a jump the live signal rises linearly in dB back to 0 dB, reached after exactly
// maxLength samples; a jump to -100 dB or below is silent until the ramp climbs past it.
TEST (GrainDelayBuffer, LiveGainRisesBackToUnityOverOneMaxLength)
{
    struct Case
    {
        int maxLength;
        float db;
    };
    const Case cases[] = { { 2000, -80.0f }, { 100, -80.0f }, { 2000, -100.0f }, { 2000, -150.0f }, { 500, 12.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.db) + " dB over " + juce::String (c.maxLength));
        GrainDelayBuffer grains;
        grains.setMaxLength (c.maxLength);
        grains.setGainDb (c.db);
        auto block = constantSource (c.maxLength + 20);
        grains.process (block);

        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            // Sample i hears db x (1 - i / maxLength), and 0 dB from maxLength on.
            const auto levelDb = c.db * (1.0f - (float) juce::jmin (i, c.maxLength) / (float) c.maxLength);
            const auto expected = levelDb <= GrainDelayBuffer::silenceDb ? 0.0f : std::pow (10.0f, levelDb / 20.0f);
            ASSERT_NEAR (block.getSample (0, i), expected, expected * 1.0e-3f + 1.0e-7f) << i;
        }
        EXPECT_EQ (block.getSample (1, c.maxLength), 1.0f);
        if (c.db <= GrainDelayBuffer::silenceDb)
            EXPECT_EQ (block.getSample (0, 0), 0.0f);
    }
}

// A one-channel block gets the ring's first channel; the second is cleared as it passes, so
// no part of the grain is heard a ring later by a stereo block.
TEST (GrainDelayBuffer, MonoBlocksTakeTheFirstChannelAndLeaveNothingBehind)
{
    GrainDelayBuffer grains;
    grains.setMaxLength (200);
    grains.addGrain (0.0, constantSource (1000, 1.0f, -1.0f), 1.0f, 1.0f);

    auto mono = silentBlock (1, 200);
    grains.process (mono);
    EXPECT_FLOAT_EQ (mono.getSample (0, 0), 1.0f);
    EXPECT_GT (mono.getSample (0, 100), 0.0f);

    // The rest of the ring, then the same slots again.
    auto stereo = silentBlock (2, GrainDelayBuffer::ringLengths * 200);
    grains.process (stereo);
    EXPECT_EQ (stereo.getMagnitude (0, stereo.getNumSamples()), 0.0f);
}
