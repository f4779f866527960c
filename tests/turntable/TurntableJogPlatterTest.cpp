#include "ControllerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using tamberlo::test::ControllerRig;

namespace
{
constexpr double jogPlatterRate = 44100.0;
// Full "Sensitivity": (1 x 250 + 10) / interval.
constexpr float platterTickSpan = 260.0f;

const auto platterTouch = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);

juce::MidiMessage platterTick (int value)
{
    return juce::MidiMessage::controllerEvent (1, 20, value);
}

// A deck whose controller ticks on controller 20 (learned value 1) and touches on note 60, at
// full sensitivity, with the motor on at speed 1; the jog's own low-pass is off, so the
// platter speed buffer shows the jog's ramp through the platter's filter alone.
struct JogPlatter : public ControllerRig
{
    explicit JogPlatter (int blockSize)
        : ControllerRig (jogPlatterRate, blockSize)
    {
        setMode (TurntableMidiAdaptor::tickMode, false);
        map (Turntable::touchIndex, platterTouch);
        map (Turntable::tickForwardIndex, platterTick (1));
        param (Turntable::sensitivityIndex).setValueNormalised (1.0f, false);
    }

    /** The platter speed buffer of one block. */
    std::vector<float> speeds (const std::vector<std::pair<int, juce::MidiMessage>>& messages = {})
    {
        block (messages);
        const auto* s = deck().getSpeeds (blockSize);
        return s != nullptr ? std::vector<float> (s, s + blockSize) : std::vector<float>();
    }
};
} // namespace

// Ticks 441 samples apart at 44.1 kHz: the platter runs at 260 / 441 while the controller
// holds it, three times that for ticks two above the learned value, and a tick beyond the
// limit changes nothing.
TEST (TurntableJogPlatter, TicksSetThePlatterSpeed)
{
    struct Case
    {
        const char* name;
        int value;
        float speed;
    };
    const Case cases[] = {
        { "learned value", 1, platterTickSpan / 441.0f },
        { "learned value + 2", 3, 3.0f * platterTickSpan / 441.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        JogPlatter deck (441);
        deck.block ({ { 0, platterTouch } });
        std::vector<float> s;
        for (int b = 0; b < 60; ++b)
            s = deck.speeds ({ { 0, platterTick (c.value) } });
        ASSERT_EQ ((int) s.size(), 441);
        EXPECT_NEAR (s.back(), c.speed, 0.01f * c.speed);
        EXPECT_TRUE (deck.deck().isMidiTouched());

        // A tick one sample after the last: far beyond 128, so the speed stays.
        s = deck.speeds ({ { 0, platterTick (c.value) }, { 1, platterTick (c.value) } });
        EXPECT_NEAR (s.back(), c.speed, 0.01f * c.speed);
    }
}

// Held without ticks, the platter stands from the middle of the first block that starts
// 50 ms after the last tick; released, friction brings it back to the motor speed and the
// controller lets go of it.
TEST (TurntableJogPlatter, HeldTouchStandsThePlatterAndReleaseReturnsToTheMotor)
{
    constexpr int block = 512;
    JogPlatter deck (block);
    deck.block ({ { 0, platterTouch } });
    for (int b = 0; b < 30; ++b)
        deck.block ({ { 0, platterTick (1) } });
    const auto running = deck.speeds().back();
    EXPECT_NEAR (running, platterTickSpan / (float) block, 0.01f);

    // Empty blocks 1 to 4 start less than 2205 samples after the tick.
    for (int b = 0; b < 3; ++b)
        EXPECT_NEAR (deck.speeds().back(), running, 1.0e-3f);
    const auto release = deck.speeds();
    EXPECT_NEAR (release[block / 2 - 1], running, 1.0e-3f) << "running up to the middle";
    EXPECT_LT (release.back(), running);
    std::vector<float> s;
    for (int b = 0; b < 20; ++b)
        s = deck.speeds();
    EXPECT_NEAR (s.back(), 0.0f, 1.0e-3f) << "the hand holds the platter";

    deck.speeds ({ { 0, juce::MidiMessage::noteOff (1, 60) } });
    for (int b = 0; b < 60; ++b)
        s = deck.speeds();
    EXPECT_NEAR (s.back(), 1.0f, 1.0e-3f);
    EXPECT_FALSE (deck.deck().isMidiTouched());
    EXPECT_EQ (deck.param (Turntable::touchIndex).getRealValue(), 0.0f);
}

// Mode 1: the controller never holds the platter and adds nothing to it.
TEST (TurntableJogPlatter, OffModeLeavesThePlatterToTheMotor)
{
    JogPlatter deck (441);
    deck.setMode (TurntableMidiAdaptor::offMode, false);
    std::vector<float> s;
    for (int b = 0; b < 30; ++b)
        s = deck.speeds ({ { 0, platterTouch }, { 10, platterTick (1) } });
    EXPECT_FALSE (deck.deck().isMidiTouched());
    EXPECT_NEAR (s.back(), 1.0f, 1.0e-4f);
}
