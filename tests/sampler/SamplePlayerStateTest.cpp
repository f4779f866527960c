/*
 * Checks that what a SamplePlayer writes into value trees, and the audio files that go with it,
 * bring the same player back. Extra state travels as a "samplePlayer" child of a session tree; two
 * helpers cut that child out and wrap it again with one property spoilt. Full state goes through
 * saveState and restoreState, which must be finished on return, whereas loadAudioFile completes
 * later and needs the message loop pumped. MIDI maps sit in a settings tree under a child chosen
 * by the player's index, so the index is set before loading or saving them.
 */
#include "AudioClipTestSupport.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "sampler/SamplePlayer.h"
#include "sampler/SamplePlayerEffectsHost.h"
#include "support/MessagePump.h"
#include "turntable/Turntable.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

// The returned node outlives the local session because a ValueTree is a reference-counted handle;
// it is invalid if the save added no such child. Saving a player that holds an unsaved recording
// also writes the recording to disk, and one test calls this for that effect alone.
juce::ValueTree savedPlayerChild (SamplePlayer& player)
{
    juce::ValueTree session ("SamplePlayer");
    player.saveExtraState (session);
    return session.getChildWithName ("samplePlayer");
}

// A player's extra state with one property replaced.
juce::ValueTree withProperty (juce::ValueTree child, const juce::Identifier& id, const juce::var& value)
{
    // A ValueTree passed by value still shares its node, so without this deep copy the change
    // would land in the caller's tree and carry over into its next case.
    auto copy = child.createCopy();
    copy.setProperty (id, value, nullptr);
    juce::ValueTree session ("SamplePlayer");
    session.appendChild (copy, nullptr);
    return session;
}
} // namespace

TEST (SamplePlayerState, ExtraStateRoundTrip)
{
    SamplePlayer source;
    source.setLoopMode (false);
    source.setCue (0, 0.1f);
    source.setCue (5, 0.55f);
    // A new player has this cue at 7/8 = 0.875, so it must be cleared for the save to contain an
    // unset cue, written as -1.
    source.getCueControl().clearCue (7);
    source.getLoopIn().setRealValue (0.2f);
    source.getLoopOut().setRealValue (0.7f);
    source.entranceType = 0;
    source.soloEntranceType = true;
    source.tempoEntranceType = 3;
    source.getEnvelope().attackParam.setRealValue (250.0f);

    const auto child = savedPlayerChild (source);
    ASSERT_TRUE (child.isValid());
    EXPECT_EQ ((int) child["playMode"], SamplePlayer::sampleMode);
    EXPECT_EQ ((int) child["linkedTT"], 0) << "no deck";
    EXPECT_FLOAT_EQ ((float) child["playPoint7"], -1.0f);
    EXPECT_FLOAT_EQ ((float) child["loopPoint1"], 0.7f);
    EXPECT_TRUE (child.getChildWithName ("effectsChain").isValid());
    // Written from the last cue down to the first, then "Out" before "In".
    const auto at = [&child] (const char* name)
    {
        // Gives the position of the property, so that the order of writing can be compared, or -1
        // when the name is absent.
        for (int i = 0; i < child.getNumProperties(); ++i)
            if (child.getPropertyName (i) == juce::Identifier (name))
                return i;
        return -1;
    };
    EXPECT_LT (at ("playPoint7"), at ("playPoint0"));
    EXPECT_LT (at ("loopPoint1"), at ("loopPoint0"));

    juce::ValueTree session ("SamplePlayer");
    // The target loads from its own copy and so shares no node with the tree checked above.
    session.appendChild (child.createCopy(), nullptr);
    SamplePlayer target;
    target.loadExtraState (session);

    EXPECT_EQ (target.getPlayMode(), SamplePlayer::sampleMode);
    EXPECT_FLOAT_EQ (target.getCueControl().getCue (0), 0.1f);
    EXPECT_FLOAT_EQ (target.getCueControl().getCue (5), 0.55f);
    EXPECT_FLOAT_EQ (target.getCueControl().getCue (7), -1.0f);
    EXPECT_FLOAT_EQ (target.getLoopIn().getRealValue(), 0.2f);
    EXPECT_FLOAT_EQ (target.getLoopOut().getRealValue(), 0.7f);
    EXPECT_EQ (target.entranceType, 0);
    EXPECT_TRUE (target.soloEntranceType);
    EXPECT_EQ (target.tempoEntranceType, 3);
    EXPECT_NEAR (target.getEnvelope().attackParam.getRealValue(), 250.0f, 0.5f);
}

TEST (SamplePlayerState, UnsetCuesLoadAsQuartersOnlyAmongTheFirstFour)
{
    juce::ValueTree child ("samplePlayer");
    for (int n = 0; n < CueControl::numCues; ++n)
        child.setProperty ("playPoint" + juce::String (n), -1.0, nullptr);
    juce::ValueTree session ("SamplePlayer");
    session.appendChild (child, nullptr);

    SamplePlayer player;
    player.loadExtraState (session);
    // An unset cue n becomes n/4 below index 4 and stays at -1 from there on. Index 3 loads as
    // 0.75, which differs from the 3/8 = 0.375 of a new player, so the value must come from the
    // load.
    const float expected[] = { 0.0f, 0.25f, 0.5f, 0.75f, -1.0f, -1.0f, -1.0f, -1.0f };
    for (int n = 0; n < CueControl::numCues; ++n)
        EXPECT_FLOAT_EQ (player.getCueControl().getCue (n), expected[n]) << n;
}

TEST (SamplePlayerState, BadValuesLoadClampedOrAsDefaults)
{
    SamplePlayer source;
    source.setLoopMode (false);
    const auto good = savedPlayerChild (source);
    Turntable onlyDeck; // "linkedTT" 1 names it, 2 and beyond name none

    struct Case
    {
        const char* id;
        juce::var value;
        int expectedMode;
        int cue;
        float expectedCue;
        int expectedLink;
    };
    // Each row spoils one property; rows that leave the cues alone look at index 1, still at its
    // initial 1/8. A cue above 1 becomes 1. A negative one counts as unset, which gives 2/4 = 0.5
    // at index 2 but -1 at index 6. Text and NaN leave the 3/8 = 0.375 of a new player. A link
    // that names no existing deck ends up as 0.
    const Case cases[] = {
        { "playMode", 9, SamplePlayer::sampleMode, 1, 0.125f, 0 },
        { "playMode", -2, SamplePlayer::sampleMode, 1, 0.125f, 0 },
        { "playMode", "Loop", SamplePlayer::sampleMode, 1, 0.125f, 0 },
        { "playMode", 2, SamplePlayer::drumMode, 1, 0.125f, 0 },
        { "playPoint2", 1.5, SamplePlayer::sampleMode, 2, 1.0f, 0 },
        { "playPoint2", -7.0, SamplePlayer::sampleMode, 2, 0.5f, 0 },
        { "playPoint6", -7.0, SamplePlayer::sampleMode, 6, -1.0f, 0 },
        { "playPoint3", "half", SamplePlayer::sampleMode, 3, 0.375f, 0 },
        { "playPoint3", std::numeric_limits<double>::quiet_NaN(), SamplePlayer::sampleMode, 3, 0.375f, 0 },
        { "linkedTT", 99, SamplePlayer::sampleMode, 1, 0.125f, 0 },
        { "linkedTT", 1, SamplePlayer::sampleMode, 1, 0.125f, 1 },
        { "linkedTT", -4, SamplePlayer::sampleMode, 1, 0.125f, 0 },
        { "linkedTT", "deck", SamplePlayer::sampleMode, 1, 0.125f, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " = " + c.value.toString());
        SamplePlayer target;
        // A new player is in loop mode. Starting from sample mode means that a bad "playMode" must
        // neither move the player elsewhere nor reset it to loop mode.
        target.setLoopMode (false);
        target.loadExtraState (withProperty (good, c.id, c.value));
        EXPECT_EQ (target.getPlayMode(), c.expectedMode);
        EXPECT_FLOAT_EQ (target.getCueControl().getCue (c.cue), c.expectedCue);
        EXPECT_EQ (target.getSavedTurntableLink(), c.expectedLink);
    }

    // Loop points outside the clip come back inside it; a wrong type keeps 0.
    for (const auto& [value, expected] : { std::pair<juce::var, float> { 3.0, 1.0f }, { -1.0, 0.0f }, { "x", 0.0f } })
    {
        SamplePlayer target;
        target.loadExtraState (withProperty (good, "loopPoint1", value));
        EXPECT_FLOAT_EQ (target.getLoopOut().getRealValue(), expected) << value.toString();
    }
}

TEST (SamplePlayerState, UnsavedRecordingsGetFilesOfTheirOwnInsideTheMediaCache)
{
    const auto cache = SharedConstants::mediaCacheFolder();

    struct Case
    {
        const char* pack;
        const char* title;
        const char* expectedFolder;
        const char* expectedName;
    };
    // The expected path ends in a "-1" folder, the pack and the title. A missing pack becomes
    // "User", a missing title "untitled". Characters that would form a path are dropped: "a/b"
    // gives "ab", "../../evil" gives "evil", and "../../.." leaves nothing, so that pack falls
    // back to "User" as well.
    const Case cases[] = {
        { nullptr, nullptr, "User", "untitled.wav" },
        { "Drums", "Break", "Drums", "Break.wav" },
        { "../../..", "../../evil", "User", "evil.wav" },
        { "a/b", "c:d", "ab", "cd.wav" },
    };
    for (const auto& c : cases)
    {
        // A null pointer makes an empty juce::String, so the row without names can be traced too.
        SCOPED_TRACE (juce::String (c.pack) + "/" + juce::String (c.title));
        SamplePlayer player;
        if (c.pack != nullptr)
            player.getMetaTree().setProperty ("pack", c.pack, nullptr);
        if (c.title != nullptr)
            player.getMetaTree().setProperty ("title", c.title, nullptr);

        const auto file = player.getUnsavedRecordingFile();
        EXPECT_TRUE (file.isAChildOf (cache)) << file.getFullPathName();
        EXPECT_EQ (file.getParentDirectory().getFileName(), c.expectedFolder);
        EXPECT_EQ (file.getParentDirectory().getParentDirectory().getFileName(), "-1") << "nobody signed in";
        EXPECT_EQ (file.getFileName(), c.expectedName);
    }

    // Two players with unsaved recordings and the same names keep both recordings.
    SamplePlayer first, second;
    // The different lengths tell the recordings apart when one is read back.
    first.setClip (tamberlo::test::rampClip (500));
    second.setClip (tamberlo::test::rampClip (700));
    // The save is what writes each clip to a file and gives it a path, so the paths can be read
    // only after these two calls.
    savedPlayerChild (first);
    savedPlayerChild (second);
    const juce::File firstFile (first.getClip().getPath()), secondFile (second.getClip().getPath());
    ASSERT_TRUE (firstFile.existsAsFile());
    ASSERT_TRUE (secondFile.existsAsFile());
    EXPECT_NE (firstFile, secondFile);
    EXPECT_EQ (firstFile.getFileName(), "untitled.wav");

    SamplePlayer reader;
    // A length of 500 rather than 700 shows that saving the second player did not overwrite the
    // file of the first.
    reader.loadAudioFile (firstFile.getFullPathName());
    EXPECT_TRUE (tamberlo::test::pumpUntil ([&]
                                            { return reader.getClipLength() == 500; },
                                            10000));
    firstFile.deleteFile();
    secondFile.deleteFile();
}

TEST (SamplePlayerState, RestoreStateIsInPlaceWhenItReturns)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tamberlo-player-clip.wav");
    ASSERT_TRUE (tamberlo::test::writeAudio (file, tamberlo::test::stereoSine (1200, 100.0, 44100.0), 44100.0, 24));

    SamplePlayer source;
    source.loadAudioFile (file.getFullPathName());
    ASSERT_TRUE (tamberlo::test::pumpUntil ([&]
                                            { return source.getClipLength() == 1200; },
                                            10000));
    source.setCue (1, 0.25f);
    source.setCue (6, 0.75f);
    source.getCueControl().clearCue (7);
    // A new player is enabled, so a 0 in the target can only come from the saved state.
    source.getEnabledParam().setRealValue (0.0f);
    source.getOutNode().getVolume().setRealValue (-9.0f);
    juce::ValueTree saved ("Sampler0");
    source.saveState (saved);

    SamplePlayer target;
    // The target starts with another clip and with a cue that the saved state has unset, so
    // anything left over from before the restore would show.
    target.setClip (tamberlo::test::rampClip (50));
    target.setCue (7, 0.5f);
    target.restoreState (saved);

    // No message pumping: the owner relies on the state being there now, the clip included.
    EXPECT_EQ (target.getClipLength(), 1200);
    EXPECT_FLOAT_EQ (target.getCueControl().getCue (7), -1.0f) << "the saved unset cue replaces the old one";
    EXPECT_FLOAT_EQ (target.getCueControl().getCue (1), 0.25f);
    EXPECT_FLOAT_EQ (target.getCueControl().getCue (6), 0.75f);
    EXPECT_FLOAT_EQ (target.getEnabledParam().getRealValue(), 0.0f);
    EXPECT_NEAR (target.getOutNode().getVolume().getRealValue(), -9.0f, 1.0e-3f);

    // A clip whose file has gone leaves the player empty rather than with the old clip.
    file.deleteFile();
    // With a clip of 50 samples in place, a length of 0 afterwards must be the work of the
    // restore: 50 would mean the old clip was kept.
    target.setClip (tamberlo::test::rampClip (50));
    target.restoreState (saved);
    EXPECT_EQ (target.getClipLength(), 0);
    EXPECT_FALSE (target.hasAudio());

    // Runs the message loop while both players still exist, so anything they have posted reaches
    // live objects.
    tamberlo::test::pumpMessages (20);
}

TEST (SamplePlayerState, MidiMapsLiveUnderThePlayersNumber)
{
    juce::ValueTree settings ("settings");
    SamplePlayer source;
    source.setIndex (3);
    source.loadMidiMap (settings); // the settings load comes first: learning then writes into them
    source.getParamIfExists (SamplePlayer::firstCueIndex + 2)->addMapping (MidiMapEntry (juce::MidiMessage::noteOn (1, 40, 1.0f), {}));
    source.getInNode().getMute().addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 9, 127), {}));

    source.saveMidiMap (settings);
    ASSERT_TRUE (settings.getChildWithName ("samplePlayer3").isValid());
    EXPECT_FALSE (settings.getChildWithName ("samplePlayer0").isValid());
    // The target reads from a deep copy, not from nodes that the source may still write to when it
    // learns another mapping.
    settings = settings.createCopy();

    SamplePlayer target;
    target.setIndex (3);
    target.loadMidiMap (settings);
    const auto& cueMappings = target.getParamIfExists (SamplePlayer::firstCueIndex + 2)->getMappings();
    // This has to stop the test on failure, because the next line reads element 0.
    ASSERT_EQ (cueMappings.size(), 1);
    EXPECT_EQ (cueMappings[0]->message.getNoteNumber(), 40);
    EXPECT_EQ (target.getInNode().getMute().getMappings().size(), 1) << "the in node's alias carries its mapping";
    // The neighbouring cue has no mapping, so the note was stored for one parameter and not for
    // the cues as a group.
    EXPECT_TRUE (target.getParamIfExists (SamplePlayer::firstCueIndex + 3)->getMappings().isEmpty());
}
