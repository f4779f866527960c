/*
 * Tests the cut fader at three levels: the gain law as a plain function, the fader and its cut
 * buttons on a TurntableManager, and whole decks whose mixed output is measured. Fader and button
 * changes are queued with an optional sample position and take effect when the next block runs, so
 * the tests run blocks before they read gains or positions. Gains come from the decks' gain
 * buffers, mostly at the last sample, where a ramp begun in that block has ended.
 */
#include "TurntableDeckSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using tamberlo::test::DeckRig;

namespace
{
constexpr double faderRate = 44100.0;
constexpr int faderBlock = 512;

float toDb (float gain)
{
    // Zero has no logarithm; -200 marks true silence and stays clear of the -100 dB at which the
    // law's curve ends.
    return gain > 0.0f ? 20.0f * std::log10 (gain) : -200.0f;
}

/** Runs blocks until the fader's events and the decks' 5 ms cut ramps have settled. */
void settleFader (TurntableManager& manager, int blocks = 4)
{
    // Runs the fader alone, without audio. One block of 512 samples already outlasts the ramp of
    // about 220.
    for (int b = 0; b < blocks; ++b)
        manager.updateCrossfade (faderBlock);
}

float settledGain (TurntableManager& manager, int deck)
{
    // The last sample of the latest block, so it is the settled gain only if the ramp started
    // early enough in it.
    return manager.getTurntable (deck)->getGainBuffer()[faderBlock - 1];
}

/** All decks' platters held at 1 until the ramp and the low-pass have settled. */
void settleDecksAtUnity (DeckRig& rig, int blocks = 60)
{
    for (int b = 0; b < blocks; ++b)
    {
        // The speed is given again ahead of each block, 60 times by default, or about 0.7 s of
        // audio. The last block stays in rig.block for the caller to measure.
        for (int d = 0; d < rig.manager.getNumTurntables(); ++d)
            rig.deck (d)->setPlatterSpeed (1.0f);
        rig.runBlocks (1);
    }
}
} // namespace

// The cut fader's law through the decks' gain buffers: deck 0 is cut to the right of the
// offset, deck 1 to the left of 1 - offset, -100 dB x g ^ curve, silence at the ends.
TEST (TurntableCrossfader, LawTableThroughTheDecksGainBuffers)
{
    TurntableManager manager;
    manager.createTurntables (3);
    manager.prepareToPlay (faderRate, faderBlock);

    constexpr float silent = -200.0f;
    struct Case
    {
        float x, offset, curve;
        float deck0Db, deck1Db;
    };
    // For x = 0.8 and offset 0.6, deck 0 has g = (0.8 - 0.6) / (1 - 0.6) = 0.5, and 0.5 ^ 4.5 x
    // -100 dB = -4.419 dB; x = 0.2 mirrors this for deck 1. With offset 1 the slope has no width
    // and only the ends cut: 0.0005 counts as the left end, 0.002 does not. Offsets above 1 do not
    // cut even there.
    const Case cases[] = {
        { 0.5f, 0.6f, 4.5f, 0.0f, 0.0f },
        { 0.8f, 0.6f, 4.5f, -4.419f, 0.0f },
        { 1.0f, 0.6f, 4.5f, silent, 0.0f },
        { 0.0f, 0.6f, 4.5f, 0.0f, silent },
        { 0.2f, 0.6f, 4.5f, 0.0f, -4.419f },
        { 0.5f, 0.0f, 1.0f, -50.0f, -50.0f },
        { 0.75f, 0.0f, 1.0f, -75.0f, -25.0f },
        { 1.0f, 1.0f, 4.5f, silent, 0.0f },
        { 0.999f, 1.0f, 4.5f, 0.0f, 0.0f },
        { 0.0f, 1.0f, 4.5f, 0.0f, silent },
        { 0.0005f, 1.0f, 4.5f, 0.0f, silent },
        { 0.002f, 1.0f, 4.5f, 0.0f, 0.0f },
        { 1.0f, 2.0f, 6.0f, 0.0f, 0.0f },
        { 0.0f, 4.0f, 1.0f, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + " at offset " + juce::String (c.offset) + ", curve " + juce::String (c.curve));
        manager.getCrossfadeOffsetParam().setRealValue (c.offset);
        manager.getCrossfadeCurveParam().setRealValue (c.curve);
        manager.getCrossfadeParam().setRealValue (c.x);
        // Stops a row whose x was clamped or rounded by the parameter's range; otherwise positions
        // as small as 0.0005 might not be the ones tested.
        ASSERT_FLOAT_EQ (manager.getCrossfadeParam().getRealValue(), c.x);
        settleFader (manager);
        EXPECT_NEAR (toDb (settledGain (manager, 0)), c.deck0Db, 0.01f);
        EXPECT_NEAR (toDb (settledGain (manager, 1)), c.deck1Db, 0.01f);
        EXPECT_EQ (settledGain (manager, 2), 1.0f) << "a third deck is never cut";
    }

    // Inverted ("Hamster Style") the host's and the controller's fader runs mirrored.
    manager.getCrossfadeOffsetParam().setRealValue (0.6f);
    manager.getCrossfadeCurveParam().setRealValue (4.5f);
    auto& fader = manager.getCrossfadeParam();
    fader.setInverted (true);
    // Mirrored, 0.8 acts as 0.2, the table's fifth row, so deck 1 is the one at -4.419 dB. Full
    // right then acts as 0 and silences it.
    fader.setValueNormalised (0.8f, false);
    settleFader (manager);
    EXPECT_NEAR (toDb (settledGain (manager, 0)), 0.0f, 0.01f);
    EXPECT_NEAR (toDb (settledGain (manager, 1)), -4.419f, 0.01f);
    fader.setValueNormalised (1.0f, false);
    settleFader (manager);
    EXPECT_EQ (settledGain (manager, 1), 0.0f);
    EXPECT_NEAR (toDb (settledGain (manager, 0)), 0.0f, 0.01f);
}

TEST (TurntableCrossfader, ExtremesGiveFiniteGainsWithinUnity)
{
    TurntableManager manager;
    manager.createTurntables (2);
    manager.prepareToPlay (faderRate, faderBlock);
    // Offset 1 leaves a slope of width 0, and 4 gives a negative width: dividing by these could
    // yield infinity, NaN or a gain above 1, which would go straight into the audio.
    for (const float offset : { 0.0f, 0.999f, 1.0f, 4.0f })
        for (const float curve : { 1.0f, 6.0f })
            for (const float x : { 0.0f, 0.001f, 0.5f, 0.999f, 1.0f })
                for (int deck = -1; deck <= 2; ++deck)
                {
                    // Decks -1 and 2 lie just outside the pair that the fader cuts and must get a
                    // usable gain as well.
                    const auto g = TurntableManager::cutGainFor (deck, x, offset, curve);
                    ASSERT_TRUE (std::isfinite (g) && g >= 0.0f && g <= 1.0f)
                        << deck << " at " << x << ", offset " << offset << ", curve " << curve << ": " << g;
                }
}

// A cut pressed at sample 100 acts from the block's first sample through the 5 ms cut ramp:
// on a full-scale 1 kHz tone no step of the output exceeds the tone's own steepest step by
// more than one ramp step (a hard cut would step by up to 1). Released a block later, the
// fader goes back to where it stood.
TEST (TurntableCrossfader, CutButtonPressIsSmoothedOverFiveMilliseconds)
{
    DeckRig rig (faderRate, faderBlock, 2, 1, 400000);
    auto& player = rig.player (0);
    player.setClip (tamberlo::test::playerSineClip (400000, juce::MathConstants<float>::twoPi * 1000.0f / (float) faderRate, 1.0f));
    player.getClip().setSampleRate ((float) faderRate);
    // Linked to deck 1 because cut button 0 sends the fader to 0, the end at which deck 1 is
    // silent.
    player.setLinkedTurntable (rig.deck (1));
    player.queueLaunch (1000.0, 0.0, 1.0f);
    settleDecksAtUnity (rig);

    // Starting from the last settled sample, the first difference measured also covers the join
    // between two blocks.
    float previous = rig.block.getSample (0, faderBlock - 1);
    // The tone's steepest step is measured from the output, not assumed; in theory it is close to
    // 2 pi x 1000 / 44100 = 0.142.
    float toneStep = 0.0f;
    for (int b = 0; b < 4; ++b)
    {
        rig.runBlocks (1);
        for (int i = 0; i < faderBlock; ++i)
        {
            const auto s = rig.block.getSample (0, i);
            toneStep = juce::jmax (toneStep, std::abs (s - previous));
            previous = s;
        }
    }
    ASSERT_GT (rig.block.getMagnitude (0, 0, faderBlock), 0.9f) << "deck 1 plays the tone at full level";

    auto& cut = rig.manager.getCutButton (0);
    cut.setValueNormalised (1.0f, false, 100.0);
    rig.runBlocks (1);
    EXPECT_FLOAT_EQ (rig.manager.getCrossfadeParam().getRealValue(), 0.0f);
    const auto* gain = rig.deck (1)->getGainBuffer();
    // A ramp that waited for the press at sample 100 would still have full gain at sample 20.
    EXPECT_LT (gain[20], 1.0f) << "in force from the block's start, ahead of the press";
    // 44100 x 0.005 = 220.5, cut down to 220 samples, so one ramp step is 1 / 220, about 0.0045.
    const int ramp = (int) std::floor (faderRate * 0.005);
    float largestStep = 0.0f;
    for (int i = 0; i < faderBlock; ++i)
    {
        const auto s = rig.block.getSample (0, i);
        largestStep = juce::jmax (largestStep, std::abs (s - previous));
        previous = s;
        // The gain buffer holds this block only, so sample 0 has no predecessor to compare with.
        if (i > 0)
            EXPECT_LE (gain[i - 1] - gain[i], 1.0f / (float) ramp + 1.0e-6f) << i;
    }
    // Tone and gain both stay within 1, so a step of their product can be at most the tone's step
    // plus the gain's step.
    EXPECT_LE (largestStep, toneStep + 1.0f / (float) ramp + 1.0e-4f);
    // Sample 250 lies past a ramp begun at 0, which ends near 220, but inside one begun at 100,
    // which would end near 320.
    EXPECT_EQ (gain[ramp + 30], 0.0f);
    EXPECT_EQ (rig.block.getMagnitude (0, ramp + 30, faderBlock - ramp - 30), 0.0f) << "deck 1 is cut";
    EXPECT_EQ (rig.deck (0)->getGainBuffer()[faderBlock - 1], 1.0f);

    rig.runBlocks (2);
    cut.setValueNormalised (0.0f, false, 50.0);
    // The fader was not moved in this test, so the position to return to is its starting 0.5.
    rig.runBlocks (1);
    EXPECT_FLOAT_EQ (rig.manager.getCrossfadeParam().getRealValue(), 0.5f) << "the remembered position";
    EXPECT_FLOAT_EQ (rig.deck (1)->getGainBuffer()[faderBlock - 1], 1.0f);
    // The last 100 samples lie behind the ramp and hold two full periods of the tone, about 44
    // samples each, so its peak is among them.
    EXPECT_GT (rig.block.getMagnitude (0, faderBlock - 100, 100), 0.9f);
}

TEST (TurntableCrossfader, HeldButtonsJumpAndReleasesGiveThePositionBack)
{
    TurntableManager manager;
    manager.createTurntables (2);
    manager.prepareToPlay (faderRate, faderBlock);
    juce::AudioBuffer<float> block (2, faderBlock);
    juce::MidiBuffer midi;
    auto& fader = manager.getCrossfadeParam();
    fader.setRealValue (0.3f);
    // Processes one block and returns the position at its last sample, after the events queued for
    // that block have acted.
    const auto run = [&]
    {
        block.clear();
        manager.processBlock (block, midi);
        return manager.getCrossfadePositions()[faderBlock - 1];
    };
    // Lets the fader reach 0.3 in a block of its own before the first button is pressed.
    run();

    // 0, then 2, then releasing 2 while 0 is still held.
    struct Step
    {
        int button;
        float value, position;
    };
    // Button 0 stands for position 0, 1 for the middle and 2 for 1. The latest press wins; letting
    // go of 2 falls back to the held 0, and only the last release gives the fader its 0.3 again.
    for (const auto& s : { Step { 0, 1.0f, 0.0f }, Step { 2, 1.0f, 1.0f }, Step { 2, 0.0f, 0.0f }, Step { 0, 0.0f, 0.3f } })
    {
        SCOPED_TRACE (juce::String (s.value != 0.0f ? "press " : "release ") + juce::String (s.button));
        manager.getCutButton (s.button).setValueNormalised (s.value, false, 40.0);
        EXPECT_FLOAT_EQ (run(), s.position);
        EXPECT_FLOAT_EQ (fader.getRealValue(), s.position);
    }

    // Fader movements under a held button are dropped, in its block and in later ones.
    manager.getCutButton (1).setValueNormalised (1.0f, false, 100.0);
    fader.setValueNormalised (0.9f, false, 300.0);
    EXPECT_FLOAT_EQ (run(), 0.5f);
    fader.setValueNormalised (0.1f, false, 20.0);
    EXPECT_FLOAT_EQ (run(), 0.5f);
    // The first sample is checked too: a move at sample 20 must not show anywhere in a block that
    // begins with the button held.
    EXPECT_FLOAT_EQ (manager.getCrossfadePositions()[0], 0.5f);
    manager.getCutButton (1).setValueNormalised (0.0f, false, 200.0);
    // Back to 0.3, not to 0.9 or 0.1: the dropped moves do not replace the remembered position
    // either.
    EXPECT_FLOAT_EQ (run(), 0.3f);

    // A press and its release within one block.
    manager.getCutButton (2).setValueNormalised (1.0f, false, 100.0);
    manager.getCutButton (2).setValueNormalised (0.0f, false, 300.0);
    EXPECT_FLOAT_EQ (run(), 0.3f);
    // Sample 200 lies between the press at 100 and the release at 300, so the short jump is
    // visible there though the block ends at 0.3.
    EXPECT_FLOAT_EQ (manager.getCrossfadePositions()[200], 1.0f);

    // Pressed and released between two blocks (one sample time, one event): the jump lasts
    // one block and the release brings the position back at the next.
    manager.getCutButton (0).setValueNormalised (1.0f, false);
    manager.getCutButton (0).setValueNormalised (0.0f, false);
    EXPECT_FLOAT_EQ (run(), 0.0f);
    EXPECT_FLOAT_EQ (run(), 0.3f);
    // One more block shows that the late release is used up and the position holds.
    EXPECT_FLOAT_EQ (run(), 0.3f);
}

TEST (TurntableCrossfader, VolumeActsOnceAndEveryDeckIsHeard)
{
    // Each call builds a new rig and launches both players in the same way; only the links and the
    // volume differ, so blocks from separate calls can be compared sample by sample.
    const auto outputOf = [] (float volumeDb, bool deck0Plays, bool deck1Plays)
    {
        DeckRig rig (faderRate, faderBlock, 2, 2);
        rig.player (0).setLinkedTurntable (deck0Plays ? rig.deck (0) : nullptr);
        rig.player (1).setLinkedTurntable (deck1Plays ? rig.deck (1) : nullptr);
        rig.player (0).queueLaunch (2000.0, 0.0, 1.0f);
        rig.player (1).queueLaunch (9000.0, 0.0, 1.0f);
        for (int d = 0; d < 2; ++d)
            rig.deck (d)->getOutNode().getVolume().setRealValue (volumeDb);
        settleDecksAtUnity (rig);
        // Returned as a copy, because the rig and its block end with the call.
        return juce::AudioBuffer<float> (rig.block);
    };

    const auto unity = outputOf (0.0f, true, false);
    const auto down = outputOf (-6.0f, true, false);
    ASSERT_GT (unity.getRMSLevel (0, 0, faderBlock), 0.1f);
    // Dividing by the run at 0 dB takes the clip's own level out of the result.
    EXPECT_NEAR (toDb (down.getRMSLevel (0, 0, faderBlock) / unity.getRMSLevel (0, 0, faderBlock)), -6.0f, 0.05f) << "not -12 dB";

    // Two decks: their outputs add up.
    const auto first = outputOf (0.0f, true, false);
    const auto second = outputOf (0.0f, false, true);
    const auto both = outputOf (0.0f, true, true);
    ASSERT_GT (second.getRMSLevel (0, 0, faderBlock), 0.1f) << "the second deck alone is heard";
    // A sample-by-sample sum holds only if neither deck is cut, scaled or limited when the other
    // one plays.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < faderBlock; ++i)
            ASSERT_NEAR (both.getSample (ch, i), first.getSample (ch, i) + second.getSample (ch, i), 1.0e-5f) << ch << ", " << i;
}

TEST (TurntableCrossfader, MidiMapKeepsTheCutButtonsMappingsAndCentresTheFader)
{
    juce::ValueTree settings ("settings");
    {
        // The source ends with this scope, so the settings tree is all that the target can learn
        // from.
        TurntableManager source;
        source.createTurntables (1);
        for (int i = 0; i < TurntableManager::numCutButtons; ++i)
            source.getCutButton (i).addMapping (MidiMapEntry (juce::MidiMessage::noteOn (1, 40 + i, 1.0f), {}));
        source.getCrossfadeParam().setInverted (true);
        // Neither this 0.1 nor the target's later 0.9 is the centre, so reading 0.5 after loading
        // shows that the position was neither restored nor left alone.
        source.getCrossfadeParam().setRealValue (0.1f);
        source.getCrossfadeCurveParam().setRealValue (2.0f);
        source.saveMidiMap (settings);
    }
    const auto map = settings.getChildWithName ("ttManager");
    for (int i = 0; i < TurntableManager::numCutButtons; ++i)
        EXPECT_EQ (map.getChildWithName ("crossPoint" + juce::String (i)).getChildWithName ("midiMap").getNumChildren(), 1) << i;
    // The deck's own map is stored inside the manager's, next to the cut buttons.
    EXPECT_TRUE (map.getChildWithName ("turntable0").isValid());

    TurntableManager target;
    target.createTurntables (1);
    target.getCrossfadeParam().setRealValue (0.9f);
    target.loadMidiMap (settings);
    EXPECT_FLOAT_EQ (target.getCrossfadeParam().getRealValue(), 0.5f) << "the fader starts in the centre";
    EXPECT_TRUE (target.getCrossfadeParam().isInverted());
    EXPECT_NEAR (target.getCrossfadeCurveParam().getRealValue(), 2.0f, 1.0e-4f);
    for (int i = 0; i < TurntableManager::numCutButtons; ++i)
    {
        const auto& mappings = target.getCutButton (i).getMappings();
        ASSERT_EQ (mappings.size(), 1) << i;
        EXPECT_EQ (mappings[0]->message.getNoteNumber(), 40 + i);
    }

    // The learned note presses the button from the block's MIDI.
    target.prepareToPlay (faderRate, faderBlock);
    juce::AudioBuffer<float> block (2, faderBlock);
    block.clear();
    juce::MidiBuffer midi;
    // Note 42 was learned by button 2 (40 + 2), whose position is 1.
    midi.addEvent (juce::MidiMessage::noteOn (1, 42, 1.0f), 64);
    target.processBlock (block, midi);
    EXPECT_FLOAT_EQ (target.getCrossfadeParam().getRealValue(), 1.0f);
    EXPECT_FLOAT_EQ (target.getCrossfadePositions()[faderBlock - 1], 1.0f);

    // Saved again into another tree, the mappings go with it.
    juce::ValueTree again ("settings");
    // Saved from the target, so the mapping found here has gone through a load and a second save.
    target.saveMidiMap (again);
    EXPECT_EQ (again.getChildWithName ("ttManager").getChildWithName ("crossPoint2").getChildWithName ("midiMap").getNumChildren(), 1);
}
