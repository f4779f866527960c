#include "ControllerTestSupport.h"

#include "core/shared/Notices.h"

#include <gtest/gtest.h>

#include <cmath>

using tamberlo::test::ControllerEnvironment;
using tamberlo::test::ControllerRig;

namespace
{
constexpr double jogRate = 44100.0;
constexpr int tickBlock = 441;
// Full "Sensitivity": (1 x 250 + 10) / interval.
constexpr float fullTickSpan = 260.0f;

const auto touchNote = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
const auto touchRelease = juce::MidiMessage::noteOff (1, 60);

juce::MidiMessage jogController (int channel, int number, int value)
{
    return juce::MidiMessage::controllerEvent (channel, number, value);
}

// A deck whose ticks are learned: forward on controller 20 value 1, back on 21 value 127,
// touch on note 60; the jog at full sensitivity, the platter's motor at 1.
struct TickDeck : public ControllerRig
{
    TickDeck (int blockSize = tickBlock, bool useControl = false)
        : ControllerRig (jogRate, blockSize)
    {
        setMode (TurntableMidiAdaptor::tickMode, useControl);
        map (Turntable::touchIndex, touchNote);
        map (Turntable::tickForwardIndex, jogController (1, 20, 1));
        map (Turntable::tickBackIndex, jogController (1, 21, 127));
        param (Turntable::sensitivityIndex).setValueNormalised (1.0f, false);
    }
};

// The adaptor posts its work, which posts the notice: two rounds of the message loop.
bool pumpNotices()
{
    return tamberlo::test::pumpPostedCalls() && tamberlo::test::pumpPostedCalls();
}

bool allFinite (const std::vector<float>& values)
{
    for (auto v : values)
        if (! std::isfinite (v))
            return false;
    return true;
}
} // namespace

TEST (TurntableMidiAdaptor, OffModeRendersNothingAndNeverTouchesTheDeck)
{
    TickDeck deck;
    deck.setMode (TurntableMidiAdaptor::offMode, true);
    for (int b = 0; b < 6; ++b)
    {
        const auto out = deck.block ({ { 0, touchNote }, { 10, jogController (1, 20, 1) }, { 200, jogController (1, 20, 1) } });
        EXPECT_TRUE (out.empty());
    }
    EXPECT_EQ (deck.adaptor().getNumOutputSamples(), 0);
    EXPECT_FALSE (deck.deck().isMidiTouched());
    EXPECT_EQ (deck.param (Turntable::tickForwardIndex).getRealValue(), 0.0f);
}

// Ticks at the start of every 441-sample block: the jog runs at (260 / 441) x the tick's
// multiplier, backwards for "Tick Back". A value up to 9 away from the learned one is an
// accelerated tick worth (distance + 1); ten away is no tick at all.
TEST (TurntableMidiAdaptor, TickSpeedFollowsTheTimeBetweenTicks)
{
    struct Case
    {
        const char* name;
        juce::MidiMessage tick;
        bool useControl;
        float speed;
        bool forwardSet, backSet;
    };
    const auto base = fullTickSpan / (float) tickBlock;
    const Case cases[] = {
        { "forward", jogController (1, 20, 1), false, base, true, false },
        { "forward through the jog filter", jogController (1, 20, 1), true, base, true, false },
        { "learned value + 2: three ticks", jogController (1, 20, 3), false, 3.0f * base, true, false },
        { "learned value + 9: ten ticks", jogController (1, 20, 10), false, 10.0f * base, true, false },
        { "learned value + 10: no tick", jogController (1, 20, 11), false, 0.0f, false, false },
        { "back", jogController (1, 21, 127), false, -base, false, true },
        { "learned value - 2: three ticks back", jogController (1, 21, 125), false, -3.0f * base, false, true },
        { "another channel: no tick", jogController (2, 20, 1), false, 0.0f, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TickDeck deck (tickBlock, c.useControl);
        deck.block ({ { 0, touchNote } });
        std::vector<float> out;
        for (int b = 0; b < 40; ++b)
            out = deck.block ({ { 0, c.tick } });
        ASSERT_EQ ((int) out.size(), tickBlock);
        // The output is the jog value less the motor speed of 1. The 25 Hz low-pass runs in
        // single precision, which holds its gain at rest to within 1 %.
        EXPECT_NEAR (out.back() + 1.0f, c.speed, c.useControl ? 0.01f * c.speed : 1.0e-5f);
        EXPECT_NEAR (deck.adaptor().getTargetSpeed(), c.speed, 1.0e-5f);
        EXPECT_EQ (deck.param (Turntable::tickForwardIndex).getRealValue(), c.forwardSet ? 1.0f : 0.0f);
        EXPECT_EQ (deck.param (Turntable::tickBackIndex).getRealValue(), c.backSet ? 1.0f : 0.0f);
        EXPECT_TRUE (deck.deck().isMidiTouched());
    }
}

TEST (TurntableMidiAdaptor, FirstTickAfterStartSeesTheTickBeforeTheBlock)
{
    TickDeck deck;
    deck.block ({ { 0, touchNote }, { 100, jogController (1, 20, 1) } });
    // The last tick time starts at -1 and moves back one block: 260 / (100 + 1 + 441).
    EXPECT_NEAR (deck.adaptor().getTargetSpeed(), fullTickSpan / 542.0f, 1.0e-6f);
}

// A tick one or two samples after the last would be far beyond 128: the ticks' parameters
// still follow it, the speed and the last tick time do not; nor does a tick in the same sample.
TEST (TurntableMidiAdaptor, TickBeyondTheLimitSetsTheTicksButQueuesNothing)
{
    TickDeck deck;
    deck.block ({ { 0, touchNote }, { 0, jogController (1, 20, 1) } });
    deck.block ({ { 10, jogController (1, 20, 1) }, { 11, jogController (1, 20, 1) }, { 12, jogController (1, 21, 127) } });
    // 260 / (10 + 441): the ticks at 11 and 12 left it alone.
    const auto kept = fullTickSpan / 451.0f;
    EXPECT_NEAR (deck.adaptor().getTargetSpeed(), kept, 1.0e-6f);
    EXPECT_EQ (deck.param (Turntable::tickForwardIndex).getRealValue(), 0.0f);
    EXPECT_EQ (deck.param (Turntable::tickBackIndex).getRealValue(), 1.0f);

    // The next tick still counts from sample 10 of the block before: 260 / (200 + 431).
    auto out = deck.block ({ { 200, jogController (1, 20, 1) }, { 200, jogController (1, 20, 1) } });
    EXPECT_NEAR (deck.adaptor().getTargetSpeed(), fullTickSpan / 631.0f, 1.0e-6f);
    EXPECT_TRUE (allFinite (out));
}

// Ticks every 512 samples, then silence: the fifth empty block is the first to start
// 50 ms (2205 samples) after the last tick, and the jog leaves its speed from that block's
// middle, reaching 0 one 5 ms ramp (220 samples) later.
TEST (TurntableMidiAdaptor, ReleaseWithoutMidiWhileTouchedStopsTheJogMidBlock)
{
    constexpr int block = 512;
    TickDeck deck (block);
    deck.block ({ { 0, touchNote } });
    for (int b = 0; b < 10; ++b)
        deck.block ({ { 0, jogController (1, 20, 1) } });
    const auto held = fullTickSpan / (float) block;

    for (int b = 1; b <= 4; ++b)
    {
        SCOPED_TRACE (b);
        const auto out = deck.block();
        EXPECT_NEAR (out.back() + 1.0f, held, 1.0e-5f);
    }
    const auto out = deck.block();
    EXPECT_NEAR (out[block / 2 - 1] + 1.0f, held, 1.0e-5f) << "still running before the middle";
    EXPECT_LT (out[block / 2 + 100] + 1.0f, held);
    EXPECT_NEAR (out[block / 2 + 220] + 1.0f, 0.0f, 1.0e-5f);
    EXPECT_EQ (deck.adaptor().getTargetSpeed(), 0.0f);
    EXPECT_TRUE (deck.deck().isMidiTouched());
}

// With the touch held and no ticks the jog stands (value 0: the output takes the whole motor
// speed off); released, friction pulls it back to the motor speed and the MIDI touch ends.
TEST (TurntableMidiAdaptor, HeldTouchStandsTheJogAndFrictionReturnsItToTheMotor)
{
    constexpr int block = 512;
    TickDeck deck (block);
    deck.block ({ { 0, touchNote }, { 0, jogController (1, 20, 1) } });
    deck.emptyBlocks (10);
    EXPECT_NEAR (deck.block().back(), -1.0f, 1.0e-6f) << "the jog holds the platter at 0";
    EXPECT_TRUE (deck.deck().isMidiTouched());

    deck.block ({ { 0, touchRelease } });
    EXPECT_EQ (deck.param (Turntable::touchIndex).getRealValue(), 0.0f);
    float previous = -1.0f;
    for (int b = 0; b < 40; ++b)
    {
        const auto out = deck.block();
        EXPECT_GE (out.back(), previous - 1.0e-6f) << "block " << b;
        previous = out.back();
    }
    EXPECT_NEAR (previous, 0.0f, 1.0e-3f);
    EXPECT_FALSE (deck.deck().isMidiTouched());
}

// Friction pulls once a block; scaled by the block's length it brings the jog from 0 to
// within 1 % of the motor speed in the same time at every block size (within one 2048 block),
// where a fixed pull per block would take four times longer at 2048 than at 512.
TEST (TurntableMidiAdaptor, FrictionPullTakesTheSameTimeAtEveryBlockSize)
{
    const auto samplesToMotor = [] (int block)
    {
        ControllerRig deck (jogRate, block);
        deck.setMode (TurntableMidiAdaptor::tickMode, false);
        int elapsed = 0;
        for (int b = 0; b < 2000; ++b)
        {
            const auto out = deck.block();
            for (auto v : out)
            {
                if (std::abs (v) < 0.01f)
                    return elapsed;
                ++elapsed;
            }
        }
        return -1;
    };
    const auto reference = samplesToMotor (512);
    ASSERT_GT (reference, 0);
    for (const int block : { 64, 128, 2048 })
    {
        SCOPED_TRACE (block);
        EXPECT_NEAR ((double) samplesToMotor (block), (double) reference, 2048.0 + 512.0);
    }
}

// Encoder jog: positions that step by one; each step's speed is 500 / (samples since the
// step before), with the step's sign.
TEST (TurntableMidiAdaptor, EncoderStepsGiveSpeedsFromTheirInterval)
{
    ControllerRig deck (jogRate, 512);
    deck.setMode (TurntableMidiAdaptor::encoderMode, false);
    deck.map (Turntable::touchIndex, jogController (1, 30, 0));
    const auto position = [] (int v)
    { return jogController (1, 30, v); };

    // 10 after 0 is no step; it only sets the position. The block leaves 512 idle samples.
    deck.block ({ { 100, position (10) } });
    EXPECT_TRUE (deck.deck().isMidiTouched());
    EXPECT_EQ (deck.adaptor().getTargetSpeed(), 0.0f);

    struct Step
    {
        int sample, value;
        float speed;
    };
    const Step steps[] = {
        // Up, after the idle block.
        { 200, 11, 500.0f / (200.0f + 512.0f) },
        // Down: 312 samples were left of the block before.
        { 300, 10, -500.0f / (300.0f + 312.0f) },
        // 10 to 12 is no step: the speed stays.
        { 400, 12, -500.0f / (300.0f + 312.0f) },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.value);
        deck.block ({ { s.sample, position (s.value) } });
        EXPECT_NEAR (deck.adaptor().getTargetSpeed(), s.speed, 1.0e-5f);
    }
    // 12 to 11 is one down; the idle count holds the rest of the step's block and one whole block.
    deck.block ({ { 50, position (11) } });
    EXPECT_NEAR (deck.adaptor().getTargetSpeed(), -500.0f / (50.0f + (512.0f - 300.0f) + 512.0f), 1.0e-5f);
    // Two steps in one sample: the second has no interval and gives no speed.
    const auto out = deck.block ({ { 0, position (12) }, { 0, position (13) } });
    EXPECT_TRUE (allFinite (out));
    EXPECT_NEAR (deck.adaptor().getTargetSpeed(), 500.0f / (512.0f - 50.0f), 1.0e-5f);
}

namespace
{
// Controller jog at 48 kHz in 48-sample blocks: a coarse and a fine message at the start of
// every block, so one millisecond lies between coarse messages and the fine value is used as
// it is (speed = fine / 2109).
struct ControllerJog : public ControllerRig
{
    static constexpr int jogBlock = 48;

    ControllerJog()
        : ControllerRig (48000.0, jogBlock)
    {
        setMode (TurntableMidiAdaptor::controllerMode, false);
    }

    void turn (int coarseStep, int fineStep)
    {
        coarse = (coarse + coarseStep + 128) % 128;
        fine = (fine + fineStep) % 16383;
        block ({ { 0, jogController (3, 9, coarse) }, { 0, juce::MidiMessage::pitchWheel (3, fine) } });
    }

    int coarse = 0, fine = 0;
};
} // namespace

TEST (TurntableMidiAdaptor, ControllerJogSpeedFollowsTheFineWheel)
{
    struct Case
    {
        const char* name;
        int coarseStep, fineStep;
        float speed;
    };
    constexpr float perFine = 1.0f / 2109.0f;
    const Case cases[] = {
        { "one coarse step", 1, 1054, 1054.0f * perFine },
        // Coarse delta 3: fine + 2 x 2109, then divided by 3 / 1.
        { "three coarse steps", 3, 1054, (1054.0f + 2.0f * 2109.0f) * perFine / 3.0f },
        // A jump of 10 or more leaves the coarse delta at 0: the fine value stands alone.
        { "a coarse jump of 12 is ignored", 12, 1054, 1054.0f * perFine },
        { "a coarse jump of 10 is ignored", 10, 1054, 1054.0f * perFine },
        // Backwards: the fine wheel's wrap gives 16383 - 1054, negated.
        { "one coarse step back", -1, -1054 + 16383, -(16383.0f - 1054.0f) * perFine },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ControllerJog jog;
        for (int b = 0; b < 10; ++b)
            jog.turn (1, 1054);
        EXPECT_NEAR (jog.adaptor().getTargetSpeed(), 1054.0f * perFine, 1.0e-5f);
        jog.turn (c.coarseStep, c.fineStep);
        EXPECT_NEAR (jog.adaptor().getTargetSpeed(), c.speed, 1.0e-4f);
        EXPECT_TRUE (jog.deck().isMidiTouched());
        EXPECT_EQ (jog.param (Turntable::touchIndex).getRealValue(), 1.0f);
    }
}

// Idle: the count since the last coarse message passes 4000 in the 84th empty block
// (84 x 48 = 4032); from then on each block takes the target down to 3/4.
TEST (TurntableMidiAdaptor, ControllerJogSlowsByAQuarterAfterFourThousandIdleSamples)
{
    ControllerJog jog;
    for (int b = 0; b < 10; ++b)
        jog.turn (1, 1054);
    const auto running = jog.adaptor().getTargetSpeed();
    jog.emptyBlocks (83);
    EXPECT_EQ (jog.adaptor().getTargetSpeed(), running);
    jog.emptyBlocks (1);
    EXPECT_NEAR (jog.adaptor().getTargetSpeed(), running * 0.75f, 1.0e-6f);
    jog.emptyBlocks (1);
    EXPECT_NEAR (jog.adaptor().getTargetSpeed(), running * 0.5625f, 1.0e-6f);
    // Down to nothing once below 0.001.
    jog.emptyBlocks (40);
    EXPECT_EQ (jog.adaptor().getTargetSpeed(), 0.0f);
}

//==============================================================================
TEST (TurntableMidiAdaptor, TickLearnMapsTheCanonicalTickValue)
{
    struct Case
    {
        bool forward;
        int value, learned; // -1: the message is no tick and the learn goes on
    };
    const Case cases[] = {
        { true, 0, 1 },
        { true, 3, 1 },
        { true, 10, 1 },
        { true, 11, -1 },
        { true, 64, -1 },
        { true, 65, 65 },
        { true, 75, 65 },
        { true, 76, -1 },
        { false, 52, -1 },
        { false, 53, 63 },
        { false, 63, 63 },
        { false, 64, -1 },
        { false, 116, -1 },
        { false, 117, 127 },
        { false, 127, 127 },
    };
    TickDeck deck;
    // The touch control's own messages are never learned, whatever their value.
    deck.map (Turntable::touchIndex, jogController (1, 41, 0));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.forward ? "forward " : "back ") + juce::String (c.value));
        auto& tick = deck.param (c.forward ? Turntable::tickForwardIndex : Turntable::tickBackIndex);
        tick.clearMappings();
        tick.addMapping (MidiMapEntry (jogController (5, 5, 5), {}));
        deck.adaptor().startTickLearn (c.forward);
        deck.block ({ { 3, jogController (1, 41, c.value) }, { 5, jogController (2, 40, c.value) } });
        ASSERT_TRUE (pumpNotices());

        if (c.learned < 0)
        {
            EXPECT_TRUE (deck.adaptor().isTickLearning());
            ASSERT_EQ (tick.getMappings().size(), 1);
            EXPECT_EQ (tick.getMappings()[0]->message.getControllerNumber(), 5);
            continue;
        }
        EXPECT_FALSE (deck.adaptor().isTickLearning());
        ASSERT_EQ (tick.getMappings().size(), 1) << "the old mappings are cleared";
        const auto expected = jogController (2, 40, c.learned);
        const auto& mapped = tick.getMappings()[0]->message;
        EXPECT_EQ (mapped.getDescription(), expected.getDescription());
        EXPECT_TRUE (tick.getMappings()[0]->device.isEmpty());
        EXPECT_EQ (getLastDisplayWindowText(), "Success, mapped " + expected.getDescription());
    }
}

TEST (TurntableMidiAdaptor, TickLearnGivesUpAfterFiveSeconds)
{
    TickDeck deck;
    deck.adaptor().startTickLearn (true);
    deck.emptyBlocks (3);
    EXPECT_TRUE (deck.adaptor().isTickLearning()) << "within the five seconds";

    deck.adaptor().startTickLearn (false, juce::Time::currentTimeMillis() - 5001);
    deck.block();
    EXPECT_FALSE (deck.adaptor().isTickLearning());
    ASSERT_TRUE (pumpNotices());
    EXPECT_EQ (getLastDisplayWindowText(), "No Messages Recieved - Try Again");
    ASSERT_EQ (deck.param (Turntable::tickBackIndex).getMappings().size(), 1) << "the old mapping stays";
}

// A jog that sends 3 per tick is learned as 1; its ticks then count as three each.
TEST (TurntableMidiAdaptor, LearnedTickCountsAcceleratedTicks)
{
    TickDeck deck;
    deck.adaptor().startTickLearn (true);
    deck.block ({ { 0, jogController (1, 50, 3) } });
    ASSERT_TRUE (tamberlo::test::pumpPostedCalls());
    ASSERT_EQ (deck.param (Turntable::tickForwardIndex).getMappings().size(), 1);
    EXPECT_EQ (deck.param (Turntable::tickForwardIndex).getMappings()[0]->message.getControllerValue(), 1);

    deck.block ({ { 0, touchNote } });
    for (int b = 0; b < 20; ++b)
        deck.block ({ { 0, jogController (1, 50, 3) } });
    EXPECT_NEAR (deck.adaptor().getTargetSpeed(), 3.0f * fullTickSpan / (float) tickBlock, 1.0e-5f);
}

//==============================================================================
TEST (TurntableMidiAdaptor, StateTravelsWithTheDeckMapAndOldMapsReadDefaults)
{
    ControllerEnvironment environment (false);
    TickDeck deck;
    auto& adaptor = deck.adaptor();
    EXPECT_EQ (adaptor.getFreqParam().getRealValue(), 25.0f);
    EXPECT_NEAR (adaptor.getBandwidthParam().getRealValue(), 75.0f, 1.0e-4f);
    // "BW" starts at 75, but its reset value is 25.
    EXPECT_NEAR (adaptor.getBandwidthParam().getDefaultValue(), 0.25f, 1.0e-6f);
    EXPECT_NEAR (adaptor.getFreqParam().convertFrom0to1 (0.5f), 25.0f, 1.0e-3f);
    EXPECT_EQ (adaptor.getFreqParam().getNormalisableRange().start, 10.0f);
    EXPECT_EQ (adaptor.getFreqParam().getNormalisableRange().end, 50.0f);

    // Loaded first, the map is where learned mappings are written.
    juce::ValueTree manager ("ttManager");
    deck.deck().loadMidiMap (manager);
    adaptor.getFreqParam().addMapping (MidiMapEntry (jogController (1, 70, 0), {}));
    deck.setMode (TurntableMidiAdaptor::controllerMode, false);
    adaptor.listenToDevice ("Jog In");
    deck.deck().saveMidiMap (manager);
    const auto child = manager.getChildWithName ("turntable0");
    const auto saved = child.getChildWithName ("TT_MIDIAdaptor");
    ASSERT_TRUE (saved.isValid());
    EXPECT_EQ (saved.getProperty ("preferredDevice").toString(), "Jog In");
    EXPECT_EQ ((int) saved.getProperty ("midiTouchMode"), 4);
    EXPECT_FALSE ((bool) saved.getProperty ("useControl"));
    EXPECT_TRUE (child.getChildWithName ("Freq").isValid()) << "the mapping states sit in the deck's map";
    EXPECT_FALSE (saved.getChildWithName ("Freq").isValid());

    TickDeck other;
    other.deck().loadMidiMap (manager);
    EXPECT_EQ (other.adaptor().getPreferredDevice(), "Jog In");
    EXPECT_EQ (other.adaptor().getMidiTouchMode(), 4);
    EXPECT_FALSE (other.adaptor().usesControl());
    EXPECT_EQ (other.adaptor().getFreqParam().getMappings().size(), 1);

    juce::ValueTree old ("ttManager");
    old.getOrCreateChildWithName ("turntable0", nullptr);
    other.deck().loadMidiMap (old);
    EXPECT_EQ (other.adaptor().getPreferredDevice(), "all");
    EXPECT_EQ (other.adaptor().getMidiTouchMode(), 2);
    EXPECT_TRUE (other.adaptor().usesControl());
    EXPECT_TRUE (old.getChildWithName ("turntable0").getChildWithName ("TT_MIDIAdaptor").isValid());
    tamberlo::test::pumpPostedCalls();
}

TEST (TurntableMidiAdaptor, ListenToDeviceSwitchesTheInputsOnTheMessageThread)
{
    ControllerEnvironment environment (false);
    auto& ports = *environment.ports;
    ports.inputs.add ({ "Jog In", "in-1" });
    ports.inputs.add ({ "Keys", "in-2" });
    {
        ControllerRig deck (jogRate, 256);
        deck.adaptor().listenToDevice ("Keys");
        EXPECT_TRUE (ports.enabledInputs.empty()) << "posted, not done at once";
        ASSERT_TRUE (tamberlo::test::pumpPostedCalls());
        EXPECT_FALSE (ports.enabledInputs["in-1"]);
        EXPECT_TRUE (ports.enabledInputs["in-2"]);

        // A loaded map of "all" listens to every input.
        juce::ValueTree map ("turntable0");
        map.getOrCreateChildWithName ("TT_MIDIAdaptor", nullptr).setProperty ("preferredDevice", "all", nullptr);
        deck.adaptor().loadState (map);
        ASSERT_TRUE (tamberlo::test::pumpPostedCalls());
        EXPECT_TRUE (ports.enabledInputs["in-1"]);
        EXPECT_TRUE (ports.enabledInputs["in-2"]);

        ports.enabledInputs.clear();
        deck.adaptor().listenToDevice ("Jog In");
    }
    // The deck went before the posted call ran: it finds nothing to act for.
    ASSERT_TRUE (tamberlo::test::pumpPostedCalls());
    EXPECT_TRUE (ports.enabledInputs.empty());
}

TEST (TurntableMidiAdaptor, ControllerOutputOpensByNameOnlyForAnAdministrator)
{
    struct Case
    {
        const char* name;
        bool administrator;
        std::vector<std::pair<const char*, const char*>> outputs; // name, identifier
        bool opened;
        juce::StringArray tried;
    };
    const Case cases[] = {
        { "not an administrator", false, { { "DJControl Inpulse T7", "t7" } }, false, {} },
        { "name ignoring case", true, { { "Synth", "s" }, { "djcontrol INPULSE t7", "t7" } }, true, { "t7" } },
        { "the last match wins", true, { { "DJControl Inpulse T7", "broken-1" }, { "DJControl Inpulse T7", "t7" } }, true, { "broken-1", "t7" } },
        { "a failed last open leaves none", true, { { "DJControl Inpulse T7", "t7" }, { "DJControl Inpulse T7", "broken-2" } }, false, { "t7", "broken-2" } },
        { "no such device", true, { { "DJControl Inpulse T8", "t8" } }, false, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ControllerEnvironment environment (c.administrator);
        for (const auto& [name, identifier] : c.outputs)
            environment.ports->outputs.add ({ name, identifier });
        ControllerRig deck (jogRate, 256);
        EXPECT_EQ (deck.adaptor().hasControllerOutput(), c.opened);
        EXPECT_EQ (environment.ports->opened, c.tried);
    }

    // System MIDI names differ: a setting names the output instead.
    juce::ValueTree settings ("Settings");
    EXPECT_EQ (TurntableMidiAdaptor::getControllerName (settings), "DJControl Inpulse T7");
    settings.setProperty ("controllerOutputName", "Inpulse T7 MIDI 1", nullptr);
    EXPECT_EQ (TurntableMidiAdaptor::getControllerName (settings), "Inpulse T7 MIDI 1");
}

//==============================================================================
// Hostile traffic in every mode: a block of 4096 messages of every kind (ticks and steps in
// the same sample among them), then an ordinary block; every output value stays finite.
TEST (TurntableMidiAdaptor, HostileTrafficKeepsTheJogFinite)
{
    for (const int mode : { 2, 3, 4, 7 })
    {
        SCOPED_TRACE (mode);
        TickDeck deck (512);
        deck.setMode (mode, true);
        deck.map (Turntable::touchIndex, jogController (1, 30, 0));
        juce::Random random (mode);
        std::vector<std::pair<int, juce::MidiMessage>> flood;
        for (int i = 0; i < 4096; ++i)
        {
            const int position = random.nextInt (4) == 0 ? 7 : random.nextInt (512);
            switch (random.nextInt (6))
            {
                case 0:
                    flood.emplace_back (position, jogController (1, 20, random.nextInt (128)));
                    break;
                case 1:
                    flood.emplace_back (position, jogController (1, 30, random.nextInt (128)));
                    break;
                case 2:
                    flood.emplace_back (position, jogController (3, 9, random.nextInt (128)));
                    break;
                case 3:
                    flood.emplace_back (position, juce::MidiMessage::pitchWheel (3, random.nextInt (16384)));
                    break;
                case 4:
                    flood.emplace_back (position, juce::MidiMessage::noteOn (1 + random.nextInt (3), random.nextInt (128), (juce::uint8) random.nextInt (128)));
                    break;
                default:
                {
                    const juce::uint8 bytes[] = { 0xf0, 0x01, 0x02, 0xf7 };
                    flood.emplace_back (position, juce::MidiMessage (bytes, 4));
                    break;
                }
            }
        }
        EXPECT_TRUE (allFinite (deck.block (flood)));
        for (int b = 0; b < 20; ++b)
            EXPECT_TRUE (allFinite (deck.block ({ { 0, jogController (1, 20, 1) }, { 0, jogController (1, 20, 1) } })));
        EXPECT_TRUE (std::isfinite (deck.adaptor().getTargetSpeed()));
    }
}
