#include "sampler/SamplePlayer.h"
#include "core/shared/MySharedData.h"
#include "support/MessagePump.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
float takeInput (juce::int64 t) noexcept
{
    return 0.1f + 0.8f * (float) (t % 977) / 977.0f;
}
} // namespace

// The audio thread records from a press of its own: the room comes later from the message
// thread, which also refreshes the peaks and reads them as a view would; the finisher's
// thread extends the room ahead of the take, then finishes it while the blocks go on. The
// samples held back until the room came are in the loop, and the loop launches.
TEST (LoopRecording, TheFinisherAndTheMessageThreadMeetTheBlocksThreads)
{
    constexpr int blockSize = 256;
    constexpr int bar = 88200;
    constexpr int heldBackBlocks = 100; // 25600 samples before the room is awaited
    auto shared = MySharedData::getInstance();
    shared->setHostSampleRate (44100.0f);
    tamberlo::test::TestPlayHead head (120.0, 4, true);
    shared->getTransport().copyFromHost (&head);

    SamplePlayer player;
    player.setPlayHead (&head);
    player.prepareToPlay (44100.0, blockSize);
    player.getPlayerParam (SamplePlayer::syncLockIndex).setRealValue (0.0f);
    player.armToRec = true;
    player.doublePressToggles = false;

    std::atomic<bool> done { false }, launched { false };
    std::atomic<int> extendedTo { 0 };
    std::thread audio ([&]
                       {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        juce::int64 elapsed = 0;
        auto run = [&]
        {
            head.info.setPpqPosition ((double) elapsed / 22050.0);
            shared->getTransport().copyFromHost (&head);
            for (int i = 0; i < blockSize; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    block.setSample (ch, i, takeInput (elapsed + i));
            player.processBlock (block, midi);
            elapsed += blockSize;
            // A host's blocks come at the pace of the audio: running far ahead of it would
            // outrun the two seconds of input a recording may hold while its clip is busy.
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        };
        auto sleepUntil = [] (auto&& ready)
        {
            for (int i = 0; i < 10000 && ! ready(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        };
        auto launch = player.getPlayerParam (SamplePlayer::launchIndex).getValueObject();

        launch->addTimedEvent (1.0f, 0.0f);
        launch->addTimedEvent (0.0f, 1.0f);
        for (int b = 0; b < heldBackBlocks; ++b)
            run();
        sleepUntil ([&] { return player.isRecordingRoomReady(); });
        while (player.isRecording() && elapsed < bar * 5 / 2)
        {
            sleepUntil ([&] { return player.getRecordPosition() + 2 * blockSize + 100 + 3 * bar < player.getClip().getRecordingCapacity(); });
            extendedTo = juce::jmax (extendedTo.load(), player.getClip().getRecordingCapacity());
            run();
        }
        player.endRecordingPass();
        while (player.isRecording())
            run();
        // The blocks go on while the finisher works; the loop starts once it is done.
        for (int b = 0; b < 20000 && ! player.isActive(); ++b)
        {
            run();
        }
        launched = player.isActive();
        done = true; });

    float peakSum = 0.0f;
    while (! done.load())
    {
        tamberlo::test::pumpMessages (1);
        peakSum += player.getPeakLevel (0, 512, -1);
    }
    audio.join();

    EXPECT_TRUE (launched.load());
    EXPECT_GT (peakSum, 0.0f) << "the views saw the take's peaks while it was recorded";
    EXPECT_GT (extendedTo.load(), 5 * bar) << "the room was moved into more room ahead of the take";
    ASSERT_EQ (player.getClipLength(), 3 * bar);
    const auto clip = player.getClip().copyBuffer();
    int wrong = 0;
    const int firstUntouched = bar / 16 + blockSize; // past the folded tail and the fade-in
    for (int i = firstUntouched; i < 3 * bar; ++i)
        wrong += clip.getSample (0, i) != takeInput (i) || clip.getSample (1, i) != takeInput (i) ? 1 : 0;
    EXPECT_EQ (wrong, 0);

    tamberlo::test::TestPlayHead stopped (120.0, 4, false);
    shared->getTransport().copyFromHost (&stopped);
    shared->setHostSampleRate (0.0f);
}
