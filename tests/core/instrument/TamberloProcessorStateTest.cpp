/*
 * Checks what a processor saves and restores: the session block a host keeps, the extra child
 * trees inside it and the settings file. The block goes through hostSave and hostLoad, and
 * hostLoad also waits out the loader, because clips can arrive after the call returns; the extra
 * children are also tried directly, with saveExtraState and loadExtraState on hand-made trees.
 * Values are chosen so that a result shows whether it was loaded, kept or set to a default.
 * Damaged input is held to limits: values are clamped or replaced, and refused blobs leave the
 * state as it was.
 */
#include "core/shared/MySharedData.h"
#include "core/shared/SettingsFiles.h"
#include "core/instrument/InstrumentClipState.h"
#include "core/instrument/TamberloProcessor.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>
#include <limits>

using tamberlo::test::hostSave;

namespace
{
// A mono 16-bit sine of the given number of samples; the round trip test recognises the loaded
// clip by that length and deletes the file itself.
juce::File writeTestClip (const juce::String& name, int length)
{
    // A name of its own: test programs run side by side share the temporary folder.
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile (juce::File::createLegalFileName (name), ".wav", false);

    juce::AudioBuffer<float> audio (1, length);
    for (int i = 0; i < length; ++i)
        audio.setSample (0, i, std::sin ((float) i * 0.01f) * 0.5f);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (audio, 0, length);
    return file;
}

// Three points, so a load that falls back to the default two is seen.
juce::ValueTree curveTree (float windowLength)
{
    juce::ValueTree tree ("Scratch");
    tree.setProperty ("numPts", 3, nullptr);
    tree.setProperty ("windowLength", windowLength, nullptr);
    const float xs[] = { 0.0f, 0.4f, 1.0f }, ys[] = { 0.2f, 0.9f, 0.1f };
    for (int i = 0; i < 3; ++i)
    {
        juce::ValueTree pt ("pt" + juce::String (i));
        pt.setProperty ("x", xs[i], nullptr);
        pt.setProperty ("y", ys[i], nullptr);
        tree.appendChild (pt, nullptr);
    }
    return tree;
}

// Runs the message loop until the loader thread has ended. The pump before it lets posted calls
// start the thread, which would otherwise pass for finished while it has yet to run; the pump
// after it delivers what the thread posted at its end. A time-out is not reported here and has to
// show in the caller's expectations.
void waitUntilLoaded (TamberloProcessor& p)
{
    tamberlo::test::pumpMessages (30);
    tamberlo::test::pumpUntil ([&p] { return ! p.getLoader().isThreadRunning(); }, 10000);
    tamberlo::test::pumpMessages (30);
}

void hostLoad (TamberloProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
    waitUntilLoaded (p);
}

} // namespace

// Gives a source values that differ from a new processor's, saves it, loads the block into a
// target with other leftovers and reads the items back. Item numbers differ between most kinds
// (curve 2, fade sequence 3, combo 7, player 1), which helps to notice a child read into the wrong
// place.
TEST (TamberloProcessorState, HostRoundTripRestoresEveryExtraItem)
{
    const auto clipFile = writeTestClip ("tamberlo-state-clip", 3000);
    ASSERT_TRUE (clipFile.existsAsFile());

    TamberloProcessor source;
    source.getScratchCurve (2)->loadState (curveTree (2.0f));
    source.getFadeSequence (3)->addNote (0.5, 1.25, 0.7f);
    source.getFadeSequence (3)->addNote (2.0, 3.0);

    // The arguments after the combo's number are sampler, cue, scratch and fade: combo 7 gets 1,
    // 3, 2 and 3.
    source.setComboTargets (7, 1, 3, 2, 3);
    auto& combo = source.getCombo (7);
    combo.playSample = false;
    combo.playFade = false;
    combo.scratchScale = 0.5f;
    combo.muteOnEnd = false;
    combo.lockRatio = true;
    // A sampler of -1 must survive as it is, and curve 4 is what the selection must follow after
    // the load.
    source.setComboTargets (0, -1, 4, 4, 4);

    auto* player = source.getSamplePlayer (1);
    player->loadAudioFile (clipFile.getFullPathName());
    // loadAudioFile finishes in the background; saving earlier could store a player without its
    // 3000 samples.
    ASSERT_TRUE (tamberlo::test::pumpUntil ([player] { return player->getClipLength() == 3000; }, 10000));
    player->setCue (0, 0.33f);
    player->setCue (2, 0.9f);
    // A negative cue is an unset one: number 3 comes back as 3/4, not as -1 or the new player's
    // 3/8.
    player->setCue (3, -1.0f);
    source.getTurntable()->getOutNode().getVolume().setRealValue (-12.0f);

    const auto saved = hostSave (source);

    TamberloProcessor target;
    target.getFadeSequence (0)->addNote (9.0, 10.0);
    target.getSamplePlayer (4)->setCue (1, 0.75f);
    hostLoad (target, saved);

    auto* curve = target.getScratchCurve (2);
    ASSERT_EQ (curve->points.size(), 3);
    EXPECT_NEAR (curve->points[1]->x, 0.4f, 1.0e-6f);
    EXPECT_NEAR (curve->points[1]->y, 0.9f, 1.0e-6f);
    EXPECT_FLOAT_EQ (curve->windowLength.load(), 2.0f);

    auto* fades = target.getFadeSequence (3);
    ASSERT_EQ (fades->getNumNotes(), 2);
    EXPECT_DOUBLE_EQ (fades->getNote (0).noteOffPPQ, 1.25);
    EXPECT_NEAR (fades->getNote (0).noteVel, 0.7f, 1.0f / 16383.0f) << "saved to the 14-bit step";
    EXPECT_EQ (target.getFadeSequence (0)->getNumNotes(), 0) << "the saved empty sequence replaces the old notes";

    const auto& loaded = target.getCombo (7);
    EXPECT_EQ (loaded.sampler.load(), 1);
    EXPECT_EQ (loaded.cue.load(), 3);
    EXPECT_EQ (loaded.scratch.load(), 2);
    EXPECT_EQ (loaded.fade.load(), 3);
    EXPECT_FALSE (loaded.playSample.load());
    EXPECT_TRUE (loaded.playScratch.load());
    EXPECT_FALSE (loaded.playFade.load());
    EXPECT_FLOAT_EQ (loaded.scratchScale.load(), 0.5f);
    EXPECT_FALSE (loaded.muteOnEnd.load());
    EXPECT_TRUE (loaded.lockRatio.load());
    EXPECT_EQ (target.getCombo (0).sampler.load(), -1);

    auto* restored = target.getSamplePlayer (1);
    EXPECT_EQ (restored->getClipLength(), 3000);
    EXPECT_FLOAT_EQ (restored->getCueControl().getCue (0), 0.33f);
    EXPECT_FLOAT_EQ (restored->getCueControl().getCue (2), 0.9f);
    EXPECT_FLOAT_EQ (restored->getCueControl().getCue (3), 0.75f) << "an unset cue among the first four comes back at its quarter";
    EXPECT_FLOAT_EQ (target.getSamplePlayer (4)->getCueControl().getCue (1), 0.125f) << "the saved player replaces the old cue";
    EXPECT_NEAR (target.getTurntable()->getOutNode().getVolume().getRealValue(), -12.0f, 1.0e-3f);

    // The loaded current combo (0) drives the selection afterwards.
    EXPECT_EQ (target.getScratchIndex(), 4);

    clipFile.deleteFile();
}

namespace
{
// The first parameter of that name, or null when there is none; 100 is the length limit given for
// the name, long enough not to cut those searched for.
MidiParam* parameterNamed (TamberloProcessor& p, const juce::String& name)
{
    for (int i = 0; i < p.getNumParams(); ++i)
        if (auto* param = p.getParamIfExists (i); param != nullptr && param->getName (100) == name)
            return param;
    return nullptr;
}
} // namespace

// Buttons and items write into one child of the same name, so the test fills both, passes them
// through a save, a load and a second save, and checks that neither took the other's values.
// Numbering starts at 1, as in the names listed below.
TEST (TamberloProcessorState, NamesSharedByAButtonAndAnItemKeepBoth)
{
    // "Sampler1", "Combo1" and "Scratch1" are the saved names of the buttons "Sampler 1",
    // "Combo 1" and "Scratch 1" and of player, combo and curve 1 alike.
    struct Kind
    {
        const char* button;
        int count;
    };
    const Kind kinds[] = { { "Sampler", TamberloProcessor::numPlayers - 1 }, { "Combo", TamberloProcessor::numCombos - 1 }, { "Scratch", TamberloProcessor::numScratches - 1 } };

    TamberloProcessor source;
    for (const auto& kind : kinds)
    {
        for (int i = 1; i <= kind.count; ++i)
        {
            auto* button = parameterNamed (source, kind.button + juce::String (" ") + juce::String (i));
            ASSERT_NE (button, nullptr);
            // The units serve as a mark: finding the saved name in them after the load shows that
            // the button's own form was read back.
            button->setUnits (kind.button + juce::String (i));
            button->setValueNormalised (1.0f, false);
        }
    }

    // Items set after the buttons, whose callbacks store selections into the combos.
    for (int i = 0; i < TamberloProcessor::numCombos; ++i)
    {
        // Four different targets per combo, such as 4, 0, 1, 2 for combo 3. Combos 3 and 8 share
        // them and are told apart by the scale, 0.4 against 0.9.
        source.setComboTargets (i, (i + 1) % 5, (i + 2) % 5, (i + 3) % 5, (i + 4) % 5);
        source.getCombo (i).scratchScale = 0.1f * (float) (i + 1);
    }
    for (int i = 0; i < TamberloProcessor::numPlayers; ++i)
    {
        source.getSamplePlayer (i)->setCue (0, 0.01f * (float) (i + 1));
        source.getScratchCurve (i)->loadState (curveTree (0.5f + 0.25f * (float) i));
    }

    const auto saved = hostSave (source);
    TamberloProcessor target;
    hostLoad (target, saved);
    // Saved once more from the target, so the tree checked below holds what survived both the load
    // and the second save.
    const auto again = hostSave (target);
    const auto resaved = juce::ValueTree::readFromData (again.getData(), again.getSize()).getChildWithName ("Tamberlo");
    ASSERT_TRUE (resaved.isValid());

    for (const auto& kind : kinds)
    {
        for (int i = 1; i <= kind.count; ++i)
        {
            const auto name = kind.button + juce::String (i);
            SCOPED_TRACE (name);
            auto* button = parameterNamed (target, kind.button + juce::String (" ") + juce::String (i));
            EXPECT_EQ (button->getUnits(), name);
            EXPECT_FLOAT_EQ (button->getValue(), 1.0f);

            // The shared child holds all of the button's saved form, next to the item's.
            juce::ValueTree alone ("alone");
            // Saved into an empty tree the button writes its form with no item beside it, which
            // gives the list of properties to look for in the shared child.
            button->saveState (alone);
            const auto own = alone.getChildWithName (name);
            const auto shared = resaved.getChildWithName (name);
            for (int k = 0; k < own.getNumProperties(); ++k)
                EXPECT_EQ (shared.getProperty (own.getPropertyName (k)), own.getProperty (own.getPropertyName (k))) << own.getPropertyName (k).toString();
            for (const auto& child : own)
                EXPECT_TRUE (shared.getChildWithName (child.getType()).isValid()) << child.getType().toString();
        }
    }

    for (int i = 1; i < TamberloProcessor::numCombos; ++i)
    {
        SCOPED_TRACE (i);
        const auto& combo = target.getCombo (i);
        EXPECT_EQ (combo.sampler.load(), (i + 1) % 5);
        EXPECT_EQ (combo.fade.load(), (i + 4) % 5);
        EXPECT_FLOAT_EQ (combo.scratchScale.load(), 0.1f * (float) (i + 1));
    }

    for (int i = 1; i < TamberloProcessor::numPlayers; ++i)
    {
        SCOPED_TRACE (i);
        auto* player = target.getSamplePlayer (i);
        EXPECT_FLOAT_EQ (player->getCueControl().getCue (0), 0.01f * (float) (i + 1));
        // The button's keys are not the player's preset meta.
        EXPECT_EQ (player->getMetaTree().getNumProperties(), 0) << player->getMetaTree().toXmlString();

        auto* curve = target.getScratchCurve (i);
        EXPECT_EQ (curve->points.size(), 3);
        EXPECT_FLOAT_EQ (curve->windowLength.load(), 0.5f + 0.25f * (float) i);
    }
}

// Saves into a tree that already has a Combo3 and checks that this child is filled in place, that
// the rest follow in a fixed order and that a combo's properties keep their names and order.
TEST (TamberloProcessorState, ChildrenAreWrittenInOrderWithAnEmptyScratchTrack)
{
    TamberloProcessor p;
    juce::ValueTree tree ("Tamberlo");
    tree.appendChild (juce::ValueTree ("Combo3"), nullptr); // an existing child is written into
    p.saveExtraState (tree);

    // 1 + 5 + 5 + 5 + 10 + 1 = 27 names; comparing the count with the tree's rules out a second
    // Combo3 and unexpected children.
    juce::StringArray expected { "scratchTrack" };
    for (int i = 0; i < 5; ++i)
        expected.add ("Sampler" + juce::String (i));
    for (int i = 0; i < 5; ++i)
        expected.add ("Scratch" + juce::String (i));
    for (int i = 0; i < 5; ++i)
        expected.add ("fadeSeq" + juce::String (i));
    for (int i = 0; i < 10; ++i)
        expected.add ("Combo" + juce::String (i));
    expected.add ("turntableManager");

    EXPECT_EQ (tree.getNumChildren(), expected.size());
    int last = -1;
    for (const auto& name : expected)
    {
        SCOPED_TRACE (name);
        const auto index = tree.indexOf (tree.getChildWithName (name));
        ASSERT_GE (index, 0);
        // Combo3 was there first and stays at index 0, so it is exempt from the order.
        if (name != "Combo3")
            EXPECT_GT (index, last);
        // The maximum keeps Combo3's index 0 from lowering the mark for the names after it.
        last = juce::jmax (last, index);
    }

    const auto scratchTrack = tree.getChildWithName ("scratchTrack");
    EXPECT_EQ (scratchTrack.getNumChildren() + scratchTrack.getNumProperties(), 0);

    const auto combo = tree.getChildWithName ("Combo3");
    const char* keys[] = { "sampler", "cue", "scratch", "fade", "play_sample", "play_scratch",
                           "play_fade", "scratch_scale", "muteOnEnd", "lock_ratio" };
    ASSERT_EQ (combo.getNumProperties(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (combo.getPropertyName (i).toString(), keys[i]);
    EXPECT_TRUE (combo.getProperty ("scratch_scale").isDouble());
}

// Loads a tree with nothing in it over a changed processor. The combos' saved values fall back to
// their defaults, while a cue whose player has no child in the tree, and lengthRatio, which is not
// saved, stay as they were.
TEST (TamberloProcessorState, ATreeWithoutChildrenGivesTheDefaults)
{
    TamberloProcessor p;
    for (int i = 0; i < TamberloProcessor::numCombos; ++i)
    {
        p.setComboTargets (i, 3, 1, 2, 0);
        p.getCombo (i).playScratch = false;
        p.getCombo (i).muteOnEnd = false;
        p.getCombo (i).lockRatio = true;
        p.getCombo (i).scratchScale = 0.3f;
        p.getCombo (i).lengthRatio = 2.5f;
    }
    p.getSamplePlayer (0)->setCue (1, 0.5f);
    p.getScratchLengthParam().setRanges (0.0625f, 4.0f);
    p.getScratchLengthParam().setRange (0.0625f, 4.0f);

    p.loadExtraState (juce::ValueTree ("Tamberlo"));

    for (int i = 0; i < TamberloProcessor::numCombos; ++i)
    {
        SCOPED_TRACE (i);
        const auto& combo = p.getCombo (i);
        // Defaults repeat after five: combo 7 points to player, cue, curve and fade sequence 2.
        EXPECT_EQ (combo.sampler.load(), i % 5);
        EXPECT_EQ (combo.cue.load(), i % 5);
        EXPECT_EQ (combo.scratch.load(), i % 5);
        EXPECT_EQ (combo.fade.load(), i % 5);
        EXPECT_TRUE (combo.playSample && combo.playScratch && combo.playFade && combo.muteOnEnd);
        EXPECT_FALSE (combo.lockRatio.load());
        EXPECT_FLOAT_EQ (combo.scratchScale.load(), 4.0f) << "triggering the loaded combo keeps its scale";
        EXPECT_FLOAT_EQ (combo.lengthRatio.load(), 2.5f) << "not part of the saved form";
    }

    // New players have their cues an eighth apart, so cue 4 sits at 0.5; the one cue set above is
    // left out and checked on its own.
    for (int player = 0; player < TamberloProcessor::numPlayers; ++player)
        for (int cue = 0; cue < 5; ++cue)
            if (player != 0 || cue != 1)
                EXPECT_FLOAT_EQ (p.getSamplePlayer (player)->getCueControl().getCue (cue), (float) cue / 8.0f) << player << "/" << cue;
    EXPECT_FLOAT_EQ (p.getSamplePlayer (0)->getCueControl().getCue (1), 0.5f) << "a set cue keeps its value";

    EXPECT_FLOAT_EQ (p.getComboStrengthParam().getRealValue(), 1.0f) << "a scale of 4 is clamped when triggered";
    auto& length = p.getScratchLengthParam();
    EXPECT_FLOAT_EQ (length.getNormalisableRange().start, 0.25f);
    EXPECT_FLOAT_EQ (length.getNormalisableRange().end, 4.0f);
    length.setRealValue (0.1f);
    EXPECT_FLOAT_EQ (length.getRealValue(), 0.25f);
}

// Loads trees with values out of range, of the wrong type or not finite, first into combo 1, then
// into curves and a fade sequence. Finite numbers are clamped, while missing or non-finite ones
// give a default or keep the old value.
TEST (TamberloProcessorState, DamagedValuesAreContained)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    struct ComboCase
    {
        const char* what;
        juce::var sampler, cue, scale;
        int expectedSampler, expectedCue;
        float expectedScale;
    };
    // Combo 1 is used because its default index is 1, which tells a fallback from a clamp to 0. An
    // index of 99 becomes 4, the last of five; a sampler of -7 becomes -1, but a cue of -3 becomes
    // 0; NaN gives the default 1. A scale of 1e30 is cut to 4, which is also what NaN falls back
    // to.
    const ComboCase comboCases[] = {
        { "beyond the arrays", 99, 12, 2.0, 4, 4, 2.0f },
        { "negative", -7, -3, -1.0, -1, 0, -1.0f },
        { "not numbers", "abc", juce::var(), nan, 0, 1, 4.0f },
        { "not finite", nan, inf, inf, 1, 1, 4.0f },
        { "huge", 1.0e300, (juce::int64) 1 << 40, 1.0e30, 4, 4, 4.0f },
    };

    for (const auto& c : comboCases)
    {
        SCOPED_TRACE (c.what);
        TamberloProcessor p;
        juce::ValueTree tree ("Tamberlo");
        auto combo = tree.getOrCreateChildWithName ("Combo1", nullptr);
        // A void value leaves the property out, which tests the missing key.
        if (! c.sampler.isVoid())
            combo.setProperty ("sampler", c.sampler, nullptr);
        if (! c.cue.isVoid())
            combo.setProperty ("cue", c.cue, nullptr);
        combo.setProperty ("scratch_scale", c.scale, nullptr);

        p.loadExtraState (tree);
        EXPECT_EQ (p.getCombo (1).sampler.load(), c.expectedSampler);
        EXPECT_EQ (p.getCombo (1).cue.load(), c.expectedCue);
        EXPECT_FLOAT_EQ (p.getCombo (1).scratchScale.load(), c.expectedScale);
    }

    // Counts far beyond what the tree holds must neither hang nor exhaust memory.
    TamberloProcessor p;
    juce::ValueTree tree ("Tamberlo");
    const auto addCurve = [&tree] (int index, const juce::var& numPts, const juce::var& windowLength)
    {
        juce::ValueTree named ("Scratch" + juce::String (index));
        // A tree's type is fixed when it is made, so the curve's content is copied into one with
        // the numbered name.
        named.copyPropertiesAndChildrenFrom (curveTree (1.0f), nullptr);
        named.setProperty ("numPts", numPts, nullptr);
        named.setProperty ("windowLength", windowLength, nullptr);
        tree.appendChild (named, nullptr);
    };
    addCurve (0, std::numeric_limits<int>::max(), inf);
    addCurve (1, 3, 1.0e9);
    // A curve's child also holds the button "Scratch 2"'s state, whose children are no points.
    addCurve (2, std::numeric_limits<int>::max(), 1.0);
    // A fourth child that is no point: a reader that took the number of children as its limit
    // would end up with four points.
    tree.getChildWithName ("Scratch2").appendChild (juce::ValueTree ("Automator"), nullptr);
    auto fades = tree.getOrCreateChildWithName ("fadeSeq0", nullptr);
    fades.setProperty ("numNotes", std::numeric_limits<int>::max(), nullptr);
    // Added in reverse, so a reader going by position would put the note at 3.0 first; notes 1 and
    // 2 stay missing.
    for (const int index : { 3, 0 })
    {
        juce::ValueTree note ("note" + juce::String (index));
        note.setProperty ("noteOnPPQ", (double) index, nullptr);
        note.setProperty ("noteOffPPQ", (double) index + 0.5, nullptr);
        fades.appendChild (note, nullptr);
    }

    p.loadExtraState (tree);
    EXPECT_LE (p.getScratchCurve (0)->points.size(), 3);
    EXPECT_FLOAT_EQ (p.getScratchCurve (0)->windowLength.load(), 1.0f) << "an endless window keeps the old one";
    EXPECT_FLOAT_EQ (p.getScratchCurve (1)->windowLength.load(), 4.0f);
    EXPECT_EQ (p.getScratchCurve (2)->points.size(), 3);
    ASSERT_EQ (p.getFadeSequence (0)->getNumNotes(), BeatSequence::maxNotes) << "the count stays capped";
    EXPECT_DOUBLE_EQ (p.getFadeSequence (0)->getNote (0).noteOnPPQ, 0.0) << "notes in index order";
    EXPECT_DOUBLE_EQ (p.getFadeSequence (0)->getNote (3).noteOnPPQ, 3.0);
    EXPECT_DOUBLE_EQ (p.getFadeSequence (0)->getNote (1).noteOffPPQ, 0.0) << "a missing child reads as 0..0";

    // Curve 1 has the window cut from 1e9 to 4; the run length and position worked out from it
    // must still be usable numbers.
    p.setScratchIndex (1);
    EXPECT_GE (p.getRunLength(), 0);
    EXPECT_TRUE (std::isfinite (p.getScratchTargetPosition (0.5f)));
}

// Saving fills in the pack of a player's clip when the user is an administrator: a clip with no
// pack or with "User" takes the preset's, one with another pack keeps its own, and a preset in
// "User" passes nothing on.
TEST (TamberloProcessorState, AdministratorFilesUserClipsUnderThePresetPack)
{
    struct Case
    {
        bool administrator;
        const char* presetPack;
        const char* playerPack;
        // Null means that the save leaves the player's pack as it was.
        const char* expected;
    };
    const Case cases[] = {
        { true, "Vinyl Tools", nullptr, "Vinyl Tools" },
        { true, "Vinyl Tools", "User", "Vinyl Tools" },
        { true, "Vinyl Tools", "Other Pack", "Other Pack" },
        { true, "User", nullptr, nullptr },
        { false, "Vinyl Tools", nullptr, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.presetPack) + (c.administrator ? " admin" : " user"));
        TamberloProcessor p;
        auto shared = p.getSharedData();
        shared->getUserData().setProperty ("email", "boss@example.org", nullptr);
        shared->setAdministratorAccounts (c.administrator ? juce::StringArray { "boss@example.org" } : juce::StringArray {});

        p.getMetaTree().setProperty ("pack", c.presetPack, nullptr);
        auto playerMeta = p.getSamplePlayer (2)->getMetaTree();
        if (c.playerPack != nullptr)
            playerMeta.setProperty ("pack", c.playerPack, nullptr);

        // The written tree itself is not looked at; the save is run for its effect on the player's
        // meta tree.
        juce::ValueTree tree ("Tamberlo");
        p.saveExtraState (tree);
        if (c.expected == nullptr)
            EXPECT_EQ (playerMeta.getProperty ("pack").toString(), juce::String (c.playerPack != nullptr ? c.playerPack : ""));
        else
            EXPECT_EQ (playerMeta.getProperty ("pack").toString(), c.expected);

        // Taken back after each case, so that a later processor does not find an administrator in
        // the shared data.
        shared->getUserData().removeProperty ("email", nullptr);
        shared->setAdministratorAccounts ({});
    }
}

// Adds MIDI mappings in one processor, saves the settings, looks at the file and then loads it
// into a second processor, as after a restart. Controllers 21 and 22 tell the deck's mapping from
// the player's.
TEST (TamberloProcessorState, SettingsCarryTheDeckAndPlayerMappings)
{
    const auto cc = [] (int number) { return juce::MidiMessage::controllerEvent (1, number, 0); };
    const auto file = SettingsFiles::settingsFileFor ("Tamberlo");
    file.deleteFile();

    {
        TamberloProcessor p;
        p.loadSettings();
        p.getTurntable()->getFrictionParam().addMapping (MidiMapEntry (cc (21), juce::String()));
        p.getSamplePlayer (2)->getEnabledParam().addMapping (MidiMapEntry (cc (22), juce::String()));
        p.getTurntable()->getFrictionParam().setInverted (true);
        p.saveSettings();
    }

    // The mappings are in the file, not only in the tree held in memory.
    ASSERT_TRUE (file.existsAsFile());
    const auto saved = SettingsFiles::readTree (file);
    // The parameter's name stands twice in the path: the outer child has the inverted flag, the
    // inner one the mappings. A wrong step gives an invalid tree, which counts 0 children.
    const auto deckMap = saved.getChildWithName ("ttManager").getChildWithName ("turntable0").getChildWithName ("Friction").getChildWithName ("Friction").getChildWithName ("midiMap");
    EXPECT_EQ (deckMap.getNumChildren(), 1);
    EXPECT_TRUE ((bool) saved.getChildWithName ("ttManager").getChildWithName ("turntable0").getChildWithName ("Friction").getProperty ("inverted"));
    const auto playerSwitch = saved.getChildWithName ("samplePlayer2").getChildWithName ("intPlugEnabled");
    const auto playerMap = playerSwitch.getChildWithName ("intPlugEnabled").getChildWithName ("midiMap");
    EXPECT_EQ (playerMap.getNumChildren(), 1);
    // Meaningful because the map found just above proves that the child exists; an invalid tree
    // would lack the property too.
    EXPECT_FALSE (playerSwitch.hasProperty ("value"))
        << "the player's switch value stays in the session";

    TamberloProcessor restarted;
    // Unlinked beforehand, so the check at the end shows that loading the settings joins the
    // player to the deck again.
    restarted.getSamplePlayer (3)->setLinkedTurntable (nullptr);
    restarted.loadSettings();
    ASSERT_EQ (restarted.getTurntable()->getFrictionParam().getMappings().size(), 1);
    EXPECT_EQ (restarted.getTurntable()->getFrictionParam().getMappings()[0]->message.getControllerNumber(), 21);
    EXPECT_TRUE (restarted.getTurntable()->getFrictionParam().isInverted());
    ASSERT_EQ (restarted.getSamplePlayer (2)->getEnabledParam().getMappings().size(), 1);
    EXPECT_EQ (restarted.getSamplePlayer (2)->getEnabledParam().getMappings()[0]->message.getControllerNumber(), 22);
    EXPECT_TRUE (restarted.getSamplePlayer (1)->getEnabledParam().getMappings().isEmpty());
    for (int i = 0; i < TamberloProcessor::numPlayers; ++i)
        EXPECT_EQ (restarted.getSamplePlayer (i)->getLinkedTurntable(), restarted.getTurntable()) << i;

    file.deleteFile();
}

// Hands the loader blobs that are cut short, random or wrongly counted and expects the target's
// own values afterwards, then an intact blob with extra bytes behind it, which has to load.
TEST (TamberloProcessorState, DamagedBlobsLeaveThePreviousState)
{
    TamberloProcessor source;
    source.setComboTargets (2, 3, 1, 4, 2);
    source.getFadeSequence (1)->addNote (1.0, 2.0);
    const auto good = hostSave (source);
    ASSERT_GT (good.getSize(), 64u);

    const auto bytes = [] (std::initializer_list<int> values)
    {
        juce::MemoryBlock block;
        // Takes the first byte of the int, which is its low byte on a little-endian machine.
        for (const auto v : values)
            block.append (&v, 1);
        return block;
    };
    const auto withTail = [] (const char* type, const juce::MemoryBlock& tail)
    {
        // The + 1 includes the zero that ends the type name in the stream.
        juce::MemoryBlock block (type, std::strlen (type) + 1);
        block.append (tail.getData(), tail.getSize());
        return block;
    };

    struct Case
    {
        juce::String what;
        juce::MemoryBlock blob;
    };
    std::vector<Case> cases;
    for (const auto fraction : { 0.1, 0.5, 0.9, 0.999 })
        cases.push_back ({ "truncated to " + juce::String (fraction), juce::MemoryBlock (good.getData(), (size_t) ((double) good.getSize() * fraction)) });
    {
        juce::MemoryBlock random (2048);
        juce::Random r (7);
        r.fillBitsRandomly (random.getData(), random.getSize());
        cases.push_back ({ "random bytes", random });
    }
    // Counts that the framework would take at their word.
    cases.push_back ({ "a child count beyond the blob", withTail ("state", bytes ({ 0, 4, 0xff, 0xff, 0xff, 0x7f })) });
    cases.push_back ({ "an array length beyond the blob", withTail ("state", bytes ({ 1, 'a', 0, 1, 5, 7, 4, 0xff, 0xff, 0xff, 0x7f, 0 })) });
    cases.push_back ({ "a binary value beyond the blob", withTail ("state", bytes ({ 1, 'a', 0, 4, 0xff, 0xff, 0xff, 0x7f, 8 })) });
    // Blobs that end inside a count, at every level a count stands: the count's bytes run past
    // the end (ASan sees any read there).
    const struct
    {
        const char* where;
        std::initializer_list<int> tail;
    } endsInsideACount[] = {
        { "the property count", { 1 } },
        { "a two-byte property count", { 2, 1 } },
        { "a value's size", { 1, 1, 'a', 0, 1 } },
        { "an array's length", { 1, 1, 'a', 0, 1, 5, 7, 1 } },
        { "an array item's size", { 1, 1, 'a', 0, 1, 5, 7, 1, 1, 1 } },
        { "a nested array's length", { 1, 1, 'a', 0, 1, 9, 7, 1, 1, 4, 7, 2 } },
        { "the child count", { 0, 1 } },
        { "a child's property count", { 0, 1, 1, 'c', 0, 1 } },
        { "a child's value size", { 0, 1, 1, 'c', 0, 1, 1, 'a', 0, 2, 3 } },
        { "a grandchild's child count", { 0, 1, 1, 'c', 0, 0, 1, 1, 'g', 0, 0, 2, 1 } },
    };
    for (const auto& c : endsInsideACount)
        cases.push_back ({ juce::String ("ends inside ") + c.where, withTail ("state", bytes (c.tail)) });
    {
        juce::MemoryBlock deep;
        for (int i = 0; i < 5000; ++i)
            deep.append ("t\0\0\1", 4);
        cases.push_back ({ "nesting without end", deep });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TamberloProcessor target;
        // Values unlike both the source's and the defaults: the sampler is 0 against 3 and 2, the
        // curve 1 against 4 and 2, and there are two notes against one and none. The checks thus
        // tell a kept state from a loaded one and from a reset.
        target.setComboTargets (2, 0, 4, 1, 3);
        target.getFadeSequence (1)->addNote (5.0, 6.0);
        target.getFadeSequence (1)->addNote (7.0, 8.0);

        hostLoad (target, c.blob);
        EXPECT_EQ (target.getCombo (2).sampler.load(), 0);
        EXPECT_EQ (target.getCombo (2).scratch.load(), 1);
        EXPECT_EQ (target.getFadeSequence (1)->getNumNotes(), 2);
    }

    // The whole blob, with bytes after the tree, still loads.
    auto padded = good;
    // The length is given because the zeros at the front would end a C string: 4 + 7 = 11 bytes.
    padded.append ("\0\0\0\0trailer", 11);
    TamberloProcessor target;
    hostLoad (target, padded);
    EXPECT_EQ (target.getCombo (2).sampler.load(), 3);
    EXPECT_EQ (target.getFadeSequence (1)->getNumNotes(), 1);
}
