#include "AudioClipTestSupport.h"
#include "core/shared/MySharedData.h"
#include "core/shared/Notices.h"
#include "core/shared/SharedConstants.h"
#include "sampler/SamplePlayer.h"
#include "support/MessagePump.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

namespace
{
constexpr double takeRate = 44100.0;
constexpr int takeBar = 88200; // 120 bpm, 4/4, 44.1 kHz
constexpr int takeFade = takeBar / 32;

// A player fed block by block on this thread (the message thread here), with the shared
// transport at each block's start; the input is whatever the source gives per sample.
struct TakeRig
{
    explicit TakeRig (int blockSize, bool hostPlaying = true, double bpm = 120.0, int numerator = 4, double rate = takeRate)
        : shared (MySharedData::getInstance())
        , head (bpm, numerator, hostPlaying)
        , block (2, blockSize)
        , rate (rate)
    {
        shared->setHostSampleRate ((float) rate);
        shared->getTransport().copyFromHost (&head);
        player.setPlayHead (&head);
        player.prepareToPlay (rate, blockSize);
        player.getPlayerParam (SamplePlayer::syncLockIndex).setRealValue (0.0f);
    }

    ~TakeRig()
    {
        tamberlo::test::TestPlayHead stopped (120.0, 4, false);
        shared->getTransport().copyFromHost (&stopped);
        shared->setHostSampleRate (0.0f);
    }

    double samplesPerQuarter() const { return 60.0 / head.info.getBpm().orFallback (120.0) * rate; }

    void run (const std::function<float (juce::int64)>& input = {})
    {
        const int n = block.getNumSamples();
        waitForRoom();
        head.info.setPpqPosition ((double) elapsed / samplesPerQuarter());
        shared->getTransport().copyFromHost (&head);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, i, input ? input (elapsed + i) : 0.0f);
        player.process (block, midi);
        elapsed += n;
    }

    // Blocks come faster than a device gives them: the room the background adds while a take
    // runs is waited for, as real time would give it the time.
    void waitForRoom()
    {
        tamberlo::test::pumpUntil ([this] { return ! player.isRecording() || ! player.getRecordFinisher().isExtending(); });
    }

    // A press and its release: a held "Launch" would clear a Loop-mode player after 2 s.
    void press (float offset = 0.0f)
    {
        auto launch = player.getPlayerParam (SamplePlayer::launchIndex).getValueObject();
        launch->addTimedEvent (1.0f, offset);
        launch->addTimedEvent (0.0f, offset + 1.0f);
    }

    std::shared_ptr<MySharedData> shared;
    tamberlo::test::TestPlayHead head;
    SamplePlayer player;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    double rate;
    juce::int64 elapsed = 0;
};

float rmsOf (const juce::AudioBuffer<float>& audio, int from, int to)
{
    return audio.getRMSLevel (0, from, to - from);
}
} // namespace

// 2.5 bars in Loop mode, then Record: the take ends in the block that crosses 1/16 bar past
// its start, becomes three bars with 2756-sample fades, the part past the third bar lands on
// the loop's start sample for sample, and the loop starts where the bar stands.
TEST (LoopRecording, ATakeOfTwoAndAHalfBarsBecomesThreeWholeBars)
{
    constexpr int blockSize = 512;
    TakeRig rig (blockSize);
    rig.player.armToRec = true;
    ASSERT_EQ (rig.player.getPlayMode(), SamplePlayer::loopMode);

    // Single samples mark where the input goes: one inside the fade-in, one in the middle, one
    // past the third bar that must fold onto the first.
    const std::map<juce::int64, float> marks { { 1000, 0.25f }, { takeBar + 500, 0.75f }, { 3 * takeBar + 1000, 0.5f } };
    const auto input = [&] (juce::int64 t)
    {
        const auto found = marks.find (t);
        return found != marks.end() ? found->second : 0.0f;
    };

    rig.press();
    rig.run (input);
    ASSERT_TRUE (rig.player.isRecording());
    EXPECT_EQ (rig.player.getRecordStartOffset(), 0);

    while (rig.elapsed < takeBar * 5 / 2)
        rig.run (input);
    rig.player.endRecordingPass();
    EXPECT_TRUE (rig.player.isRecording()) << "in Loop mode the take waits for its bar position";
    EXPECT_EQ (rig.player.getTransportState(), SamplePlayer::waitingForBarState);

    juce::int64 endedInBlock = -1;
    while (rig.player.isRecording() && rig.elapsed < 4 * takeBar)
    {
        const auto start = rig.elapsed;
        rig.run (input);
        if (! rig.player.isRecording())
            endedInBlock = start;
    }
    ASSERT_GE (endedInBlock, 0);
    const auto here = (double) (endedInBlock % takeBar);
    EXPECT_LE (here, takeBar / 16.0);
    EXPECT_GT (here + blockSize, takeBar / 16.0) << "the block that crosses the start + 5512.5";

    auto& finisher = rig.player.getRecordFinisher();
    EXPECT_EQ (finisher.getLoopLength(), 3 * takeBar);
    EXPECT_EQ (finisher.getRecordStart(), 0);
    EXPECT_EQ (finisher.getRecordEnd(), (int) endedInBlock);
    ASSERT_TRUE (tamberlo::test::pumpUntil ([&] { return ! rig.player.isFinishingLoop() && rig.player.getPlayMode() == SamplePlayer::loopMode; }));
    ASSERT_TRUE (tamberlo::test::pumpPostedCalls());

    const auto clip = rig.player.getClip().copyBuffer();
    ASSERT_EQ (clip.getNumSamples(), 3 * takeBar);
    EXPECT_FALSE (rig.player.getClip().isRecordingRoom());
    EXPECT_NEAR (clip.getSample (0, 1000), 0.25f * 1000.0f / (float) takeFade + 0.5f, 1.0e-6f) << "faded in, the tail added on";
    EXPECT_EQ (clip.getSample (0, 999), 0.0f);
    EXPECT_EQ (clip.getSample (0, 1001), 0.0f) << "the tail is not one sample off";
    EXPECT_EQ (clip.getSample (1, takeBar + 500), 0.75f);
    EXPECT_EQ (rig.player.getPlayerParam (SamplePlayer::measureLengthBaseIndex).getRealValue(), 3.0f);
    EXPECT_EQ (rig.player.getLoopIn().getRealValue(), 0.0f);
    EXPECT_EQ (rig.player.getLoopOut().getRealValue(), 0.0f);

    // The next block launches the loop at its own bar position, and it plays on the bar.
    const auto launchedAt = rig.elapsed;
    rig.run();
    EXPECT_TRUE (rig.player.isActive());
    EXPECT_NEAR (rig.player.getPlayPosition(), (double) (launchedAt % takeBar) + blockSize, 1.0);
    for (int b = 0; b < 3 * takeBar / blockSize; ++b)
        rig.run();
    const auto expected = (launchedAt % takeBar + (rig.elapsed - launchedAt)) % (3 * takeBar);
    EXPECT_NEAR (rig.player.getPlayPosition(), (double) expected, 1.0) << "round the three bars in time";
}

// A take shorter than a bar in Loop mode keeps a one-bar loop and finite loop points.
TEST (LoopRecording, ALoopTakeShorterThanABarKeepsOneBar)
{
    TakeRig rig (256);
    rig.player.armToRec = true;
    for (int b = 0; b < 300; ++b) // to about 0.87 bar before the take starts
        rig.run();
    rig.press();
    rig.run ([] (juce::int64) { return 0.5f; });
    const auto start = rig.player.getRecordStartOffset();
    EXPECT_GT (start, takeBar / 2);
    rig.player.endRecordingPass();
    while (rig.player.isRecording() && rig.elapsed < 3 * takeBar)
        rig.run ([] (juce::int64) { return 0.5f; });
    EXPECT_LT (rig.player.getRecordPosition(), (double) takeBar) << "the take ended inside its first bar";

    ASSERT_TRUE (tamberlo::test::pumpUntil ([&] { return ! rig.player.isFinishingLoop() && ! rig.player.finishPending.load(); }));
    EXPECT_EQ (rig.player.getClipLength(), takeBar);
    EXPECT_EQ (rig.player.getPlayerParam (SamplePlayer::measureLengthBaseIndex).getRealValue(), 1.0f);
    EXPECT_TRUE (std::isfinite (rig.player.getLoopIn().getRealValue()));
    EXPECT_TRUE (std::isfinite (rig.player.getLoopOut().getRealValue()));
}

// Outside Loop mode the second press cuts the take at once to what was recorded.
TEST (LoopRecording, OutsideLoopModeTheSecondPressCutsAtOnce)
{
    TakeRig rig (512, false);
    rig.player.setLoopMode (false);
    rig.player.armToRec = true;
    const auto ramp = [] (juce::int64 t) { return (float) (t % 1000) / 1000.0f; };
    rig.press();
    for (int b = 0; b < 300; ++b)
        rig.run (ramp);
    EXPECT_EQ (rig.player.getPlayerParam (SamplePlayer::measureLengthBaseIndex).getRealValue(), 2.0f) << "two bars begun";

    rig.press (100.0f);
    rig.run (ramp);
    EXPECT_FALSE (rig.player.isRecording());
    EXPECT_EQ (rig.player.getClipLength(), 300 * 512);

    ASSERT_TRUE (tamberlo::test::pumpUntil ([&] { return ! rig.player.getClip().isRecordingRoom(); }));
    const auto clip = rig.player.getClip().copyBuffer();
    ASSERT_EQ (clip.getNumSamples(), 300 * 512);
    int wrong = 0;
    for (int i = 0; i < clip.getNumSamples(); ++i)
        wrong += clip.getSample (0, i) != ramp (i) || clip.getSample (1, i) != ramp (i) ? 1 : 0;
    EXPECT_EQ (wrong, 0) << "every recorded sample kept, none faded";
}

// A 1 kHz layer overdubbed with silence: "Stack Decay" 50 takes 6.02 dB a pass, 0 takes it
// all once the level is up, 100 keeps it.
TEST (LoopRecording, OverdubDecayPerPass)
{
    constexpr int blockSize = 441;
    constexpr int length = 44100; // 100 blocks a pass
    const struct
    {
        float decay;
        float dbPerPass;
    } cases[] = { { 50.0f, -6.0206f }, { 0.0f, -1000.0f }, { 100.0f, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.decay);
        TakeRig rig (blockSize, false);
        juce::AudioBuffer<float> sine (2, length);
        for (int i = 0; i < length; ++i)
            for (int ch = 0; ch < 2; ++ch)
                sine.setSample (ch, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / takeRate));
        rig.player.setClip (sine);
        rig.player.setLoopMode (false);
        rig.player.getPlayerParam (SamplePlayer::stackDecayIndex).setRealValue (c.decay);
        rig.player.setOverdub (true, false);
        ASSERT_TRUE (rig.player.isOverdubbing());
        EXPECT_EQ (rig.player.getPlayerParam (SamplePlayer::stackIndex).getRealValue(), 1.0f);

        // The first pass fades the level in over 1000 steps; the passes after it are whole.
        auto previous = juce::Decibels::gainToDecibels (rmsOf (sine, 2000, length), -1000.0f);
        for (int pass = 0; pass < 3; ++pass)
        {
            for (int b = 0; b < length / blockSize; ++b)
                rig.run();
            const auto now = juce::Decibels::gainToDecibels (rmsOf (rig.player.getClip().copyBuffer(), 2000, length), -1000.0f);
            if (c.dbPerPass < -100.0f)
                EXPECT_LT (now, -120.0f) << "pass " << pass;
            else
                EXPECT_NEAR (now - previous, c.dbPerPass, 0.1f) << "pass " << pass;
            previous = now;
        }
    }
}

// A loop loaded from the user's file and overdubbed: each save after a change writes the clip
// to a new file in the media cache and names it, the user's file keeps its bytes, a save
// without a change names the same file again, and a player that reopens the state plays
// the overdub.
TEST (LoopRecording, AnOverdubOntoAClipFromAFileIsSavedToANewFileAndReopens)
{
    constexpr int blockSize = 441;
    constexpr int length = 44100; // 100 blocks a pass
    const auto original = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tamberlo-overdub-loop.wav");
    ASSERT_TRUE (tamberlo::test::writeAudio (original, tamberlo::test::stereoSine (length, 441.0, takeRate), takeRate, 32));
    juce::MemoryBlock originalBytes;
    ASSERT_TRUE (original.loadFileAsData (originalBytes));

    TakeRig rig (blockSize, false);
    const auto loaded = [] (SamplePlayer& player)
    { return tamberlo::test::pumpUntil ([&]
                                        { return ! player.isClipLoading() && player.getClipLength() == length; },
                                        20000); };
    rig.player.loadFile (original.getFullPathName());
    ASSERT_TRUE (loaded (rig.player));
    rig.player.setLoopMode (false);
    rig.player.getPlayerParam (SamplePlayer::stackDecayIndex).setRealValue (100.0f);

    const auto overdubPass = [&] (float level)
    {
        rig.player.setOverdub (true, false);
        for (int b = 0; b < length / blockSize; ++b)
            rig.run ([level] (juce::int64)
                     { return level; });
        rig.player.setOverdub (false, false);
        // The level fades out over the next thousand clip samples.
        for (int b = 0; b < 4; ++b)
            rig.run();
    };
    const auto save = [&]
    {
        juce::ValueTree session ("SamplePlayer");
        rig.player.saveExtraState (session);
        return session;
    };
    const auto savedPath = [] (const juce::ValueTree& session)
    { return session.getChildWithName ("samplePlayer")["path"].toString(); };

    overdubPass (0.25f);
    const auto firstTake = rig.player.getClip().copyBuffer();
    ASSERT_GT (firstTake.getSample (0, length / 2) - tamberlo::test::stereoSine (length, 441.0, takeRate).getSample (0, length / 2), 0.2f);
    const auto first = save();
    const juce::File firstFile (savedPath (first));
    EXPECT_TRUE (firstFile.existsAsFile());
    EXPECT_TRUE (firstFile.isAChildOf (SharedConstants::mediaCacheFolder())) << firstFile.getFullPathName();
    EXPECT_EQ (savedPath (save()), firstFile.getFullPathName()) << "nothing changed since";

    overdubPass (0.125f);
    const auto second = save();
    const juce::File secondFile (savedPath (second));
    EXPECT_TRUE (secondFile.existsAsFile());
    EXPECT_NE (secondFile, firstFile) << "the earlier save keeps its file";
    EXPECT_TRUE (secondFile.isAChildOf (SharedConstants::mediaCacheFolder()));

    juce::MemoryBlock after;
    ASSERT_TRUE (original.loadFileAsData (after));
    EXPECT_TRUE (after == originalBytes) << "the user's file is never written";

    const struct
    {
        const juce::ValueTree& session;
        juce::AudioBuffer<float> expected;
    } reopenings[] = { { first, firstTake }, { second, rig.player.getClip().copyBuffer() } };
    for (const auto& r : reopenings)
    {
        SamplePlayer reopened;
        reopened.prepareToPlay (takeRate, blockSize);
        reopened.loadExtraState (r.session);
        ASSERT_TRUE (loaded (reopened));
        const auto samples = reopened.getClip().copyBuffer();
        // A load softens the first and last 10 ms of a file whose ends are not silent.
        constexpr int softened = 441;
        int wrong = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = softened; i < length - softened; ++i)
                wrong += samples.getSample (ch, i) != r.expected.getSample (ch, i) ? 1 : 0;
        EXPECT_EQ (wrong, 0);
    }
    original.deleteFile();
}

// Overdub off goes on writing while the level falls 0.001 a clip step to 0.
TEST (LoopRecording, OverdubOffFadesTheInputOverAThousandSteps)
{
    constexpr int blockSize = 500;
    TakeRig rig (blockSize, false);
    juce::AudioBuffer<float> silence (2, 40000);
    silence.clear();
    rig.player.setClip (silence);
    rig.player.setLoopMode (false);
    rig.player.setOverdub (true, false);
    const auto dc = [] (juce::int64) { return 0.5f; };
    for (int b = 0; b < 10; ++b)
        rig.run (dc);
    rig.player.setOverdub (false, false);
    EXPECT_EQ (rig.player.getPlayerParam (SamplePlayer::recordIndex).getRealValue(), 0.0f);
    EXPECT_EQ (rig.player.getPlayerParam (SamplePlayer::stackIndex).getRealValue(), 0.0f);
    for (int b = 0; b < 4; ++b)
        rig.run (dc);
    EXPECT_EQ (rig.player.getOverdubLevel(), 0.0f);

    const auto clip = rig.player.getClip().copyBuffer();
    constexpr int off = 10 * blockSize;
    EXPECT_NEAR (clip.getSample (0, off - 1), 0.5f, 1.0e-6f);
    for (int k : { 0, 250, 500, 998 })
        EXPECT_NEAR (clip.getSample (0, off + k), 0.5f * (1.0f - 0.001f * (float) (k + 1)), 1.0e-4f) << k;
    EXPECT_LT (clip.getMagnitude (0, off + 1000, 3000), 1.0e-5f) << "written no more once the level is 0";
}

// At "Tempo" 2 an overdubbed impulse lands where the clip plays at that sample: two clip
// samples per input sample from the play position.
TEST (LoopRecording, AnImpulseOverdubbedAtTempoTwoLandsAtThePlayingPosition)
{
    constexpr int blockSize = 512;
    constexpr int impulseAt = 100;
    TakeRig rig (blockSize, false);
    juce::AudioBuffer<float> silence (2, 200000);
    silence.clear();
    rig.player.setClip (silence);
    rig.player.setLoopMode (false);
    rig.player.getPlayerParam (SamplePlayer::tempoIndex).setRealValue (2.0f);
    rig.player.launch (3000, 1.0f, false);
    for (int b = 0; b < 8; ++b)
        rig.run();
    rig.player.setOverdub (true, true);
    for (int b = 0; b < 2; ++b)
        rig.run();
    EXPECT_NEAR (rig.player.getRecordPosition(), rig.player.getPlayPosition(), 1.0e-3);

    const auto playingAtBlock = rig.player.getPlayPosition();
    const auto impulseTime = rig.elapsed + impulseAt;
    rig.run ([&] (juce::int64 t) { return t == impulseTime ? 1.0f : 0.0f; });

    const auto clip = rig.player.getClip().copyBuffer();
    const auto* data = clip.getReadPointer (0);
    const auto peak = (int) (std::max_element (data, data + clip.getNumSamples()) - data);
    EXPECT_NEAR (peak, playingAtBlock + 2.0 * impulseAt, 1.0);
    EXPECT_NEAR (clip.getSample (0, peak), 1.0f, 1.0e-6f);
    EXPECT_NEAR (clip.getSample (0, peak + 1), 0.5f, 1.0e-6f) << "between two input samples";
}

// 20 bpm in 20/4 at 96 kHz: 5.76 M samples a bar. A take that runs out of room ends at the
// last bar it has, with a notice, and keeps every sample it recorded.
TEST (LoopRecording, ATakeThatRunsOutOfRoomEndsThereAndKeepsItsSamples)
{
    constexpr int blockSize = 2048;
    TakeRig rig (blockSize, false, 20.0, 20, 96000.0);
    const int bar = rig.shared->getSamplesPerBar();
    ASSERT_EQ (bar, 5760000);
    rig.player.setLoopMode (false);
    rig.player.setRecordingLimit (2 * bar);
    rig.player.armToRec = true;

    const auto ramp = [] (juce::int64 t) { return (float) (t % 4096) / 4096.0f; };
    rig.press();
    int blocks = 0;
    do
    {
        rig.run (ramp);
        ++blocks;
    } while (rig.player.isRecording() && blocks < 3 * bar / blockSize);
    EXPECT_FALSE (rig.player.isRecording());

    const auto recorded = (int) rig.player.getRecordPosition();
    EXPECT_LE (recorded, 2 * bar);
    EXPECT_GT (recorded, 2 * bar - blockSize - 100) << "it ran up to the end of its room";
    ASSERT_TRUE (tamberlo::test::pumpUntil ([&] { return getLastDisplayWindowText() == SamplePlayer::getNoRoomNotice(); }));
    ASSERT_TRUE (tamberlo::test::pumpUntil ([&] { return ! rig.player.getClip().isRecordingRoom(); }, 20000));

    const auto clip = rig.player.getClip().copyBuffer();
    ASSERT_EQ (clip.getNumSamples(), recorded);
    int wrong = 0;
    for (int i = 0; i < recorded; ++i)
        wrong += clip.getSample (1, i) != ramp (i) ? 1 : 0;
    EXPECT_EQ (wrong, 0);
}
