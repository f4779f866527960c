#include "TurntableDeckSupport.h"
#include "turntable/TurntableMidiAdaptor.h"

#include <gtest/gtest.h>

#include <cmath>

using tamberlo::test::DeckRig;

namespace
{
// The block the friction is given for: 11.6 ms at 44.1 kHz.
constexpr double platterRate = 44100.0;
constexpr int referenceBlock = 512;

float runTarget (DeckRig& rig)
{
    rig.runBlocks (1);
    return rig.deck()->getPlatterTarget();
}

/** Holds the platter at a speed long enough for the ramp and the low-pass to settle. */
void settlePlatterAt (DeckRig& rig, float speed, int blocks = 60)
{
    for (int b = 0; b < blocks; ++b)
    {
        rig.deck()->setPlatterSpeed (speed);
        rig.runBlocks (1);
    }
}
} // namespace

// Each reference block the platter covers "Friction" of its way to the motor speed, ramped,
// and keeps going until it snaps onto the motor speed within 0.001 of it.
TEST (TurntablePlatter, FrictionApproachFollowsTheCompoundLawUpToTheSnap)
{
    for (const float friction : { 0.01f, 0.05f, 0.2f, 0.5f, 0.9f, 1.0f })
    {
        SCOPED_TRACE (juce::String ("Friction ") + juce::String (friction));
        DeckRig rig (platterRate, referenceBlock, 1, 0);
        rig.param (Turntable::frictionIndex).setRealValue (friction);
        const auto f = (double) rig.param (Turntable::frictionIndex).getRealValue();
        ASSERT_NEAR (f, friction, 1.0e-5);
        ASSERT_FLOAT_EQ (rig.deck()->getPlatterTarget(), 0.0f) << "a new deck stands still";

        int blocks = 0;
        for (int k = 1; k < 2000; ++k)
        {
            const auto expected = 1.0 - std::pow (1.0 - f, (double) k);
            const auto target = runTarget (rig);
            ++blocks;
            if (target == 1.0f)
            {
                EXPECT_LT (1.0 - expected, 0.00101) << "snapped at block " << k;
                break;
            }
            ASSERT_GE (1.0 - expected, 0.00099) << "block " << k;
            ASSERT_NEAR (target, expected, 2.0e-5 + 1.0e-4 * expected) << "block " << k;
        }
        EXPECT_LT (blocks, 2000) << "the platter reaches the motor speed";
        EXPECT_EQ (runTarget (rig), 1.0f) << "and stays on it";
        // The ramp has reached the target; the low-pass converges to it.
        rig.runBlocks (40);
        EXPECT_EQ (rig.deck()->getPlatterSpeed(), 1.0f);
        EXPECT_NEAR (rig.deck()->getSpeedAt (referenceBlock - 1), 1.0f, 1.0e-5f);
    }

    DeckRig rig (platterRate, referenceBlock, 1, 0);
    rig.param (Turntable::frictionIndex).setRealValue (0.5f);
    for (const float expected : { 0.5f, 0.75f, 0.875f })
        EXPECT_NEAR (runTarget (rig), expected, 1.0e-5f);
}

TEST (TurntablePlatter, MotorSpeedFollowsPlayAndPlaySpeed)
{
    struct Case
    {
        float play, playSpeed, motor;
    };
    for (const auto& c : { Case { 1.0f, 12.0f, 2.0f }, Case { 1.0f, -12.0f, 0.5f }, Case { 1.0f, 0.0f, 1.0f }, Case { 0.0f, 7.0f, 0.0f } })
    {
        SCOPED_TRACE (juce::String (c.play) + " play, " + juce::String (c.playSpeed) + " semis");
        DeckRig rig (platterRate, referenceBlock, 1, 0);
        settlePlatterAt (rig, 1.0f, 1);
        rig.param (Turntable::playIndex).setRealValue (c.play);
        rig.param (Turntable::playSpeedIndex).setRealValue (c.playSpeed);
        EXPECT_EQ (rig.deck()->getMotorSpeed(), c.motor);
        rig.runBlocks (60);
        EXPECT_EQ (rig.deck()->getPlatterTarget(), c.motor) << "exactly";
        EXPECT_NEAR (rig.deck()->getSpeedAt (referenceBlock - 1), c.motor, 1.0e-4f);
        EXPECT_TRUE (rig.deck()->isAtMotorSpeed());
        EXPECT_NEAR (rig.param (Turntable::freqTargetIndex).getRealValue(), c.motor, 1.0e-3f) << "\"Scratch\" shows the last speed";
    }
}

// Switched off the platter runs down ten times slower than the friction would stop it and
// "Sync" is cleared; FF and Rew run it at 4 and -4, FF winning.
TEST (TurntablePlatter, PowerOffAndTransportButtonsSetTheTarget)
{
    {
        DeckRig rig (platterRate, referenceBlock, 1, 0);
        settlePlatterAt (rig, 1.0f, 1);
        rig.param (Turntable::syncIndex).setRealValue (1.0f);
        rig.deck()->getEnabledParam().setRealValue (0.0f);
        EXPECT_NEAR (runTarget (rig), 0.95f, 1.0e-5f);
        EXPECT_FLOAT_EQ (rig.param (Turntable::syncIndex).getRealValue(), 0.0f);
        EXPECT_NEAR (runTarget (rig), 0.9025f, 1.0e-5f);
    }

    struct Case
    {
        bool ff, rew;
        float target;
    };
    for (const auto& c : { Case { true, false, 4.0f }, Case { false, true, -4.0f }, Case { true, true, 4.0f } })
    {
        SCOPED_TRACE (juce::String (c.ff ? "FF " : "") + (c.rew ? "Rew" : ""));
        DeckRig rig (platterRate, referenceBlock, 1, 0);
        settlePlatterAt (rig, 1.0f, 1);
        rig.param (Turntable::ffIndex).setRealValue (c.ff ? 1.0f : 0.0f);
        rig.param (Turntable::rewIndex).setRealValue (c.rew ? 1.0f : 0.0f);
        EXPECT_EQ (runTarget (rig), c.target);
        rig.runBlocks (40);
        EXPECT_NEAR (rig.deck()->getSpeedAt (referenceBlock - 1), c.target, 1.0e-3f);

        // Released, friction brings it back to the motor.
        rig.param (Turntable::ffIndex).setRealValue (0.0f);
        rig.param (Turntable::rewIndex).setRealValue (0.0f);
        EXPECT_NEAR (runTarget (rig), 0.5f * (c.target + 1.0f), 1.0e-5f);
    }
}

TEST (TurntablePlatter, MouseTouchAsksForMouseSpeedTimesSensitivityAndMotor)
{
    struct Case
    {
        float sensitivity, mouseSpeed, play;
        bool touched;
        float target;
    };
    const Case cases[] = {
        { 200.0f, 1.0f, 1.0f, true, 1.0f },
        { 100.0f, 1.0f, 1.0f, true, 0.5f },
        { 200.0f, -1.5f, 1.0f, true, -1.5f },
        { 200.0f, 1.0f, 0.0f, true, 0.0f },
        { 200.0f, 1.0f, 1.0f, false, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sensitivity) + " %, mouse " + juce::String (c.mouseSpeed) + ", play " + juce::String (c.play)
                      + (c.touched ? "" : ", not touched"));
        DeckRig rig (platterRate, referenceBlock, 1, 0);
        settlePlatterAt (rig, 0.3f, 1);
        rig.param (Turntable::syncIndex).setRealValue (1.0f);
        rig.param (Turntable::sensitivityIndex).setRealValue (c.sensitivity);
        rig.param (Turntable::playIndex).setRealValue (c.play);
        rig.deck()->setMouseTouch (true);
        EXPECT_FLOAT_EQ (rig.param (Turntable::touchIndex).getRealValue(), 1.0f);
        if (! c.touched)
            rig.param (Turntable::touchIndex).setRealValue (0.0f);
        rig.deck()->setMouseSpeed (c.mouseSpeed);
        EXPECT_EQ (runTarget (rig), c.target);
        if (c.touched)
            EXPECT_FLOAT_EQ (rig.param (Turntable::syncIndex).getRealValue(), 0.0f) << "a touch clears \"Sync\"";

        rig.deck()->setMouseTouch (false);
        EXPECT_FLOAT_EQ (rig.param (Turntable::touchIndex).getRealValue(), 0.0f);
    }
}

// The friction counts per 11.6 ms, not per block: the platter spins up from rest in the same
// time, within one host block, whatever the block size.
TEST (TurntablePlatter, SpinUpTakesTheSameTimeAtEveryBlockSize)
{
    const auto spinUpSamples = [] (int blockSize, float friction)
    {
        DeckRig rig (platterRate, blockSize, 1, 0);
        rig.param (Turntable::frictionIndex).setRealValue (friction);
        int samples = 0;
        while (samples < 20 * (int) platterRate)
        {
            rig.runBlocks (1);
            for (int i = 0; i < blockSize; ++i)
                if (rig.deck()->getSpeedAt (i) >= 0.99f)
                    return samples + i;
            samples += blockSize;
        }
        return -1;
    };

    for (const float friction : { 0.05f, 0.5f })
    {
        SCOPED_TRACE (juce::String ("Friction ") + juce::String (friction));
        const int reference = spinUpSamples (referenceBlock, friction);
        ASSERT_GT (reference, 0);
        for (const int blockSize : { 64, 128, 2048 })
            EXPECT_NEAR (spinUpSamples (blockSize, friction), reference, juce::jmax (blockSize, referenceBlock)) << blockSize << " samples";
    }
}

TEST (TurntablePlatter, HistoryAndDisplayGetOneValueEveryThirtyTwoSamples)
{
    DeckRig rig (platterRate, 64, 1, 0);
    auto* deck = rig.deck();
    auto& display = deck->getDisplayQueue (0);
    display.clear();
    juce::MidiBuffer midi;

    struct Case
    {
        int blockSize, values;
    };
    int history = 0;
    for (const auto& c : { Case { 20, 0 }, Case { 64, 2 }, Case { 63, 1 } })
    {
        SCOPED_TRACE (juce::String (c.blockSize) + " samples");
        juce::AudioBuffer<float> block (2, c.blockSize);
        block.clear();
        rig.manager.processBlock (block, midi);
        history += c.values;
        EXPECT_EQ (deck->getSpeedHistorySize(), history);
        EXPECT_EQ (display.getNumReady(), history);
    }
    // The block road skips empty blocks; the platter itself takes one as empty.
    deck->updatePlatter (0);
    EXPECT_EQ (deck->getSpeedHistorySize(), history);
    EXPECT_EQ (deck->getSpeeds (1), nullptr) << "a block of length 0 leaves the buffer empty";
    EXPECT_EQ (rig.param (Turntable::freqTargetIndex).getRealValue(), 0.0f);
    EXPECT_FALSE (deck->isAtMotorSpeed());

    // Scaled into -1..1: FF's 4 shows as 1.
    rig.param (Turntable::ffIndex).setRealValue (1.0f);
    settlePlatterAt (rig, 4.0f, 20);
    float shown = 0.0f;
    while (display.getNumReady() > 0)
        display.readBlock (&shown, 1);
    EXPECT_NEAR (shown, 1.0f, 1.0e-3f);

    // At most 400 values, the oldest dropped first.
    rig.param (Turntable::ffIndex).setRealValue (0.0f);
    settlePlatterAt (rig, 0.25f, 250);
    EXPECT_EQ (deck->getSpeedHistorySize(), Turntable::speedHistorySize);
    EXPECT_NEAR (deck->getSpeedHistoryValue (Turntable::speedHistorySize - 1), 0.25f, 1.0e-3f);
}

// The controller jog adds to the platter only under MIDI touch and only in a block of its
// length; the scratch curve multiplies it, and a curve of another length waits for its block.
TEST (TurntablePlatter, JogAddsAndScratchCurveMultipliesInABlockOfTheirLength)
{
    constexpr int blockSize = 256;
    DeckRig rig (platterRate, blockSize, 1, 0);
    auto* deck = rig.deck();
    // The controller input off: the jog comes through the hook alone.
    juce::ValueTree map ("turntable0");
    map.getOrCreateChildWithName ("TT_MIDIAdaptor", nullptr).setProperty ("midiTouchMode", TurntableMidiAdaptor::offMode, nullptr);
    deck->getMidiAdaptor().loadState (map);
    settlePlatterAt (rig, 1.0f);
    const float settled = deck->getSpeedAt (blockSize - 1);
    ASSERT_NEAR (settled, 1.0f, 1.0e-5f);

    std::vector<float> jog ((size_t) blockSize, 0.5f);
    struct Case
    {
        bool midiTouch;
        int jogLength;
        float added;
    };
    for (const auto& c : { Case { true, blockSize, 0.5f }, Case { true, blockSize - 1, 0.0f }, Case { false, blockSize, 0.0f } })
    {
        SCOPED_TRACE (juce::String (c.midiTouch ? "MIDI touch, " : "no MIDI touch, ") + juce::String (c.jogLength) + " jog values");
        deck->setMidiTouch (c.midiTouch);
        EXPECT_EQ (rig.param (Turntable::touchIndex).getRealValue(), c.midiTouch ? 1.0f : 0.0f);
        deck->setPlatterSpeed (1.0f);
        deck->setJogSpeeds (jog.data(), c.jogLength);
        rig.runBlocks (1);
        EXPECT_NEAR (deck->getSpeedAt (blockSize / 2), settled + c.added, 1.0e-5f);
        // The hook lasts one block.
        deck->setPlatterSpeed (1.0f);
        rig.runBlocks (1);
        EXPECT_NEAR (deck->getSpeedAt (blockSize / 2), settled, 1.0e-5f);
    }
    deck->setMidiTouch (false);

    std::vector<float> curve ((size_t) (2 * blockSize), -0.5f);
    deck->setScratchCurve (curve.data(), blockSize / 2);
    juce::AudioBuffer<float> half (2, blockSize / 2);
    half.clear();
    deck->setPlatterSpeed (1.0f);
    rig.manager.processBlock (half, rig.midi);
    EXPECT_NEAR (deck->getSpeedAt (0), -0.5f * settled, 1.0e-5f) << "a block of the curve's length";

    deck->setScratchCurve (curve.data(), blockSize / 2);
    deck->setPlatterSpeed (1.0f);
    rig.runBlocks (1);
    EXPECT_NEAR (deck->getSpeedAt (0), settled, 1.0e-5f) << "a longer block leaves it out";
    deck->setPlatterSpeed (1.0f);
    rig.manager.processBlock (half, rig.midi);
    EXPECT_NEAR (deck->getSpeedAt (0), -0.5f * settled, 1.0e-5f) << "and the next block of its length takes it";
    deck->setPlatterSpeed (1.0f);
    rig.manager.processBlock (half, rig.midi);
    EXPECT_NEAR (deck->getSpeedAt (0), settled, 1.0e-5f) << "once";
}

// With "Sync Lock" on, a platter at the motor speed for more than an eighth of a measure sets
// "Sync" at the next two-beat step of the host; a speed out of 0.95..1.05 clears it.
TEST (TurntablePlatter, AutomaticResyncOnANewTwoBeatStep)
{
    DeckRig rig (platterRate, referenceBlock, 1, 0);
    auto& transport = rig.transport.shared->getTransport();
    const auto moveHostTo = [&] (double ppq)
    {
        rig.transport.head.info.setPpqPosition (ppq);
        transport.copyFromHost (&rig.transport.head);
    };
    auto& sync = rig.param (Turntable::syncIndex);
    moveHostTo (0.5);
    settlePlatterAt (rig, 1.0f, 40);
    sync.setRealValue (0.0f);

    // An eighth of a 4/4 measure at 120 bpm is 11025 samples: 22 blocks of 512.
    rig.runBlocks (22);
    moveHostTo (1.5);
    rig.runBlocks (1);
    EXPECT_FLOAT_EQ (sync.getRealValue(), 0.0f) << "no new two-beat step";
    moveHostTo (2.1);
    rig.runBlocks (1);
    EXPECT_FLOAT_EQ (sync.getRealValue(), 1.0f) << "beat 2 begins a new step";

    // Out of the band: cleared, and the count starts again.
    rig.param (Turntable::ffIndex).setRealValue (1.0f);
    rig.runBlocks (5);
    EXPECT_FLOAT_EQ (sync.getRealValue(), 0.0f);
    rig.param (Turntable::ffIndex).setRealValue (0.0f);
    settlePlatterAt (rig, 1.0f, 4);
    moveHostTo (4.2);
    rig.runBlocks (1);
    EXPECT_FLOAT_EQ (sync.getRealValue(), 0.0f) << "too short at the motor speed since";

    // Without "Sync Lock" it never fires.
    rig.param (Turntable::syncLockIndex).setRealValue (0.0f);
    rig.runBlocks (30);
    moveHostTo (6.2);
    rig.runBlocks (1);
    EXPECT_FLOAT_EQ (sync.getRealValue(), 0.0f);
    moveHostTo (0.0);
}
