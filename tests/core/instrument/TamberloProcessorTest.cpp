/*
 * These tests drive a TamberloProcessor through its parameters and setters and read the result
 * back from its combos, its turntable, its players and the shared focus. A press on a combo button
 * travels furthest: the current selection is written into the combo that was current, then the
 * pressed combo's own targets are loaded and become the selection. Every test builds its own
 * processor, so each starts from the fresh selection. The focused player is also published through
 * the shared data, and tests that set it there put it back to null before their processor goes.
 */
#include "core/shared/MySharedData.h"
#include "core/instrument/TamberloProcessor.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
// The index has to be one that exists, because the expectation only records a failure and the
// function still goes on to return the reference.
MidiParam& param (TamberloProcessor& p, int index)
{
    auto* found = p.getParamIfExists (index);
    EXPECT_NE (found, nullptr) << "no parameter " << index;
    return *found;
}

// Sends full value and then zero, so the button goes down and comes up again and the next press of
// it is a new change of value.
void press (TamberloProcessor& p, int index)
{
    param (p, index).setValueNormalised (1.0f, true);
    param (p, index).setValueNormalised (0.0f, true);
}
} // namespace

TEST (TamberloProcessor, ParametersInOrderWithTheirRanges)
{
    TamberloProcessor p;
    ASSERT_EQ (p.getNumParams(), TamberloProcessor::numInstrumentParams);

    struct Case
    {
        int index;
        const char* name;
        float min, max, value;
        bool meta;
    };
    // The first and last button of each group stand for the whole group, which pins the offsets:
    // "Combo 1" at 2 and "Combo 10" at 11 leave room for exactly ten. Inserting a parameter
    // anywhere shifts the later rows and fails here.
    const Case cases[] = {
        { 0, "Scratch", -16.0f, 16.0f, 1.0f, true },
        { 1, "Gain", -80.0f, 0.0f, 0.0f, true },
        { 2, "Combo 1", 0.0f, 1.0f, 0.0f, false },
        { 11, "Combo 10", 0.0f, 1.0f, 0.0f, false },
        { 12, "Combo Strength", 0.1f, 1.0f, 0.25f, true },
        { 13, "Scratch Length", 0.0625f, 4.0f, 0.5f, true },
        { 14, "Strength Adjust", 50.0f, 200.0f, 100.0f, true },
        { 15, "Length Adjust", 50.0f, 200.0f, 100.0f, true },
        { 16, "Sampler 1", 0.0f, 1.0f, 0.0f, false },
        { 20, "Sampler 5", 0.0f, 1.0f, 0.0f, false },
        { 21, "Cue 1", 0.0f, 1.0f, 0.0f, false },
        { 25, "Cue 5", 0.0f, 1.0f, 0.0f, false },
        { 26, "Scratch 1", 0.0f, 1.0f, 0.0f, false },
        { 30, "Scratch 5", 0.0f, 1.0f, 0.0f, false },
        { 31, "Fade 1", 0.0f, 1.0f, 0.0f, false },
        { 35, "Fade 5", 0.0f, 1.0f, 0.0f, false },
        { 36, "Turntable Friction", 0.01f, 1.0f, 0.5f, false },
        { 37, "Turntable Power", 0.0f, 1.0f, 1.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& p0 = param (p, c.index);
        EXPECT_EQ (p0.getName (100), c.name);
        EXPECT_FLOAT_EQ (p0.getNormalisableRange().start, c.min);
        EXPECT_FLOAT_EQ (p0.getNormalisableRange().end, c.max);
        EXPECT_NEAR (p0.getRealValue(), c.value, 1.0e-5f);
        EXPECT_EQ (p0.isMetaParameter(), c.meta);
    }

    // Every button is a held whole-number switch.
    for (int i = TamberloProcessor::firstComboParamIndex; i < TamberloProcessor::frictionParamIndex; ++i)
    {
        // The combo buttons end at 11 and the samplers start at 16; the four between them, 12 to
        // 15, are continuous values and not buttons.
        if (i >= TamberloProcessor::comboStrengthParamIndex && i < TamberloProcessor::firstSamplerParamIndex)
            continue;
        SCOPED_TRACE (i);
        EXPECT_EQ (param (p, i).triggerMode.load(), 2);
        EXPECT_TRUE (param (p, i).getValueObject()->isInteger());
    }

    // The aliases are the deck's own controls.
    auto* deck = p.getTurntable();
    // Compares the value objects themselves, not their contents: parameter and deck must share one
    // object, so that neither side needs to be kept in step with the other.
    EXPECT_EQ (param (p, 0).getValueObject(), deck->getFreqTargetParam().getValueObject());
    EXPECT_EQ (param (p, 36).getValueObject(), deck->getFrictionParam().getValueObject());
    EXPECT_EQ (param (p, 37).getValueObject(), deck->getEnabledParam().getValueObject());
    // Writes through the processor's parameter and reads through the deck's, which shows the
    // sharing in use.
    param (p, 37).setRealValue (0.0f);
    EXPECT_FLOAT_EQ (deck->getEnabledParam().getRealValue(), 0.0f);

    // The host sees the same 38, in the same order.
    ASSERT_EQ (p.getParameters().size(), TamberloProcessor::numInstrumentParams);
    EXPECT_EQ (p.getParameters()[13]->getName (100), "Scratch Length");
}

TEST (TamberloProcessor, DefaultKeyLayout)
{
    TamberloProcessor p;
    const juce::String keys[] = { "1", "2", "3", "4", "5", "6", "7", "8", "9", "0",  // combos
                                  "q", "w", "e", "r", "t",                           // samplers
                                  "a", "s", "d", "f", "g",                           // cues
                                  "z", "x", "c", "v", "b" };                         // scratches
    int k = 0;
    // Walks 25 buttons, 2 to 11 and then 16 to 30, in the order of the key table.
    for (int i = TamberloProcessor::firstComboParamIndex; i < TamberloProcessor::firstFadeParamIndex; ++i)
    {
        // Jumps from 12 straight to 16 inside the loop body, so "Sampler 1" is checked in this
        // same pass and k stays in step: it is 10 here, the place of "q".
        if (i == TamberloProcessor::comboStrengthParamIndex)
            i = TamberloProcessor::firstSamplerParamIndex;
        SCOPED_TRACE (param (p, i).getName (100));
        const auto key = param (p, i).getMappedKey();
        EXPECT_EQ (juce::String::charToString (key.getTextCharacter()), keys[k++]);
        EXPECT_TRUE (param (p, i).handleKey (juce::KeyPress (key.getTextCharacter(), {}, key.getTextCharacter()), true));
        // Releases the key again so that no button is still held when the next one is tried.
        param (p, i).handleKey (juce::KeyPress (key.getTextCharacter(), {}, key.getTextCharacter()), false);
    }

    for (int i = TamberloProcessor::firstFadeParamIndex; i < TamberloProcessor::frictionParamIndex; ++i)
        EXPECT_EQ (param (p, i).getMappedKey().getKeyCode(), 0) << "fade buttons get no key";
}

TEST (TamberloProcessor, BusLayouts)
{
    TamberloProcessor p;
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool supported;
    };
    // The accepted rows have two to four inputs and at least a stereo output. The refused ones
    // each break one side: too few inputs, no input, a mono output, or five inputs.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::discreteChannels (3), Set::stereo(), true },
        { Set::quadraphonic(), Set::quadraphonic(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::discreteChannels (5), Set::stereo(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        SCOPED_TRACE (c.in.getDescription() + " -> " + c.out.getDescription());
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.supported);
    }

    EXPECT_EQ (p.getBus (false, 0)->getName(), "Tamberlo Out");
    // The fifth entry asks for index 4, one past the four named inputs, and expects a placeholder
    // name.
    const char* names[] = { "Vinyl L", "Vinyl R", "REC L", "REC R", "none" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (p.getInputChannelName (i), names[i]);
}

TEST (TamberloProcessor, FreshInstrumentSelection)
{
    TamberloProcessor p;
    // The focus starts on the last of the five players, although every combo starts out pointing
    // at player 0.
    EXPECT_EQ (p.getFocusedPlayerIndex(), 4);
    EXPECT_EQ (p.getNumSamplePlayers(), 5);
    for (int i = 0; i < TamberloProcessor::numCombos; ++i)
    {
        auto& combo = p.getCombo (i);
        EXPECT_EQ (combo.sampler.load() + combo.cue.load() + combo.scratch.load() + combo.fade.load(), 0);
        EXPECT_TRUE (combo.playSample && combo.playScratch && combo.playFade && combo.muteOnEnd);
    }

    // The parameter shows 0.5 before any combo copies the curve's window length into it.
    EXPECT_FLOAT_EQ (p.getScratchLengthParam().getRealValue(), 0.5f);
    EXPECT_FLOAT_EQ (p.getScratchCurve (0)->windowLength.load(), 1.0f);
    // Triggering copies the curve's window length of 1 into the parameter, replacing 0.5. The
    // strength range ends at 1, so the scale of 4 shows as 1.
    p.triggerCombo (0);
    EXPECT_FLOAT_EQ (p.getScratchLengthParam().getRealValue(), 1.0f);
    EXPECT_FLOAT_EQ (p.getComboStrengthParam().getRealValue(), 1.0f) << "a scale of 4 is clamped";
}

TEST (TamberloProcessor, ComboButtonStoresTheCurrentComboThenLoadsItsOwn)
{
    TamberloProcessor p;
    // The targets are player 2, cue 3, scratch 1 and fade 1, all different from what combo 0 is
    // about to store, so a mix-up of the two combos would show.
    p.setComboTargets (3, 2, 3, 1, 1);
    p.getCombo (3).playFade = false;

    press (p, TamberloProcessor::firstCueParamIndex + 2);
    press (p, TamberloProcessor::firstScratchParamIndex + 4);
    press (p, TamberloProcessor::firstComboParamIndex + 3);

    // Combo 0 was current until the press, so it receives the selection: player 4 from the fresh
    // state, cue 2 and scratch 4 from the two buttons.
    const auto& stored = p.getCombo (0);
    EXPECT_EQ (stored.sampler.load(), 4);
    EXPECT_EQ (stored.cue.load(), 2);
    EXPECT_EQ (stored.scratch.load(), 4);
    EXPECT_EQ (stored.fade.load(), 4);

    EXPECT_EQ (p.getCurrentCombo(), 3);
    EXPECT_EQ (p.getFocusedPlayerIndex(), 2);
    EXPECT_EQ (p.getCueIndex(), 3);
    EXPECT_EQ (p.getScratchIndex(), 1);
    EXPECT_TRUE (p.getPlaySample());
    EXPECT_FALSE (p.getPlayFade()) << "the combo's own play flags";
    EXPECT_EQ (p.getComboCounter(), 0) << "a run was started";
}

TEST (TamberloProcessor, ComboFocusRules)
{
    TamberloProcessor p;
    auto shared = p.getSharedData();

    // No player: the focus stays.
    p.setComboTargets (1, -1, 0, 0, 0);
    // A sampler of -1 means no player, so triggering the combo leaves the focus at 4.
    p.triggerCombo (1);
    EXPECT_EQ (p.getFocusedPlayerIndex(), 4);

    // A player that already holds the shared focus leaves a sampler button's choice alone.
    shared->setFocusedProcessor (p.getSamplePlayer (1));
    // Setting the shared focus is enough to move the processor's own index, with no call on the
    // processor.
    EXPECT_EQ (p.getFocusedPlayerIndex(), 1);
    press (p, TamberloProcessor::firstSamplerParamIndex + 3);
    EXPECT_EQ (p.getFocusedPlayerIndex(), 3);
    p.setComboTargets (2, 1, 0, 0, 0);
    // Combo 2 asks for player 1, which already has the shared focus, so the index stays at the
    // button's 3 and does not go back to 1.
    p.triggerCombo (2);
    EXPECT_EQ (p.getFocusedPlayerIndex(), 3);

    p.setComboTargets (2, 0, 0, 0, 0);
    // Player 0 does not hold the shared focus, so this time both the index and the shared focus
    // move to it.
    p.triggerCombo (2);
    EXPECT_EQ (p.getFocusedPlayerIndex(), 0);
    EXPECT_EQ (shared->getFocusedProcessor(), p.getSamplePlayer (0));
    // The shared focus refers to a player of this processor, so it is dropped while the processor
    // still exists.
    shared->setFocusedProcessor (nullptr);
}

TEST (TamberloProcessor, LockedRatioCouplesStrengthAndLength)
{
    TamberloProcessor p;
    auto& combo = p.getCombo (0);
    combo.lockRatio = true;
    // With a ratio of 1 strength and length are equal, so a strength of 0.3 has to give a length
    // of 0.3, in the parameter and in the curve.
    combo.lengthRatio = 1.0f;

    p.getComboStrengthParam().setRealValue (0.3f);
    EXPECT_NEAR (p.getScratchLengthParam().getRealValue(), 0.3f, 1.0e-4f);
    EXPECT_NEAR (p.getScratchCurve (0)->windowLength.load(), 0.3f, 1.0e-4f);

    // The coupling works in this direction too. A length of 2 is within its range, but the equal
    // strength would pass the maximum and stops at 1.
    p.getScratchLengthParam().setRealValue (2.0f);
    EXPECT_FLOAT_EQ (p.getComboStrengthParam().getRealValue(), 1.0f);
}

TEST (TamberloProcessor, OutOfRangeComboIndexesAreClamped)
{
    TamberloProcessor p;
    // Each target is clamped to its own range: 7 becomes 4, -3 becomes 0, and 99 and 12 become 4.
    p.setComboTargets (0, 7, -3, 99, 12);
    EXPECT_EQ (p.getCombo (0).sampler.load(), 4);
    EXPECT_EQ (p.getCombo (0).cue.load(), 0);
    EXPECT_EQ (p.getCombo (0).scratch.load(), 4);
    EXPECT_EQ (p.getCombo (0).fade.load(), 4);
    // The lowest sampler is -1 and not 0, since -1 stands for no player; hence -5 ends at -1.
    p.setComboTargets (1, -5, 0, 0, 0);
    EXPECT_EQ (p.getCombo (1).sampler.load(), -1);

    // Values written behind the setter's back (a damaged session) are clamped on use.
    auto& damaged = p.getCombo (2);
    damaged.sampler = 42;
    damaged.cue = -9;
    damaged.scratch = 1000;
    damaged.fade = -1;
    p.prepareToPlay (44100.0, 256);
    // Combo 0 is still current, so the press stores into that one and the damaged values of combo
    // 2 are intact when they are loaded.
    press (p, TamberloProcessor::firstComboParamIndex + 2);
    EXPECT_EQ (p.getFocusedPlayerIndex(), 4);
    EXPECT_EQ (p.getCueIndex(), 0);
    EXPECT_EQ (p.getScratchIndex(), 4);
    EXPECT_EQ (p.getFadeIndex(), 0);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // Runs the audio path with the damaged combo selected. The buffer has the 256 samples
    // announced to prepareToPlay.
    for (int block = 0; block < 4; ++block)
        p.process (buffer, midi);

    // Combo numbers themselves are ignored when out of range, not clamped: -1 does not select
    // combo 0 and numCombos does not select the last, so the current combo stays 2.
    p.triggerCombo (-1);
    p.triggerCombo (TamberloProcessor::numCombos);
    p.storeComboSelection (57);
    EXPECT_EQ (p.getCurrentCombo(), 2);
}

TEST (TamberloProcessor, LoadAudioFileFillsTheFirstEmptyPlayer)
{
    TamberloProcessor p;
    juce::AudioBuffer<float> clip (1, 100);
    clip.clear();
    // A silent clip of 100 samples is enough to make player 0 count as filled.
    p.getSamplePlayer (0)->setClip (clip);

    const auto missing = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("no such clip.wav");
    // The file does not exist, so only the choice of player is tested: player 1 is the first
    // without a clip, and it gets the focus even though there is nothing to read.
    p.loadAudioFile (missing.getFullPathName());
    EXPECT_EQ (p.getSharedData()->getFocusedProcessor(), p.getSamplePlayer (1));
    EXPECT_EQ (p.getFocusedPlayerIndex(), 1);
    p.getSharedData()->setFocusedProcessor (nullptr);
}
