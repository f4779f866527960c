#include "online/AudioPlayer.h"
#include "online/LibraryManager.h"
#include "support/MessagePump.h"
#include "support/PreviewClips.h"
#include "support/WebService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tamberlo::test;

// The message thread plays, stops and plays files while the master's blocks run on a thread
// of their own, reads end on theirs and the audio set-up prepares the player again.
TEST (PreviewPlayerThreads, PlayStopAndPlayFileWhileBlocksRunAndReadsEnd)
{
    ServiceScope scope;
    PreviewMaster master;
    ASSERT_TRUE (master.settled);
    constexpr int blockSize = 256;
    constexpr double rate = 44100.0;
    master.prepare (rate, blockSize);
    auto& player = master.player();

    const int delaysMs[] = { 0, 2, 10, 30 };
    for (int i = 0; i < 4; ++i)
        scope.service.script ("Media/t" + std::to_string (i) + ".wav",
                              { asText (wavBytes (rate, 2, 22050, scatteredSample)), 200, "audio/wav", delaysMs[i] });
    const auto file = writeClipFile ("threads.wav", rate, 2, 22050, scatteredSample);

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 }, heard { 0 };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, blockSize);
                           juce::MidiBuffer midi;
                           while (! done.load())
                           {
                               buffer.clear();
                               master.processor->processBlock (buffer, midi);
                               if (buffer.getMagnitude (0, 0, blockSize) > 0.0f)
                                   ++heard;
                               ++blocks;
                               std::this_thread::yield();
                           } });
    std::thread setUp ([&]
                       {
                           while (! done.load())
                           {
                               player.prepareToPlay (blockSize, rate);
                               std::this_thread::sleep_for (std::chrono::milliseconds (1));
                           } });

    // Loads announce themselves on the message thread.
    struct Loads : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } loads;
    player.addChangeListener (&loads);

    int played = 0;
    for (int round = 0; round < 60; ++round)
    {
        const auto loadsBefore = loads.count;
        switch (round % 4)
        {
            case 0:
            case 1:
                player.play (juce::URL (scope.mediaLink ("t" + std::to_string ((round / 4 + round) % 4) + ".wav")));
                break;
            case 2:
                player.playFile (file.getFullPathName());
                break;
            default:
                player.stop();
                break;
        }
        // Now and then a read is left to end and its clip to play.
        if (round % 5 == 0 && round % 4 < 2)
            played += pumpUntil ([&]
                                 { return loads.count > loadsBefore; },
                                 slowWorkLimitMs)
                          ? 1
                          : 0;
        pumpMessages (round % 3);
        (void) player.getPlayingName();
    }
    player.stop();
    player.stop();
    done = true;
    player.removeChangeListener (&loads);
    audio.join();
    setUp.join();
    pumpPostedCalls();

    EXPECT_EQ (played, 6) << "every read left to end loaded its clip";
    EXPECT_GT (heard.load(), 0) << "the previews reached the output";
    EXPECT_GT (blocks.load(), 0);
    file.deleteFile();
}

// The library goes while its player's read is stalled, mid-answer or before it: the read is
// cut short and joined, not left to its time-out. The bound is that time-out, not a speed
// figure: on a loaded machine the join itself may take a second.
TEST (PreviewPlayerThreads, DestroyingTheLibraryWithAStalledReadCutsTheReadShort)
{
    ServiceScope scope;
    scope.service.script ("Media/stall.wav", { "", 200, "audio/wav", 120000 });
    scope.service.script ("Media/trickle.wav", { asText (wavBytes (44100.0, 2, 44100, scatteredSample)), 200, "audio/wav", 0, 0, 16, 500 });
    for (const auto* path : { "Media/stall.wav", "Media/trickle.wav" })
    {
        SCOPED_TRACE (path);
        scope.service.clearHits();
        auto library = std::make_unique<LibraryManager>();
        library->getPreviewPlayer().prepareToPlay (512, 44100.0);
        library->getPreviewPlayer().play (juce::URL (scope.link (path)));
        ASSERT_TRUE (scope.service.waitForHits (path, 1));

        const auto began = juce::Time::getMillisecondCounter();
        library.reset();
        EXPECT_LT ((int) (juce::Time::getMillisecondCounter() - began), AudioPlayer::connectTimeoutMs);
    }
    scope.service.releaseDelays();
}
