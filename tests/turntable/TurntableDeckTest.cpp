/*
 * Runs turntable decks block by block and checks their parameters, stops, cues, slice loops,
 * scratching, sync, waveform strips and saved state. Where playback matters, a test builds a
 * DeckRig, queues a launch, runs blocks through the manager and then reads positions, phases or
 * the rendered output. Order counts: a queued launch needs a block before the player's position
 * can be read, while a slice press or a sync is visible as soon as the parameter is set. The click
 * tests share one yardstick, the largest sample-to-sample step of the source sine, which the
 * recorded output may not exceed.
 */
#include "TurntableDeckSupport.h"

#include "turntable/TurntableEffectsHost.h"

#include "support/SignalMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using tamberlo::test::DeckRig;

namespace
{
// One block is 480 / 48000 = 10 ms, so 200 blocks make a 96000-sample measure and 50 blocks a
// quarter-measure loop. Many block counts and expected positions below rest on these two values.
constexpr double rig48k = 48000.0;
constexpr int rigBlock = 480;
// 120 bpm, 4/4 at 48 kHz: 60 / 120 x 4 x 48000.
constexpr double measure48k = 96000.0;

// Channel 0 of the deck's output over a number of blocks, `drive` called before each.
void recordDeck (DeckRig& rig, int blocks, std::vector<float>& out, const std::function<void (int)>& drive)
{
    for (int b = 0; b < blocks; ++b)
    {
        // The callback gets the block's number counted from 0 within this call, and runs before
        // the block so that its changes are in place when the deck renders.
        drive (b);
        rig.runBlocks (1);
        // Appends and never clears, so two calls with the same vector give one unbroken recording
        // whose join is measured too. The copy has to be taken here because the rig clears its
        // buffer before the next block; its length relies on the rig having been built with
        // rigBlock.
        out.insert (out.end(), rig.block.getReadPointer (0), rig.block.getReadPointer (0) + rigBlock);
    }
}

// The largest step of the rig's sine clip, about 0.4 x 2 sin (0.03 / 2), as it was rounded.
float clipStep (int clipLength)
{
    // The frequency and level must equal those DeckRig gives its players. Only then does the
    // result carry the same float rounding as the played clip, which lets the tests compare
    // against it without a tolerance.
    const auto clip = tamberlo::test::playerSineClip (clipLength, 0.03f, 0.4f);
    return tamberlo::test::largestStep (std::vector<float> (clip.getReadPointer (0), clip.getReadPointer (0) + clipLength));
}
} // namespace

// The table fixes index, identifier and range together, so a parameter inserted or moved shows up
// as a mismatch. Of each run of eight buttons (cues, clear cues, slices) only the first and last
// are listed: 14 and 21, 22 and 29, 33 and 40.
TEST (TurntableDeck, ParametersInOrderWithTheirSetUp)
{
    Turntable deck;
    ASSERT_EQ (deck.getNumParams(), Turntable::numParameters);

    struct Case
    {
        // The index is a plain number rather than one of Turntable's constants, so that a
        // reordering of those constants fails here instead of moving along with the expectation.
        int index;
        const char* id;
        const char* name;
        float min, max, value;
        // Compared with the parameter's triggerMode and persistenceMode.
        int button, persistence;
    };
    const Case cases[] = {
        { 0, "Play", "Play", 0.0f, 1.0f, 1.0f, 1, 1 },
        { 1, "Stop", "Stop", 0.0f, 1.0f, 0.0f, 0, 0 },
        { 2, "syncTrigger", "Sync", 0.0f, 1.0f, 1.0f, 1, 1 }, // in sync from the start, as after a load
        { 3, "slipMode", "Sync Lock", 0.0f, 1.0f, 1.0f, 1, 1 },
        { 4, "FF", "FF", 0.0f, 1.0f, 0.0f, 0, 0 },
        { 5, "Rew", "Rew", 0.0f, 1.0f, 0.0f, 0, 0 },
        { 6, "PlaySpeed", "Play Speed", -12.0f, 12.0f, 0.0f, 0, 1 },
        { 7, "Touch", "Touch", 0.0f, 1.0f, 0.0f, 2, 0 },
        { 8, "freqTarget", "Scratch", -16.0f, 16.0f, 1.0f, 0, 0 },
        { 9, "UseTicks", "Use Ticks", 0.0f, 1.0f, 1.0f, 0, 0 },
        { 10, "TickForward", "Tick Forward", 0.0f, 1.0f, 0.0f, 2, 0 },
        { 11, "TickBack", "Tick Back", 0.0f, 1.0f, 0.0f, 2, 0 },
        { 12, "TempoShift", "Tempo Shift", 0.5f, 2.0f, 1.0f, 0, 0 },
        { 14, "Cue1", "1", 0.0f, 1.0f, 0.0f, 2, 0 },
        { 21, "Cue8", "8", 0.0f, 1.0f, 0.0f, 2, 0 },
        { 22, "ClearCue1", "X", 0.0f, 1.0f, 0.0f, 2, 0 },
        { 29, "ClearCue8", "X", 0.0f, 1.0f, 0.0f, 2, 0 },
        { 30, "SliceTrigger", "Slice Trigger", 0.0f, 1.0f, 0.0f, 0, 0 },
        { 31, "SliceLength", "Slice Length", 1.0f / 64.0f, 16.0f, 1.0f / 64.0f, 0, 0 },
        { 32, "SliceOffset", "Slice Offset", 0.0f, 1.0f, 0.0f, 0, 0 },
        { 33, "Slice1", "1", 0.0f, 1.0f, 0.0f, 2, 0 },
        { 40, "Slice8", "8", 0.0f, 1.0f, 0.0f, 2, 0 },
        { 41, "Sensitivity", "Sensitivity", 1.0f, 200.0f, 100.0f, 0, 2 },
        { 42, "Friction", "Friction", 0.01f, 1.0f, 0.5f, 0, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& p = deck.getDeckParam (c.index);
        // Both lookups must return the same object, not merely equal values.
        ASSERT_EQ (deck.getParamIfExists (c.index), &p);
        EXPECT_EQ (p.getStateIdentifier().toString(), c.id);
        EXPECT_EQ (p.getName (100), c.name);
        EXPECT_NEAR (p.getCurrentRange().start, c.min, 1.0e-6f);
        EXPECT_NEAR (p.getCurrentRange().end, c.max, 1.0e-6f);
        EXPECT_NEAR (p.getRealValue(), c.value, 1.0e-5f);
        EXPECT_EQ (p.triggerMode.load(), c.button);
        EXPECT_EQ (p.persistenceMode.load(), c.persistence);
    }

    EXPECT_EQ (deck.getDeckParam (Turntable::sliceLengthIndex).getUnits(), "meas");
    EXPECT_EQ (deck.getDeckParam (Turntable::sliceLengthIndex).valueFormat, "1/");
    EXPECT_EQ (deck.getDeckParam (Turntable::playSpeedIndex).getUnits(), "semis");
    EXPECT_TRUE (deck.getDeckParam (Turntable::tickForwardIndex).isMidiMappingDisabled());
    // The default is a proportion of the range, not semitones: 0 in -12 to 12 is (0 + 12) / 24 =
    // 0.5.
    EXPECT_FLOAT_EQ (deck.getDeckParam (Turntable::playSpeedIndex).getDefaultValue(), 0.5f);

    EXPECT_EQ (deck.getOutNode().getMute().triggerMode.load(), 2);
    EXPECT_TRUE (deck.getOutNode().getVolume().getValueObject()->areTimedEventsEnabled());
    EXPECT_EQ (deck.getInNode().getName(), "turntable");
    EXPECT_EQ (deck.getName(), "Turntable");
    EXPECT_EQ (deck.createEditor(), nullptr);
    EXPECT_EQ (deck.getIndex(), 0) << "a deck without a manager";
}

// Titles count decks from 1 while getTurntable and getIndex count from 0, so the deck at index 1
// is "Turntable 2".
TEST (TurntableDeck, EffectsHostNamesTheDeckAndItsPages)
{
    TurntableManager manager;
    manager.createTurntables (2);
    auto& second = manager.getTurntable (1)->getTurntableEffectsHost();
    EXPECT_EQ (manager.getTurntable (0)->getTurntableEffectsHost().getType(), "Turntable 1");
    EXPECT_EQ (second.getType(), "Turntable 2");
    EXPECT_EQ (second.getName(), "Turntable 2");
    EXPECT_EQ (second.getControlNames(), juce::StringArray ({ "Deck Control", "Loop Roll", "Effects Rack", "Cues", "Scratching", "Slicer" }));
    // The six pages have indices 0 to 5; the two values tried lie just outside at either end and
    // must yield null.
    for (int index : { -1, 6 })
        EXPECT_EQ (second.createControl (index), nullptr) << index;
    EXPECT_EQ (manager.getTurntable (1)->getEffectsHost(), &second);

    // Knowing a manager is not enough to have an index: this deck was never put in the manager's
    // list, so it gets -1. A deck with no manager at all reports 0 instead.
    Turntable stray (&manager);
    EXPECT_EQ (stray.getIndex(), -1) << "a deck missing from its manager's list";
    EXPECT_EQ (manager.getTurntable (1)->getIndex(), 1);
}

// Players 0 and 1 stay on deck 0, player 2 has no deck and player 3 is on deck 1. They launch at
// 1000, 2000, 3000 and 4000, so that each has its own starting point.
TEST (TurntableDeck, StopStopsOnlyTheActivePlayersOfThisDeck)
{
    DeckRig rig (rig48k, rigBlock, 2, 4);
    rig.player (2).setLinkedTurntable (nullptr);
    rig.player (3).setLinkedTurntable (rig.deck (1));
    for (int i = 0; i < 4; ++i)
        rig.player (i).queueLaunch (1000.0 * (i + 1), 0.0, 1.0f);

    // Player 2 is linked to no deck, so the test processes it directly, into a buffer of its own.
    // Without that call it would not be shown to survive blocks that it really ran through.
    juce::AudioBuffer<float> unlinked (2, rigBlock);
    const auto runAll = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            rig.runBlocks (1);
            unlinked.clear();
            rig.player (2).processBlock (unlinked, rig.midi);
        }
    };
    runAll (2);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (rig.player (i).isActive()) << i;

    rig.param (Turntable::stopIndex).setRealValue (1.0f);
    // Stop springs back by itself: it reads 0 straight after being set to 1, before a block has
    // run. The players are checked only after further blocks.
    EXPECT_FLOAT_EQ (rig.param (Turntable::stopIndex).getRealValue(), 0.0f);
    runAll (4);

    EXPECT_FALSE (rig.player (0).isActive());
    EXPECT_FALSE (rig.player (1).isActive());
    EXPECT_TRUE (rig.player (2).isActive()) << "a player linked to no deck";
    EXPECT_TRUE (rig.player (3).isActive()) << "a player of the other deck";
    // Player 3 was launched at 4000, so a position beyond that shows it still advancing and not
    // merely flagged active.
    EXPECT_GT (rig.player (3).getPlayPosition(), 4000.0);
}

TEST (TurntableDeck, CuePressesAddressTheCurrentPlayer)
{
    constexpr int clipLength = 96000;
    DeckRig rig (rig48k, rigBlock, 1, 2, clipLength);
    auto& current = rig.player (0);
    ASSERT_EQ (rig.deck()->getCurrentPlayer(), &current);
    // The player moves with the platter, so the platter is put at unity speed before the launch.
    // The launch point 47520 plus one block of 480 then gives 48000, the middle of the clip.
    rig.deck()->setPlatterSpeed (1.0f);

    // Half way: launched a block before the middle, at the platter's unity speed.
    current.queueLaunch (clipLength / 2 - rigBlock, 0.0, 1.0f);
    rig.runBlocks (1);
    ASSERT_NEAR (current.getPlayPosition(), clipLength / 2, 1.0e-3);

    // What a press does depends on the cue's state, so the cue is cleared first. The press then
    // stores the position as a fraction of the clip: 48000 / 96000 = 0.5.
    current.getCueControl().clearCue (2);
    rig.param (Turntable::firstCueIndex + 2).setRealValue (1.0f);
    EXPECT_NEAR (current.getCueControl().getCue (2), 0.5f, 1.0e-6f) << "an unset cue is set where the player is";
    // The button is released so that the next 1 counts as a new press.
    rig.param (Turntable::firstCueIndex + 2).setRealValue (0.0f);

    // A set cue fires: the player jumps there.
    current.getCueControl().setCue (2, 0.25f);
    rig.param (Turntable::firstCueIndex + 2).setRealValue (1.0f);
    rig.param (Turntable::firstCueIndex + 2).setRealValue (0.0f);
    rig.runBlocks (1);
    // The jump lands at 0.25 x 96000 = 24000 and the block that carries it out plays another 480
    // samples, hence 24480. The following check shows that firing a cue leaves its stored place
    // alone.
    EXPECT_NEAR (current.getPlayPosition(), 0.25 * clipLength + rigBlock, 2.0);
    EXPECT_FLOAT_EQ (current.getCueControl().getCue (2), 0.25f);

    rig.param (Turntable::firstClearCueIndex + 2).setRealValue (1.0f);
    // A negative value marks an unset cue; 0 would be a valid cue at the clip's start.
    EXPECT_LT (current.getCueControl().getCue (2), 0.0f) << "Clear Cue3 unsets it";
    rig.param (Turntable::firstClearCueIndex + 2).setRealValue (0.0f);

    // Without a current player nothing changes.
    current.getCueControl().setCue (2, 0.75f);
    // With an empty player list the deck has no current player. The cue is set to 0.75 beforehand,
    // so a press that still reached the player would either unset it or move it.
    rig.deck()->setSamplePlayers ({});
    ASSERT_EQ (rig.deck()->getCurrentPlayer(), nullptr);
    rig.param (Turntable::firstCueIndex + 2).setRealValue (1.0f);
    rig.param (Turntable::firstClearCueIndex + 2).setRealValue (1.0f);
    EXPECT_FLOAT_EQ (current.getCueControl().getCue (2), 0.75f);
}

TEST (TurntableDeck, SlicePressSetsThePhaseAndStartsTheLoopUntilReleased)
{
    DeckRig rig (rig48k, rigBlock, 1, 1);
    auto* deck = rig.deck();
    // The slice length has to be in place before the press, since the press starts a loop of that
    // length.
    rig.param (Turntable::sliceLengthIndex).setRealValue (0.25f);
    rig.runBlocks (1);
    // No travel, the motor off: the phase stays where the press put it.
    rig.param (Turntable::playIndex).setRealValue (0.0f);
    deck->setPlatterSpeed (0.0f);

    // The blocks run on this thread: a press here acts at once.
    rig.param (Turntable::firstSliceIndex + 4).setRealValue (1.0f);
    // Slice buttons divide the measure into eighths, so the fifth one, at offset 4, sets the phase
    // to 4 / 8 = 0.5. The same press writes the slice offset, raises the slice trigger and clears
    // sync, because the deck no longer follows the host's phase.
    EXPECT_DOUBLE_EQ (deck->getMeasurePhase(), 0.5);
    EXPECT_FLOAT_EQ (rig.param (Turntable::sliceOffsetIndex).getRealValue(), 0.5f);
    EXPECT_FLOAT_EQ (rig.param (Turntable::sliceTriggerIndex).getRealValue(), 1.0f);
    EXPECT_FLOAT_EQ (rig.param (Turntable::syncIndex).getRealValue(), 0.0f);
    // (0.5 x 96000 + 0.5 x 96000) mod 24000 = 0, a quarter measure long.
    EXPECT_DOUBLE_EQ (deck->getLoopLength(), measure48k / 4.0);
    EXPECT_DOUBLE_EQ (deck->getLoopPosition(), 0.0);
    rig.runBlocks (1);
    EXPECT_DOUBLE_EQ (deck->getMeasurePhase(), 0.5) << "the platter stands still";

    rig.param (Turntable::firstSliceIndex + 4).setRealValue (0.0f);
    // Releasing the button lowers the trigger as well, and a loop length of 0 means that no loop
    // is running.
    EXPECT_FLOAT_EQ (rig.param (Turntable::sliceTriggerIndex).getRealValue(), 0.0f);
    EXPECT_DOUBLE_EQ (deck->getLoopLength(), 0.0);

    // Slice 2 with a half-measure loop: (1/8 x 96000 + 1/8 x 96000) mod 48000 = 24000.
    rig.param (Turntable::sliceLengthIndex).setRealValue (0.5f);
    rig.param (Turntable::firstSliceIndex + 1).setRealValue (1.0f);
    EXPECT_DOUBLE_EQ (deck->getLoopLength(), 48000.0);
    EXPECT_DOUBLE_EQ (deck->getLoopPosition(), 24000.0);
}

// At 48 kHz, 120 bpm, 4/4 a quarter-measure loop is 24000 samples: every 24000 samples of
// platter travel each playing player is sent back by 24000 x "Tempo" (forwards when the
// platter runs backwards), so it keeps playing the same stretch of its clip.
TEST (TurntableDeck, SliceLoopJumpsByTempoTimesTheLoopLength)
{
    struct Case
    {
        float tempo, platter;
    };
    // The cases cover both directions of the platter and tempos on either side of 1, so a missing
    // tempo factor or a wrong sign in the jump cannot go unnoticed.
    for (const auto& c : { Case { 1.0f, 1.0f }, Case { 0.5f, 1.0f }, Case { 1.0f, -1.0f }, Case { 2.0f, -1.0f } })
    {
        SCOPED_TRACE (juce::String (c.tempo) + " tempo, platter " + juce::String (c.platter));
        DeckRig rig (rig48k, rigBlock, 1, 1, 400000);
        auto* deck = rig.deck();
        auto& player = rig.player (0);
        player.getPlayerParam (SamplePlayer::tempoIndex).setRealValue (c.tempo);
        ASSERT_FLOAT_EQ (player.getPlayerParam (SamplePlayer::tempoIndex).getRealValue(), c.tempo);
        // The mouse holds the platter at the speed against the motor's pull.
        rig.param (Turntable::sensitivityIndex).setRealValue (200.0f);
        deck->setMouseSpeed (c.platter);
        deck->setMouseTouch (true);
        deck->setPlatterSpeed (c.platter);
        // Starting in the middle of a 400000-sample clip leaves room both ways. At tempo 2 with a
        // backward platter the loop spans 48000 clip samples, far from either end.
        constexpr double start = 200000.0;
        player.queueLaunch (start, 0.0, 1.0f);
        rig.runBlocks (1);
        // With "Sync Lock" on a length change without a loop resyncs: the phase is the host's.
        rig.param (Turntable::sliceLengthIndex).setRealValue (0.25f);
        // Set a second time because a resync puts the platter back to speed 1, which would undo
        // the backward cases.
        deck->setPlatterSpeed (c.platter);
        rig.param (Turntable::sliceTriggerIndex).setRealValue (1.0f);
        ASSERT_DOUBLE_EQ (deck->getLoopLength(), 24000.0);
        ASSERT_FLOAT_EQ (deck->getPlatterSpeed(), c.platter);
        const auto loopStart = deck->getLoopPosition();
        EXPECT_DOUBLE_EQ (loopStart, 0.0);
        // Taken after the loop has started and before the next block, so that base and loopStart
        // describe the same moment.
        const auto base = player.getPlayPosition();

        int jumps = 0;
        double travel = 0.0, previous = base;
        for (int b = 0; b < 150; ++b)
        {
            rig.runBlocks (1);
            double blockTravel = 0.0;
            // Sums the platter's speed sample by sample, which gives the travel in samples: 480
            // for a forward block at unity speed and -480 for a backward one.
            for (int i = 0; i < rigBlock; ++i)
                blockTravel += (double) deck->getSpeedAt (i);
            ASSERT_NEAR (blockTravel, c.platter * rigBlock, 1.0e-3) << "block " << b;
            travel += blockTravel;
            const auto position = player.getPlayPosition();
            // What is left after taking off the ordinary movement is the loop's jump. At tempo 0.5
            // a block moves the player by 240, so the block with a wrap leaves 240 - 12000, and
            // the remainder is -12000.
            const auto jump = position - previous - c.tempo * blockTravel;
            // The threshold of one sample separates a real jump, at least 12000 samples here, from
            // rounding.
            if (std::abs (jump) > 1.0)
            {
                ++jumps;
                EXPECT_NEAR (jump, -c.platter * 24000.0 * c.tempo, 1.0e-2) << "block " << b;
            }
            // The loop position, counted from where it started, wraps into 0..24000.
            const auto expectedLoop = std::fmod (std::fmod (loopStart + travel, 24000.0) + 24000.0, 24000.0);
            // The second fmod brings negative travel into range: after one backward block -480
            // becomes 23520. A backward platter therefore wraps in its first block and again 50
            // and 100 blocks later, while a forward one wraps at the end of every 50th block. Both
            // make three jumps.
            EXPECT_NEAR (deck->getLoopPosition(), expectedLoop, 1.0e-6) << "block " << b;
            // The player moves "Tempo" clip samples per platter sample, jumps included.
            EXPECT_NEAR (position, base + c.tempo * (expectedLoop - loopStart), 1.0e-2) << "block " << b;
            previous = position;
        }
        // 150 blocks of 480 samples cross three loop ends.
        EXPECT_EQ (jumps, 3);
    }
}

// A pad hit softly stays soft through a quarter-measure slice loop: after each of its wraps
// the level is the launch's, -17.1 dB under full for velocity 0.3.
TEST (TurntableDeck, ASliceLoopRelaunchesAtTheLaunchVelocity)
{
    constexpr int wrapBlocks = 50; // 24000 samples of platter travel
    // Mean level in dB of a run of blocks: from a few blocks after a wrap to before the next.
    const auto levelAfterWrap = [] (const std::vector<double>& squares, int wrap)
    {
        double sum = 0.0;
        const int first = wrap * wrapBlocks + 5, last = (wrap + 1) * wrapBlocks - 5;
        for (int b = first; b < last; ++b)
            sum += squares[(size_t) b];
        return 10.0 * std::log10 (sum / (double) (last - first));
    };

    double fullLevel = 0.0;
    // Velocity 1 must come first: its level becomes the reference from which the softer ones are
    // measured.
    for (const float velocity : { 1.0f, 0.3f, 0.05f })
    {
        SCOPED_TRACE (velocity);
        DeckRig rig (rig48k, rigBlock, 1, 1, 400000);
        auto* deck = rig.deck();
        auto& player = rig.player (0);
        rig.param (Turntable::sensitivityIndex).setRealValue (200.0f);
        deck->setMouseSpeed (1.0f);
        deck->setMouseTouch (true);
        deck->setPlatterSpeed (1.0f);
        player.launch (200000, velocity, false);
        rig.runBlocks (1);
        rig.param (Turntable::sliceLengthIndex).setRealValue (0.25f);
        // Repeated after the length change, which resyncs the deck while no loop is running.
        deck->setPlatterSpeed (1.0f);
        rig.param (Turntable::sliceTriggerIndex).setRealValue (1.0f);
        ASSERT_DOUBLE_EQ (deck->getLoopLength(), 24000.0);

        std::vector<double> squares;
        const auto jumpsBefore = player.getLaunchCount();
        // 3 x 50 - 5 = 145 blocks reach exactly as far as the last measured stretch and stop short
        // of the third wrap, so the launch count rises by two.
        for (int b = 0; b < 3 * wrapBlocks - 5; ++b)
        {
            rig.runBlocks (1);
            const auto rms = (double) rig.block.getRMSLevel (0, 0, rigBlock);
            squares.push_back (rms * rms);
        }
        ASSERT_EQ (player.getLaunchCount() - jumpsBefore, 2) << "the loop wrapped twice";
        ASSERT_TRUE (player.isActive());

        const auto launched = levelAfterWrap (squares, 0);
        if (velocity == 1.0f)
            fullLevel = launched;
        // The difference in measured level must match the gain for the velocity. Comparing with
        // the full-velocity run cancels the clip's own level.
        EXPECT_NEAR (launched - fullLevel, juce::Decibels::gainToDecibels (SamplePlayer::velocityToGain (velocity)), 0.2);
        EXPECT_NEAR (levelAfterWrap (squares, 1), launched, 0.2) << "after the first wrap";
        EXPECT_NEAR (levelAfterWrap (squares, 2), launched, 0.2) << "after the second wrap";
    }
}

// A record held still on the deck is silent, however it came to rest: the motor switched
// off (the platter runs down by friction), a hand holding the platter, a flat scratch curve.
// No step on the way down is larger than the sine's own, nor on the way up when it is let go.
TEST (TurntableDeck, ARecordHeldStillIsSilentAndStartsAgainWithoutAClick)
{
    // One block of zero speeds. The last case's callback holds a reference to it, so it has to
    // outlive the table of cases.
    const std::vector<float> flat (rigBlock, 0.0f);
    struct Case
    {
        const char* name;
        // Called before every block with whether the record should be held, so each callback must
        // also be able to let go. The scratch case does so by not handing over a curve.
        std::function<void (Turntable&, bool)> hold;
    };
    const Case cases[] = {
        { "motor off", [] (Turntable& deck, bool held)
          { deck.getDeckParam (Turntable::playIndex).setRealValue (held ? 0.0f : 1.0f); } },
        { "hand on the platter", [] (Turntable& deck, bool held)
          {
              deck.setMouseSpeed (0.0f);
              deck.setMouseTouch (held);
          } },
        { "flat scratch curve", [&flat] (Turntable& deck, bool held)
          {
              if (held)
                  deck.setScratchCurve (flat.data(), rigBlock);
          } },
    };

    // -90 dB is a gain of about 0.00003, compared with a sine of peak 0.4.
    const auto silence = juce::Decibels::decibelsToGain (-90.0);
    constexpr int moving = 20, held = 200, settled = 100, released = 100; // blocks of 10 ms
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DeckRig rig (rig48k, rigBlock, 1, 1, 400000);
        auto& deck = *rig.deck();
        deck.setPlatterSpeed (1.0f);
        rig.player (0).queueLaunch (20054.0, 0.0, 1.0f); // 0.03 x 20054 is 191.5 pi: a peak
        rig.runBlocks (10); // past the launch's fade

        std::vector<float> out;
        recordDeck (rig, moving + held, out, [&] (int b)
                    { c.hold (deck, b >= moving); });
        // Measures from block 120 to block 219. The hold began at block 20, which gives the
        // platter 100 blocks, or one second, to come to rest, as the run-down by friction needs
        // time.
        const auto still = tamberlo::test::levelOf (out, (size_t) ((moving + held - settled) * rigBlock));
        // The mean is checked besides the RMS level because a record stopped in mid-wave could
        // leave a constant value on the output, which is not silence.
        EXPECT_LT (std::abs (still.mean), silence);
        EXPECT_LT (still.rms, silence);
        // Recorded onto the same vector, so the step check below spans moving, stopping, resting
        // and starting again, along with the joins between them.
        recordDeck (rig, released, out, [&] (int)
                    { c.hold (deck, false); });

        EXPECT_LE (tamberlo::test::largestStep (out), clipStep (400000));
        // Only the last 25 blocks count, after the platter has had time to recover. A sine of peak
        // 0.4 has an RMS level of 0.4 / sqrt (2), about 0.283.
        EXPECT_NEAR (tamberlo::test::levelOf (out, out.size() - 25 * rigBlock).rms, 0.4 / std::sqrt (2.0), 0.01) << "the sine is back";
    }
}

// A scratch swings the platter forwards and back through its turning points (the curve
// cos (2 pi t / period) on the motor's speed): every turn goes by without a click, no step
// larger than the sine's own, and sounds: the output is silenced for under a millisecond a turn.
TEST (TurntableDeck, AScratchSoundsThroughItsTurnsWithoutAClick)
{
    for (const double seconds : { 0.5, 0.1 })
    {
        SCOPED_TRACE (seconds);
        DeckRig rig (rig48k, rigBlock, 1, 1, 400000);
        auto& deck = *rig.deck();
        deck.setPlatterSpeed (1.0f);
        rig.player (0).queueLaunch (200000.0, 0.0, 1.0f);
        rig.runBlocks (10);

        const auto period = seconds * rig48k;
        // A cosine changes sign twice a period, so four periods hold eight turns: 200 blocks for
        // the half-second scratch and 40 for the tenth of a second.
        const int blocks = (int) (4.0 * period) / rigBlock; // eight turns
        std::vector<float> rates ((size_t) rigBlock), out;
        recordDeck (rig, blocks, out, [&] (int b)
                    {
                        // The time is counted over the whole recording, b x 480 + i, so the curve
                        // runs on smoothly from block to block. Restarting it in each block would
                        // put jumps in the speed.
                        for (int i = 0; i < rigBlock; ++i)
                            rates[(size_t) i] = (float) std::cos (juce::MathConstants<double>::twoPi * (b * rigBlock + i) / period);
                        deck.setScratchCurve (rates.data(), rigBlock); });

        EXPECT_LE (tamberlo::test::largestStep (out), clipStep (400000));
        // Counts samples that are exactly zero. The limit is 8 turns x 48 samples = 384 over the
        // whole recording.
        const auto silent = std::count (out.begin(), out.end(), 0.0f);
        EXPECT_LT ((double) silent, 8.0 * 0.001 * rig48k);
        EXPECT_GT (tamberlo::test::levelOf (out).rms, 0.2) << "the scratch is heard";
    }
}

TEST (TurntableDeck, PlaySpeedClearsSyncAndSyncPutsTheDeckBack)
{
    DeckRig rig (rig48k, rigBlock, 1, 1);
    auto* deck = rig.deck();
    rig.runBlocks (1);

    // Sync is switched on explicitly so that the 0 read after the change of play speed can only
    // come from that change.
    rig.param (Turntable::syncIndex).setRealValue (1.0f);
    rig.param (Turntable::playSpeedIndex).setRealValue (3.0f);
    EXPECT_FLOAT_EQ (rig.param (Turntable::syncIndex).getRealValue(), 0.0f);

    rig.param (Turntable::tempoShiftIndex).setRealValue (1.5f);
    rig.param (Turntable::pitchShiftIndex).setRealValue (0.75f);
    deck->getOutNode().getMute().setRealValue (1.0f);
    // The phases have to drift apart before the resync, or their equality afterwards would prove
    // nothing.
    rig.runBlocks (3);
    ASSERT_NE (deck->getMeasurePhase(), deck->getHostMeasurePhase());
    EXPECT_FALSE (deck->isInSync());

    // Setting sync works as a reset: it returns play speed, tempo shift, pitch shift, mute and
    // platter speed to neutral and takes over the host's phase.
    rig.param (Turntable::syncIndex).setRealValue (1.0f);
    EXPECT_FLOAT_EQ (rig.param (Turntable::playSpeedIndex).getRealValue(), 0.0f);
    EXPECT_FLOAT_EQ (rig.param (Turntable::tempoShiftIndex).getRealValue(), 1.0f);
    EXPECT_FLOAT_EQ (rig.param (Turntable::pitchShiftIndex).getRealValue(), 1.0f);
    EXPECT_FLOAT_EQ (deck->getOutNode().getMute().getRealValue(), 0.0f);
    EXPECT_DOUBLE_EQ (deck->getMeasurePhase(), deck->getHostMeasurePhase());
    // A change of play speed clears sync, and the resync itself changes play speed from 3 to 0.
    // Sync must still read 1 afterwards.
    EXPECT_FLOAT_EQ (rig.param (Turntable::syncIndex).getRealValue(), 1.0f);
    EXPECT_FLOAT_EQ (deck->getPlatterSpeed(), 1.0f);
    EXPECT_TRUE (deck->isInSync());
}

TEST (TurntableDeck, WaveformStripIsSilentWithoutPlayersAndWrapsForALoop)
{
    constexpr int clipLength = 192000;
    // Silent but for the clip's last 20000 samples.
    juce::AudioBuffer<float> clip (2, clipLength);
    clip.clear();
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (clip.getWritePointer (ch, clipLength - 20000), 0.5f, 20000);

    DeckRig rig (rig48k, rigBlock, 1, 1, clipLength);
    auto* deck = rig.deck();
    // Asked for before any launch: the strip has its full number of points even with nothing
    // playing, all of them zero.
    const auto& idle = deck->getWaveformStrip (100, 1.0f);
    ASSERT_EQ (idle.size(), 100u);
    for (auto v : idle)
        EXPECT_EQ (v, 0.0f);

    auto& player = rig.player (0);
    // Replaces the rig's sine, so the sample rate is set again for the new clip.
    player.setClip (clip);
    player.getClip().setSampleRate ((float) rig48k);

    for (const bool looping : { false, true })
    {
        SCOPED_TRACE (looping ? "Loop mode" : "Sample mode");
        player.setLoopMode (looping);
        player.queueLaunch (1000.0, 0.0, 1.0f);
        rig.runBlocks (1);
        ASSERT_TRUE (player.isActive());
        // Point 40 of 100 lies 10 x 960 = 9600 samples before the position. With the position
        // under 2000 it falls before the clip's start, and in a loop within the clip's last 20000
        // samples.
        ASSERT_LT (player.getPlayPosition(), 2000.0);

        // One measure (96000 samples) around the position: its first half lies before the
        // clip's start, which a loop takes from the clip's loud end.
        const auto strip = deck->getWaveformStrip (100, 1.0f);
        ASSERT_EQ (strip.size(), 100u);
        // The strip shows decibels scaled to a height: 0.5 is about -6 dB, and (-6.02 + 48) / 51
        // is about 0.82. In Sample mode there is nothing before the start, so the height is 0.
        const auto expectedEnd = looping ? (20.0f * std::log10 (0.5f) + 48.0f) / 51.0f : 0.0f;
        EXPECT_NEAR (strip[40], expectedEnd, 1.0e-3f);
        EXPECT_EQ (strip[80], 0.0f) << "the silent middle of the clip";
    }
}

// A second deck would overwrite the first were the mappings kept by name in the manager's node.
TEST (TurntableDeck, EachDeckKeepsItsMappingsInItsOwnChild)
{
    juce::ValueTree settings ("settings");
    auto map = settings.getOrCreateChildWithName ("ttManager", nullptr);
    for (int d = 0; d < 2; ++d)
    {
        // Built afresh for each deck, since a ValueTree node can have only one parent. The mapping
        // sits two "Friction" nodes deep, the parameter's and one inside it.
        juce::ValueTree midiMap ("midiMap");
        // Controllers 21 and 22 differ so that a mapping loaded into the other deck is noticed.
        midiMap.appendChild (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 21 + d, 0), {}).toValueTree(), nullptr);
        juce::ValueTree own ("Friction");
        own.appendChild (midiMap, nullptr);
        juce::ValueTree param ("Friction");
        param.appendChild (own, nullptr);
        map.getOrCreateChildWithName ("turntable" + juce::String (d), nullptr).appendChild (param, nullptr);
    }

    TurntableManager manager;
    manager.createTurntables (2);
    manager.loadMidiMap (settings);
    for (int d = 0; d < 2; ++d)
    {
        SCOPED_TRACE (d);
        const auto& mappings = manager.getTurntable (d)->getFrictionParam().getMappings();
        ASSERT_EQ (mappings.size(), 1);
        EXPECT_EQ (mappings[0]->message.getControllerNumber(), 21 + d);
    }

    // Saving goes into an empty tree, so what is found there was written by the save and not left
    // over from the load.
    juce::ValueTree saved ("settings");
    manager.saveMidiMap (saved);
    const auto savedMap = saved.getChildWithName ("ttManager");
    EXPECT_FALSE (savedMap.getChildWithName ("Friction").isValid()) << "nothing keyed by name in the shared node";
    for (int d = 0; d < 2; ++d)
        EXPECT_TRUE (savedMap.getChildWithName ("turntable" + juce::String (d)).getChildWithName ("Friction").isValid()) << d;
}

TEST (TurntableDeck, StateRoundTripAndWhatALoadResets)
{
    juce::ValueTree session ("Tamberlo");
    {
        // The inner scope ends this rig before the next one is built, because its destructor sets
        // the shared host sample rate to 0.
        DeckRig rig (rig48k, rigBlock, 1, 1);
        auto* deck = rig.deck();
        rig.param (Turntable::frictionIndex).setRealValue (0.3f);
        rig.param (Turntable::sliceLengthIndex).setRealValue (0.5f);
        rig.param (Turntable::playSpeedIndex).setRealValue (2.0f);
        rig.param (Turntable::sliceTriggerIndex).setRealValue (1.0f);
        rig.param (Turntable::touchIndex).setRealValue (1.0f);
        deck->getOutNode().getVolume().setRealValue (-9.0f);
        deck->getEnabledParam().setRealValue (0.0f);
        rig.manager.saveState (session);
    }
    // The child's key uses the deck's index counted from 0, unlike the title its effects host
    // shows.
    const auto child = session.getChildWithName ("turntableManager").getChildWithName ("Turntable0");
    ASSERT_TRUE (child.isValid());
    ASSERT_TRUE (child.getChildWithName ("effectsChain").isValid());

    DeckRig rig (rig48k, rigBlock, 1, 1);
    auto* deck = rig.deck();
    // Switched off beforehand so that the 1 found later is the work of the load and not the state
    // of a new deck.
    deck->getEnabledParam().setRealValue (0.0f);
    // A running deck: a platter out of the motor band would clear "Sync" again.
    deck->setPlatterSpeed (1.0f);
    rig.manager.loadState (session);
    rig.runBlocks (1);
    // Friction, slice length and volume come back as saved. The slice trigger, play speed and
    // touch were saved away from their resting values yet read 0 after the load, and no loop is
    // running.
    EXPECT_NEAR (rig.param (Turntable::frictionIndex).getRealValue(), 0.3f, 1.0e-4f);
    EXPECT_NEAR (rig.param (Turntable::sliceLengthIndex).getRealValue(), 0.5f, 1.0e-4f);
    EXPECT_NEAR (deck->getOutNode().getVolume().getRealValue(), -9.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (deck->getEnabledParam().getRealValue(), 1.0f) << "a load switches the deck on";
    EXPECT_FLOAT_EQ (rig.param (Turntable::syncIndex).getRealValue(), 1.0f);
    EXPECT_FLOAT_EQ (rig.param (Turntable::sliceTriggerIndex).getRealValue(), 0.0f);
    EXPECT_FLOAT_EQ (rig.param (Turntable::playSpeedIndex).getRealValue(), 0.0f);
    EXPECT_FLOAT_EQ (rig.param (Turntable::touchIndex).getRealValue(), 0.0f);
    EXPECT_DOUBLE_EQ (deck->getLoopLength(), 0.0);
}

TEST (TurntableDeck, BadStateLoadsClampedOrAsDefaults)
{
    const auto stateWith = [] (const juce::String& key, const juce::String& param, const juce::var& value)
    {
        juce::ValueTree session ("Tamberlo");
        juce::ValueTree deckChild (key);
        // An empty parameter name gives a deck child with nothing in it.
        if (param.isNotEmpty())
            deckChild.appendChild (juce::ValueTree (param).setProperty ("value", value, nullptr), nullptr);
        session.getOrCreateChildWithName ("turntableManager", nullptr).appendChild (deckChild, nullptr);
        return session;
    };

    // A missing value takes the default, half way along the range: 0.01 + 0.5 x 0.99.
    constexpr float frictionDefault = 0.505f;
    struct Case
    {
        const char* what;
        juce::ValueTree session;
        float friction, sensitivity;
    };
    // Out-of-range values are clamped to the nearer end: 25 becomes 1 and -3 becomes 0.01.
    // Sensitivity is absent from every state and is expected at 100, its set-up value, not at
    // 100.5, half way along its range.
    const Case cases[] = {
        { "friction far above its range", stateWith ("Turntable0", "Friction", 25.0), 1.0f, 100.0f },
        { "friction below its range", stateWith ("Turntable0", "Friction", -3.0), 0.01f, 100.0f },
        { "no deck child at all", stateWith ("Other", {}, {}), frictionDefault, 100.0f },
        { "the key of a deck missing from its manager", stateWith ("Turntable-1", "Friction", 0.2), frictionDefault, 100.0f },
        { "no manager child", juce::ValueTree ("Tamberlo"), frictionDefault, 100.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DeckRig rig (rig48k, rigBlock, 1, 1);
        // Neither the default nor one of the expected results, so a load that left friction
        // untouched would fail in each case.
        rig.param (Turntable::frictionIndex).setRealValue (0.9f);
        rig.manager.loadState (c.session);
        rig.runBlocks (1);
        EXPECT_NEAR (rig.param (Turntable::frictionIndex).getRealValue(), c.friction, 1.0e-4f);
        EXPECT_NEAR (rig.param (Turntable::sensitivityIndex).getRealValue(), c.sensitivity, 1.0e-3f);
        EXPECT_FLOAT_EQ (rig.deck()->getEnabledParam().getRealValue(), 1.0f);
    }
}
