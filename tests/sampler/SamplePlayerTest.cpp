/*
 * Runs a SamplePlayer the way its host, deck and pads use it: parameters, launching and stopping,
 * play modes, clearing, mixing and changes of sample rate. Tests that listen to the output set a
 * clip, launch, and then run blocks, since the effect of a launch or a queued stop is looked for
 * only after the next process call. Rate and transport belong to the process-wide MySharedData, so
 * SharedTransportScope sets them for one test and resets them afterwards. File loading, change
 * messages and mode work requested by other threads complete on the message loop, which the test
 * has to pump.
 */
#include "sampler/SamplePlayer.h"
#include "AudioClipTestSupport.h"
#include "core/shared/MySharedData.h"
#include "support/MessagePump.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <thread>
#include <vector>

namespace
{

// A flat clip makes the output independent of the play position, so any difference from the value
// is due to gain, a fade or the mix.
juce::AudioBuffer<float> constantClip (int length, float value)
{
    juce::AudioBuffer<float> clip (2, length);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (clip.getWritePointer (ch), value, length);
    return clip;
}

juce::File playerTestFile (const juce::String& name)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
}

// Loading completes on the message loop, so this pumps it until the player has finished and the
// clip has the wanted length. The result is false if that does not happen within the limit;
// callers assert on it, because their later checks need the clip.
bool waitForClip (SamplePlayer& player, int length)
{
    return tamberlo::test::pumpUntil ([&]
                                      { return ! player.isClipLoading() && player.getClipLength() == length; },
                                      10000);
}

// Sets the process-wide rate and transport a test needs, and puts them back afterwards.
struct SharedTransportScope
{
    explicit SharedTransportScope (bool hostPlaying, float rate = 44100.0f)
        : shared (MySharedData::getInstance())
        , head (120.0, 4, hostPlaying)
    {
        shared->setHostSampleRate (rate);
        shared->getTransport().copyFromHost (&head);
    }

    ~SharedTransportScope()
    {
        // Without this a transport left playing would carry over into the next test, since the
        // shared data is not owned by one player.
        tamberlo::test::TestPlayHead stopped (120.0, 4, false);
        shared->getTransport().copyFromHost (&stopped);
        shared->setHostSampleRate (0.0f);
    }

    // Changes the shared transport alone. The play head that a PreparedPlayer handed to its player
    // keeps the state it was built with, so a test that calls this shows the player following the
    // shared transport.
    void setPlaying (bool playing)
    {
        tamberlo::test::TestPlayHead changed (120.0, 4, playing);
        shared->getTransport().copyFromHost (&changed);
    }

    // Held for the whole scope, so that the instance set up by the constructor is still the one
    // the destructor resets.
    std::shared_ptr<MySharedData> shared;
    tamberlo::test::TestPlayHead head;
};

// A player with a play head, prepared at 44.1 kHz, and the block and MIDI it is run with.
struct PreparedPlayer
{
    PreparedPlayer (bool hostPlaying, int blockSize)
        : transport (hostPlaying)
        , head (120.0, 4, hostPlaying)
        , block (2, blockSize)
    {
        player.setPlayHead (&head);
        player.prepareToPlay (44100.0, blockSize);
        block.clear();
    }

    // The order of these members matters. The transport comes first, so the rate is set before the
    // player is built and reset after it is destroyed, and the head outlives the player that
    // points to it. Tests also unpack the struct with structured bindings, which go by position
    // and need one name for each member: adding or moving a member means changing those tests.
    SharedTransportScope transport;
    tamberlo::test::TestPlayHead head;
    SamplePlayer player;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
};
} // namespace

TEST (SamplePlayer, ParametersInOrderWithRangesDefaultsAndButtonModes)
{
    SamplePlayer player;
    ASSERT_EQ (player.getNumParams(), SamplePlayer::numParameters);

    // Cue n is parameter 5 + n and its clear button 13 + n, so the rows for cues 1 and 8 pin both
    // ends of the two runs: 6 to 13 and 14 to 21. A null learnName skips the check of that name.
    struct Case
    {
        int index;
        const char* name;
        float minimum, maximum, initial;
        int buttonMode;
        bool timed, meta;
        const char* learnName;
    };
    // Button modes: 1 toggles on each press, 2 follows the press, 0 is a plain value.
    const Case cases[] = {
        { 0, "Launch", 0, 1, 0, 0, true, true, "Launch" },
        { 1, "Record", 0, 1, 0, 1, false, false, "Record" },
        { 2, "Play", 0, 1, 0, 2, true, true, "Play" },
        { 3, "Stop", 0, 1, 0, 2, false, true, "Stop" },
        { 4, "Stack", 0, 1, 0, 1, false, false, "Stack" },
        { 5, "Clear", 0, 1, 0, 2, false, false, "Clear" },
        { 6, "Cue1", 0, 1, 0, 2, true, true, "1" },
        { 13, "Cue8", 0, 1, 0, 2, true, true, "8" },
        { 14, "Clear Cue1", 0, 1, 0, 2, false, false, "X" },
        { 21, "Clear Cue8", 0, 1, 0, 2, false, false, "X" },
        { 22, "Volume", -80, 6, 0, 0, false, false, nullptr },
        { 23, "Pan", -100, 100, 0, 0, false, false, nullptr },
        { 26, "Stack Decay", 0, 100, 0, 0, false, false, "Stack Decay" },
        { 31, "Tempo", 0.125f, 8, 1, 0, false, false, "Tempo" },
        { 32, "PitchSemis", -12, 12, 0, 0, false, false, "Pitch" },
        { 33, "Speed", -24, 24, 0, 0, false, false, "Speed" },
        { 34, "Freq", -64, 64, 1, 0, false, false, "Freq" },
        { 35, "Measure Length Base", 0.125f, 32, 1, 0, false, false, "Measure Length Base" },
        { 36, "Slice Trigger", 0, 1, 0, 0, false, false, "Slice Trigger" },
        { 37, "Slice Length", 1.0f / 64.0f, 16, 0.25f, 0, false, false, "Slice Length" },
        { 38, "Slice Offset", 0, 1, 0, 0, false, false, "Slice Offset" },
        { 39, "Resync", 0, 1, 0, 1, false, false, "Resync" },
        { 40, "Sync Position", 0, 1, 0, 1, false, false, "Sync Position" },
        { 41, "Sync Lock", 0, 1, 1, 1, false, false, "Sync Lock" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* p = player.getParamIfExists (c.index);
        // Stops the test on a missing parameter, as the checks after it go through the pointer.
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getName (100), juce::String (c.name));
        EXPECT_NEAR (p->getCurrentRange().start, c.minimum, 1.0e-5f);
        EXPECT_NEAR (p->getCurrentRange().end, c.maximum, 1.0e-5f);
        EXPECT_NEAR (p->getRealValue(), c.initial, 1.0e-4f);
        EXPECT_EQ (p->triggerMode.load(), c.buttonMode);
        EXPECT_EQ (p->getValueObject()->areTimedEventsEnabled(), c.timed);
        EXPECT_EQ (p->isMetaParameter(), c.meta);
        // The qualified call picks the name used for MIDI learning, which can differ from the one
        // given by getName (100): parameter 6 is "Cue1" in the list but "1" here, and 32 is
        // "PitchSemis" but "Pitch".
        if (c.learnName != nullptr)
            EXPECT_EQ (p->MidiLearner::getName(), juce::String (c.learnName));
    }

    // Aliases share the value objects of the "in" node and of the envelope.
    EXPECT_EQ (player.getParamIfExists (SamplePlayer::volumeIndex)->getValueObject(), player.getInNode().getVolume().getValueObject());
    EXPECT_EQ (player.getParamIfExists (SamplePlayer::soloIndex)->getValueObject(), player.getInNode().getSolo().getValueObject());
    EXPECT_EQ (player.getParamIfExists (SamplePlayer::attackIndex)->getValueObject(), player.getEnvelope().attackParam.getValueObject());
    EXPECT_EQ (player.getParamIfExists (SamplePlayer::releaseIndex)->getValueObject(), player.getEnvelope().releaseParam.getValueObject());
    EXPECT_FLOAT_EQ (player.getEnvelope().sustainParam.getNormalisedValue(), 1.0f);
    EXPECT_NEAR (player.getEnvelope().releaseParam.getNormalisedValue(), 0.02f, 1.0e-5f);

    EXPECT_FLOAT_EQ (player.getParamIfExists (SamplePlayer::syncPositionIndex)->getDefaultValue(), 1.0f) << "default 1, value 0";
    EXPECT_EQ (player.getParamIfExists (SamplePlayer::sliceLengthIndex)->valueFormat, "1/");
    EXPECT_EQ (player.getParamIfExists (SamplePlayer::sliceLengthIndex)->getUnits(), "meas");
    EXPECT_EQ (player.getParamIfExists (SamplePlayer::pitchSemisIndex)->getUnits(), "semis");

    // The loop points and the switch live outside the list.
    EXPECT_EQ (player.indexOfParam (&player.getLoopIn()), -1);
    EXPECT_EQ (player.indexOfParam (&player.getLoopOut()), -1);
    EXPECT_EQ (player.getLoopOut().getName (100), "Out");
    EXPECT_FLOAT_EQ (player.getEnabledParam().getRealValue(), 1.0f);
    EXPECT_EQ (player.getEnabledParam().MidiLearner::getName(), "enabled");
}

TEST (SamplePlayer, NewPlayerIsNamedSpreadsItsCuesAndPlaysNothing)
{
    SamplePlayer first, second;
    EXPECT_EQ (first.getName(), "Sample Player");
    // Only the difference is compared, because players built by other tests may already have moved
    // the count.
    EXPECT_EQ (second.getIndex(), first.getIndex() + 1) << "players count themselves";
    // The cues divide the clip into eighths, so the last one starts at 7/8 = 0.875 and not at the
    // clip's end.
    for (int i = 0; i < CueControl::numCues; ++i)
        EXPECT_FLOAT_EQ (first.getCueControl().getCue (i), (float) i / 8.0f) << i;
    EXPECT_FALSE (first.isPlaying());
    EXPECT_FALSE (first.isActive());
    EXPECT_EQ (first.getPlayMode(), SamplePlayer::loopMode);
    EXPECT_EQ (first.getTransportState(), SamplePlayer::idleState);
}

TEST (SamplePlayer, LaunchNeedsAudioAndStartsAtThePositionOrCueOne)
{
    PreparedPlayer prepared (true, 64);
    // The names are bound by position, so "out" is the member called block.
    auto& [transport, head, player, out, midi] = prepared;

    player.launch (10, 1.0f, false);
    player.process (out, midi);
    EXPECT_FALSE (player.isPlaying()) << "no clip, no launch";
    EXPECT_FALSE (player.hasAudio());

    player.setClip (tamberlo::test::rampClip (1000));
    EXPECT_TRUE (player.hasAudio());
    EXPECT_EQ (player.getClipLength(), 1000);

    struct Case
    {
        int position;
        float cue;
        double expectedStart;
    };
    // A position of -1 asks for cue 1, here 0.5 * 1000 = sample 500. Other positions are taken as
    // samples and clamped to 0..999, which is why -5000 does not mean the cue although it is
    // negative too.
    const Case cases[] = {
        { 100, -1.0f, 100.0 },
        { -1, 0.5f, 500.0 }, // cue 1
        { -1, -1.0f, 0.0 }, // unset cue 1: the clip's start
        { -5000, -1.0f, 0.0 }, // outside the clip: clamped
        { 5000, -1.0f, 999.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        player.setCue (0, c.cue);
        player.launch (c.position, 1.0f, false);
        // A block of one sample moves the position by exactly one at normal speed, hence the start
        // plus 1 below.
        juce::AudioBuffer<float> one (2, 1);
        player.process (one, midi);
        // The new audio fades in from -80 dB: the position tells where it started.
        EXPECT_NEAR (player.getPlayPosition(), c.expectedStart + 1.0, 1.0e-4);
    }

    // Without a deck the clip plays at normal speed, at full level once the fade-in is over.
    player.launch (100, 1.0f, false);
    // 14 blocks of 64 are 896 samples, just more than the 882 of a 20 ms fade at 44.1 kHz. From
    // 100 the position reaches 996, still inside the clip of 1000, and the last sample played is
    // number 995, with a ramp value of 0.995.
    for (int b = 0; b < 14; ++b)
        player.process (out, midi);
    EXPECT_NEAR (player.getPlayPosition(), 100.0 + 14 * 64, 1.0e-3);
    EXPECT_NEAR (out.getSample (1, 63), (100.0f + 14 * 64 - 1) / 1000.0f, 2.0e-3f) << "mono clips feed both channels";
    EXPECT_TRUE (player.isActive());
    EXPECT_NEAR (player.getPlayPositionFraction(), 0.996, 1.0e-6);

    // The stop is only queued here. The next block carries it out: the player no longer counts as
    // playing, but that block still holds the start of the fade-out.
    player.queueStop (-1);
    EXPECT_FALSE (player.isJustLaunched());
    player.process (out, midi);
    EXPECT_FALSE (player.isPlaying());
    EXPECT_EQ (player.getTransportState(), SamplePlayer::stoppedState);
    EXPECT_LT (out.getSample (0, 63), out.getSample (0, 0)) << "only the fade-out sounds";
    // Another 896 samples take the fade-out to its end, after which the output must be exactly
    // zero and not merely quiet.
    for (int b = 0; b < 14; ++b)
        player.process (out, midi);
    EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);
}

TEST (SamplePlayer, VelocityGain)
{
    struct Case
    {
        float velocity, db;
    };
    // The values fit a fifth root spread over 80 dB: 0.5^5 = 0.03125 has the root 0.5, and 0.5 *
    // 80 - 80 = -40 dB. A velocity above 1 is held at 0 dB. The floor of -80 passed to
    // gainToDecibels also makes a gain of zero comparable.
    const Case cases[] = { { 1.0f, 0.0f }, { 0.0f, -80.0f }, { std::pow (0.5f, 5.0f), -40.0f }, { 3.0f, 0.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (juce::Decibels::gainToDecibels (SamplePlayer::velocityToGain (c.velocity), -80.0f), c.db, 1.0e-3f) << c.velocity;
}

TEST (SamplePlayer, LoopModePlaysOnlyWhileTheHostPlays)
{
    PreparedPlayer prepared (false, 64);
    auto& [transport, head, player, block, midi] = prepared;
    player.setClip (constantClip (4000, 0.5f));
    ASSERT_EQ (player.getPlayMode(), SamplePlayer::loopMode);

    // Launched once, while the host is stopped. There is no second launch after the transport
    // starts, so the request has to survive the blocks in between.
    player.launch (0, 1.0f, false);
    player.process (block, midi);
    EXPECT_EQ (block.getMagnitude (0, 64), 0.0f) << "a stopped host leaves the block as it came";
    EXPECT_FALSE (player.isPlaying());

    transport.setPlaying (true);
    // 15 * 64 = 960 samples, against 882 for 20 ms at 44.1 kHz.
    for (int b = 0; b < 15; ++b) // past the 20 ms fade-in
        player.process (block, midi);
    EXPECT_TRUE (player.isPlaying());
    EXPECT_NEAR (block.getSample (0, 10), 0.5f, 1.0e-5f);

    // Sample mode does not wait for the host.
    transport.setPlaying (false);
    // The mode changes before another block runs, so the player never processes a block in loop
    // mode with the transport stopped again.
    player.togglePlayMode();
    ASSERT_EQ (player.getPlayMode(), SamplePlayer::sampleMode);
    // Empties the block, which still holds 0.5 from the earlier run, so the level found next must
    // be newly written.
    block.clear();
    player.process (block, midi);
    EXPECT_NEAR (block.getSample (0, 10), 0.5f, 1.0e-6f);
}

TEST (SamplePlayer, PlayModeToggleFollowsTheClipLength)
{
    SharedTransportScope transport (false);
    SamplePlayer player;
    // The length of a bar depends on the shared rate and tempo, so the transport scope has to be
    // in place before this is read.
    const auto bar = (double) player.getSharedData()->getSamplesPerBar();
    // Rounding up gives the smallest whole number of samples that is long enough for a loop; one
    // sample fewer, as in the second case, falls short.
    const auto shortestLoop = (int) std::ceil (SamplePlayer::shortestLoopBars * bar);

    struct Case
    {
        int clipLength;
        int afterDrum;
    };
    const Case cases[] = { { shortestLoop, SamplePlayer::loopMode }, { shortestLoop - 1, SamplePlayer::sampleMode } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.clipLength);
        player.setClip (constantClip (c.clipLength, 0.1f));
        // Both clips begin the cycle in loop mode, the short one included: Loop, Sample, Drum. The
        // length decides only the last step, where a clip that is too short skips Loop and goes
        // back to Sample.
        player.setLoopMode (true);
        player.togglePlayMode();
        EXPECT_EQ (player.getPlayMode(), SamplePlayer::sampleMode);
        player.togglePlayMode();
        EXPECT_EQ (player.getPlayMode(), SamplePlayer::drumMode);
        player.togglePlayMode();
        EXPECT_EQ (player.getPlayMode(), c.afterDrum);
    }

    // The envelope follows the mode: a decay stage and free millisecond times outside Loop.
    player.setLoopMode (false);
    // Called after each change of mode here, because the checks that follow are about the envelope
    // settings that go with the mode, not about the mode value alone.
    player.updatePlayMode();
    EXPECT_TRUE (player.getEnvelope().decayEnabled);
    for (auto* p : { &player.getEnvelope().attackParam, &player.getEnvelope().releaseParam })
    {
        EXPECT_FLOAT_EQ (p->getCurrentRange().start, 0.1f);
        EXPECT_FLOAT_EQ (p->getCurrentRange().end, 6000.0f);
        EXPECT_FLOAT_EQ (p->getMaxRange().end, 6000.0f);
        EXPECT_FALSE (p->isQuantised());
    }
    player.setLoopMode (true);
    player.updatePlayMode();
    EXPECT_FALSE (player.getEnvelope().decayEnabled);
}

TEST (SamplePlayer, ClipsOverSixtySecondsPlayAsTracks)
{
    SharedTransportScope transport (false);
    SamplePlayer player;
    // 60 * 44100 = 2,646,000 samples. The limit itself is not yet a long clip; one sample more is.
    const int minute = 60 * 44100;

    struct Case
    {
        int length, startMode, expected;
    };
    // The order matters: the shorter clip after the track brings Sample mode back.
    const Case cases[] = {
        { minute, SamplePlayer::sampleMode, SamplePlayer::sampleMode },
        { minute + 1, SamplePlayer::sampleMode, SamplePlayer::trackMode },
        { minute, SamplePlayer::trackMode, SamplePlayer::sampleMode },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.length);
        // Only the length counts in this test, so the samples are left unfilled.
        player.setClip (juce::AudioBuffer<float> (1, c.length));
        EXPECT_EQ (player.isLongClip(), c.length > minute);
        // The last row sets no mode and relies on the track mode left by the row before it. That
        // works because toggling a track, at the end of that row, leaves it a track.
        if (c.startMode == SamplePlayer::sampleMode)
            player.setLoopMode (false);
        player.updatePlayMode();
        EXPECT_EQ (player.getPlayMode(), c.expected);
        player.togglePlayMode();
        if (c.expected == SamplePlayer::trackMode)
            EXPECT_EQ (player.getPlayMode(), SamplePlayer::trackMode) << "a track stays a track";
    }
}

TEST (SamplePlayer, ModeWorkOfPitchChangesWaitsForTheMessageThreadThreads)
{
    SharedTransportScope transport (false);
    SamplePlayer player;
    player.setClip (juce::AudioBuffer<float> (1, 60 * 44100 + 1));
    player.updatePlayMode();
    ASSERT_EQ (player.getPlayMode(), SamplePlayer::trackMode);

    // A shorter clip is noticed at the next change of the pitch controls, from any thread.
    player.setClip (juce::AudioBuffer<float> (1, 1000));
    // The thread only sets the parameter. The mode is looked at after the join and while the
    // message loop is pumped, so the test accepts a change that arrives later but not one that
    // never comes.
    std::thread midi ([&]
                      { player.getParamIfExists (SamplePlayer::speedIndex)->setRealValue (2.0f); });
    midi.join();
    EXPECT_TRUE (tamberlo::test::pumpUntil ([&]
                                            { return player.getPlayMode() == SamplePlayer::sampleMode; }));

    player.setLoopMode (true);
    auto& syncLock = *player.getParamIfExists (SamplePlayer::syncLockIndex);
    // Sync Lock starts at 1, so setting it to 1 straight away would change nothing. Going through
    // 0 makes the second call a real change, after which the tempo control must become inactive.
    syncLock.setRealValue (0.0f);
    syncLock.setRealValue (1.0f);
    EXPECT_TRUE (tamberlo::test::pumpUntil ([&]
                                            { return ! player.getParamIfExists (SamplePlayer::tempoIndex)->isActive(); }));
}

TEST (SamplePlayer, SyncLockFreezesThePitchControlsInLoopModeOrForTracks)
{
    SharedTransportScope transport (false);
    struct Case
    {
        bool loop, syncLock;
        bool expectActive;
    };
    // In these rows the controls are frozen only when loop mode and the lock come together; either
    // one without the other leaves them active.
    const Case cases[] = { { true, true, false }, { false, true, true }, { true, false, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.loop) + "/" + juce::String ((int) c.syncLock));
        SamplePlayer player;
        player.setClip (constantClip (1000, 0.1f));
        player.setLoopMode (c.loop);
        player.getParamIfExists (SamplePlayer::syncLockIndex)->setRealValue (c.syncLock ? 1.0f : 0.0f);
        // Called directly, so the result can be checked at once without pumping the message loop.
        player.deactivateSyncedParams();
        for (auto i : { SamplePlayer::tempoIndex, SamplePlayer::pitchSemisIndex, SamplePlayer::speedIndex })
            EXPECT_EQ (player.getParamIfExists (i)->isActive(), c.expectActive) << i;
    }
}

TEST (SamplePlayer, QueriesOfPadsAndPanels)
{
    SharedTransportScope transport (false);
    {
        // The player lives in an inner block so that the test can look at the focus again after
        // its destruction.
        SamplePlayer player;
        EXPECT_FALSE (player.hasAudio());
        EXPECT_EQ (player.getStateIcon(), SamplePlayer::StateIcon::empty);
        player.armToRec = true;
        EXPECT_EQ (player.getStateIcon(), SamplePlayer::StateIcon::armed);

        player.setRecording (true);
        EXPECT_TRUE (player.hasAudio()) << "a recording has audio before it has samples";
        // The test has not taken armToRec back, yet the icon must now show the recording.
        EXPECT_EQ (player.getStateIcon(), SamplePlayer::StateIcon::recording);
        player.setRecording (false);

        player.setClip (constantClip (1000, 0.1f));
        EXPECT_EQ (player.getStateIcon(), SamplePlayer::StateIcon::loopIdle);
        player.setLoopMode (false);
        EXPECT_EQ (player.getStateIcon(), SamplePlayer::StateIcon::play);
        // No "title" was put into the metadata, so the title is the player's name.
        EXPECT_EQ (player.getTitle(), "Sample Player");

        // While the clip loads the player has no audio, skips its blocks and stays silent.
        tamberlo::test::TestPlayHead head (120.0, 4, true);
        player.setPlayHead (&head);
        player.prepareToPlay (44100.0, 32);
        player.launch (0, 1.0f, false);
        // Set by hand to hold the player in the loading state, which a real load would leave at a
        // time the test cannot choose.
        player.getClip().loading = true;
        EXPECT_FALSE (player.hasAudio());
        EXPECT_TRUE (player.skipProcessing());
        juce::AudioBuffer<float> block (2, 32);
        // The block arrives with 0.3 in its first channel, so a magnitude of 0 afterwards shows
        // that the player silenced the block and did not just leave it alone.
        juce::FloatVectorOperations::fill (block.getWritePointer (0), 0.3f, 32);
        juce::MidiBuffer midi;
        player.process (block, midi);
        EXPECT_EQ (block.getMagnitude (0, 32), 0.0f);
        player.getClip().loading = false;
        EXPECT_FALSE (player.skipProcessing());

        // The focus reference is weak: a launch with focus points it at the player...
        player.launch (0, 1.0f, true);
        EXPECT_EQ (SamplePlayer::getFocused(), &player);
        EXPECT_EQ (player.getSharedData()->getFocusedProcessor(), &player);
        // The transport scope keeps the shared data alive beyond this block, so its pointer to the
        // player is taken back while the player still exists.
        player.getSharedData()->setFocusedProcessor (nullptr);
    }
    // ... and forgets it when the player goes.
    EXPECT_EQ (SamplePlayer::getFocused(), nullptr);
}

TEST (SamplePlayer, ClearPlayerStopsAndEmptiesIt)
{
    PreparedPlayer prepared (true, 64);
    auto& [transport, head, player, block, midi] = prepared;
    player.setClip (constantClip (10000, 0.2f));
    player.getMetaTree().setProperty ("title", "Old", nullptr);

    player.launch (0, 1.0f, false);
    player.process (block, midi);
    ASSERT_TRUE (player.isActive());

    // Each value differs from the one expected after clearing, for example a tempo of 2 against 1,
    // so a parameter that was not reset would be noticed.
    for (auto [index, value] : { std::pair { SamplePlayer::speedIndex, 5.0f }, { SamplePlayer::pitchSemisIndex, 3.0f }, { SamplePlayer::tempoIndex, 2.0f }, { SamplePlayer::recordIndex, 1.0f }, { SamplePlayer::stackIndex, 1.0f }, { SamplePlayer::launchIndex, 1.0f } })
        player.getParamIfExists (index)->setRealValue (value);
    player.setRecording (true);

    int changes = 0;
    // Counts the callbacks. The test asks for at least one, not an exact number, because a
    // ChangeBroadcaster may merge several change messages into one callback.
    struct Counter : juce::ChangeListener
    {
        int& n;
        explicit Counter (int& count)
            : n (count)
        {
        }
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++n; }
    } counter (changes);
    player.addChangeListener (&counter);

    player.clearPlayer();
    EXPECT_TRUE (tamberlo::test::pumpUntil ([&] { return changes >= 1; }));
    // Lets the remaining posted calls run before the state is checked; the first change message
    // alone does not prove that all the work is done.
    EXPECT_TRUE (tamberlo::test::pumpPostedCalls());
    // The counter is declared after the player and destroyed before it, so it has to be
    // unregistered while it still exists.
    player.removeChangeListener (&counter);

    EXPECT_FALSE (player.hasAudio());
    EXPECT_FALSE (player.isRecording());
    EXPECT_EQ (player.getTransportState(), SamplePlayer::idleState);
    EXPECT_GE (changes, 1) << "the state change is announced";
    EXPECT_EQ (player.getMetaTree().getNumProperties(), 0) << "the preset is forgotten";
    struct Expected
    {
        int index;
        float value;
    };
    for (const auto& e : { Expected { SamplePlayer::speedIndex, 0.0f }, Expected { SamplePlayer::pitchSemisIndex, 0.0f },
                           Expected { SamplePlayer::tempoIndex, 1.0f }, Expected { SamplePlayer::recordIndex, 0.0f },
                           Expected { SamplePlayer::stackIndex, 0.0f }, Expected { SamplePlayer::launchIndex, 0.0f } })
        EXPECT_NEAR (player.getParamIfExists (e.index)->getRealValue(), e.value, 1.0e-5f) << e.index;

    // Clearing has already put the transport state back to idle, but the queued stop is taken up
    // by the processing, so one more block runs before isPlaying is checked.
    player.process (block, midi);
    EXPECT_FALSE (player.isPlaying()) << "the stop was queued";
}

TEST (SamplePlayer, TheDeckMixesTheFinishedBlock)
{
    PreparedPlayer prepared (true, 128);
    auto& [transport, head, player, block, midi] = prepared;
    player.setClip (constantClip (10000, 0.5f));
    player.setLoopMode (false);

    // The "out" node's strip at -6.0206 dB halves the level (10^(-6.0206/20) = 0.5).
    player.getOutNode().getVolume().setRealValue (-6.0206f);
    juce::AudioBuffer<float> mix (2, 128);
    player.launch (0, 1.0f, false);
    // 40 * 128 = 5120 samples, about 116 ms at 44.1 kHz. That outlasts the smoothing and stays
    // within the clip of 10000 samples, so the level is steady when it is measured.
    for (int i = 0; i < 40; ++i) // past the node's 20 ms smoothing and the bypass fade
    {
        block.clear();
        player.processBlock (block, midi);
    }

    mix.clear();
    // Adds to what the mix already holds, so the mix is cleared first. The expected level is 0.5
    // from the clip times 0.5 from the strip = 0.25.
    player.addOutputTo (mix);
    EXPECT_NEAR (mix.getSample (0, 100), 0.25f, 2.0e-3f) << "what the deck hears has passed the player's strip";
    EXPECT_NEAR (mix.getSample (1, 100), block.getSample (1, 100), 1.0e-6f);

    // A soloed channel elsewhere keeps an unsoloed player out of the mix.
    player.getSharedData()->soloActive = true;
    mix.clear();
    player.addOutputTo (mix);
    EXPECT_EQ (mix.getMagnitude (0, 128), 0.0f);
    // No block is processed between this change and the next addOutputTo, so solo has to be read
    // at the time of mixing. The mix was just found silent and needs no clearing.
    player.getInNode().getSolo().setRealValue (1.0f);
    player.addOutputTo (mix);
    EXPECT_GT (mix.getMagnitude (0, 128), 0.2f);
    // The flag is shared by the whole process; left set, it would keep unsoloed players out of the
    // mix in later tests.
    player.getSharedData()->soloActive = false;
}

TEST (SamplePlayer, ANewHostRateConvertsTheClipAndKeepsItsCuesAndMode)
{
    SharedTransportScope transport (false);
    const auto file = playerTestFile ("tamberlo-player-rate.wav");
    ASSERT_TRUE (tamberlo::test::writeAudio (file, tamberlo::test::stereoSine (44100, 441.0, 44100.0), 44100.0, 24));

    struct Case
    {
        const char* what;
        bool fromFile;
    };
    for (const auto& c : { Case { "a clip from a file", true }, Case { "an unsaved recording", false } })
    {
        SCOPED_TRACE (c.what);
        SamplePlayer player;
        // Prepares at the clip's own rate first, so that the later call with 48000 is a change of
        // rate and not the first one the player hears of.
        player.prepareToPlay (44100.0, 256);
        if (c.fromFile)
        {
            player.loadAudioFile (file.getFullPathName());
            ASSERT_TRUE (waitForClip (player, 44100));
        }
        else
        {
            player.setClip (tamberlo::test::stereoSine (44100, 441.0, 44100.0));
        }
        player.setCue (1, 0.3f);
        player.setCue (6, 0.9f);
        player.getLoopOut().setRealValue (0.6f);
        player.setLoopMode (false);

        // Only starts the conversion, so the clip is awaited afterwards. One second grows from
        // 44100 to 48000 samples.
        player.prepareToPlay (48000.0, 256);
        ASSERT_TRUE (waitForClip (player, 48000)) << "one second at the new rate";

        // Cues and loop points are fractions of the clip and must stay as they are: 0.3 means
        // sample 13230 before the conversion and 14400 after it.
        EXPECT_FLOAT_EQ (player.getCueControl().getCue (1), 0.3f);
        EXPECT_FLOAT_EQ (player.getCueControl().getCue (6), 0.9f);
        EXPECT_FLOAT_EQ (player.getLoopOut().getRealValue(), 0.6f);
        EXPECT_EQ (player.getPlayMode(), SamplePlayer::sampleMode);
        // The conversion must not give an unsaved recording a path, nor take the path away from a
        // clip that came from a file.
        EXPECT_EQ (player.getClip().getPath(), c.fromFile ? file.getFullPathName() : juce::String());

        // The pitch holds: 441 Hz still crosses zero upwards 441 times a second.
        const auto audio = player.getClip().copyBuffer();
        int upwards = 0;
        // Counts each step from below zero to zero or above, once per cycle. A crossing at the
        // very first sample has nothing before it and is not counted, which the tolerance of 2
        // allows for.
        for (int i = 1; i < audio.getNumSamples(); ++i)
            upwards += audio.getSample (0, i - 1) < 0.0f && audio.getSample (0, i) >= 0.0f ? 1 : 0;
        EXPECT_NEAR (upwards, 441, 2);
    }
    file.deleteFile();
}

