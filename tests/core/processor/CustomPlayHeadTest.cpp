/*
 * Checks a transport that moves in two ways: advance adds one audio block at the current tempo,
 * and copyFromHost takes over what a host reports. After either, the tests read back through
 * getPosition, whose fields may be empty, and through direct getters such as getBeatInBar and
 * getBarPhase. Expected positions are in quarter notes, worked out from samples, sample rate and
 * tempo. The last test runs advance on a second thread while the first one reads and sets the
 * tempo.
 */
#include "core/processor/CustomPlayHead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// A host whose position record the test fills field by field.
struct FakeHost : juce::AudioPlayHead
{
    // Empty until a test assigns it, so an untouched FakeHost stands for a host that reports no
    // position at all.
    juce::Optional<PositionInfo> position;
    juce::Optional<PositionInfo> getPosition() const override { return position; }
};
} // namespace

TEST (CustomPlayHead, FreshTransportIsPlayingAt120In44AtZero)
{
    CustomPlayHead transport;
    const auto position = transport.getPosition();
    // ASSERT rather than EXPECT, because the lines below dereference the value and must not run on
    // an empty one.
    ASSERT_TRUE (position.hasValue());

    EXPECT_EQ (transport.getBpm(), 120.0);
    ASSERT_TRUE (position->getBpm().hasValue());
    EXPECT_EQ (*position->getBpm(), 120.0);
    ASSERT_TRUE (position->getTimeSignature().hasValue());
    EXPECT_EQ (position->getTimeSignature()->numerator, 4);
    EXPECT_EQ (position->getTimeSignature()->denominator, 4);
    ASSERT_TRUE (position->getFrameRate().hasValue());
    EXPECT_EQ (position->getFrameRate()->getType(), juce::AudioPlayHead::fps30);
    EXPECT_TRUE (position->getIsPlaying());
    EXPECT_FALSE (position->getIsRecording());
    EXPECT_EQ (*position->getPpqPosition(), 0.0);
    EXPECT_EQ (*position->getPpqPositionOfLastBarStart(), 0.0);
    // Both times start out absent, not 0; an advance or a host that reports them fills them in.
    EXPECT_FALSE (position->getTimeInSamples().hasValue());
    EXPECT_FALSE (position->getTimeInSeconds().hasValue());
    EXPECT_FALSE (position->getLoopPoints().hasValue());
    EXPECT_EQ (transport.getBeatInBar(), 1);
    EXPECT_EQ (transport.getBarPhase(), 0.0f);
    EXPECT_FALSE (transport.canControlTransport());
}

TEST (CustomPlayHead, AdvancingMovesByBlocksAndCountsBarsInQuarterNotes)
{
    CustomPlayHead transport;
    // 441 samples at 44100 Hz and 120 BPM: 0.01 s, 2 beats per second, so 0.02 quarter notes.
    for (int block = 1; block <= 200; ++block)
    {
        transport.advance (441, 44100.0f);
        const auto position = transport.getPosition();
        ASSERT_NEAR (*position->getPpqPosition(), 0.02 * block, 1.0e-5) << block;
        // Block 200 ends nominally at 4.0, the bar line itself, and the bar start must still read
        // 0 there; a change to how steps are rounded or compared with the bar line can show up
        // here first.
        ASSERT_EQ (*position->getPpqPositionOfLastBarStart(), 0.0) << block;
        ASSERT_EQ (*position->getTimeInSamples(), 441 * block);
        ASSERT_NEAR (*position->getTimeInSeconds(), 0.01 * block, 1.0e-6);
    }

    // Block 201 is the first whose end lies past 4 quarter notes.
    transport.advance (441, 44100.0f);
    EXPECT_EQ (*transport.getPosition()->getPpqPositionOfLastBarStart(), 4.0);
    EXPECT_EQ (transport.getBeatInBar(), 1);
    // 201 blocks give 4.02 quarter notes: 0.02 past the bar start, divided by 4 per bar, is 0.005.
    EXPECT_NEAR (transport.getBarPhase(), 0.005f, 1.0e-5f);
    EXPECT_EQ (transport.getSampleCount(), 441.0 * 201);
}

TEST (CustomPlayHead, BeatInBarAndBarPhaseFollowThePosition)
{
    CustomPlayHead transport;
    // 1.5 quarter notes: 0.75 s at 120 BPM.
    transport.advance (33075, 44100.0f);
    EXPECT_EQ (transport.getBeatInBar(), 2);
    EXPECT_NEAR (transport.getBarPhase(), 0.375f, 1.0e-5f);

    // One more second adds 2 quarter notes to the 1.5 above, which lands in beat 4 at phase 3.5 /
    // 4 = 0.875.
    transport.advance (44100, 44100.0f); // 3.5
    EXPECT_EQ (transport.getBeatInBar(), 4);
    EXPECT_NEAR (transport.getBarPhase(), 0.875f, 1.0e-5f);
}

TEST (CustomPlayHead, MetronomeTempoDrivesTheStandaloneTransport)
{
    CustomPlayHead transport;
    transport.setBpm (90.0f);
    transport.advance (44100, 44100.0f); // one second at 90 BPM: 1.5 quarter notes
    EXPECT_NEAR (*transport.getPosition()->getPpqPosition(), 1.5, 1.0e-5);
    EXPECT_EQ (transport.getBpm(), 90.0);
}

TEST (CustomPlayHead, FollowsTheHostPosition)
{
    CustomPlayHead transport;
    FakeHost host;
    juce::AudioPlayHead::PositionInfo info;
    // Tempo, time signature, positions and frame rate differ from a fresh transport's 120, 4/4, 0
    // and fps30, so a field that copyFromHost leaves out is noticed.
    info.setBpm (140.0);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 7, 8 });
    info.setPpqPosition (33.25);
    info.setPpqPositionOfLastBarStart (28.0);
    info.setTimeInSamples (123456);
    info.setTimeInSeconds (2.8);
    info.setFrameRate (juce::AudioPlayHead::FrameRate (juce::AudioPlayHead::fps25));
    info.setIsPlaying (true);
    info.setIsRecording (true);
    info.setIsLooping (true);
    info.setLoopPoints (juce::AudioPlayHead::LoopPoints { 4.0, 8.0 });
    host.position = info;

    transport.copyFromHost (&host);
    const auto position = transport.getPosition();
    EXPECT_EQ (transport.getBpm(), 140.0);
    EXPECT_EQ (transport.getTimeSigNumerator(), 7);
    EXPECT_EQ (position->getTimeSignature()->denominator, 8);
    EXPECT_EQ (*position->getPpqPosition(), 33.25);
    EXPECT_EQ (*position->getPpqPositionOfLastBarStart(), 28.0);
    EXPECT_EQ (*position->getTimeInSamples(), 123456);
    EXPECT_EQ (*position->getTimeInSeconds(), 2.8);
    EXPECT_EQ (position->getFrameRate()->getType(), juce::AudioPlayHead::fps25);
    EXPECT_TRUE (position->getIsRecording());
    EXPECT_TRUE (position->getIsLooping());
    // Loop points are not copied.
    EXPECT_FALSE (position->getLoopPoints().hasValue());
    // 33 % 7 is 5, hence beat 6; counting the 5 whole quarter notes since the bar start at 28
    // gives the same.
    EXPECT_EQ (transport.getBeatInBar(), 33 % 7 + 1);
}

TEST (CustomPlayHead, HostWithoutTempoOrPositionKeepsTheLastKnown)
{
    CustomPlayHead transport;
    transport.setBpm (90.0f);
    FakeHost host;

    juce::AudioPlayHead::PositionInfo first;
    first.setPpqPosition (12.5);
    first.setIsPlaying (true);
    host.position = first;
    transport.copyFromHost (&host);
    EXPECT_EQ (transport.getBpm(), 90.0);
    EXPECT_EQ (*transport.getPosition()->getPpqPosition(), 12.5);

    // No quarter-note position: the last known one, not 0. No bar start: 0. No times: invalid.
    juce::AudioPlayHead::PositionInfo second;
    second.setIsPlaying (true);
    host.position = second;
    transport.copyFromHost (&host);
    const auto position = transport.getPosition();
    EXPECT_EQ (*position->getPpqPosition(), 12.5);
    EXPECT_EQ (*position->getPpqPositionOfLastBarStart(), 0.0);
    EXPECT_EQ (*position->getBpm(), 90.0);
    EXPECT_FALSE (position->getTimeInSamples().hasValue());
    EXPECT_FALSE (position->getTimeInSeconds().hasValue());
    // The frame rate is not kept as the tempo is: the fps30 of a fresh transport gives way to no
    // value.
    EXPECT_FALSE (position->getFrameRate().hasValue());
    // The host's lack of a time signature keeps the record's.
    EXPECT_EQ (position->getTimeSignature()->numerator, 4);
}

TEST (CustomPlayHead, StoppedHostStopsEveryReaderAndAdvanceRestartsPlaying)
{
    CustomPlayHead transport;
    FakeHost host;
    juce::AudioPlayHead::PositionInfo stopped;
    stopped.setIsPlaying (false);
    host.position = stopped;
    transport.copyFromHost (&host);
    EXPECT_FALSE (transport.getPosition()->getIsPlaying());

    // No new host record comes in between, so advance itself must set the playing state again.
    transport.advance (256, 48000.0f);
    EXPECT_TRUE (transport.getPosition()->getIsPlaying());
}

TEST (CustomPlayHead, HostGivingNoPositionChangesNothing)
{
    CustomPlayHead transport;
    transport.advance (22050, 44100.0f);
    // Two kinds of missing position: a host whose Optional is empty, and no host at all. Both must
    // leave the half second advanced above in place, which is 1 quarter note at 120 BPM.
    FakeHost silentHost;
    transport.copyFromHost (&silentHost);
    transport.copyFromHost (nullptr);
    EXPECT_NEAR (*transport.getPosition()->getPpqPosition(), 1.0, 1.0e-6);
    EXPECT_TRUE (transport.getPosition()->getTimeInSamples().hasValue());
}

TEST (CustomPlayHead, ThreadsReadWhileTheAudioThreadAdvances)
{
    CustomPlayHead transport;
    std::atomic<bool> done { false };

    std::thread audio ([&]
                       {
                           for (int i = 0; i < 20000; ++i)
                               transport.advance (64, 48000.0f);
                           done.store (true); });

    double last = 0.0;
    while (!done.load())
    {
        // Same tempo as before, so this write runs alongside advance without changing the distance
        // computed below.
        transport.setBpm (120.0f);
        const auto ppq = *transport.getPosition()->getPpqPosition();
        ASSERT_GE (ppq, last);
        last = ppq;
    }
    // After the join the position is final, and the thread no longer uses the locals it captured
    // by reference.
    audio.join();
    // 20000 blocks of 64 samples at 48 kHz and 120 BPM: 53.33 quarter notes.
    EXPECT_NEAR (*transport.getPosition()->getPpqPosition(), 20000.0 * 64 / 48000 * 2, 1.0e-2);
}
