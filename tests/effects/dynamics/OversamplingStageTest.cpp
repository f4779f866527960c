#include "effects/dynamics/OversamplingStage.h"

#include "support/SignalMeasure.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace tamberlo::test;

namespace
{
constexpr double stageRate = 48000.0;
constexpr int stageBlock = 256;
// 64 samples a period, so every harmonic falls on whole periods of the measured stretch.
constexpr double stageToneHz = 750.0;

/** Runs numSamples of a full-scale sine through the stage in blocks; returns channel 0. */
std::vector<float> shapeSine (OversamplingStage& stage, int numSamples, int blockSize = stageBlock)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int done = 0; done < numSamples; done += blockSize)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, (float) std::sin (2.0 * juce::MathConstants<double>::pi * stageToneHz * (done + i) / stageRate));
        stage.process (buffer);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }
    return out;
}
} // namespace

// Mode n is the Chebyshev polynomial Tn (the even ones less their constant): a full-scale
// sine comes out as its n-th harmonic at amplitude 1, the other harmonics far below.
TEST (OversamplingStage, EachModeGivesItsHarmonic)
{
    for (int mode = 2; mode <= 5; ++mode)
    {
        SCOPED_TRACE (mode);
        OversamplingStage stage;
        stage.setMode (mode);
        stage.prepare ((int) stageRate, stageBlock);
        const auto out = shapeSine (stage, 16384);
        constexpr int settle = 4096, measured = 9600;
        for (int k = 1; k <= 8; ++k)
        {
            const auto amplitude = std::abs (toneAmplitude (out.data() + settle, measured, k * stageToneHz, stageRate, settle));
            if (k == mode)
                EXPECT_NEAR (amplitude, 1.0, 0.05);
            else
                EXPECT_LT (20.0 * std::log10 (amplitude + 1.0e-12), -40.0) << "harmonic " << k;
        }
    }
}

// Outside 2 .. 5, and before any prepare, a block leaves exactly as it came, undelayed.
TEST (OversamplingStage, OtherModesPassBitExact)
{
    struct Case
    {
        int mode;
        bool prepared;
    };
    for (const auto& c : { Case { 0, true }, Case { 1, true }, Case { 6, true }, Case { 3, false } })
    {
        SCOPED_TRACE (juce::String (c.mode) + (c.prepared ? " prepared" : " unprepared"));
        OversamplingStage stage;
        stage.setMode (c.mode);
        if (c.prepared)
            stage.prepare ((int) stageRate, stageBlock);
        juce::AudioBuffer<float> buffer (2, stageBlock);
        WhiteNoise noise (5);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < stageBlock; ++i)
                buffer.setSample (ch, i, noise());
        juce::AudioBuffer<float> original (buffer);
        stage.process (buffer);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < stageBlock; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i)) << ch << ", " << i;
    }
}

// Silence stays silence in every mode; a mode change clears the filters, so after a loud
// block the next silent one is silent too (their memories would ring on otherwise).
TEST (OversamplingStage, SilenceStaysSilentAndAModeChangeClearsTheFilters)
{
    for (int mode = 2; mode <= 5; ++mode)
    {
        SCOPED_TRACE (mode);
        OversamplingStage stage;
        stage.setMode (mode);
        stage.prepare ((int) stageRate, stageBlock);
        juce::AudioBuffer<float> silence (2, stageBlock);
        silence.clear();
        stage.process (silence);
        EXPECT_EQ (silence.getMagnitude (0, stageBlock), 0.0f);

        shapeSine (stage, stageBlock);
        stage.setMode (mode == 5 ? 2 : mode + 1);
        silence.clear();
        stage.process (silence);
        EXPECT_EQ (silence.getMagnitude (0, stageBlock), 0.0f);
    }
}

// Blocks longer than the prepared size are shaped in pieces of it, with the same result as
// when they come in that size; shorter ones are shaped as they are.
TEST (OversamplingStage, BlocksOfOtherLengthsAreShaped)
{
    OversamplingStage inPieces, whole;
    for (auto* s : { &inPieces, &whole })
    {
        s->setMode (3);
        s->prepare ((int) stageRate, 64);
    }
    const auto reference = shapeSine (inPieces, 1024, 64);
    const auto longer = shapeSine (whole, 1024, 256);
    ASSERT_EQ (reference.size(), longer.size());
    for (size_t i = 0; i < reference.size(); ++i)
        ASSERT_FLOAT_EQ (longer[i], reference[i]) << i;

    OversamplingStage shorter;
    shorter.setMode (3);
    shorter.prepare ((int) stageRate, 256);
    const auto out = shapeSine (shorter, 16384, 100);
    EXPECT_NEAR (std::abs (toneAmplitude (out.data() + 4096, 9600, 3 * stageToneHz, stageRate, 4096)), 1.0, 0.05);
}

// Each stage of the bank sounds as an OversamplingStage of its mode that is called for the
// same blocks: stages left out of a block (alone, in pairs, every one of a register) keep their
// filter memories, the others run on, and a reset clears them all as a fresh prepare does.
TEST (OversampledHarmonics, EachStageIsAFrameworkStageCalledForTheSameBlocks)
{
    struct Step
    {
        unsigned int mask;
        bool reset;
        int length;
    };
    const Step steps[] = { { 0xf, false, 64 }, { 0xf, false, 37 }, { 0x5, false, 64 }, { 0xa, false, 50 }, { 0x1, false, 64 },
                           { 0xc, false, 64 }, { 0x3, false, 20 }, { 0xf, false, 64 }, { 0x8, false, 64 }, { 0xf, true, 64 },
                           { 0x6, false, 64 }, { 0xf, false, 64 } };
    constexpr int stages = OversampledHarmonics::numStages;

    OversampledHarmonics bank;
    std::array<OversamplingStage, stages> references;
    for (int s = 0; s < stages; ++s)
    {
        references[(size_t) s].setMode (OversampledHarmonics::firstMode + s);
        references[(size_t) s].prepare ((int) stageRate, 64);
    }

    juce::Random random (5);
    juce::AudioBuffer<float> input (2, 64), shaped (OversampledHarmonics::numLanes, 64), expected (2, 64);
    for (size_t k = 0; k < std::size (steps); ++k)
    {
        const auto& step = steps[k];
        SCOPED_TRACE ("block " + juce::String ((int) k));
        if (step.reset)
        {
            bank.reset();
            for (auto& r : references)
                r.prepare ((int) stageRate, 64);
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < step.length; ++i)
                input.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
        shaped.clear();
        bank.process (input.getReadPointer (0), input.getReadPointer (1), step.length, step.mask, shaped.getArrayOfWritePointers());

        for (int s = 0; s < stages; ++s)
        {
            if ((step.mask & (1u << s)) == 0)
                continue;
            juce::AudioBuffer<float> reference (expected.getArrayOfWritePointers(), 2, step.length);
            for (int ch = 0; ch < 2; ++ch)
                reference.copyFrom (ch, 0, input, ch, 0, step.length);
            references[(size_t) s].process (reference);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < step.length; ++i)
                    ASSERT_FLOAT_EQ (shaped.getSample (2 * s + ch, i), reference.getSample (ch, i))
                        << "stage " << s << ", channel " << ch << ", sample " << i;
        }
    }
}
