/*
 * Plays previews through the master while a second thread acts as the audio device, running blocks
 * and adding up what they allocate. The main thread drives the player: it starts a local clip,
 * lets some blocks pass, asks for a web clip from a scripted service, waits until it plays and
 * then ends the thread. The two threads talk through three atomics: the total, the block count and
 * the stop flag.
 */
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"
#include "support/PreviewClips.h"
#include "support/WebService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace tamberlo::test;

// The master's blocks with a local preview playing, then with a web preview loading (its read
// ending and taking the player's lock while they run) and playing, allocate nothing, at every
// rate and block size.
TEST (PreviewAllocation, BlocksWithAPreviewPlayingAndAnotherLoadingAllocateNothing)
{
    // Declared before the master, so it is destroyed after it and the service outlasts the player.
    ServiceScope scope;
    PreviewMaster master;
    ASSERT_TRUE (master.settled);
    auto& player = master.player();
    // Another rate than the device's: the load resamples it too.
    scope.service.script ("Media/loading.wav", { asText (wavBytes (22050.0, 2, 22050, scatteredSample)), 200, "audio/wav", 5 });
    const auto webAddress = scope.mediaLink ("loading.wav");

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        // Three seconds of sound, 132300 frames at 44100 Hz, against the 16384 frames of eight
        // blocks at the largest size: the clip is still running when it is checked.
        const auto file = writeClipFile ("playing.wav", rate, 2, (int) rate * 3, scatteredSample);
        for (int blockSize = 32; blockSize <= 2048; blockSize *= 2)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            master.prepare (rate, blockSize);
            player.stop();
            player.stop();
            player.playFile (file.getFullPathName());
            // The last fatal check before the thread starts. Returning from the test with a
            // joinable std::thread would end the process, so the checks made while it runs are
            // EXPECTs.
            ASSERT_TRUE (player.isPlaying());

            std::atomic<std::size_t> allocations { 0 };
            std::atomic<int> blocks { 0 };
            std::atomic<bool> done { false };
            std::thread audio ([&]
                               {
                                   juce::AudioBuffer<float> buffer (2, blockSize);
                                   juce::MidiBuffer midi;
                                   while (! done.load())
                                   {
                                       buffer.clear();
                                       ScopedAllocationCounter counter;
                                       master.processor->processBlock (buffer, midi);
                                       allocations += counter.getCount();
                                       // Raised after the block's count is added, so a block the
                                       // main thread has seen is already in the total.
                                       ++blocks;
                                       // At the pace of a device, so the clips last their length.
                                       std::this_thread::sleep_for (std::chrono::microseconds ((int) (blockSize * 1.0e6 / rate)));
                                   } });

            // Waits for that many blocks beyond the present count, from 40 to 48 for example, and
            // pumps messages meanwhile. Gives false when the time limit passes first.
            const auto blocksAfter = [&] (int count)
            {
                const auto target = blocks.load() + count;
                return pumpUntil ([&]
                                  { return blocks.load() >= target; },
                                  slowWorkLimitMs);
            };
            EXPECT_TRUE (blocksAfter (8));
            EXPECT_TRUE (player.isPlaying()) << "the local preview plays meanwhile";
            player.play (juce::URL (webAddress));
            EXPECT_TRUE (pumpUntil ([&]
                                    { return player.isPlaying(); },
                                    slowWorkLimitMs));
            // isPlaying alone doesn't tell the web clip from the local one; the name does.
            EXPECT_EQ (player.getPlayingName(), webAddress);
            EXPECT_TRUE (blocksAfter (8));
            // The flag is read between blocks, so a block under way is finished. The join has to
            // come before the total is read and before the master is prepared for the next size.
            done = true;
            audio.join();

            EXPECT_EQ (allocations.load(), 0u);
        }
        player.stop();
        player.stop();
        file.deleteFile();
    }
}
