/*
 * Checks the wave generator and envelope follower modulators inside a processor, first as saved
 * settings and then as running code. The first test configures both in one processor and loads its
 * saved state into a second one, which must come back with the same kinds, settings and links. The
 * second prepares a processor, runs blocks of a constant signal and compares the published
 * modulator states and the linked parameter with values worked out by hand.
 */
#include "core/processor/ModulationTestSupport.h"
#include "parameters/EnvFollMod.h"
#include "parameters/WaveGenMod.h"

#include <gtest/gtest.h>

using tamberlo::test::ModProcessor;
using tamberlo::test::runBlocks;

TEST (ModulatorKinds, LfoAndFollowerAreMadeByKindAndComeBackFromASession)
{
    EXPECT_NE (dynamic_cast<WaveGenMod*> (InternalPlugin::createModulatorOfKind (AutoMod::lfo).get()), nullptr);
    EXPECT_NE (dynamic_cast<EnvFollMod*> (InternalPlugin::createModulatorOfKind (AutoMod::envelopeFollower).get()), nullptr);

    ModProcessor source (2);
    source.setModulatorCount (2);
    source.setModulatorType (0, AutoMod::lfo);
    source.setModulatorType (1, AutoMod::envelopeFollower);
    // The casts prove the kind, and the ASSERTs end the test before a null result could be
    // dereferenced.
    auto* lfo = dynamic_cast<WaveGenMod*> (source.getMod (0));
    auto* follower = dynamic_cast<EnvFollMod*> (source.getMod (1));
    ASSERT_NE (lfo, nullptr);
    ASSERT_NE (follower, nullptr);

    lfo->freqParam.setRealValue (3.0f);
    lfo->getOscillator()->setWaveType (WaveGenerator::square);
    lfo->addLink (source.own[0], 0.5f);
    follower->setRange (-30.0f, -3.0f);
    follower->attackParam.setRealValue (20.0f);
    follower->addLink (source.own[1], -0.25f);

    ModProcessor restored (2);
    restored.load (source.save());
    ASSERT_EQ (restored.getNumMods(), 2);
    auto* restoredLfo = dynamic_cast<WaveGenMod*> (restored.getMod (0));
    auto* restoredFollower = dynamic_cast<EnvFollMod*> (restored.getMod (1));
    ASSERT_NE (restoredLfo, nullptr);
    ASSERT_NE (restoredFollower, nullptr);

    EXPECT_NEAR (restoredLfo->freqParam.getRealValue(), 3.0f, 1.0e-4f);
    EXPECT_EQ (restoredLfo->getOscillator()->getWaveType(), WaveGenerator::square);
    ASSERT_EQ (restoredLfo->getNumLinks(), 1);
    // Compared by pointer with the restored processor's own parameter, so a link still bound to
    // the source processor would fail.
    EXPECT_EQ (restoredLfo->getLink (0).target.get(), restored.own[0]);
    EXPECT_FLOAT_EQ (restoredLfo->getLink (0).depth, 0.5f);

    EXPECT_EQ (restoredFollower->getRangeMinDb(), -30.0f);
    EXPECT_EQ (restoredFollower->getRangeMaxDb(), -3.0f);
    EXPECT_NEAR (restoredFollower->attackParam.getRealValue(), 20.0f, 1.0e-3f);
    ASSERT_EQ (restoredFollower->getNumLinks(), 1);
    EXPECT_EQ (restoredFollower->getLink (0).target.get(), restored.own[1]);
}

// In a processor both run at the processor's own rate and the follower follows the RMS of
// the block's first channel.
TEST (ModulatorKinds, LfoAndFollowerRunInTheBlockAtTheProcessorsRate)
{
    constexpr double rate = 96000.0;
    constexpr int blockSize = 480;

    ModProcessor p (2);
    // Neither the frequency nor the follower's range is set here, so the checks below rest on
    // defaults of 1 Hz and -60 to 0 dB.
    auto* lfo = p.addMod (new WaveGenMod());
    auto* follower = p.addMod (new EnvFollMod());
    lfo->addLink (p.own[0], 1.0f);
    follower->addLink (p.own[1], 1.0f);
    // A tiny attack lets the follower settle on the level within the 50 blocks, as the check below
    // tolerates only 1e-4.
    follower->attackParam.setRealValue (0.1f);

    p.prepareToPlay (rate, blockSize);
    runBlocks (p, 50, blockSize, 0.5f); // a quarter of a second of a constant 0.5

    // The list starts with its empty slot.
    const auto states = p.getModulatorStates();
    ASSERT_EQ (states.size(), 3);
    // 1 Hz for 24000 samples at 96 kHz: a quarter cycle.
    EXPECT_NEAR (states[1]->phase, juce::MathConstants<double>::halfPi, 1.0e-3);
    EXPECT_NEAR (states[2]->getCurrentValue(), EnvFollMod::mapLevel (0.5f, -60.0f, 0.0f), 1.0e-4f);
    EXPECT_NEAR (p.own[1]->getValueObject()->getValue(), states[2]->getCurrentValue(), 1.0e-4f) << "the link moved its target";
}
