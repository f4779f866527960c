/*
 * Checks the envelope follower modulator: how an input level maps through its dB window, how
 * attack, hold and release shape the output over time, and how the window is saved and loaded. A
 * small fixture registers one state with one modulator, writes a level and a block length into
 * that state, processes it and reads the state's output buffer. The state carries the envelope
 * from block to block, so the order of runs within a test matters. The static helpers for level
 * and coefficient are checked by themselves and also serve as the reference for processed blocks.
 */
#include "parameters/EnvFollMod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// One follower with a consumer state of its own, fed one input level per block.
struct Follower
{
    // The rate is a property of the consumer's state and not of the modulator; 0 stands for a
    // state that has no rate yet.
    explicit Follower (double sampleRate = 48000.0)
    {
        state->sampleRate = sampleRate;
        mod->addState (state.get());
    }

    // The level is constant over the block. The returned pointer leads into the state's own
    // buffer, so read it before the next run writes there again.
    const float* run (float level, int numSamples)
    {
        state->inputLevel = level;
        state->numSamples = numSamples;
        mod->process (state.get());
        return state->output.data();
    }

    // Declared before the state, so the state registered with the modulator is released first on
    // destruction.
    EnvFollMod::Ptr mod { new EnvFollMod() };
    AutoMod::ModState::Ptr state { new AutoMod::ModState() };
};
} // namespace

TEST (EnvFollMod, ParametersAndKindAsMade)
{
    EnvFollMod follower;
    EXPECT_EQ (follower.getType(), AutoMod::envelopeFollower);
    EXPECT_EQ (follower.getRangeMinDb(), -60.0f);
    EXPECT_EQ (follower.getRangeMaxDb(), 0.0f);
    EXPECT_EQ (follower.attackParam.getName(), "A");
    EXPECT_EQ (follower.attackParam.getStateIdentifier().toString(), "Attack") << "the first name stays the saved one";
    EXPECT_EQ (follower.releaseParam.getUnits(), "ms");
    EXPECT_NEAR (follower.releaseParam.getRealValue(), 500.0f, 1.0e-2f);
    EXPECT_FLOAT_EQ (follower.attackParam.getCurrentRange().start, 0.1f);
    EXPECT_FLOAT_EQ (follower.attackParam.getCurrentRange().end, 6000.0f);
    EXPECT_FLOAT_EQ (follower.holdParam.getCurrentRange().end, 100.0f);
}

// Levels in dB from 20 log10 |x| (silence is -100 dB), mapped linearly through the window.
// A window of no width is a threshold at its top: nothing that divides by zero reaches a target.
TEST (EnvFollMod, LevelsMapThroughTheWindow)
{
    struct Case
    {
        const char* name;
        // A tolerance of 0 demands the exact end of the output range; levels inside the window
        // leave room for rounding in the logarithm.
        float level, minDb, maxDb, expected, tolerance;
    };
    // A NaN that entered a recursive smoother would stay in it for good, so it has to come out of
    // the mapping as 0.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { "silence", 0.0f, -60.0f, 0.0f, 0.0f, 0.0f },
        { "full scale", 1.0f, -60.0f, 0.0f, 1.0f, 0.0f },
        { "above full scale", -2.0f, -60.0f, 0.0f, 1.0f, 0.0f },
        // A full-scale sine's RMS, 1 / sqrt 2, is -3.0103 dB: (60 - 3.0103) / 60.
        { "sine RMS", 0.70710678f, -60.0f, 0.0f, 0.949828f, 1.0e-5f },
        { "half way", 0.031622777f, -60.0f, 0.0f, 0.5f, 1.0e-5f }, // -30 dB
        { "below the window", 0.0001f, -60.0f, 0.0f, 0.0f, 0.0f },
        { "no width, above", 0.1f, -40.0f, -40.0f, 1.0f, 0.0f }, // -20 dB
        { "no width, below", 0.001f, -40.0f, -40.0f, 0.0f, 0.0f }, // -60 dB
        { "inverted while edited", 0.1f, -10.0f, -40.0f, 1.0f, 0.0f },
        { "not a number", nan, -60.0f, 0.0f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (EnvFollMod::mapLevel (c.level, c.minDb, c.maxDb), c.expected, c.tolerance);

        // The same value is where the follower settles, with the window set on the modulator.
        Follower follower;
        follower.mod->setRange (c.minDb, c.maxDb);
        follower.mod->attackParam.setRealValue (0.1f);
        // The attack of 0.1 ms is 4.8 samples at 48 kHz, so 4800 samples are about a thousand time
        // constants and the last one has settled.
        const auto* out = follower.run (c.level, 4800);
        EXPECT_TRUE (std::isfinite (out[4799]));
        // The window is read back from the modulator because the setter may have adjusted it, as
        // for the inverted case, while the check above passes the raw pair.
        EXPECT_NEAR (out[4799], EnvFollMod::mapLevel (c.level, follower.mod->getRangeMinDb(), follower.mod->getRangeMaxDb()), 1.0e-5f);
    }
}

TEST (EnvFollMod, CoefficientsFromMilliseconds)
{
    struct Case
    {
        float ms;
        // The coefficient is 1 - exp (-1 / time constant in samples): 10 ms at 48000 Hz is 480
        // samples, giving about 0.00208.
        double rate, expected;
    };
    const Case cases[] = {
        { 0.01f, 48000.0, 1.0 }, // at or below 0.01 ms a rise is immediate
        { 0.0f, 48000.0, 1.0 },
        { -3.0f, 48000.0, 1.0 },
        { 0.02f, 48000.0, 1.0 - std::exp (-1.0 / 0.96) },
        { 10.0f, 48000.0, 1.0 - std::exp (-1.0 / 480.0) },
        { 10.0f, 96000.0, 1.0 - std::exp (-1.0 / 960.0) },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (EnvFollMod::smoothingCoefficient (c.ms, c.rate), c.expected, 1.0e-7) << c.ms << " ms at " << c.rate;
}

// A step from silence to full scale rises as 1 - exp (-n / (attack ms x rate / 1000)), at the
// state's own rate.
TEST (EnvFollMod, StepResponseFollowsTheAttack)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        for (const float attackMs : { 1.0f, 10.0f, 200.0f })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (attackMs) + " ms");
            Follower follower (rate);
            follower.mod->attackParam.setRealValue (attackMs);
            // Uses the time the parameter really holds, since a rounding of the requested value
            // would otherwise count as an error of the curve.
            const auto samplesPerTau = (double) follower.mod->attackParam.getRealValue() * rate * 0.001;

            follower.run (0.0f, 256);
            double worst = 0.0;
            // 40 blocks of 512 are 20480 samples, just over one time constant of the slowest case
            // (200 ms at 96 kHz is 19200), so even there the steep part of the rise is compared,
            // across block borders too.
            for (int block = 0; block < 40; ++block)
            {
                const auto* out = follower.run (1.0f, 512);
                for (int i = 0; i < 512; ++i)
                {
                    // Counts from 1, because the first output sample has already taken one step
                    // towards the target.
                    const auto n = (double) (block * 512 + i + 1);
                    worst = juce::jmax (worst, std::abs ((double) out[i] - (1.0 - std::exp (-n / samplesPerTau))));
                }
            }
            EXPECT_LT (worst, 1.0e-4);
        }
    }
}

// After the input stops the output is held for the whole samples of the hold, then falls with
// the release.
TEST (EnvFollMod, HoldsThenReleases)
{
    Follower follower;
    auto& mod = *follower.mod;
    mod.attackParam.setRealValue (0.1f);
    mod.holdParam.setRealValue (10.0f);
    mod.releaseParam.setRealValue (50.0f);
    // The cast drops any fraction of a sample: 10 ms at 48 kHz is about 480 samples.
    const auto holdSamples = (int) ((double) mod.holdParam.getRealValue() * 48000.0 * 0.001);
    // The share of the level that survives one sample of release; 50 ms is 2400 samples, so about
    // 0.99958.
    const auto keep = 1.0 - EnvFollMod::smoothingCoefficient (mod.releaseParam.getRealValue(), 48000.0);
    ASSERT_GT (holdSamples, 100);

    follower.run (1.0f, 4800);
    const auto top = follower.state->phase;
    ASSERT_NEAR (top, 1.0f, 1.0e-6f);

    const auto* out = follower.run (0.0f, 4800);
    for (int i = 0; i < holdSamples; ++i)
        ASSERT_NEAR (out[i], top, 1.0e-6f) << "sample " << i << " of the hold";
    // The first sample after the hold has fallen by one step, and the one 99 later by 100 steps,
    // to about 0.959 of the top.
    EXPECT_NEAR (out[holdSamples], top * keep, 1.0e-6);
    EXPECT_NEAR (out[holdSamples + 99], top * std::pow (keep, 100.0), 1.0e-5);
    EXPECT_EQ (follower.state->holdCounter, (float) holdSamples) << "back at its target, the hold is armed again";
}

TEST (EnvFollMod, NoOutputWithoutASampleRate)
{
    Follower follower (0.0);
    // Filled with 3, a value above the follower's top of 1, so that a write or a change of size
    // would show.
    follower.state->output.assign (32, 3.0f);
    follower.run (1.0f, 32);
    EXPECT_EQ (follower.state->output, std::vector<float> (32, 3.0f));
}

TEST (EnvFollMod, SavesAndLoadsItsWindow)
{
    EnvFollMod source;
    source.setRange (-48.0f, -6.0f);
    source.releaseParam.setRealValue (1200.0f);
    juce::ValueTree tree ("mod1");
    source.saveState (tree);
    for (const auto* child : { "Attack", "Release", "AttackSlope", "ReleaseSlope", "Hold", "Range", "Sync" })
        EXPECT_TRUE (tree.getChildWithName (child).isValid()) << child;

    EnvFollMod restored;
    restored.loadState (tree);
    EXPECT_EQ (restored.getRangeMinDb(), -48.0f);
    EXPECT_EQ (restored.getRangeMaxDb(), -6.0f);
    EXPECT_NEAR (restored.releaseParam.getRealValue(), 1200.0f, 0.1f);

    struct Case
    {
        const char* name;
        // A void value leaves the key out of the tree, which is not the same as storing 0.
        juce::var minDb, maxDb;
        float expectedMin, expectedMax;
    };
    // The results fit a minimum applied first, which pushes the maximum up, and a maximum applied
    // second, which pulls the minimum down: 6 and then a missing maximum read as 0 end as 0 to 0.
    const Case cases[] = {
        { "the minimum follows the maximum", -20.0, -40.0, -40.0f, -40.0f },
        { "a minimum above the maximum raises it", 6.0, 12.0, 6.0f, 12.0f },
        { "a missing maximum reads 0 and lowers the minimum", 6.0, juce::var(), 0.0f, 0.0f },
        { "missing keys are the defaults", juce::var(), juce::var(), -60.0f, 0.0f },
        { "not a number is the default", std::numeric_limits<double>::quiet_NaN(), -12.0, -60.0f, -12.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree window ("mod1");
        if (! c.minDb.isVoid())
            window.setProperty ("envRange_min", c.minDb, nullptr);
        if (! c.maxDb.isVoid())
            window.setProperty ("envRange_max", c.maxDb, nullptr);
        EnvFollMod loaded;
        loaded.loadState (window);
        EXPECT_EQ (loaded.getRangeMinDb(), c.expectedMin);
        EXPECT_EQ (loaded.getRangeMaxDb(), c.expectedMax);
    }
}
