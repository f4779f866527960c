/*
 * Builds five sample players for each of the 21 rate and block size combinations, then counts heap
 * allocations while they are launched, stopped and rendered. All setup happens on the test's
 * thread; a second thread then queues the events and calls processBlock and addOutputTo under a
 * scoped counter. The join comes before the count is read and before the players are destroyed.
 * The transport and the clip are shared by every combination, while players and buffers are made
 * anew.
 */
#include "core/shared/MySharedData.h"
#include "sampler/SamplePlayer.h"
#include "support/AllocationCounter.h"
#include "support/PlayerTransport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

// Five players launching, stopping and retriggering 1/64-bar slices in every block, on a
// thread of their own as a host would run them: every rate and block size allocates nothing.
TEST (SamplePlayerLaunchAllocation, LaunchesStopsAndSlicesAllocateNothing)
{
    constexpr int numPlayers = 5;
    constexpr int blocksPerRun = 24;
    tamberlo::test::PlayingSharedTransport transport;
    auto shared = transport.shared;
    auto& head = transport.head;
    const auto clip = tamberlo::test::playerSineClip (120000, 0.03f, 0.4f);

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        shared->setHostSampleRate ((float) rate);
        for (int blockSize = 32; blockSize <= 2048; blockSize *= 2)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            std::unique_ptr<SamplePlayer> players[numPlayers];
            for (auto& player : players)
            {
                player = std::make_unique<SamplePlayer>();
                player->setPlayHead (&head);
                player->prepareToPlay (rate, blockSize);
                player->setClip (clip);
                player->setLoopMode (false);
                player->getPlayerParam (SamplePlayer::sliceLengthIndex).setRealValue (1.0f / 64.0f);
                player->getPlayerParam (SamplePlayer::speedIndex).setRealValue (3.0f);
            }
            players[1]->getPlayerParam (SamplePlayer::freqIndex).setRealValue (-1.5f);
            players[2]->getPlayerParam (SamplePlayer::sliceTriggerIndex).setRealValue (1.0f);
            players[3]->setLoopMode (true);

            juce::AudioBuffer<float> block (2, blockSize), mix (2, blockSize);
            juce::MidiBuffer midi;
            // Reserved before the counter starts, so that room for MIDI is not obtained inside the
            // counted blocks.
            midi.ensureSize (InternalPlugin::midiReserveBytes);

            // A start value of 1 makes the expectation fail unless the thread gets as far as
            // storing its count.
            std::size_t allocations = 1;
            std::thread audio ([&]
                               {
                tamberlo::test::ScopedAllocationCounter counter;
                for (int b = 0; b < blocksPerRun; ++b)
                {
                    for (int k = 0; k < numPlayers; ++k)
                    {
                        auto& player = *players[k];
                        auto* launch = player.getPlayerParam (SamplePlayer::launchIndex).getValueObject().get();
                        // The three conditions have periods 3, 5 and 4, so they drift against each
                        // other and sometimes meet. With 32 samples, block 9 gives player 0 all of
                        // them: a launch event at 63 % 32 = 31, a stop at 117 % 32 = 21 and a
                        // queued launch with 16. The modulo keeps the offsets inside the block.
                        if ((b + k) % 3 == 0)
                            launch->addTimedEvent (0.8f, (float) ((b * 7) % blockSize));
                        if ((b + k) % 5 == 4)
                            player.queueStop ((b * 13) % blockSize);
                        if (b % 4 == 1)
                            player.queueLaunch (1000.0 * k, (double) (blockSize / 2), 1.0f);
                        // The one buffer serves all five players in turn, so it is silenced before
                        // each of them processes.
                        block.clear();
                        player.processBlock (block, midi);
                        mix.clear();
                        player.addOutputTo (mix);
                    }
                }
                allocations = counter.getCount(); });
            audio.join();
            EXPECT_EQ (allocations, 0u);
        }
    }
    // Leaves 0 in the shared data instead of 96000, the last rate tried.
    shared->setHostSampleRate (0.0f);
}
