#include "effects/time/GaterProcessor.h"
#include "effects/time/TimeEffectTestSupport.h"
#include "support/GoldenOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tamberlo::test;

namespace
{
constexpr int gateBlock = 256;
constexpr int gateSettleBlocks = 12;
// One sixteenth at 120 bpm and 44.1 kHz: a quarter of 22050 samples.
constexpr double sixteenthSamples = 5512.5;

struct GateRig
{
    explicit GateRig (float probability)
    {
        gate = makeTimeEffect<GaterProcessor>();
        prepareEffect (*gate, gateBlock);
        for (int i = 0; i < GaterProcessor::numSteps; ++i)
            gate->setProbability (i, probability);
        gate->getEnvelope().attackParam.setRealValue (0.1f);
    }

    /** One block of a constant input at the transport's position, which then moves on. */
    juce::AudioBuffer<float> run (float input = 0.5f)
    {
        juce::AudioBuffer<float> buffer (2, gateBlock);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), input, gateBlock);
        juce::MidiBuffer midi;
        gate->processBlock (buffer, midi);
        transport.advance (gateBlock);
        return buffer;
    }

    bool restartedInLastBlock() const
    {
        const auto& state = gate->getEnvelope().getOwnState();
        return state.stage != ADSRMod::idle && state.stageTime <= (float) (gateBlock * 1000.0 / effectRate) + 1.0e-3f;
    }

    FakeTransport transport { 120.0, 4, 0.0 };
    std::unique_ptr<GaterProcessor> gate;
};
} // namespace

TEST (GaterProcessor, FactoryMakesItWithAttackAndRelease)
{
    auto gate = makeTimeEffect<GaterProcessor>();
    ASSERT_NE (gate, nullptr);
    EXPECT_EQ (gate->getName(), "Chance Gate");
    ASSERT_EQ (gate->getNumParams(), 2);
    EXPECT_EQ (gate->getParamIfExists (0)->getParameterID(), "Attack");
    EXPECT_EQ (gate->getParamIfExists (1)->getParameterID(), "Release");
    EXPECT_FALSE (gate->getEnvelope().decayEnabled);
}

TEST (GaterProcessor, StepIsTheSixteenthWithinFourBeats)
{
    struct Case
    {
        double q;
        int step;
    };
    // int (q x 4) mod 16, truncated toward zero and keeping the sign of the position.
    const Case cases[] = { { 0.0, 0 }, { 0.24, 0 }, { 0.25, 1 }, { 3.99, 15 }, { 4.0, 0 }, { 9.5, 6 }, { -0.3, -1 }, { 1.0e12 + 0.5, 2 } };
    for (const auto& c : cases)
        EXPECT_EQ (GaterProcessor::stepAt (c.q), c.step) << c.q;
}

// Every step at probability 1: the envelope restarts in the first block that starts in each
// new sixteenth, and only there; the open gate passes the block at 0 dB.
TEST (GaterProcessor, ProbabilityOneRestartsEverySixteenthAndPassesAtUnity)
{
    GateRig rig (1.0f);
    rig.transport.setPpq (-0.0123);
    int restarts = 0;
    for (int block = 0; block < 8 * 16 * 22; ++block)
    {
        const auto startSample = (double) block * gateBlock - 0.0123 * 22050.0;
        const auto buffer = rig.run();
        // Truncated toward zero, as the position's step is: the lead-in counts as step 0.
        const auto stepBefore = (int) std::trunc ((startSample - gateBlock) / sixteenthSamples);
        const auto stepNow = (int) std::trunc (startSample / sixteenthSamples);
        const bool newStep = block > 0 && stepNow != stepBefore;
        if (block > 0)
            EXPECT_EQ (rig.restartedInLastBlock(), newStep) << "block " << block;
        restarts += rig.restartedInLastBlock() ? 1 : 0;

        // Between restarts the envelope holds level 1: the block passes unchanged.
        if (block > gateSettleBlocks && ! newStep && rig.gate->getEnvelopeLevel() == 1.0f && ! rig.restartedInLastBlock())
            for (int i = 0; i < gateBlock; i += 31)
                ASSERT_NEAR (buffer.getSample (0, i), 0.5f, 1.0e-6f) << "block " << block;
    }
    EXPECT_GE (restarts, 8 * 16 - 1);
}

TEST (GaterProcessor, ProbabilityZeroGivesExactSilence)
{
    GateRig rig (0.0f);
    for (int block = 0; block < 400; ++block)
    {
        const auto buffer = rig.run();
        if (block > gateSettleBlocks)
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < gateBlock; ++i)
                    ASSERT_EQ (buffer.getSample (ch, i), 0.0f) << "block " << block;
    }
    EXPECT_EQ (rig.gate->getActiveStep(), -1);
}

// Two blocks inside one step test the chance once: a probability that drops to 0 within the
// step does not release the gate until the next step.
TEST (GaterProcessor, ChanceIsTestedOncePerStepAndAJumpBackIsAStep)
{
    GateRig rig (1.0f);
    rig.transport.setPpq (0.1);
    rig.run();
    rig.transport.setPpq (0.30); // step 1
    rig.run();
    ASSERT_TRUE (rig.restartedInLastBlock());
    ASSERT_EQ (rig.gate->getActiveStep(), 1);

    rig.gate->setProbability (1, 0.0f);
    rig.transport.setPpq (0.31);
    rig.run();
    EXPECT_NE (rig.gate->getEnvelope().getOwnState().stage, ADSRMod::release);

    rig.transport.setPpq (0.05); // back to step 0, which still fires
    rig.run();
    EXPECT_TRUE (rig.restartedInLastBlock());
    EXPECT_EQ (rig.gate->getActiveStep(), 0);

    rig.transport.setPpq (0.26); // step 1 again, now at 0: releases
    rig.run();
    EXPECT_EQ (rig.gate->getEnvelope().getOwnState().stage, ADSRMod::release);
}

TEST (GaterProcessor, ProbabilitiesAreSavedAndReadBackClamped)
{
    auto gate = makeTimeEffect<GaterProcessor>();
    for (int i = 0; i < GaterProcessor::numSteps; ++i)
        gate->setProbability (i, (float) i / 15.0f);
    juce::ValueTree saved ("extra");
    gate->saveExtraState (saved);
    auto other = makeTimeEffect<GaterProcessor>();
    other->loadExtraState (saved);
    for (int i = 0; i < GaterProcessor::numSteps; ++i)
        EXPECT_FLOAT_EQ (other->getProbability (i), (float) i / 15.0f) << i;

    struct Case
    {
        juce::var stored;
        float expected;
    };
    const Case cases[] = { { 2.5, 1.0f }, { -1.0, 0.0f }, { std::numeric_limits<double>::quiet_NaN(), 0.0f }, { "abc", 0.0f }, { 0.25, 0.25f }, { juce::var(), 0.0f } };
    juce::ValueTree damaged ("extra");
    for (int i = 0; i < (int) std::size (cases); ++i)
        if (! cases[i].stored.isVoid())
            damaged.setProperty ("prob" + juce::String (i), cases[i].stored, nullptr);
    other->loadExtraState (damaged);
    for (int i = 0; i < (int) std::size (cases); ++i)
        EXPECT_EQ (other->getProbability (i), cases[i].expected) << i;

    gate->setProbability (3, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (gate->getProbability (3), 0.0f);
}

// Envelope extremes at both probabilities, noise then silence (a block of NaN among the noise):
// the output is finite, never subnormal, once the input is finite.
TEST (GaterProcessor, StabilityOverParameterExtremes)
{
    juce::Random random (4);
    for (const float probability : { 0.0f, 1.0f })
        for (const float attackMs : { 0.1f, 6000.0f })
            for (const float releaseMs : { 1.0f, 5000.0f })
            {
                SCOPED_TRACE (juce::String (probability) + ", " + juce::String (attackMs) + ", " + juce::String (releaseMs));
                GateRig rig (probability);
                rig.gate->getEnvelope().attackParam.setRealValue (attackMs);
                rig.gate->getEnvelope().releaseParam.setRealValue (releaseMs);
                for (int block = 0; block < 800; ++block)
                {
                    juce::AudioBuffer<float> buffer (2, gateBlock);
                    if (block == 100)
                        buffer.clear(), buffer.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
                    else if (block < 400)
                        fillNoise (buffer, random);
                    else
                        buffer.clear();
                    juce::MidiBuffer midi;
                    rig.gate->processBlock (buffer, midi);
                    rig.transport.advance (gateBlock);
                    if (block > 101)
                        ASSERT_TRUE (isCleanBlock (buffer)) << "block " << block;
                }
            }
}

// Noise through the gate at 300 bpm (a step every 2205 samples), its steps firing in a fixed
// pattern (probabilities of 0 and 1 only, so no draw decides), attack and release held and
// then moving every four blocks, against the output recorded before its block took a shorter
// road.
TEST (GaterProcessor, OutputMatchesTheRecording)
{
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        FakeTransport transport { 300.0, 4, 0.0 };
        auto gate = makeTimeEffect<GaterProcessor>();
        ASSERT_NE (gate, nullptr);
        prepareEffect (*gate, gateBlock);
        for (int i = 0; i < GaterProcessor::numSteps; ++i)
            gate->setProbability (i, i % 3 == 1 ? 0.0f : 1.0f);
        auto& envelope = gate->getEnvelope();
        envelope.attackParam.setRealValue (8.0f);
        envelope.releaseParam.setRealValue (40.0f);
        juce::Random random (47);
        const auto out = recordNoiseBlocks (*gate, 64, gateBlock, 53, [&] (int block)
                                            {
                                                if (block > 0)
                                                    transport.advance (gateBlock);
                                                if (! moving || block % 4 != 3)
                                                    return;
                                                envelope.attackParam.setRealValue (0.1f + 30.0f * random.nextFloat());
                                                envelope.releaseParam.setRealValue (1.0f + 100.0f * random.nextFloat()); });
        expectMatchesGolden (moving ? "chance_gate_moving" : "chance_gate_steady", out);
    }
}
