/*
 * Feeds MIDI input to a deck block by block and checks the light and feedback messages that come
 * back out to a controller port. The environment keeps a log of sent messages, which another
 * thread fills, so the tests that expect output wait on its running count before copying it. In
 * each test the port is listed before the rig is created. Counts and indices run from the start of
 * a test, so each step builds on the state and the log left by the one before.
 */
#include "ControllerTestSupport.h"

#include "turntable/MidiProfileHandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using tamberlo::test::ControllerEnvironment;
using tamberlo::test::ControllerRig;

namespace
{
// Waits for the sending thread, however slowly it is scheduled.
bool waitForSent (tamberlo::test::SentMessages& sent, int count)
{
    // Gives up after 20000 sleeps of at least 1 ms, so a failure takes 20 seconds or more, while
    // success returns within about one sleep.
    for (int i = 0; i < 20000 && sent.count.load() < count; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    // More messages than asked for also pass, so exact totals need their own check.
    return sent.count.load() >= count;
}

struct SentLight
{
    int channel, note, velocity;
    double position;
};

// `first` is the index in the whole log where the pair starts; the array reference makes the
// compiler insist on two entries.
void expectLights (const std::vector<juce::MidiMessage>& sent, size_t first, const SentLight (&expected)[2])
{
    // A failed ASSERT leaves only this helper, before the indexing below could run past the end;
    // the calling test goes on.
    ASSERT_GE (sent.size(), first + 2);
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& m = sent[first + i];
        EXPECT_TRUE (m.isNoteOnOrOff());
        // JUCE treats a note-on of velocity 0 as a note-off, so only the raw status byte tells
        // 0x90 from 0x80.
        EXPECT_EQ (m.getRawData()[0] & 0xf0, 0x90) << "a note-on, even when dark";
        EXPECT_EQ (m.getChannel(), expected[i].channel);
        EXPECT_EQ (m.getNoteNumber(), expected[i].note);
        EXPECT_EQ ((int) m.getVelocity(), expected[i].velocity);
        EXPECT_EQ (m.getTimeStamp(), expected[i].position);
    }
}
} // namespace

// The deck buttons of the controller jog switch the light state; both buttons of the pressed
// deck's channel light up (notes 7 and 127 at positions 2 and 4), sent from the output's own
// thread rather than the block's.
TEST (TurntableMidiAdaptorThreads, DeckButtonsLightTheControllerFromItsOwnThread)
{
    ControllerEnvironment environment (true);
    environment.ports->outputs.add ({ "DJControl Inpulse T7", "t7" });
    auto& sent = *environment.ports->sent;
    ControllerRig deck (48000.0, 64);
    deck.setMode (TurntableMidiAdaptor::controllerMode, true);
    ASSERT_TRUE (deck.adaptor().hasControllerOutput());

    // Both buttons send note 7; the channel, 2 or 3, tells the decks apart.
    const auto buttonA = juce::MidiMessage::noteOn (2, 7, (juce::uint8) 127);
    const auto buttonB = juce::MidiMessage::noteOn (3, 7, (juce::uint8) 127);
    deck.block ({ { 10, buttonA } });
    ASSERT_TRUE (waitForSent (sent, 2));
    EXPECT_TRUE (deck.adaptor().getLightState());
    expectLights (sent.copy(), 0, { { 2, 7, 127, 2.0 }, { 2, 127, 127, 4.0 } });
    EXPECT_NE (sent.getSenderThread(), juce::Thread::getCurrentThreadId());

    // Not a press: another velocity, or a release.
    deck.block ({ { 0, juce::MidiMessage::noteOn (2, 7, (juce::uint8) 100) }, { 1, juce::MidiMessage::noteOff (2, 7) } });
    // The second press turns the state off, so the same two notes go out with velocity 0.
    deck.block ({ { 0, buttonA } });
    ASSERT_TRUE (waitForSent (sent, 4));
    expectLights (sent.copy(), 2, { { 2, 7, 0, 2.0 }, { 2, 127, 0, 4.0 } });

    // The state is shared by both buttons: off after the last press, it turns on here and lights
    // channel 3.
    deck.block ({ { 0, buttonB } });
    ASSERT_TRUE (waitForSent (sent, 6));
    expectLights (sent.copy(), 4, { { 3, 7, 127, 2.0 }, { 3, 127, 127, 4.0 } });
    // Three presses of two lights make 6; a pair sent for the ignored velocity or release would
    // show up here.
    EXPECT_EQ (sent.copy().size(), 6u);
}

TEST (TurntableMidiAdaptorThreads, NoLightsWithoutAnAdministrator)
{
    ControllerEnvironment environment (false);
    environment.ports->outputs.add ({ "DJControl Inpulse T7", "t7" });
    ControllerRig deck (48000.0, 64);
    deck.setMode (TurntableMidiAdaptor::controllerMode, true);
    EXPECT_FALSE (deck.adaptor().hasControllerOutput());
    deck.block ({ { 0, juce::MidiMessage::noteOn (2, 7, (juce::uint8) 127) } });
    EXPECT_TRUE (deck.adaptor().getLightState()) << "the state still follows the button";
    EXPECT_EQ (environment.ports->sent->count.load(), 0);
}

// Feedback of a profile's outputs: a continuous control sends trunc(x x 127) once x has moved
// by 0.005 or more; an on/off control sends its on or off value past its thresholds.
TEST (TurntableMidiAdaptorThreads, ProfileFeedbackReachesTheControllerInSteps)
{
    ControllerEnvironment environment (true);
    environment.ports->outputs.add ({ "DJControl Inpulse T7", "t7" });
    auto& sent = *environment.ports->sent;

    auto profile = std::make_unique<MidiProfile>();
    MidiProfile::Input offset;
    offset.status = 0xb0;
    offset.data = 7;
    offset.target = "Slice Offs";
    // Copied from `offset`, so it keeps status 0xb0, a controller on channel 1, and differs in
    // number, flags and target.
    MidiProfile::Input ticks = offset;
    ticks.data = 8;
    ticks.flags = MidiProfile::button;
    ticks.target = "Use Ticks";
    profile->inputs = { offset, ticks };
    // An output is tied to an input by name: `control` here equals the `target` above, so
    // controller 7 on channel 1 comes back as controller 17 on channel 2.
    MidiProfile::Output continuous;
    continuous.control = "Slice Offs";
    continuous.status = 0xb1;
    continuous.data = 17;
    continuous.continuous = true;
    MidiProfile::Output lamp;
    lamp.control = "Use Ticks";
    lamp.status = 0x91;
    lamp.data = 18;
    lamp.onValue = 100;
    lamp.offValue = 5;
    profile->outputs = { continuous, lamp };

    ControllerRig deck (44100.0, 256);
    deck.setMode (TurntableMidiAdaptor::offMode, false);
    // Ownership moves to the adaptor, so the profile must be complete by now.
    deck.adaptor().setProfile (std::move (profile));
    const auto offsetAt = [] (int v)
    { return juce::MidiMessage::controllerEvent (1, 7, v); };

    struct Step
    {
        juce::MidiMessage message;
        int sends; // messages sent so far
        int status, data, value;
    };
    const Step steps[] = {
        { offsetAt (127), 1, 0xb1, 17, 127 },
        { offsetAt (127), 1, 0xb1, 17, 127 }, // no change: nothing
        { offsetAt (0), 2, 0xb1, 17, 0 },
        { offsetAt (1), 3, 0xb1, 17, 1 }, // 1/127 is more than 0.005
        { juce::MidiMessage::controllerEvent (1, 8, 64), 4, 0x91, 18, 100 },
        { juce::MidiMessage::controllerEvent (1, 8, 0), 5, 0x91, 18, 5 },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.message.getDescription());
        deck.block ({ { 0, s.message } });
        // For the repeated 127 the count is already reached and this returns at once.
        ASSERT_TRUE (waitForSent (sent, s.sends));
        const auto all = sent.copy();
        ASSERT_EQ ((int) all.size(), s.sends);
        const auto* raw = all.back().getRawData();
        EXPECT_EQ ((int) raw[0], s.status);
        EXPECT_EQ ((int) raw[1], s.data);
        EXPECT_EQ ((int) raw[2], s.value);
    }
}
