#include "sampler/BeatSequence.h"
#include "sampler/SamplePlayer.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <thread>
#include <vector>

namespace
{
juce::AudioBuffer<float> rampClip (int length)
{
    juce::AudioBuffer<float> clip (1, length);
    for (int i = 0; i < length; ++i)
        clip.setSample (0, i, (float) i / (float) length);
    return clip;
}
} // namespace

TEST (SamplePlayer, LaunchNeedsAudioAndStartsAtThePositionOrCueOne)
{
    SamplePlayer player;
    player.prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> out (2, 64);
    juce::MidiBuffer midi;

    player.launch (10, 1.0f, false);
    player.process (out, midi);
    EXPECT_FALSE (player.isPlaying()) << "no clip, no launch";
    EXPECT_FALSE (player.hasAudio());

    player.setClip (rampClip (1000));
    EXPECT_TRUE (player.hasAudio());
    EXPECT_EQ (player.getClipLength(), 1000);

    struct Case
    {
        int position;
        float cue;
        double expectedStart;
    };
    const Case cases[] = {
        { 100, -1.0f, 100.0 },
        { -1, 0.5f, 500.0 },     // cue 1
        { -1, -1.0f, 0.0 },      // unset cue 1: the clip's start
        { -5000, -1.0f, 0.0 },   // outside the clip: clamped
        { 5000, -1.0f, 999.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        player.setCue (0, c.cue);
        player.launch (c.position, 1.0f, false);
        juce::AudioBuffer<float> one (2, 1);
        player.process (one, midi);
        EXPECT_NEAR (one.getSample (0, 0), (float) c.expectedStart / 1000.0f, 1.0e-4f);
    }

    // Without a deck the clip plays at normal speed.
    player.launch (100, 1.0f, false);
    player.process (out, midi);
    EXPECT_NEAR (player.getPlayPosition(), 164.0, 1.0e-9);
    EXPECT_NEAR (out.getSample (1, 63), 163.0f / 1000.0f, 1.0e-4f) << "mono clips feed both channels";

    player.queueStop (-1);
    EXPECT_FALSE (player.isJustLaunched());
    player.process (out, midi);
    EXPECT_FALSE (player.isPlaying());
    EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);
}

TEST (SamplePlayer, VelocityGain)
{
    struct Case
    {
        float velocity, db;
    };
    const Case cases[] = { { 1.0f, 0.0f }, { 0.0f, -80.0f }, { std::pow (0.5f, 5.0f), -40.0f }, { 3.0f, 0.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (juce::Decibels::gainToDecibels (SamplePlayer::velocityToGain (c.velocity), -80.0f), c.db, 1.0e-3f) << c.velocity;
}

TEST (SamplePlayer, CuesAreFractionsOrUnset)
{
    CueControl cues;
    EXPECT_FLOAT_EQ (cues.getCue (0), -1.0f);
    cues.setCue (2, 0.4f);
    cues.setCue (3, 7.0f);
    cues.setCue (4, std::numeric_limits<float>::quiet_NaN());
    cues.setCue (99, 0.5f);
    EXPECT_FLOAT_EQ (cues.getCue (2), 0.4f);
    EXPECT_FLOAT_EQ (cues.getCue (3), 1.0f);
    EXPECT_FLOAT_EQ (cues.getCue (4), -1.0f);
    EXPECT_FLOAT_EQ (cues.getCue (99), 0.0f) << "out of range reads 0";
    EXPECT_FLOAT_EQ (cues.getCue (-1), 0.0f);
}

TEST (BeatSequence, GateIsOpenInsideANoteAndNeverWaitsForAnEditor)
{
    BeatSequence sequence;
    EXPECT_EQ (sequence.gateStateAt (0.0), 0);
    EXPECT_FLOAT_EQ (sequence.getTimeScale(), 1.0f);

    sequence.addNote (1.0, 2.0);
    sequence.addNote (3.0, 3.5);
    struct Case
    {
        double beat;
        int state;
    };
    for (const auto& c : { Case { 0.5, 0 }, Case { 1.0, 1 }, Case { 2.0, 1 }, Case { 2.5, 0 }, Case { 3.25, 1 } })
        EXPECT_EQ (sequence.gateStateAt (c.beat), c.state) << c.beat;

    int seenFromAudio = 0;
    {
        const juce::ScopedLock editing (sequence.getLock());
        std::thread audio ([&] { seenFromAudio = sequence.gateStateAt (1.5); });
        audio.join();
    }
    EXPECT_EQ (seenFromAudio, -1);
}

TEST (BeatSequence, NotesSurviveTheirSavedForm)
{
    BeatSequence sequence;
    sequence.addNote (0.25, 1.5, 0.75f);
    sequence.addNote (2.0, 4.0);

    juce::ValueTree tree ("fadeSeq0");
    sequence.saveNotes (tree);
    EXPECT_EQ ((int) tree.getProperty ("numNotes"), 2);
    EXPECT_DOUBLE_EQ ((double) tree.getChildWithName ("note0").getProperty ("noteOffPPQ"), 1.5);

    BeatSequence loaded;
    loaded.loadNotes (tree);
    ASSERT_EQ (loaded.getNumNotes(), 2);
    EXPECT_DOUBLE_EQ (loaded.getNote (0).noteOnPPQ, 0.25);
    EXPECT_FLOAT_EQ (loaded.getNote (0).noteVel, 0.75f);
    EXPECT_DOUBLE_EQ (loaded.getNote (1).noteOffPPQ, 4.0);

    loaded.loadNotes (juce::ValueTree ("empty"));
    EXPECT_EQ (loaded.getNumNotes(), 0);
}

TEST (BeatSequence, DamagedSavedFormsLoadWhatTheyHold)
{
    const auto note = [] (const juce::String& name, double on)
    {
        juce::ValueTree child (name);
        child.setProperty ("noteOnPPQ", on, nullptr);
        child.setProperty ("noteOffPPQ", on + 0.5, nullptr);
        return child;
    };

    struct Case
    {
        const char* what;
        juce::var numNotes;
        juce::StringArray children;
        std::vector<double> expectedOns;
    };
    const Case cases[] = {
        { "out of order", 3, { "note2", "note0", "note1" }, { 2.0, 0.0, 1.0 } },
        { "a count far beyond the children", std::numeric_limits<int>::max(), { "note7", "note1" }, { 7.0, 1.0 } },
        { "children beyond the count", 1, { "note0", "note1" }, { 0.0 } },
        { "foreign and malformed names", 5, { "note", "note-1", "note01", "noteX", "pt0", "note4" }, { 4.0 } },
        { "a negative count", -4, { "note0" }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::ValueTree tree ("fadeSeq0");
        tree.setProperty ("numNotes", c.numNotes, nullptr);
        for (const auto& name : c.children)
            tree.appendChild (note (name, name.substring (4).getDoubleValue()), nullptr);

        BeatSequence sequence;
        sequence.addNote (9.0, 9.5);
        sequence.loadNotes (tree);

        // The notes come in index order, whatever the order of the children.
        auto expected = c.expectedOns;
        std::sort (expected.begin(), expected.end());
        ASSERT_EQ (sequence.getNumNotes(), (int) expected.size());
        for (int i = 0; i < sequence.getNumNotes(); ++i)
            EXPECT_DOUBLE_EQ (sequence.getNote (i).noteOnPPQ, expected[(size_t) i]);
    }
}

TEST (SamplePlayer, RestoreStateIsInPlaceWhenItReturns)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tamberlo-player-clip.wav");
    {
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        const auto clip = rampClip (1200);
        writer->writeFromAudioSampleBuffer (clip, 0, clip.getNumSamples());
    }

    SamplePlayer source;
    source.loadAudioFile (file.getFullPathName());
    source.setCue (1, 0.25f);
    source.setCue (6, 0.75f);
    source.getEnabledParam().setRealValue (0.0f);
    source.getOutNode().getVolume().setRealValue (-9.0f);
    juce::ValueTree saved ("Sampler0");
    source.saveState (saved);

    SamplePlayer target;
    target.setClip (rampClip (50));
    target.setCue (0, 0.5f);
    target.restoreState (saved);

    // No message pumping: the owner relies on the state being there now.
    EXPECT_EQ (target.getClipLength(), 1200);
    EXPECT_FLOAT_EQ (target.getCueControl().getCue (0), -1.0f) << "the saved unset cue replaces the old one";
    EXPECT_FLOAT_EQ (target.getCueControl().getCue (1), 0.25f);
    EXPECT_FLOAT_EQ (target.getCueControl().getCue (6), 0.75f);
    EXPECT_FLOAT_EQ (target.getEnabledParam().getRealValue(), 0.0f);
    EXPECT_NEAR (target.getOutNode().getVolume().getRealValue(), -9.0f, 1.0e-3f);

    // A clip whose file has gone leaves the player empty rather than with the old clip.
    file.deleteFile();
    target.setClip (rampClip (50));
    target.restoreState (saved);
    EXPECT_EQ (target.getClipLength(), 0);
    EXPECT_FALSE (target.hasAudio());

    tamberlo::test::pumpMessages (20);
}
