#include "AudioClipTestSupport.h"
#include "core/shared/MySharedData.h"
#include "parameters/MidiMapEntry.h"
#include "sampler/SamplePlayer.h"
#include "support/GoldenOutput.h"
#include "support/MessagePump.h"
#include "support/SignalMeasure.h"
#include "support/Spectrum.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace
{
constexpr double playbackRate = 44100.0;
constexpr int grainSamples = 882; // 20 ms at 44.1 kHz

juce::AudioBuffer<float> filledClip (int length, float value)
{
    juce::AudioBuffer<float> clip (2, length);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (clip.getWritePointer (ch), value, length);
    return clip;
}

juce::AudioBuffer<float> sineClip (int length, double hz)
{
    juce::AudioBuffer<float> clip (2, length);
    for (int i = 0; i < length; ++i)
        for (int ch = 0; ch < 2; ++ch)
            clip.setSample (ch, i, (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / playbackRate));
    return clip;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> positionAt (double bpm, int numerator, double ppq, bool metre = true)
{
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (bpm);
    if (metre)
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
    info.setPpqPosition (ppq);
    return info;
}

// A prepared player on the shared transport, run block by block on this thread.
struct PlaybackRig
{
    explicit PlaybackRig (bool hostPlaying, int blockSize = 256, double ppq = 0.0)
        : shared (MySharedData::getInstance())
        , head (120.0, 4, hostPlaying, ppq)
        , block (2, blockSize)
    {
        shared->setHostSampleRate ((float) playbackRate);
        shared->getTransport().copyFromHost (&head);
        player.setPlayHead (&head);
        player.prepareToPlay (playbackRate, blockSize);
    }

    ~PlaybackRig()
    {
        tamberlo::test::TestPlayHead stopped (120.0, 4, false);
        shared->getTransport().copyFromHost (&stopped);
        shared->setHostSampleRate (0.0f);
    }

    void run()
    {
        block.clear();
        player.process (block, midi);
    }

    /** Runs blocks and appends channel 0 of each to the recording. */
    void record (int numBlocks, std::vector<float>& out)
    {
        for (int b = 0; b < numBlocks; ++b)
        {
            run();
            out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + block.getNumSamples());
        }
    }

    std::shared_ptr<MySharedData> shared;
    tamberlo::test::TestPlayHead head;
    SamplePlayer player;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
};

// A player in Sample mode that has played a clip long enough for the launch fade to be over.
void playSteadily (PlaybackRig& rig, const juce::AudioBuffer<float>& clip, int start = 0)
{
    rig.player.setClip (clip);
    rig.player.setLoopMode (false);
    rig.player.launch (start, 1.0f, false);
    for (int b = 0; b < 8; ++b)
        rig.run();
}
} // namespace

TEST (SamplePlayerPlayback, MeasureArithmetic)
{
    struct Case
    {
        double rate, bpm;
        int numerator;
        bool metre;
        double expected;
    };
    const Case cases[] = {
        { 48000.0, 120.0, 4, true, 96000.0 },
        { 48000.0, 140.0, 7, true, 144000.0 },
        { 48000.0, 120.0, 1, true, 48000.0 }, // the numerator counts as 2
        { 48000.0, 0.0, 4, true, 96000.0 }, // tempo 0 as 120
        { 48000.0, 120.0, 4, false, 44100.0 },
        { 0.0, 120.0, 4, true, 44100.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (samplesPerMeasure (c.rate, positionAt (c.bpm, c.numerator, 0.0, c.metre)), c.expected) << c.bpm << " " << c.numerator;

    struct PhaseCase
    {
        double ppq;
        bool metre;
        double expected;
    };
    for (const auto& c : { PhaseCase { 6.0, true, 0.5 }, PhaseCase { 8.0, true, 0.0 }, PhaseCase { -1.0, true, 0.0 },
                           PhaseCase { 5.0, false, 0.25 }, PhaseCase { 1.0, true, 0.25 } })
        EXPECT_DOUBLE_EQ (measurePhase (positionAt (120.0, 4, c.ppq, c.metre)), c.expected) << c.ppq;
    EXPECT_EQ (measurePhase ({}), 0.0);
    EXPECT_EQ (measurePhase (positionAt (0.0, 4, 6.0)), 0.0);
}

TEST (SamplePlayerPlayback, VelocityGainAndClipTempoGuess)
{
    EXPECT_NEAR (SamplePlayer::velocityToGain (0.5f), 0.3036f, 1.0e-4f);
    EXPECT_NEAR (SamplePlayer::velocityToGain (0.0f), 1.0e-4f, 1.0e-9f) << "never silence";
    EXPECT_FLOAT_EQ (SamplePlayer::velocityToGain (1.0f), 1.0f);

    PlaybackRig rig (false);
    for (const auto& [seconds, bpm] : { std::pair { 3.0, 80.0f }, std::pair { 1.0, 120.0f }, std::pair { 70.0, 0.0f } })
    {
        rig.player.setClip (filledClip ((int) (seconds * playbackRate), 0.1f));
        EXPECT_FLOAT_EQ (rig.player.estimateClipBpm(), bpm) << seconds;
    }
}

TEST (SamplePlayerPlayback, LaunchesMergeWithinATenthAndStopsStartAtZero)
{
    PlaybackRig rig (false);
    rig.player.setClip (filledClip (10000, 0.5f));
    rig.player.setLoopMode (false);
    rig.run(); // the block's thread becomes the player's audio thread

    rig.player.queueLaunch (0.0, 10.0, 1.0f);
    rig.player.queueLaunch (500.0, 10.05, 1.0f);
    EXPECT_EQ (rig.player.getNumPendingEvents(), 1);
    EXPECT_EQ (rig.player.getPendingEvent (0).position, 0.0) << "the first launch wins";
    rig.player.queueLaunch (0.0, 10.1, 1.0f);
    EXPECT_EQ (rig.player.getNumPendingEvents(), 2);

    rig.player.queueStop (-5);
    ASSERT_EQ (rig.player.getNumPendingEvents(), 3);
    EXPECT_TRUE (rig.player.getPendingEvent (2).stop);
    EXPECT_EQ (rig.player.getPendingEvent (2).offset, 0.0);
    rig.run();
    EXPECT_EQ (rig.player.getNumPendingEvents(), 0) << "events last one block";
}

TEST (SamplePlayerPlayback, RequestsFromAnotherThreadArriveInOrder)
{
    PlaybackRig rig (false);
    rig.player.setClip (juce::AudioBuffer<float> (tamberlo::test::rampClip (10000)));
    rig.player.setLoopMode (false);
    rig.run();

    const auto fromOtherThread = [] (const std::function<void()>& requests)
    {
        std::thread other (requests);
        other.join();
    };
    fromOtherThread ([&]
                     {
                         rig.player.launch (2000, 1.0f, false);
                         rig.player.queueStop (0);
                     });
    EXPECT_EQ (rig.player.getNumPendingEvents(), 0) << "nothing reaches the block's list outside the block";
    rig.run();
    EXPECT_FALSE (rig.player.isPlaying()) << "the stop came after the launch";

    fromOtherThread ([&]
                     {
                         rig.player.queueStop (0);
                         rig.player.launch (4000, 1.0f, false);
                     });
    rig.run();
    EXPECT_TRUE (rig.player.isPlaying()) << "the launch came after the stop";
    EXPECT_GT (rig.player.getPlayPosition(), 4000.0);
}

TEST (SamplePlayerPlayback, ALaunchAtAnOffsetStartsTheAudioThere)
{
    PlaybackRig rig (false);
    rig.player.setClip (filledClip (20000, 0.5f));
    rig.player.setLoopMode (false);
    rig.player.getPlayerParam (SamplePlayer::launchIndex).getValueObject()->addTimedEvent (1.0f, 137.0f);
    rig.run();
    EXPECT_EQ (rig.block.getMagnitude (0, 0, 137), 0.0f);
    EXPECT_GT (std::abs (rig.block.getSample (0, 137)), 0.0f);
    EXPECT_LT (std::abs (rig.block.getSample (0, 137)), 0.5f * 2.0e-4f) << "the new audio fades in from -80 dB";
}

TEST (SamplePlayerPlayback, AStopKeepsTheBlockBeforeItThenOnlyTheFade)
{
    PlaybackRig rig (false, 1024);
    playSteadily (rig, filledClip (200000, 0.5f));
    const auto before = rig.player.getPlayPosition();

    rig.player.queueStop (100);
    rig.run();
    for (int i = 0; i < 100; ++i)
        ASSERT_NEAR (rig.block.getSample (0, i), 0.5f, 1.0e-4f) << i;
    // From the stop on only the linear 20 ms fade of the old audio.
    for (int i = 100; i < 100 + grainSamples; i += 97)
        EXPECT_NEAR (rig.block.getSample (0, i), 0.5f * (1.0f - (float) (i - 100) / (float) (grainSamples - 1)), 2.0e-3f) << i;
    EXPECT_EQ (rig.block.getMagnitude (0, 100 + grainSamples, 1024 - 100 - grainSamples), 0.0f);
    EXPECT_NEAR (rig.player.getPlayPosition(), before + 100.0, 1.0e-3) << "the position stays where the stop happened";
    EXPECT_EQ (rig.player.getTransportState(), SamplePlayer::stoppedState);
}

TEST (SamplePlayerPlayback, AJumpBetweenOppositePhasesIsCrossFaded)
{
    PlaybackRig rig (false, 512);
    const auto clip = sineClip (100000, 100.0);
    playSteadily (rig, clip, 1000);

    // Half a period of 100 Hz ahead is the opposite phase: a hard cut would step by 2.0.
    const auto largestSineStep = 2.0 * std::sin (juce::MathConstants<double>::pi * 100.0 / playbackRate);
    std::vector<float> out;
    rig.record (1, out);
    const auto here = rig.player.getPlayPosition();
    rig.player.queueLaunch (here + 200.0 + 220.5, 200.0, 1.0f);
    rig.record (4, out);

    double largest = 0.0;
    for (size_t i = 1; i < out.size(); ++i)
        largest = juce::jmax (largest, (double) std::abs (out[i] - out[i - 1]));
    EXPECT_LE (largest, 2.0 * largestSineStep);
    EXPECT_GT (largest, 0.9 * largestSineStep) << "the sine itself kept playing";
}

// A record held still is silent whatever sample it stands on: launched at "Freq" 0 on the
// peak of a 0.5 sine, the player gives no level and no offset for a bar once the launch's
// fade is over; set going again, the sine comes back without a step larger than its own.
TEST (SamplePlayerPlayback, ARecordHeldStillIsSilentAndStartsAgainWithoutAClick)
{
    constexpr int blockSize = 512;
    constexpr int bar = 88200; // 120 bpm, 4/4 at 44.1 kHz
    const auto silence = juce::Decibels::decibelsToGain (-90.0);
    PlaybackRig rig (false, blockSize);
    auto clip = sineClip (200000, 441.0);
    clip.applyGain (0.5f);
    rig.player.setClip (clip);
    rig.player.setLoopMode (false);
    auto& freq = rig.player.getPlayerParam (SamplePlayer::freqIndex);
    freq.setRealValue (0.0f);
    rig.player.launch (10025, 1.0f, false); // a quarter into the 100-sample period: the peak

    std::vector<float> out;
    rig.record (bar / blockSize + 1, out);
    const auto still = tamberlo::test::levelOf (out, (size_t) (playbackRate * 0.05));
    EXPECT_LT (std::abs (still.mean), silence);
    EXPECT_LT (still.rms, silence);
    EXPECT_NEAR (rig.player.getPlayPosition(), 10025.0, 1.0e-6) << "the record stood still";

    freq.setRealValue (1.0f);
    rig.record (40, out);
    std::vector<float> left (clip.getReadPointer (0), clip.getReadPointer (0) + clip.getNumSamples());
    // The readers' low-pass at speed 1 lifts the sine's steps by 0.03 %, no more.
    EXPECT_LE (tamberlo::test::largestStep (out), 1.001f * tamberlo::test::largestStep (left));
    EXPECT_NEAR (tamberlo::test::levelOf (out, out.size() - 10 * blockSize).rms, 0.5 / std::sqrt (2.0), 0.01) << "the sine is back";
}

TEST (SamplePlayerPlayback, RateParametersSteerTheSpeed)
{
    PlaybackRig rig (false, 64);
    playSteadily (rig, tamberlo::test::rampClip (100000), 50000);

    rig.player.getPlayerParam (SamplePlayer::speedIndex).setRealValue (12.0f);
    const int ramp = (int) (playbackRate * 0.05);
    rig.player.computeSpeeds (ramp + 10);
    const auto* speeds = rig.player.getSpeedBuffer();
    EXPECT_NEAR (speeds[ramp / 2], 1.5f, 2.0e-3f);
    EXPECT_FLOAT_EQ (speeds[ramp + 5], 2.0f) << "x2 after 50 ms";

    // "Tempo" scales the speed too, so a fitted loop follows the host.
    rig.player.getPlayerParam (SamplePlayer::speedIndex).setRealValue (0.0f);
    rig.player.getPlayerParam (SamplePlayer::tempoIndex).setRealValue (1.5f);
    rig.player.computeSpeeds (ramp + 10);
    EXPECT_FLOAT_EQ (rig.player.getSpeedBuffer()[ramp + 5], 1.5f);
    rig.player.getPlayerParam (SamplePlayer::tempoIndex).setRealValue (1.0f);

    // Backwards: the position falls and so does the ramp it reads.
    rig.player.getPlayerParam (SamplePlayer::freqIndex).setRealValue (-1.0f);
    for (int b = 0; b < 40; ++b) // past the 50 ms turn
        rig.run();
    const auto start = rig.player.getPlayPosition();
    rig.run();
    EXPECT_LT (rig.player.getPlayPosition(), start);
    EXPECT_LT (rig.block.getSample (0, 63), rig.block.getSample (0, 0));

    // A non-finite rate never reaches the readers.
    rig.player.getPlayerParam (SamplePlayer::freqIndex).setRealValue (std::numeric_limits<float>::quiet_NaN());
    rig.run();
    EXPECT_TRUE (std::isfinite (rig.player.getPlayPosition()));
}

// A 10-minute 1 kHz clip read at "Freq" 0.97 in blocks of 512: what lies beside the tone
// is as low 9 minutes in as 5 s in, the block starts keeping their fractions that far.
TEST (SamplePlayerPlayback, ALongClipReadsAsCleanlyNineMinutesInAsAtTheStart)
{
    constexpr int order = 15;
    constexpr int toneGuard = 8; // bins either side of the tone's own
    PlaybackRig rig (false, 512);
    rig.player.getPlayerParam (SamplePlayer::syncLockIndex).setRealValue (0.0f);
    rig.player.setClip (sineClip ((int) (600.0 * playbackRate), 1000.0));
    rig.player.setLoopMode (false);
    rig.player.getPlayerParam (SamplePlayer::freqIndex).setRealValue (0.97f);

    // Energy beside the tone against the tone's, in dB.
    const auto errorBesideTone = [&] (double seconds)
    {
        rig.player.launch ((int) (seconds * playbackRate), 1.0f, false);
        for (int b = 0; b < 20; ++b) // past the launch fade
            rig.run();
        std::vector<float> out;
        rig.record ((1 << order) / 512, out);
        const auto spectrum = tamberlo::test::amplitudeSpectrum (out.data(), order);
        const auto tone = tamberlo::test::peakBin (spectrum, 10);
        EXPECT_NEAR ((double) tone * tamberlo::test::binWidth (playbackRate, order), 970.0, 2.0);
        double toneEnergy = 0.0, besideEnergy = 0.0;
        for (int i = 1; i < (int) spectrum.size(); ++i)
            (std::abs (i - tone) <= toneGuard ? toneEnergy : besideEnergy) += (double) spectrum[(size_t) i] * spectrum[(size_t) i];
        return 10.0 * std::log10 (besideEnergy / toneEnergy);
    };

    const auto early = errorBesideTone (5.0);
    const auto late = errorBesideTone (540.0);
    EXPECT_LT (early, -40.0);
    EXPECT_NEAR (late, early, 1.0);
}

TEST (SamplePlayerPlayback, ResyncIsALatchUntilThePositionIsHeld)
{
    PlaybackRig rig (true);
    rig.player.setClip (filledClip (90000, 0.5f));
    ASSERT_EQ (rig.player.getPlayMode(), SamplePlayer::loopMode);
    auto& resync = rig.player.getPlayerParam (SamplePlayer::resyncIndex);
    resync.setRealValue (0.0f);

    rig.player.resync();
    EXPECT_EQ (resync.getRealValue(), 1.0f);
    EXPECT_NEAR (rig.player.getPlayerParam (SamplePlayer::tempoIndex).getRealValue(), 90000.0f / 88200.0f, 1.0e-5f);

    rig.player.getPlayerParam (SamplePlayer::freqIndex).setRealValue (2.0f);
    rig.player.resync();
    EXPECT_EQ (rig.player.getPlayerParam (SamplePlayer::freqIndex).getRealValue(), 2.0f) << "latched";

    rig.player.positionHeld = true;
    rig.player.computeSpeeds (16);
    EXPECT_EQ (resync.getRealValue(), 0.0f);
    rig.player.positionHeld = false;
}

// 120 bpm at 44.1 kHz: a bar of 88200 samples. The press comes mid-bar; the loop lasts 90000
// clip samples, so "Tempo" must stretch it onto the bar.
TEST (SamplePlayerPlayback, ALoopEntersOnTheBarLineAndRepeatsWithoutDrift)
{
    constexpr int blockSize = 512;
    constexpr int bar = 88200;
    constexpr int loopLength = 90000;
    constexpr double startPpq = 1.3;
    PlaybackRig rig (true, blockSize, startPpq);
    // A ramp from 0.1: its first sample is heard, and each wrap falls back to it.
    juce::AudioBuffer<float> ramp (2, loopLength);
    for (int i = 0; i < loopLength; ++i)
        for (int ch = 0; ch < 2; ++ch)
            ramp.setSample (ch, i, 0.1f + 0.8f * (float) i / (float) loopLength);
    rig.player.setClip (ramp);
    rig.player.getPlayerParam (SamplePlayer::resyncIndex).setRealValue (0.0f);
    ASSERT_EQ (rig.player.getPlayMode(), SamplePlayer::loopMode);

    rig.player.getPlayerParam (SamplePlayer::launchIndex).getValueObject()->addTimedEvent (1.0f, 40.0f);
    std::vector<float> out;
    constexpr int bars = 16;
    const int firstBarLine = (int) std::lround ((4.0 - startPpq) / 4.0 * bar);
    const int numBlocks = (firstBarLine + bars * bar) / blockSize + 2;
    for (int b = 0; b < numBlocks; ++b)
    {
        tamberlo::test::TestPlayHead now (120.0, 4, true, startPpq + (double) (b * blockSize) / 22050.0);
        rig.shared->getTransport().copyFromHost (&now);
        rig.record (1, out);
    }

    int entry = -1;
    for (size_t i = 0; i < out.size() && entry < 0; ++i)
        if (out[i] != 0.0f)
            entry = (int) i;
    std::printf ("loop entry error: %d samples\n", entry - firstBarLine);
    EXPECT_EQ (entry, firstBarLine);

    // Each wrap shows as the ramp falling back to its start.
    std::vector<int> wraps;
    for (size_t i = (size_t) entry + 2000; i < out.size(); ++i)
        if (out[i] < out[i - 1] - 0.5f)
            wraps.push_back ((int) i);
    ASSERT_GE ((int) wraps.size(), bars - 1);
    for (int k = 0; k < bars - 1; ++k)
        EXPECT_NEAR (wraps[(size_t) k], firstBarLine + (k + 1) * bar, 1) << "repeat " << k + 1;
}

// Drum mode, Attack 100 ms, Release 20 ms: a press opens the envelope at its sample, the
// release lets the sound out over the release and the player stops once it has faded.
TEST (SamplePlayerPlayback, TheEnvelopeShapesALaunchAndADrumRelease)
{
    constexpr int blockSize = 2048;
    PlaybackRig rig (false, blockSize);
    rig.player.setClip (filledClip (400000, 0.5f));
    rig.player.setLoopMode (false);
    rig.player.togglePlayMode();
    ASSERT_EQ (rig.player.getPlayMode(), SamplePlayer::drumMode);
    rig.player.getPlayerParam (SamplePlayer::attackIndex).setRealValue (100.0f);
    rig.player.getPlayerParam (SamplePlayer::releaseIndex).setRealValue (20.0f);

    auto play = rig.player.getPlayerParam (SamplePlayer::playIndex).getValueObject();
    play->addTimedEvent (1.0f, 100.0f);
    std::vector<float> out;
    rig.record (4, out);
    const int attack = (int) (playbackRate * 0.1);
    EXPECT_EQ (*std::max_element (out.begin(), out.begin() + 100), 0.0f);
    // Past the launch's own 20 ms fade-in the attack is still rising.
    for (int i = 100 + attack / 4; i < 100 + attack; i += 101)
        ASSERT_GT (out[(size_t) i], out[(size_t) i - 101]) << i;
    EXPECT_LT (out[(size_t) (100 + attack / 2)], 0.45f);
    EXPECT_NEAR (out[(size_t) (100 + attack + 100)], 0.5f, 2.0e-3f);

    play->addTimedEvent (0.0f, 300.0f);
    rig.run();
    const int release = (int) (playbackRate * 0.02);
    EXPECT_NEAR (rig.block.getSample (0, 299), 0.5f, 2.0e-3f) << "the sound holds up to the release";
    EXPECT_GT (rig.block.getSample (0, 300 + release / 4), 0.0f);
    EXPECT_LT (rig.block.getSample (0, 300 + release / 4), 0.5f);
    EXPECT_EQ (rig.block.getMagnitude (0, 300 + release + 2, blockSize - 300 - release - 2), 0.0f)
        << "nothing after the release, not even a fade of the old audio";
    EXPECT_EQ (rig.player.getTransportState(), SamplePlayer::stoppedState);
}

// Loop mode: a second press within 300 ms switches overdub instead of the loop; with double
// presses switched off it is an ordinary press that takes the loop request back.
TEST (SamplePlayerPlayback, ADoublePressInLoopModeSwitchesOverdub)
{
    for (const bool toggles : { true, false })
    {
        PlaybackRig rig (true);
        rig.player.setClip (filledClip (90000, 0.5f));
        ASSERT_EQ (rig.player.getPlayMode(), SamplePlayer::loopMode);
        rig.player.doublePressToggles = toggles;
        auto launch = rig.player.getPlayerParam (SamplePlayer::launchIndex).getValueObject();
        auto& record = rig.player.getPlayerParam (SamplePlayer::recordIndex);

        launch->addTimedEvent (1.0f, 10.0f);
        launch->addTimedEvent (0.0f, 20.0f);
        launch->addTimedEvent (1.0f, 30.0f);
        rig.run();
        if (toggles)
        {
            EXPECT_TRUE (rig.player.playRequested.load()) << "the second press ended at the overdub switch";
            EXPECT_TRUE (rig.player.isOverdubbing());
            EXPECT_EQ (record.getRealValue(), 1.0f);

            launch->addTimedEvent (0.0f, 10.0f);
            launch->addTimedEvent (1.0f, 20.0f);
            rig.run();
            EXPECT_FALSE (rig.player.isOverdubbing());
            EXPECT_EQ (record.getRealValue(), 0.0f);
            EXPECT_TRUE (rig.player.playRequested.load());
        }
        else
        {
            EXPECT_FALSE (rig.player.playRequested.load());
            EXPECT_FALSE (rig.player.isOverdubbing());
        }
    }
}

// A cue pad learned to a key fires through its parameter: a set cue launches there at the
// event's sample, a release in Drum mode lets it out.
TEST (SamplePlayerPlayback, ALearnedCuePadLaunchesAtItsCue)
{
    PlaybackRig rig (false, 512);
    constexpr int length = 100000;
    rig.player.setClip (tamberlo::test::rampClip (length));
    rig.player.setLoopMode (false);
    rig.player.setCue (2, 0.5f);
    rig.player.getPlayerParam (SamplePlayer::firstCueIndex + 2).getValueObject()->addTimedEvent (1.0f, 64.0f);
    rig.run();
    EXPECT_EQ (rig.block.getMagnitude (0, 0, 64), 0.0f);
    EXPECT_TRUE (rig.player.isPlaying());
    EXPECT_NEAR (rig.player.getPlayPosition(), 0.5 * length + (512 - 64), 1.0);
}

// A learned key's press reaches the player at its sample of the block. A host may stamp it
// before the block (the framework hands a negative offset on as it came): the launch then
// starts as far into the clip as the press is old, from the block's first sample.
TEST (SamplePlayerPlayback, ALearnedPressLaunchesAtItsStampBeforeTheBlockToo)
{
    constexpr int length = 100000, blockSize = 512;
    const struct
    {
        const char* what;
        int index, stamp;
        double start;
    } cases[] = {
        { "cue pad in the block", SamplePlayer::firstCueIndex + 2, 64, 0.5 * length },
        { "cue pad before the block", SamplePlayer::firstCueIndex + 2, -64, 0.5 * length + 64 },
        { "launch before the block", SamplePlayer::launchIndex, -100, 100 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PlaybackRig rig (false, blockSize);
        rig.player.setClip (tamberlo::test::rampClip (length));
        rig.player.setLoopMode (false);
        rig.player.setCue (2, 0.5f);
        rig.player.getPlayerParam (c.index).addMapping (MidiMapEntry (juce::MidiMessage::noteOn (1, 40, 1.0f), {}));
        rig.midi.addEvent (juce::MidiMessage::noteOn (1, 40, 1.0f), c.stamp);
        rig.block.clear();
        rig.player.processBlock (rig.block, rig.midi);

        ASSERT_TRUE (rig.player.isPlaying());
        const int sounding = juce::jmax (0, c.stamp);
        EXPECT_EQ (rig.block.getMagnitude (0, 0, sounding), 0.0f);
        EXPECT_NEAR (rig.player.getPlayPosition(), c.start + (blockSize - sounding), 1.0);
    }
}

// A clip plays at its own rate whatever the host runs at: a 1 kHz file written at 44.1 or
// 48 kHz keeps its pitch at 44.1, 48 and 96 kHz.
TEST (SamplePlayerPlayback, AClipFileKeepsItsPitchAtEveryHostRate)
{
    constexpr int fftOrder = 16;
    constexpr int fftSize = 1 << fftOrder;
    for (const double fileRate : { 44100.0, 48000.0 })
    {
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tamberlo-pitch", ".wav");
        ASSERT_TRUE (tamberlo::test::writeAudio (file, tamberlo::test::stereoSine ((int) (4.0 * fileRate), 1000.0, fileRate), fileRate, 24));
        for (const double hostRate : { 44100.0, 48000.0, 96000.0 })
        {
            auto shared = MySharedData::getInstance();
            shared->setHostSampleRate ((float) hostRate);
            tamberlo::test::TestPlayHead head (120.0, 4, false);
            shared->getTransport().copyFromHost (&head);
            SamplePlayer player;
            player.setPlayHead (&head);
            player.prepareToPlay (hostRate, 1024);
            player.loadAudioFile (file.getFullPathName());
            ASSERT_TRUE (tamberlo::test::pumpUntil ([&] { return ! player.isClipLoading() && player.getClipLength() > 0; }, 10000));
            player.setLoopMode (false);
            player.launch (0, 1.0f, false);

            juce::AudioBuffer<float> block (2, 1024);
            juce::MidiBuffer midi;
            std::vector<float> out;
            while ((int) out.size() < fftSize + 4096)
            {
                block.clear();
                player.process (block, midi);
                out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + 1024);
            }

            // Hann window, then the parabola through the peak bin and its neighbours.
            std::vector<float> spectrum (2 * fftSize, 0.0f);
            for (int i = 0; i < fftSize; ++i)
                spectrum[(size_t) i] = out[(size_t) (i + 4096)] * 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) fftSize));
            juce::dsp::FFT (fftOrder).performFrequencyOnlyForwardTransform (spectrum.data());
            int peak = 1;
            for (int k = 1; k < fftSize / 2; ++k)
                if (spectrum[(size_t) k] > spectrum[(size_t) peak])
                    peak = k;
            const auto a = std::log (spectrum[(size_t) peak - 1]), b = std::log (spectrum[(size_t) peak]), c = std::log (spectrum[(size_t) peak + 1]);
            const auto bin = (double) peak + 0.5 * (double) (a - c) / (double) (a - 2.0f * b + c);
            const auto hz = bin * hostRate / fftSize;
            EXPECT_NEAR (hz, 1000.0, 1.0) << "file at " << fileRate << " Hz, host at " << hostRate << " Hz";
            shared->setHostSampleRate (0.0f);
        }
        file.deleteFile();
    }
}

// Holding "Launch" in Loop mode past 2 s clears the player; the clearing itself waits for the
// message thread, so the block only asks for it.
TEST (SamplePlayerPlayback, HoldingLaunchInLoopModeClearsThePlayer)
{
    PlaybackRig rig (true);
    rig.player.setClip (filledClip (90000, 0.5f));
    ASSERT_EQ (rig.player.getPlayMode(), SamplePlayer::loopMode);
    rig.player.getPlayerParam (SamplePlayer::launchIndex).setRealValue (1.0f);
    const auto pressed = juce::Time::getMillisecondCounter();

    juce::uint32 clearedAfter = 0;
    while (juce::Time::getMillisecondCounter() - pressed < 4000)
    {
        rig.run();
        tamberlo::test::pumpMessages (5);
        if (rig.player.getClipLength() == 0)
        {
            clearedAfter = juce::Time::getMillisecondCounter() - pressed;
            break;
        }
    }
    EXPECT_GE (clearedAfter, 2000u) << "cleared only once the hold passed 2 s";
}

// A second press in Loop mode lets the loop play to its end, then out through the envelope.
TEST (SamplePlayerPlayback, ALoopLeftMidwayPlaysToItsEndThenStops)
{
    constexpr int blockSize = 256;
    constexpr int loopLength = 30000;
    PlaybackRig rig (true, blockSize);
    rig.player.setClip (filledClip (loopLength, 0.5f));
    rig.player.entranceType = 0;
    rig.player.doublePressToggles = false; // the presses come quicker than a double press
    auto& launch = rig.player.getPlayerParam (SamplePlayer::launchIndex);
    launch.getValueObject()->addTimedEvent (1.0f, 0.0f);
    for (int b = 0; b < 20; ++b)
        rig.run();
    ASSERT_TRUE (rig.player.isActive());

    launch.getValueObject()->addTimedEvent (0.0f, 0.0f);
    launch.getValueObject()->addTimedEvent (1.0f, 10.0f);
    rig.run();
    launch.getValueObject()->addTimedEvent (0.0f, 10.0f);
    const auto leftAt = std::fmod (rig.player.getPlayPosition(), (double) loopLength);
    int blocks = 0;
    while (rig.player.getTransportState() != SamplePlayer::stoppedState && blocks < 1000)
    {
        rig.run();
        ++blocks;
    }
    const auto played = blocks * blockSize * rig.player.getPlayerParam (SamplePlayer::tempoIndex).getRealValue();
    EXPECT_NEAR (played, loopLength - leftAt, 2.0 * blockSize + playbackRate * 0.1) << "to the loop's end, then the release";
    rig.run();
    EXPECT_EQ (rig.block.getMagnitude (0, 0, blockSize), 0.0f);
}

// Launches and stops from the message thread while the audio thread runs its blocks; once
// the blocks have taken them all, a launch still plays.
TEST (SamplePlayerPlayback, RequestsDuringTheBlocksThreads)
{
    PlaybackRig rig (false, 128);
    rig.player.setClip (filledClip (50000, 0.5f));
    rig.player.setLoopMode (false);
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
                       {
                           while (! done.load() || blocks.load() < 10)
                           {
                               rig.run();
                               ++blocks;
                           }
                       });
    for (int i = 0; i < 500; ++i)
    {
        rig.player.launch (100 * (i % 50), 1.0f, false);
        rig.player.queueStop (0);
        if (i % 10 == 0)
            std::this_thread::yield();
    }
    done = true;
    audio.join();
    EXPECT_TRUE (std::isfinite (rig.player.getPlayPosition()));

    rig.run();
    rig.player.launch (1234, 1.0f, false);
    rig.run();
    EXPECT_TRUE (rig.player.isPlaying());
    EXPECT_NEAR (rig.player.getPlayPosition(), 1234.0 + 128.0, 1.0);
}

// A Sample-mode player on a noise clip through its whole block road, at steady speeds with
// anti-aliasing on and off, and with speed, tempo, pitch, volume and launches moving every
// few blocks (forwards, backwards, across the fast path's edge), against the recording. The
// turn from forwards to backwards passes through rest, where the record falls silent.
TEST (SamplePlayerPlayback, OutputMatchesTheRecording)
{
    constexpr int blockSize = 256;
    juce::Random noise (41);
    juce::AudioBuffer<float> clip (2, 1 << 16);
    tamberlo::test::fillUniformNoise (clip, noise, 0.5f);

    struct Steady
    {
        float freq;
        bool antiAlias;
    };
    const Steady steadyCases[] = { { 4.0f, true }, { 1.37f, true }, { 4.0f, false }, { 0.6f, true } };

    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        std::vector<float> out;
        const auto keep = [&out] (const juce::AudioBuffer<float>& block)
        {
            for (int i = 0; i < block.getNumSamples(); ++i)
                for (int ch = 0; ch < 2; ++ch)
                    out.push_back (block.getSample (ch, i));
        };

        if (! moving)
        {
            for (const auto& c : steadyCases)
            {
                PlaybackRig rig (false, blockSize);
                rig.player.setClip (clip);
                rig.player.setLoopMode (false);
                rig.player.setAntiAliasing (c.antiAlias);
                rig.player.getPlayerParam (SamplePlayer::freqIndex).setRealValue (c.freq);
                rig.player.launch (100, 1.0f, false);
                for (int b = 0; b < 12; ++b)
                {
                    rig.block.clear();
                    rig.player.processBlock (rig.block, rig.midi);
                    keep (rig.block);
                }
            }
        }
        else
        {
            PlaybackRig rig (false, blockSize);
            rig.player.setClip (clip);
            rig.player.setLoopMode (false);
            rig.player.launch (20000, 0.8f, false);
            juce::Random random (7);
            const float freqs[] = { 4.0f, -2.5f, 1.0f, 1.37f, 0.5f, -0.8f, 3.0f, 1.00005f };
            for (int b = 0; b < 48; ++b)
            {
                if (b % 3 == 2)
                {
                    rig.player.getPlayerParam (SamplePlayer::freqIndex).setRealValue (freqs[(b / 3) % 8]);
                    rig.player.getPlayerParam (SamplePlayer::tempoIndex).setRealValue (0.75f + random.nextFloat());
                    rig.player.getPlayerParam (SamplePlayer::speedIndex).setRealValue (24.0f * random.nextFloat() - 12.0f);
                    rig.player.getPlayerParam (SamplePlayer::volumeIndex).setRealValue (-20.0f * random.nextFloat());
                }
                if (b % 16 == 9)
                    rig.player.queueLaunch (10000.0 + 20000.0 * random.nextFloat(), 77.0, 0.5f + 0.5f * random.nextFloat());
                rig.block.clear();
                rig.player.processBlock (rig.block, rig.midi);
                keep (rig.block);
            }
        }
        tamberlo::test::expectMatchesGolden (moving ? "sample_player_moving" : "sample_player_steady", out);
    }
}
