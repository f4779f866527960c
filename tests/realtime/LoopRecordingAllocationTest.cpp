#include "core/shared/MySharedData.h"
#include "sampler/SamplePlayer.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace
{
// Waits on the audio thread for work of the other threads (the room, the finisher) that a
// real block would leave to them for its real time; sleeping allocates nothing (nor does
// the condition, which is no std::function here).
// Fifty times the block's real time: quick enough for every rate and block size, slow enough
// that the clip lock, which the message thread holds for moments, is not busy for seconds of
// input at a time.
void paceBlock (int blockSize, double rate)
{
    std::this_thread::sleep_for (std::chrono::microseconds ((int) ((double) blockSize * 1.0e6 / rate / 50.0)));
}

// The limit is real time: the loop's own steps (a block run by the condition, a sleep that a
// loaded machine stretches) say nothing of how long the other threads have had.
template <typename Condition>
bool waitOnAudioThread (Condition&& ready, int limitMs = tamberlo::test::slowWorkLimitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (limitMs);
    while (! ready())
    {
        if (std::chrono::steady_clock::now() > end)
            return ready();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}
} // namespace

// Eight bars recorded in Loop mode from a press on the audio thread, the take ended by a
// second press and finished, the loop launched, overdubbed for a bar and let out: at every
// rate and block size the audio thread allocates nothing. The room comes from the message
// thread, its extension and the finishing from the finisher's thread.
TEST (LoopRecordingAllocation, RecordingEightBarsOverdubbingAndFinishingAllocateNothing)
{
    auto shared = MySharedData::getInstance();
    tamberlo::test::TestPlayHead head (120.0, 4, true);
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        shared->setHostSampleRate ((float) rate);
        shared->getTransport().copyFromHost (&head);
        const int bar = shared->getSamplesPerBar();
        for (int blockSize = 32; blockSize <= 2048; blockSize *= 2)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            auto player = std::make_unique<SamplePlayer>();
            player->setPlayHead (&head);
            player->prepareToPlay (rate, blockSize);
            player->getPlayerParam (SamplePlayer::syncLockIndex).setRealValue (0.0f);
            player->armToRec = true;
            player->doublePressToggles = false; // blocks here come quicker than presses would

            juce::AudioBuffer<float> block (2, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (InternalPlugin::midiReserveBytes);
            juce::int64 elapsed = 0;
            const auto samplesPerQuarter = 60.0 / 120.0 * rate;

            std::atomic<bool> done { false };
            std::size_t allocations = 1;
            bool paced = true;
            int stage = 0;
            float overdubPeak = 0.0f;
            std::thread audio ([&]
                               {
                tamberlo::test::ScopedAllocationCounter counter;
                auto& p = *player;
                auto run = [&]
                {
                    head.info.setPpqPosition ((double) elapsed / samplesPerQuarter);
                    shared->getTransport().copyFromHost (&head);
                    for (int i = 0; i < blockSize; ++i)
                        for (int ch = 0; ch < 2; ++ch)
                            block.setSample (ch, i, 0.3f * std::sin (0.05f * (float) (elapsed + i)));
                    const auto written = p.getRecordPosition();
                    p.processBlock (block, midi);
                    elapsed += blockSize;
                    // A block the recording could not write (the clip lock was busy) waits in
                    // the backlog, which holds seconds of real input: from here on blocks come
                    // at their real time until the take writes again.
                    if (p.isRecording() && p.isRecordingRoomReady() && p.getRecordPosition() == written)
                        std::this_thread::sleep_for (std::chrono::microseconds ((int) ((double) blockSize * 1.0e6 / rate)));
                    else
                        paceBlock (blockSize, rate);
                };
                auto* launch = p.getPlayerParam (SamplePlayer::launchIndex).getValueObject().get();

                launch->addTimedEvent (1.0f, 0.0f);
                launch->addTimedEvent (0.0f, 1.0f);
                run();
                paced = waitOnAudioThread ([&] { return p.isRecordingRoomReady(); });
                if (paced)
                    stage = 1;
                while (paced && p.isRecording() && p.getRecordPosition() < 8.0 * bar)
                {
                    // A block runs far faster than its time here: leave the finisher's thread
                    // the time it would have to move the take into more room.
                    paced = waitOnAudioThread ([&]
                                               { return p.getRecordPosition() + 2 * blockSize + 100 + bar < p.getClip().getRecordingCapacity(); });
                    run();
                }
                if (! paced)
                {
                    allocations = counter.getCount();
                    done = true;
                    return;
                }
                launch->addTimedEvent (1.0f, 0.0f);
                launch->addTimedEvent (0.0f, 1.0f);
                stage = 2;
                while (p.isRecording())
                    run();
                stage = 3;
                paced = waitOnAudioThread ([&]
                                           {
                                                        run();
                                                        return p.isActive(); });

                p.setOverdub (true, true);
                for (int b = 0; b < bar / blockSize; ++b)
                    run();
                overdubPeak = p.getOverdubLevel();
                p.setOverdub (false, false);
                // The fade goes on where the clip lock is free, which the peak refresh may
                // hold for a moment: blocks here come far quicker than that moment passes.
                for (int b = 0; b < 20000 && p.getOverdubLevel() > 0.0f; ++b)
                {
                    run();
                    if (b > 4000 / blockSize)
                        std::this_thread::sleep_for (std::chrono::microseconds (100));
                }
                allocations = counter.getCount();
                done = true; });
            while (! done.load())
                tamberlo::test::pumpMessages (2);
            audio.join();

            EXPECT_TRUE (paced) << "waited too long at stage " << stage;
            EXPECT_EQ (allocations, 0u);
            EXPECT_EQ (player->getClipLength(), 8 * bar);
            EXPECT_EQ (player->getPlayerParam (SamplePlayer::measureLengthBaseIndex).getRealValue(), 8.0f);
            EXPECT_EQ (overdubPeak, 1.0f);
            EXPECT_EQ (player->getOverdubLevel(), 0.0f);
        }
    }
    tamberlo::test::TestPlayHead stopped (120.0, 4, false);
    shared->getTransport().copyFromHost (&stopped);
    shared->setHostSampleRate (0.0f);
}

// 20 bpm in 20/4 at 96 kHz (5.76 M samples a bar), outside Loop mode, with room for two
// bars: the take runs to the end of its room and stops there without allocating.
TEST (LoopRecordingAllocation, ATakeOfTwentyBeatBarsAllocatesNothingUpToTheEndOfItsRoom)
{
    constexpr int blockSize = 2048;
    auto shared = MySharedData::getInstance();
    shared->setHostSampleRate (96000.0f);
    tamberlo::test::TestPlayHead head (20.0, 20, true);
    shared->getTransport().copyFromHost (&head);
    const int bar = shared->getSamplesPerBar();
    ASSERT_EQ (bar, 5760000);

    auto player = std::make_unique<SamplePlayer>();
    player->setPlayHead (&head);
    player->prepareToPlay (96000.0, blockSize);
    player->setLoopMode (false);
    player->getPlayerParam (SamplePlayer::syncLockIndex).setRealValue (0.0f);
    player->setRecordingLimit (2 * bar);
    player->armToRec = true;

    std::atomic<bool> done { false };
    std::size_t allocations = 1;
    bool paced = true;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (InternalPlugin::midiReserveBytes);
    std::thread audio ([&]
                       {
        tamberlo::test::ScopedAllocationCounter counter;
        auto* launch = player->getPlayerParam (SamplePlayer::launchIndex).getValueObject().get();
        launch->addTimedEvent (1.0f, 0.0f);
        launch->addTimedEvent (0.0f, 1.0f);
        for (int b = 0; player->isRecording() || b == 0; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.25f, blockSize);
            player->processBlock (block, midi);
            paceBlock (blockSize, 96000.0);
            if (b == 0)
                paced = waitOnAudioThread ([&] { return player->isRecordingRoomReady(); });
            if (! paced || b > 3 * bar / blockSize)
                break;
        }
        allocations = counter.getCount();
        done = true; });
    while (! done.load())
        tamberlo::test::pumpMessages (2);
    audio.join();

    EXPECT_TRUE (paced);
    EXPECT_EQ (allocations, 0u);
    EXPECT_FALSE (player->isRecording());
    EXPECT_GT (player->getRecordPosition(), 2.0 * bar - blockSize - 100);
    player.reset();
    tamberlo::test::TestPlayHead stopped (120.0, 4, false);
    shared->getTransport().copyFromHost (&stopped);
    shared->setHostSampleRate (0.0f);
}
