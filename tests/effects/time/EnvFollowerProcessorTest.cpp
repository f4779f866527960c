#include "effects/time/EnvFollowerProcessor.h"
#include "effects/time/TimeEffectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tamberlo::test;

namespace
{
constexpr int followerBlock = 256;
// Past the 50 ms fade-in of a freshly prepared processor.
constexpr int followerSettleBlocks = 12;

std::unique_ptr<EnvFollowerProcessor> makeFollower()
{
    auto follower = makeTimeEffect<EnvFollowerProcessor>();
    prepareEffect (*follower, followerBlock);
    return follower;
}

juce::AudioBuffer<float> constantBlock (float value, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, followerBlock);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, followerBlock);
    return buffer;
}

void runConstant (EnvFollowerProcessor& follower, float value, int blocks = 1, int channels = 2)
{
    juce::MidiBuffer midi;
    for (int i = 0; i < blocks; ++i)
    {
        auto buffer = constantBlock (value, channels);
        follower.processBlock (buffer, midi);
    }
}

int stageOf (EnvFollowerProcessor& follower) { return follower.getEnvelope().getOwnState().stage; }

// A constant level whose measured dB is exactly the threshold: the RMS of a constant block is
// the constant, so the nearest float whose level reads as the threshold is searched for.
float amplitudeAtThreshold (EnvFollowerProcessor& follower)
{
    const auto t = follower.getThresholdParam().getRealValue();
    auto a = std::pow (10.0f, t / 20.0f);
    for (int i = 0; i < 64; ++i)
    {
        const auto block = constantBlock (a);
        const auto r = block.getRMSLevel (0, 0, followerBlock);
        const auto x = EnvFollowerProcessor::levelDb (r, r);
        if (x == t)
            return a;
        a = std::nextafter (a, x < t ? 1.0f : 0.0f);
    }
    return -1.0f;
}
} // namespace

TEST (EnvFollowerProcessor, FactoryMakesItSwitchedOffWithItsParameters)
{
    auto follower = makeTimeEffect<EnvFollowerProcessor>();
    ASSERT_NE (follower, nullptr);
    EXPECT_EQ (follower->getName(), "Envelope Follower");
    EXPECT_EQ (follower->getEnabledParam().getRealValue(), 0.0f);

    const char* names[] = { "Mode", "Threshold", "Attack", "Decay", "Sustain", "Release", "Attack Slope", "Release Slope" };
    ASSERT_EQ (follower->getNumParams(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (follower->getParamIfExists (i)->getName (100), juce::String (names[i])) << i;

    auto& threshold = follower->getThresholdParam();
    EXPECT_NEAR (threshold.getRealValue(), -40.0f, 0.01f);
    EXPECT_EQ (threshold.getMaxRange().start, -100.0f);
    EXPECT_EQ (threshold.getMaxRange().end, -6.0f);

    ASSERT_NE (follower->getInputLevelQueue(), nullptr);
    ASSERT_NE (follower->getEnvelopeLevelQueue(), nullptr);
    EXPECT_EQ (follower->getInputLevelQueue()->getCapacity(), 1000);
    EXPECT_EQ (follower->getEnvelopeLevelQueue()->getCapacity(), 1000);
}

// A full-scale sine is about -3 dB (the block holds no whole number of periods): it crosses the highest threshold. The block passes
// through bit for bit, and each block leaves one value in each display queue.
TEST (EnvFollowerProcessor, FullScaleSineTriggersAtTheHighestThresholdAndPassesUntouched)
{
    auto follower = makeFollower();
    follower->getThresholdParam().setRealValue (-6.0f);
    ASSERT_NEAR (follower->getThresholdParam().getRealValue(), -6.0f, 1.0e-4f);
    runConstant (*follower, 0.0f, followerSettleBlocks);
    EXPECT_EQ (stageOf (*follower), ADSRMod::idle);

    juce::AudioBuffer<float> buffer (2, followerBlock);
    double phase = 0.0;
    fillSine (buffer, 441.0, phase);
    juce::AudioBuffer<float> input (buffer);
    const auto queued = follower->getEnvelopeLevelQueue()->getNumReady();
    juce::MidiBuffer midi;
    follower->processBlock (buffer, midi);

    EXPECT_EQ (stageOf (*follower), ADSRMod::attack);
    EXPECT_GT (follower->getLevel(), 0.0f);
    EXPECT_EQ (follower->getEnvelopeLevelQueue()->getNumReady(), queued + 1);
    EXPECT_NEAR (EnvFollowerProcessor::levelDb (follower->getInputRms (0), follower->getInputRms (1)), -3.01f, 0.2f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < followerBlock; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i)) << ch << ", " << i;
}

TEST (EnvFollowerProcessor, LevelEqualToTheThresholdChangesNothing)
{
    auto follower = makeFollower();
    const auto a = amplitudeAtThreshold (*follower);
    ASSERT_GT (a, 0.0f);

    // Idle stays idle.
    runConstant (*follower, a, 4);
    EXPECT_EQ (stageOf (*follower), ADSRMod::idle);

    // A running envelope goes on running.
    runConstant (*follower, 0.5f);
    ASSERT_EQ (stageOf (*follower), ADSRMod::attack);
    runConstant (*follower, a, 4);
    EXPECT_NE (stageOf (*follower), ADSRMod::release);
    EXPECT_TRUE (follower->getEnvelope().isActive());
}

// Above the threshold the envelope starts once and is not restarted in attack, decay or
// sustain; below it releases; back above during the release it restarts.
TEST (EnvFollowerProcessor, StartsOnceReleasesBelowAndRestartsFromTheRelease)
{
    auto follower = makeFollower();
    follower->getEnvelope().attackParam.setRealValue (10.0f);
    follower->getEnvelope().decayParam.setRealValue (10.0f);

    int restarts = 0;
    float lastTime = -1.0f;
    for (int block = 0; block < 40; ++block)
    {
        runConstant (*follower, 0.5f);
        const auto& state = follower->getEnvelope().getOwnState();
        if (state.stage == ADSRMod::attack && state.stageTime < lastTime)
            ++restarts;
        lastTime = state.stage == ADSRMod::attack ? state.stageTime : 1.0e9f;
    }
    EXPECT_EQ (restarts, 0);
    EXPECT_EQ (stageOf (*follower), ADSRMod::sustain);

    runConstant (*follower, 0.0f);
    EXPECT_EQ (stageOf (*follower), ADSRMod::release);
    const auto releasing = follower->getLevel();
    runConstant (*follower, 0.0f, 2);
    EXPECT_EQ (stageOf (*follower), ADSRMod::release) << "falling further does not restart";
    EXPECT_LT (follower->getLevel(), releasing);

    runConstant (*follower, 0.5f);
    EXPECT_EQ (stageOf (*follower), ADSRMod::attack);
}

// One channel is measured against the right level of the last stereo block.
TEST (EnvFollowerProcessor, MonoBlockKeepsTheLastStereoRightLevel)
{
    auto follower = makeFollower();
    juce::AudioBuffer<float> stereo (2, followerBlock);
    juce::FloatVectorOperations::fill (stereo.getWritePointer (0), 0.1f, followerBlock);
    juce::FloatVectorOperations::fill (stereo.getWritePointer (1), 0.3f, followerBlock);
    juce::MidiBuffer midi;
    follower->process (stereo, midi);

    auto mono = constantBlock (0.2f, 1);
    follower->process (mono, midi);
    EXPECT_NEAR (follower->getInputRms (0), 0.2f, 1.0e-6f);
    EXPECT_NEAR (follower->getInputRms (1), 0.3f, 1.0e-6f);
}

// A block that is not a number measures as silence: the envelope and its level stay finite.
TEST (EnvFollowerProcessor, NaNBlockLeavesTheLevelFinite)
{
    auto follower = makeFollower();
    runConstant (*follower, 0.5f, 4);
    runConstant (*follower, std::numeric_limits<float>::quiet_NaN(), 2);
    EXPECT_TRUE (std::isfinite (follower->getLevel()));
    EXPECT_EQ (stageOf (*follower), ADSRMod::release);
    runConstant (*follower, 0.5f);
    EXPECT_EQ (stageOf (*follower), ADSRMod::attack);
    EXPECT_TRUE (std::isfinite (follower->getLevel()));
}

// Threshold and stage extremes, noise then silence: the level stays within 0..1 and the audio
// is what came in.
TEST (EnvFollowerProcessor, StabilityOverParameterExtremes)
{
    juce::Random random (8);
    for (const float threshold : { -100.0f, -6.0f })
        for (const float stageMs : { 0.1f, 5000.0f })
        {
            SCOPED_TRACE (juce::String (threshold) + " dB, " + juce::String (stageMs) + " ms");
            auto follower = makeFollower();
            follower->getThresholdParam().setRealValue (threshold);
            for (auto* p : { &follower->getEnvelope().attackParam, &follower->getEnvelope().decayParam, &follower->getEnvelope().releaseParam })
                p->setRealValue (stageMs);
            juce::MidiBuffer midi;
            for (int block = 0; block < 600; ++block)
            {
                juce::AudioBuffer<float> buffer (2, followerBlock);
                if (block < 300)
                    fillNoise (buffer, random);
                else
                    buffer.clear();
                follower->processBlock (buffer, midi);
                const auto level = follower->getLevel();
                ASSERT_TRUE (level >= 0.0f && level <= 1.0f) << block;
                ASSERT_TRUE (block < followerSettleBlocks || isCleanBlock (buffer)) << block;
            }
        }
}
