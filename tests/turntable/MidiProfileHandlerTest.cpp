/*
 * Feeds a deck's profile handler controller and note messages, and checks both the value it keeps
 * under a control's name and the deck parameter which that name reaches. A test fills in a
 * profile, hands it to a ProfileDeck, then sends messages straight to the handler at a chosen time
 * or through a whole deck block. The handler keeps state between messages (control values, a held
 * shift, the recent messages), so the order of the sends matters within a deck.
 */
#include "ControllerTestSupport.h"

#include "turntable/MidiProfileHandler.h"

#include <gtest/gtest.h>

using tamberlo::test::ControllerEnvironment;
using tamberlo::test::ControllerRig;

namespace
{
// Two controller numbers with one target: the first brings the control to a known value, the
// second carries the flags under test.
constexpr int absoluteControl = 1, flaggedControl = 2;

juce::MidiMessage profileController (int number, int value)
{
    return juce::MidiMessage::controllerEvent (1, number, value);
}

MidiProfile::Input profileInput (int number, juce::uint16 flags, const juce::String& target, bool shifted = false)
{
    MidiProfile::Input input;
    // A controller change on channel 1, the status byte of the messages that profileController
    // makes.
    input.status = 0xb0;
    input.data = (juce::uint8) number;
    input.flags = flags;
    input.target = target;
    input.shifted = shifted;
    return input;
}

// A deck with a profile given to its controller input, and a way to feed the profile alone
// at a chosen time.
struct ProfileDeck : public ControllerRig
{
    // Takes the profile over, so a test has to finish filling it in before it builds the deck.
    explicit ProfileDeck (std::unique_ptr<MidiProfile> profile)
        : ControllerRig (44100.0, 256)
    {
        setMode (TurntableMidiAdaptor::offMode, false);
        adaptor().setProfile (std::move (profile));
    }

    // The message sits at sample 0 of its own buffer, so `seconds` alone sets the time between two
    // sends; with the default they all share time 0.
    void send (const juce::MidiMessage& message, double seconds = 0.0)
    {
        juce::MidiBuffer midi;
        midi.addEvent (message, 0);
        adaptor().getProfileHandler().process (midi, seconds);
    }

    float control (const juce::String& name) { return adaptor().getProfileHandler().getControlValue (name); }
};
} // namespace

// Each flag's rule for the control's new value, from a control standing at 10 (set by an
// absolute control of the same target); "Slice Offset" (0..1) follows n / 127, "Use Ticks"
// takes buttons and toggles.
TEST (MidiProfileHandler, InputFlagsTurnMessagesIntoControlValues)
{
    struct Case
    {
        const char* name;
        juce::uint16 flags;
        int value;
        double control;
        const char* target;
        float parameter; // -1: the parameter is not set
    };
    using P = MidiProfile;
    // Centred values count from 64: 70 is +6 and moves 10 to 15, 65 is +1 and moves it to 10.0625.
    // Two's complement values from 64 up are negative: 123 - 128 = -5, so 10 becomes 5. Inverting
    // takes the value from 127: 127 - 27 = 100.
    const Case cases[] = {
        { "absolute", 0, 64, 64.0, "Slice Offs", 64.0f / 127.0f },
        { "invert", P::invert, 27, 100.0, "Slice Offs", 100.0f / 127.0f },
        { "relative +6 moves 5", P::relativeCentred, 70, 15.0, "Slice Offs", 15.0f / 127.0f },
        { "relative +1 moves 1/16", P::relativeCentred, 65, 10.0625, "Slice Offs", 10.0625f / 127.0f },
        { "relative -6 moves 5", P::relativeCentred, 58, 5.0, "Slice Offs", 5.0f / 127.0f },
        { "relative -1 moves 1/16", P::relativeCentred, 63, 9.9375, "Slice Offs", 9.9375f / 127.0f },
        { "relative below 0 stops at 0", P::relativeCentred, 0, 0.0, "Slice Offs", 0.0f },
        { "two's complement +5", P::relativeTwosComplement, 5, 15.0, "Slice Offs", 15.0f / 127.0f },
        { "two's complement -5", P::relativeTwosComplement, 123, 5.0, "Slice Offs", 5.0f / 127.0f },
        { "increment", P::incrementDecrement, 1, 11.0, "Slice Offs", 11.0f / 127.0f },
        { "decrement", P::incrementDecrement, 127, 9.0, "Slice Offs", 9.0f / 127.0f },
        { "neither", P::incrementDecrement, 50, 10.0, "Slice Offs", 10.0f / 127.0f },
        { "signed absolute +5", P::signedAbsolute, 5, 5.0, "Slice Offs", 5.0f / 127.0f },
        { "signed absolute negative is 0", P::signedAbsolute, 100, 0.0, "Slice Offs", 0.0f },
        { "button press", P::button, 100, 100.0, "Use Ticks", 1.0f },
        { "button release", P::button, 0, 0.0, "Use Ticks", 0.0f },
        { "inverted button: a release is a press", P::button | P::invert, 0, 127.0, "Use Ticks", 1.0f },
        { "toggle turns it off", P::toggle, 127, 127.0, "Use Ticks", 0.0f },
        { "toggle ignores a release", P::toggle, 0, 0.0, "Use Ticks", 1.0f },
        // Names are compared on their first ten characters.
        { "a full name is no name", 0, 64, 64.0, "Slice Offset", -1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new profile and deck for each row, so no control value or toggle state is carried over
        // from the row before.
        auto profile = std::make_unique<MidiProfile>();
        profile->inputs.push_back (profileInput (absoluteControl, 0, c.target));
        profile->inputs.push_back (profileInput (flaggedControl, c.flags, c.target));
        ProfileDeck deck (std::move (profile));
        auto& offset = deck.param (Turntable::sliceOffsetIndex);
        auto& useTicks = deck.param (Turntable::useTicksIndex);
        // The toggle rows need this start: a press can only turn the switch off if it was on.
        ASSERT_EQ (useTicks.getRealValue(), 1.0f);

        const bool isButton = (c.flags & (P::button | P::toggle)) != 0;
        // Button and toggle rows get no earlier message; the others need the control at 10 for
        // their sums.
        if (! isButton)
            deck.send (profileController (absoluteControl, 10));
        // Set after the first message, so that parameter and control disagree: 0.5 against 10 /
        // 127 = 0.079. A relative +5 must then give 15 / 127, counted from the control and not
        // from the parameter. The "neither" row shows that an unchanged control is still written
        // to its parameter.
        offset.setRealValue (0.5f);
        useTicks.setRealValue (1.0f);

        deck.send (profileController (flaggedControl, c.value));
        EXPECT_NEAR (deck.control (c.target), c.control, 1.0e-6);
        auto& target = isButton ? useTicks : offset;
        // For the row marked -1 the control keeps 64 under the full name, while the parameter
        // stays where it was put by hand.
        const auto untouched = isButton ? 1.0f : 0.5f;
        EXPECT_NEAR (target.getRealValue(), c.parameter < 0.0f ? untouched : c.parameter, 1.0e-5f);
    }
}

TEST (MidiProfileHandler, ShiftChoosesTheShiftedInput)
{
    auto profile = std::make_unique<MidiProfile>();
    // Note 1 on channel 1 is the shift button.
    profile->shift = { 0x90, 1, false, true };
    // Controller 5 has an unshifted and a shifted input, controller 6 just an unshifted one.
    profile->inputs.push_back (profileInput (5, 0, "Slice Offs"));
    profile->inputs.push_back (profileInput (5, 0, "Friction", true));
    profile->inputs.push_back (profileInput (6, 0, "Tempo Shif"));
    ProfileDeck deck (std::move (profile));
    auto& offset = deck.param (Turntable::sliceOffsetIndex);
    auto& friction = deck.param (Turntable::frictionIndex);
    auto& tempo = deck.param (Turntable::tempoShiftIndex);

    deck.send (profileController (5, 127));
    EXPECT_FLOAT_EQ (offset.getRealValue(), 1.0f);

    deck.send (juce::MidiMessage::noteOn (1, 1, (juce::uint8) 100));
    EXPECT_TRUE (deck.adaptor().getProfileHandler().isShiftHeld());
    // Value 0 would pull Slice Offset down from 1 if the unshifted input still answered.
    deck.send (profileController (5, 0));
    EXPECT_FLOAT_EQ (offset.getRealValue(), 1.0f) << "shifted: the other input";
    EXPECT_FLOAT_EQ (friction.getRealValue(), 0.01f);
    // No shifted input of controller 6: shift held takes the unshifted one.
    deck.send (profileController (6, 127));
    EXPECT_FLOAT_EQ (tempo.getRealValue(), 2.0f);

    // A note-off has status 0x80, not the 0x90 given in the profile, and must still count as the
    // release.
    deck.send (juce::MidiMessage::noteOff (1, 1));
    EXPECT_FALSE (deck.adaptor().getProfileHandler().isShiftHeld());
    deck.send (profileController (5, 0));
    EXPECT_FLOAT_EQ (offset.getRealValue(), 0.0f);
}

// Pickup: after a pause of 50 ms a control that comes back elsewhere is not taken until it
// is within 3/128 of the range of where it was; a slow move on from there is taken.
TEST (MidiProfileHandler, PickupSkipsAJumpAfterAPause)
{
    auto profile = std::make_unique<MidiProfile>();
    profile->inputs.push_back (profileInput (7, MidiProfile::pickup, "Slice Offs"));
    MidiProfile::Pickup pickup;
    // Just the control's name is filled in, the same name as the input's target; nothing here sets
    // the pause or the distance.
    pickup.control = "Slice Offs";
    profile->pickups.push_back (pickup);
    ProfileDeck deck (std::move (profile));
    auto& offset = deck.param (Turntable::sliceOffsetIndex);

    struct Step
    {
        double seconds;
        int value;
        float parameter;
    };
    // The third step comes 190 ms after the second, and 80 is 40 / 127 = 0.31 away, far more than
    // 3/128 = 0.023. The fourth is 2 / 127 = 0.016 away and picks the control up, so the last one
    // may jump again, only 10 ms later.
    const Step steps[] = {
        { 0.0, 10, 10.0f / 127.0f }, // first use: taken
        { 0.01, 40, 40.0f / 127.0f }, // moving, no pause: taken
        { 0.2, 80, 40.0f / 127.0f }, // a jump after a pause: skipped
        { 0.21, 42, 42.0f / 127.0f }, // 2 / 127 from where it was: taken
        { 0.22, 80, 80.0f / 127.0f }, // moving again: taken
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.seconds);
        deck.send (profileController (7, s.value), s.seconds);
        // The skipped 80 still becomes the control's value, so the next step's distance has to be
        // taken from the parameter's 40: measured from 80, a value of 42 would be 38 away and
        // skipped too.
        EXPECT_NEAR (offset.getRealValue(), s.parameter, 1.0e-5f);
        EXPECT_EQ (deck.control ("Slice Offs"), (float) s.value) << "the control's value follows either way";
    }
}

TEST (MidiProfileHandler, DisarmedAndThroughTheDeckBlock)
{
    {
        ControllerRig deck (44100.0, 256);
        EXPECT_FALSE (deck.adaptor().getProfileHandler().hasProfile());
        EXPECT_EQ (deck.adaptor().getProfileHandler().getName(), "MidiProfiles");
        // With no profile the message passes through the block without moving the parameter from
        // 0.
        deck.block ({ { 0, profileController (7, 100) } });
        EXPECT_EQ (deck.param (Turntable::sliceOffsetIndex).getRealValue(), 0.0f);
    }

    auto profile = std::make_unique<MidiProfile>();
    profile->inputs.push_back (profileInput (7, 0, "Slice Offs"));
    ProfileDeck deck (std::move (profile));
    // Takes the path of real input, through the manager's processBlock, where `send` calls the
    // handler directly.
    deck.block ({ { 0, profileController (7, 127) } });
    EXPECT_FLOAT_EQ (deck.param (Turntable::sliceOffsetIndex).getRealValue(), 1.0f);
    for (int i = 0; i < 30; ++i)
        deck.send (profileController (7, i));
    const auto recent = deck.adaptor().getProfileHandler().getRecentMessages();
    ASSERT_EQ (recent.size(), MidiProfileHandler::recentMessageCount);
    // The block's 127 and the values 0 to 29 make 31 messages; the list keeps the newest, 10 to
    // 29, oldest first.
    EXPECT_EQ (recent.getFirst().getControllerValue(), 10);
    EXPECT_EQ (recent.getLast().getControllerValue(), 29);

    EXPECT_FLOAT_EQ (deck.param (Turntable::sliceOffsetIndex).getRealValue(), 29.0f / 127.0f);
    deck.adaptor().setProfile (nullptr);
    // Value 0 would take the parameter to 0 if the removed profile still acted; it stays at the
    // last value sent, 29 / 127.
    deck.block ({ { 0, profileController (7, 0) } });
    EXPECT_FLOAT_EQ (deck.param (Turntable::sliceOffsetIndex).getRealValue(), 29.0f / 127.0f);
}
