#include "sampler/SamplePlayerMidiAdaptor.h"
#include "core/shared/MySharedData.h"
#include "parameters/MidiMapEntry.h"
#include "sampler/SamplePlayer.h"
#include "support/MessagePump.h"
#include "support/PlayerTransport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

namespace
{
constexpr double adaptorRate = 44100.0;
constexpr int adaptorBlock = 512;
constexpr int learnedController = 20;

// A player on a playing 120 bpm host, its blocks run through the whole block road with the
// shared transport moved on before each.
struct AdaptorRig
{
    AdaptorRig()
    {
        transport.shared->setHostSampleRate ((float) adaptorRate);
        player.setPlayHead (&transport.head);
        player.prepareToPlay (adaptorRate, adaptorBlock);
        midi.ensureSize (InternalPlugin::midiReserveBytes);
    }

    ~AdaptorRig() { transport.shared->setHostSampleRate (0.0f); }

    void run()
    {
        transport.head.info.setPpqPosition ((double) elapsed / (adaptorRate / 2.0));
        transport.shared->getTransport().copyFromHost (&transport.head);
        block.clear();
        player.processBlock (block, midi);
        midi.clear();
        elapsed += adaptorBlock;
    }

    void loadClip (double seconds)
    {
        player.setClip (tamberlo::test::playerSineClip ((int) (seconds * adaptorRate), 0.05f, 0.5f));
    }

    // Sample mode, a ten-second clip launched and twenty blocks into it.
    void playSampleClip()
    {
        loadClip (10.0);
        player.setLoopMode (false);
        player.launch (0, 1.0f, false);
        for (int b = 0; b < 20; ++b)
            run();
    }

    MidiParam& param (int index) { return player.getPlayerParam (index); }

    tamberlo::test::PlayingSharedTransport transport;
    SamplePlayer player;
    juce::AudioBuffer<float> block { 2, adaptorBlock };
    juce::MidiBuffer midi;
    juce::int64 elapsed = 0;
};

// What a row's action left behind, in terms that the timing of a turn does not change.
struct Outcome
{
    bool recording, overdubbing, hasClip, stopped, writeFollowsPlay, tempoActive, envelopeDecays;
    float cue3, stack, record, clear, resync;

    explicit Outcome (SamplePlayer& p)
        : recording (p.isRecording())
        , overdubbing (p.isOverdubbing())
        , hasClip (p.getClipLength() > 0)
        , stopped (p.getTransportState() == SamplePlayer::stoppedState)
        , writeFollowsPlay (std::abs (p.getRecordPosition() - p.getPlayPosition()) < 2.0)
        , tempoActive (p.getPlayerParam (SamplePlayer::tempoIndex).isActive())
        , envelopeDecays (p.getEnvelope().decayEnabled)
        , cue3 (p.getCueControl().getCue (2))
        , stack (p.getPlayerParam (SamplePlayer::stackIndex).getRealValue())
        , record (p.getPlayerParam (SamplePlayer::recordIndex).getRealValue())
        , clear (p.getPlayerParam (SamplePlayer::clearIndex).getRealValue())
        , resync (p.getPlayerParam (SamplePlayer::resyncIndex).getRealValue())
    {
    }

    bool operator== (const Outcome& o) const
    {
        return recording == o.recording && overdubbing == o.overdubbing && hasClip == o.hasClip && stopped == o.stopped
               && writeFollowsPlay == o.writeFollowsPlay && tempoActive == o.tempoActive && envelopeDecays == o.envelopeDecays
               && cue3 == o.cue3 && stack == o.stack && record == o.record && clear == o.clear && resync == o.resync;
    }
};

struct Row
{
    const char* what;
    int index;
    float value;    // what the editor sets, as a normalised value
    int controller; // the learned controller's value that gives the same change
    std::function<void (AdaptorRig&)> setUp;
    std::function<void (const Outcome&)> check;
};

// From the message thread, as the editor does, followed by a block.
Outcome driveFromEditor (const Row& row)
{
    AdaptorRig rig;
    row.setUp (rig);
    rig.param (row.index).setValueNormalised (row.value, true);
    rig.run();
    rig.run();
    tamberlo::test::pumpMessages (40);
    return Outcome (rig.player);
}

// Through a learned controller inside a block on an audio thread of its own; the message
// thread then takes what was left for it.
Outcome driveFromLearnedControl (const Row& row)
{
    AdaptorRig rig;
    row.setUp (rig);
    rig.param (row.index).addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, learnedController, 0), {}));
    rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, learnedController, row.controller), 0);
    std::thread audio ([&]
                       { rig.run(); });
    audio.join();
    EXPECT_TRUE (tamberlo::test::pumpUntil ([&] { return ! rig.player.getMidiAdaptor().hasPendingRequests(); }));
    rig.run();
    tamberlo::test::pumpMessages (40);
    return Outcome (rig.player);
}

void leaveRecordOnWithoutATake (AdaptorRig& rig)
{
    // As the value a failed take leaves: on, with nothing recording.
    auto vo = rig.param (SamplePlayer::recordIndex).getValueObject();
    vo->setNormalisedValue (1.0f);
    vo->setValue (1.0f, false);
}
} // namespace

// Each row once from the editor and once from a learned control inside the block: the same
// result, and the one the row expects.
TEST (SamplePlayerMidiAdaptor, DispatchTableActsAlikeFromTheEditorAndFromTheBlockThreads)
{
    const auto nothing = [] (AdaptorRig&) {};
    const Row rows[] = {
        { "Clear Cue3 at 1 clears the third cue", SamplePlayer::firstClearCueIndex + 2, 1.0f, 127,
          [] (AdaptorRig& rig) { rig.loadClip (1.0); },
          [] (const Outcome& o) { EXPECT_EQ (o.cue3, CueControl::unset); } },
        { "Clear Cue3 short of 1 does nothing", SamplePlayer::firstClearCueIndex + 2, 64.0f / 127.0f, 64,
          [] (AdaptorRig& rig)
          {
              rig.loadClip (1.0);
              rig.param (SamplePlayer::firstClearCueIndex + 2).triggerMode = 0;
          },
          [] (const Outcome& o) { EXPECT_EQ (o.cue3, 0.25f); } },
        { "Record on an empty player at 0 does nothing", SamplePlayer::recordIndex, 0.0f, 127, leaveRecordOnWithoutATake,
          [] (const Outcome& o)
          {
              EXPECT_FALSE (o.recording);
              EXPECT_FALSE (o.hasClip);
          } },
        { "Record on an empty player records", SamplePlayer::recordIndex, 1.0f, 127, nothing,
          [] (const Outcome& o)
          {
              EXPECT_TRUE (o.recording);
              EXPECT_EQ (o.record, 1.0f);
          } },
        { "Record while recording ends the pass", SamplePlayer::recordIndex, 0.0f, 127,
          [] (AdaptorRig& rig)
          {
              rig.player.setLoopMode (false);
              rig.param (SamplePlayer::recordIndex).setValueNormalised (1.0f, true);
              for (int b = 0; b < 10; ++b)
                  rig.run();
          },
          [] (const Outcome& o)
          {
              EXPECT_FALSE (o.recording);
              EXPECT_TRUE (o.hasClip);
          } },
        { "Record on a loaded clip overdubs from the play position", SamplePlayer::recordIndex, 1.0f, 127,
          [] (AdaptorRig& rig) { rig.playSampleClip(); },
          [] (const Outcome& o)
          {
              EXPECT_TRUE (o.overdubbing);
              EXPECT_EQ (o.stack, 1.0f);
              EXPECT_TRUE (o.writeFollowsPlay);
          } },
        { "Stack on a loaded clip overdubs where the write position was", SamplePlayer::stackIndex, 1.0f, 127,
          [] (AdaptorRig& rig) { rig.playSampleClip(); },
          [] (const Outcome& o)
          {
              EXPECT_TRUE (o.overdubbing);
              EXPECT_EQ (o.record, 1.0f);
              EXPECT_FALSE (o.writeFollowsPlay);
          } },
        { "Stop stops", SamplePlayer::stopIndex, 1.0f, 127, [] (AdaptorRig& rig) { rig.playSampleClip(); },
          [] (const Outcome& o) { EXPECT_TRUE (o.stopped); } },
        { "Clear empties the player and springs back", SamplePlayer::clearIndex, 1.0f, 127,
          [] (AdaptorRig& rig) { rig.playSampleClip(); },
          [] (const Outcome& o)
          {
              EXPECT_FALSE (o.hasClip);
              EXPECT_EQ (o.clear, 0.0f);
          } },
        { "Sync Lock for a short clip in Sample mode does nothing", SamplePlayer::syncLockIndex, 1.0f, 127,
          [] (AdaptorRig& rig)
          {
              rig.loadClip (10.0);
              rig.player.setLoopMode (false);
              rig.param (SamplePlayer::syncLockIndex).setRealValue (0.0f);
          },
          [] (const Outcome& o)
          {
              EXPECT_TRUE (o.tempoActive);
              EXPECT_EQ (o.resync, 0.0f);
          } },
        { "Sync Lock in Loop mode resyncs and greys out the pitch controls", SamplePlayer::syncLockIndex, 1.0f, 127,
          [] (AdaptorRig& rig)
          {
              rig.loadClip (2.0);
              rig.param (SamplePlayer::syncLockIndex).setRealValue (0.0f);
          },
          [] (const Outcome& o)
          {
              EXPECT_FALSE (o.tempoActive);
              EXPECT_EQ (o.resync, 1.0f);
          } },
        { "Tempo brings the envelope in line with Loop mode", SamplePlayer::tempoIndex, 64.0f / 127.0f, 64,
          [] (AdaptorRig& rig) { rig.loadClip (2.0); },
          [] (const Outcome& o) { EXPECT_FALSE (o.envelopeDecays); } },
        { "Measure Length Base on a sync-locked loop resyncs it", SamplePlayer::measureLengthBaseIndex, 32.0f / 127.0f, 32,
          [] (AdaptorRig& rig) { rig.loadClip (2.0); },
          [] (const Outcome& o) { EXPECT_EQ (o.resync, 1.0f); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto fromEditor = driveFromEditor (row);
        {
            SCOPED_TRACE ("from the editor");
            row.check (fromEditor);
        }
        const auto fromBlock = driveFromLearnedControl (row);
        {
            SCOPED_TRACE ("from a learned control in the block");
            row.check (fromBlock);
        }
        EXPECT_TRUE (fromEditor == fromBlock);
    }
}

// Values the player writes itself, values a session load writes, and presses that arrive
// while no message thread has turned yet: none is lost and none acts twice.
TEST (SamplePlayerMidiAdaptor, PressesWaitForTheMessageThreadAndTheirOwnEchoesDoNotActThreads)
{
    AdaptorRig rig;
    rig.playSampleClip();

    // The player's own overdub sets "Record" and "Stack" without taking them for presses:
    // the write position stays where it was.
    rig.player.setOverdub (true, false);
    EXPECT_TRUE (rig.player.isOverdubbing());
    EXPECT_LT (rig.player.getRecordPosition(), rig.player.getPlayPosition() - adaptorBlock);
    rig.player.setOverdub (false, false);

    // A press and its release of "Clear Cue1" and "Clear" from another thread before the
    // message thread turns: the presses count, the releases do not undo them.
    auto& adaptor = rig.player.getMidiAdaptor();
    std::thread other ([&]
                       {
        for (auto index : { SamplePlayer::firstClearCueIndex, SamplePlayer::clearIndex })
        {
            rig.param (index).setValueNormalised (1.0f, false);
            rig.param (index).setValueNormalised (0.0f, false);
        } });
    other.join();
    EXPECT_TRUE (adaptor.hasPendingRequests());
    EXPECT_TRUE (rig.player.getClipLength() > 0) << "nothing cleared on the other thread";
    adaptor.runPendingRequests();
    EXPECT_FALSE (adaptor.hasPendingRequests());
    EXPECT_EQ (rig.player.getCueControl().getCue (0), CueControl::unset);
    EXPECT_EQ (rig.player.getClipLength(), 0);

    // Indexes outside the player's list are no requests.
    adaptor.parameterValueChanged (-1, 1.0f);
    adaptor.parameterValueChanged (SamplePlayer::numParameters, 1.0f);
    EXPECT_FALSE (adaptor.hasPendingRequests());
}
