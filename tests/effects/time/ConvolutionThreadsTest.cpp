#include "effects/time/HollowmarkProcessor.h"
#include "effects/time/ImpulseTestSupport.h"
#include "effects/time/TimeEffectTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tamberlo::test;

// Impulses load on two threads (a restore's and the panel's) while an audio thread runs the
// echo's blocks: every block stays finite, the blocks take the checked buffers over, and the
// player ends with one of the files it was given, saved as such.
TEST (ConvolutionThreads, ImpulsesLoadWhileBlocksRun)
{
    ImpulseFolder folder;
    const juce::File rooms[] = { folder.write ("a.wav", { roomTail (4410, 1, 1000.0) }, 44100.0),
                                 folder.write ("b.wav", { roomTail (22050, 2, 4000.0) }, 48000.0),
                                 folder.bytes ("bad.wav", juce::MemoryBlock ("no audio here", 13)) };

    auto echo = makeTimeEffect<HollowmarkProcessor>();
    prepareEffect (*echo, 256);
    auto& player = echo->getPlayer();

    std::atomic<bool> stop { false };
    std::atomic<int> unclean { 0 }, blocks { 0 };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> block (2, 256);
                           juce::MidiBuffer midi;
                           juce::Random random (3);
                           while (! stop.load() || blocks.load() < 200)
                           {
                               fillNoise (block, random);
                               echo->processBlock (block, midi);
                               if (! isCleanBlock (block))
                                   ++unclean;
                               ++blocks;
                           } });

    std::thread restorer ([&]
                          {
                              for (int k = 0; k < 30; ++k)
                              {
                                  juce::ValueTree tree ("state");
                                  tree.setProperty ("file", rooms[k % 3].getFullPathName(), nullptr);
                                  player.loadExtraState (tree);
                              } });
    for (int k = 0; k < 30; ++k)
        echo->setImpulseFile (rooms[(k + 1) % 2].getFullPathName());
    restorer.join();

    // Whatever waits is taken by a block.
    EXPECT_TRUE (pumpUntil ([&]
                            { return ! player.hasPendingImpulse(); },
                            slowWorkLimitMs));
    stop = true;
    audio.join();

    EXPECT_EQ (unclean.load(), 0);
    EXPECT_GT (player.getHandoverCount(), 0);
    const auto last = player.getImpulseFile();
    EXPECT_TRUE (last == rooms[0] || last == rooms[1]) << last.getFullPathName();
    juce::ValueTree saved ("state");
    echo->saveExtraState (saved);
    EXPECT_EQ (saved.getProperty ("convFile").toString(), last.getFullPathName());
}
