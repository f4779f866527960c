#include "core/processor/SimpleLimiter.h"
#include "support/GoldenOutput.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The processor's own set-up: 0 dB, 44.1 samples attack (hold 22), 4410 release.
constexpr float processorAttack = 44.1f;
constexpr int processorAttackLength = 44;
constexpr int processorHold = 22;
constexpr float processorRelease = 4410.0f;
constexpr int processorReleaseLength = 4410;

float dbToGain (float db) { return std::pow (10.0f, db / 20.0f); }

juce::AudioBuffer<float> makeConstant (int channels, int samples, float value)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, (i % 2 == 0) ? value : -value);
    return buffer;
}

juce::AudioBuffer<float> makeSine (int channels, int samples, float amplitude, float frequency, float rate = 44100.0f)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, amplitude * std::sin (juce::MathConstants<float>::twoPi * frequency * (float) i / rate));
    return buffer;
}

// Runs the limiter sample by sample and returns the gain after every sample.
std::vector<float> gainsFor (SimpleLimiter& limiter, juce::AudioBuffer<float>& buffer)
{
    std::vector<float> gains;
    juce::AudioBuffer<float> one (buffer.getNumChannels(), 1);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            one.setSample (c, 0, buffer.getSample (c, i));
        limiter.process (one);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.setSample (c, i, one.getSample (c, 0));
        gains.push_back (limiter.getGain());
    }
    return gains;
}

void feedSilence (SimpleLimiter& limiter, int samples)
{
    juce::AudioBuffer<float> silence (2, samples);
    silence.clear();
    limiter.process (silence);
}
} // namespace

TEST (SimpleLimiter, DisabledLimiterLeavesTheBufferUntouched)
{
    SimpleLimiter limiter (0.0f, processorAttack, processorRelease);
    limiter.setEnabled (false);
    auto buffer = makeConstant (2, 512, 4.0f);
    limiter.process (buffer);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (std::abs (buffer.getSample (0, i)), 4.0f);
}

TEST (SimpleLimiter, SilenceKeepsUnityGain)
{
    SimpleLimiter limiter (0.0f, processorAttack, processorRelease);
    juce::AudioBuffer<float> buffer (2, 1000);
    buffer.clear();
    limiter.process (buffer);
    EXPECT_EQ (limiter.getGain(), 1.0f);
    EXPECT_EQ (buffer.getMagnitude (0, 1000), 0.0f);
}

TEST (SimpleLimiter, FullScaleSinePassesAtZeroDb)
{
    SimpleLimiter limiter (0.0f, processorAttack, processorRelease);
    auto buffer = makeSine (2, 4096, 1.0f, 440.0f);
    const auto original = makeSine (2, 4096, 1.0f, 440.0f);
    limiter.process (buffer);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ (buffer.getSample (c, i), original.getSample (c, i));
}

TEST (SimpleLimiter, SixDbOverFallsLinearlyOverTheAttackToTheThresholdGain)
{
    SimpleLimiter limiter (0.0f, processorAttack, processorRelease);
    feedSilence (limiter, 100); // the limiter is now releasing, as in a running processor

    const auto level = dbToGain (6.0f);
    auto burst = makeConstant (2, 2000, level);
    const auto gains = gainsFor (limiter, burst);

    // The floor is the gain that brings the held peak to the threshold: 10^(-6/20).
    const auto floorGain = dbToGain (-6.0f);
    EXPECT_NEAR (floorGain, 0.501f, 0.001f);

    // A linear ramp of 44 steps from 1: after k samples the gain is 1 - k (1 - floor) / 44.
    for (int k = 1; k <= processorAttackLength; ++k)
        EXPECT_NEAR (gains[(size_t) k - 1], 1.0f - (float) k * (1.0f - floorGain) / processorAttackLength, 1.0e-4f) << k;

    for (size_t i = processorAttackLength; i < gains.size(); ++i)
        ASSERT_NEAR (gains[i], floorGain, 1.0e-5f) << i;

    // From the attack on, the output never rises above the threshold (0 dB, full scale).
    for (int i = processorAttackLength; i < burst.getNumSamples(); ++i)
        ASSERT_LE (std::abs (burst.getSample (0, i)), 1.0f + 1.0e-5f) << i;
}

TEST (SimpleLimiter, LoudSineBurstSettlesAtTheThresholdAndThenReleases)
{
    SimpleLimiter limiter (0.0f, processorAttack, processorRelease);
    feedSilence (limiter, 100);

    constexpr int burstLength = 22050;
    auto burst = makeSine (2, burstLength, dbToGain (12.0f), 1000.0f);
    limiter.process (burst);

    // No look-ahead: while the first rising half-waves keep pulling the target down, each new
    // peak restarts a 44-sample attack, so the onset passes the threshold. Measured: within
    // 5 ms the output has settled; then every re-taken peak restarts an attack from a gain
    // that rose during the hold by at most 22 release steps, within 0.05 dB of the threshold.
    constexpr int settling = 220;
    float worstAfterSettling = 0.0f;
    for (int i = settling; i < burstLength; ++i)
        worstAfterSettling = juce::jmax (worstAfterSettling, std::abs (burst.getSample (0, i)));

    EXPECT_LE (worstAfterSettling, dbToGain (0.05f));
    EXPECT_GT (worstAfterSettling, dbToGain (-0.5f));
    EXPECT_NEAR (limiter.getGain(), dbToGain (-12.0f), 0.02f);

    // Release: silence after the burst brings the gain back to 1 within hold + release.
    juce::AudioBuffer<float> silence (2, processorHold + processorReleaseLength + 2);
    silence.clear();
    const auto gains = gainsFor (limiter, silence);
    EXPECT_LT (gains[(size_t) processorReleaseLength / 2], 0.9f);
    EXPECT_FLOAT_EQ (gains.back(), 1.0f);
}

TEST (SimpleLimiter, GainReturnsToUnityOverTheReleaseLength)
{
    SimpleLimiter limiter (0.0f, processorAttack, processorRelease);
    feedSilence (limiter, 100);
    auto burst = makeConstant (2, 500, dbToGain (6.0f));
    limiter.process (burst);
    const auto floorGain = limiter.getGain();

    juce::AudioBuffer<float> silence (2, processorHold + processorReleaseLength + 10);
    silence.clear();
    const auto gains = gainsFor (limiter, silence);

    // The held peak lasts until the hold counter reaches 22 samples after the last loud one.
    int releaseStart = 0;
    while (gains[(size_t) releaseStart] == floorGain)
        ++releaseStart;
    EXPECT_LE (releaseStart, processorHold);

    // Then a linear ramp of 4410 steps up to 1.
    const auto half = (size_t) (releaseStart + processorReleaseLength / 2);
    EXPECT_NEAR (gains[half], floorGain + 0.5f * (1.0f - floorGain), 1.0e-3f);
    EXPECT_LT (gains[(size_t) releaseStart + processorReleaseLength - 2], 1.0f);
    EXPECT_FLOAT_EQ (gains[(size_t) releaseStart + processorReleaseLength - 1], 1.0f);
}

TEST (SimpleLimiter, SingleSpikeIsHeldForHalfTheAttack)
{
    // A fresh limiter has no ramp length yet, so its first reduction lands at once.
    SimpleLimiter limiter (0.0f, processorAttack, processorRelease);
    juce::AudioBuffer<float> spike (1, 200);
    spike.clear();
    spike.setSample (0, 0, 2.0f);
    const auto gains = gainsFor (limiter, spike);

    const auto floorGain = 0.5f; // 10^((0 - 20 log10 2) / 20)
    for (int i = 0; i < processorHold; ++i)
        EXPECT_NEAR (gains[(size_t) i], floorGain, 1.0e-6f) << i;
    EXPECT_GT (gains[(size_t) processorHold + 5], floorGain);
    EXPECT_NEAR (spike.getSample (0, 0), 1.0f, 1.0e-6f);
}

TEST (SimpleLimiter, SetAttackMovesTheHoldLength)
{
    SimpleLimiter limiter (0.0f, processorAttack, processorRelease);
    EXPECT_EQ (limiter.getHoldLength(), processorHold);
    limiter.setAttack (101.0f);
    EXPECT_EQ (limiter.getHoldLength(), 50);

    SimpleLimiter memberDefaults;
    EXPECT_EQ (memberDefaults.getThreshold(), -6.0f);
    EXPECT_EQ (memberDefaults.getAttack(), 100.0f);
    EXPECT_EQ (memberDefaults.getRelease(), 10000.0f);
    EXPECT_EQ (memberDefaults.getHoldLength(), 50);
}

TEST (SimpleLimiter, LoadingATreeWithoutKeysGivesTheSavedFormDefaults)
{
    SimpleLimiter limiter (0.0f, processorAttack, processorRelease);
    limiter.setEnabled (false);
    limiter.loadState (juce::ValueTree ("extra"));
    EXPECT_TRUE (limiter.isEnabled());
    EXPECT_EQ (limiter.getThreshold(), -6.0f);
    EXPECT_EQ (limiter.getAttack(), 250.0f);
    EXPECT_EQ (limiter.getHoldLength(), 125);
    EXPECT_EQ (limiter.getRelease(), 10000.0f);
}

TEST (SimpleLimiter, SavedKeysRoundTrip)
{
    SimpleLimiter source (-3.5f, 88.0f, 1234.0f);
    source.setEnabled (false);
    juce::ValueTree tree ("extra");
    source.saveState (tree);

    EXPECT_FALSE ((bool) tree["useLimiter"]);
    EXPECT_FLOAT_EQ ((float) tree["limThreshold"], -3.5f);
    EXPECT_FLOAT_EQ ((float) tree["limAtt"], 88.0f);
    EXPECT_FLOAT_EQ ((float) tree["limRel"], 1234.0f);

    // Through the binary value-tree stream, as the effects save it in their extra state.
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    const auto restoredTree = juce::ValueTree::readFromData (stream.getData(), stream.getDataSize());

    SimpleLimiter restored;
    restored.loadState (restoredTree);
    EXPECT_FALSE (restored.isEnabled());
    EXPECT_FLOAT_EQ (restored.getThreshold(), -3.5f);
    EXPECT_FLOAT_EQ (restored.getAttack(), 88.0f);
    EXPECT_EQ (restored.getHoldLength(), 44);
    EXPECT_FLOAT_EQ (restored.getRelease(), 1234.0f);
}

TEST (SimpleLimiter, LoadStateSendsAChangeMessage)
{
    struct Listener : juce::ChangeListener
    {
        int calls = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
    } listener;

    SimpleLimiter limiter;
    limiter.addChangeListener (&listener);
    limiter.loadState (juce::ValueTree ("extra"));
    EXPECT_TRUE (tamberlo::test::pumpUntil ([&]
                                            { return listener.calls > 0; },
                                            2000));
    limiter.removeChangeListener (&listener);
}

// Noise bursts above the threshold, quiet noise under it and stretches of exact silence,
// with the threshold held and moving every block, against the output recorded before
// silent blocks at rest took a shorter road.
TEST (SimpleLimiter, OutputMatchesTheRecordingOnBurstsQuietAndSilence)
{
    constexpr int blockSize = 128;
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        // A release short enough for the gain to come back to unity in each silent stretch.
        SimpleLimiter limiter (0.0f, processorAttack, 300.0f);
        juce::Random random (7);
        juce::AudioBuffer<float> block (2, blockSize);
        std::vector<float> left;
        for (int b = 0; b < 48; ++b)
        {
            if (moving)
                limiter.setThreshold (-9.0f + 6.0f * std::sin ((float) b * 0.4f));
            // Four blocks each: loud, silent, quiet, silent.
            const int kind = (b / 4) % 4;
            const float amplitude = kind == 0 ? 2.0f : (kind == 2 ? 0.1f : 0.0f);
            tamberlo::test::fillUniformNoise (block, random, amplitude);
            limiter.process (block);
            left.insert (left.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
        }
        tamberlo::test::expectMatchesGolden (moving ? "limiter_moving" : "limiter_steady", left);
    }
}
