/*
 * Plays five linked players through one deck and its manager, counting both allocations and file
 * system calls on the audio thread. The players are prepared and linked to the deck first, then
 * handed to the manager, which is prepared in turn before launches are queued and the slice loop
 * is started. During the run, deck parameters change after fixed blocks, and the loop length is
 * noted early for a check after the join.
 */
#include "sampler/SamplePlayer.h"
#include "support/AllocationCounter.h"
#include "support/FileSystemCounter.h"
#include "support/PlayerTransport.h"
#include "turntable/TurntableManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

// A deck with five players playing and a 1/64-measure slice loop relaunching them, with its
// controls pressed from another thread between the blocks: every rate and block size runs its
// blocks on a thread of their own without allocating and without asking the file system,
// though the first player's clip has a file.
TEST (TurntableAllocation, DeckWithFivePlayersAndASliceLoopAllocatesNothing)
{
    constexpr int numPlayers = 5;
    constexpr int blocksPerRun = 24;
    tamberlo::test::PlayingSharedTransport transport;
    auto shared = transport.shared;
    const auto clip = tamberlo::test::playerSineClip (120000, 0.03f, 0.4f);
    // One temporary path serves all combinations, each writing the clip to it again; JUCE deletes
    // the file when this object goes out of scope.
    const juce::TemporaryFile clipFile (".wav");

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        shared->setHostSampleRate ((float) rate);
        for (int blockSize = 32; blockSize <= 2048; blockSize *= 2)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            TurntableManager manager;
            manager.createTurntables (1);
            auto* deck = manager.getTurntable (0);
            // The players own themselves through these pointers, and the list beside them holds
            // plain pointers. Being declared after the manager, they are destroyed before it,
            // while the deck they are linked to still exists.
            std::unique_ptr<SamplePlayer> players[numPlayers];
            juce::Array<SamplePlayer*> list;
            for (auto& player : players)
            {
                player = std::make_unique<SamplePlayer>();
                player->setPlayHead (&transport.head);
                player->prepareToPlay (rate, blockSize);
                player->setClip (clip);
                player->setLoopMode (false);
                player->setLinkedTurntable (deck);
                list.add (player.get());
            }
            players[3]->setLoopMode (true);
            // Writing happens before the file counter exists, so it is not counted. The path check
            // matters for the result: zero file calls would say little if the clip had no file to
            // ask about.
            ASSERT_TRUE (players[0]->getClip().writeToFile (clipFile.getFile()));
            ASSERT_EQ (players[0]->getClip().getPath(), clipFile.getFile().getFullPathName());
            manager.addSamplePlayers (list);
            manager.setPlayHead (&transport.head);
            manager.prepareToPlay (rate, blockSize);
            for (int k = 0; k < numPlayers; ++k)
                players[k]->queueLaunch (10000.0 * (k + 1), 0.0, 1.0f);
            // The slice length is set before the trigger, so the loop starts with 1/64 already in
            // place.
            deck->getDeckParam (Turntable::sliceLengthIndex).setRealValue (1.0f / 64.0f);
            deck->getDeckParam (Turntable::sliceTriggerIndex).setRealValue (1.0f);

            juce::AudioBuffer<float> block (2, blockSize), input (4, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (InternalPlugin::midiReserveBytes);
            for (int ch = 0; ch < 4; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    input.setSample (ch, i, 0.1f * std::sin (0.01f * (float) (i + ch)));

            // Both counts start at 1, so neither expectation can pass unless the thread stores its
            // results.
            std::size_t allocations = 1, fileCalls = 1;
            double loopLength = 0.0;
            std::thread audio ([&]
                               {
                tamberlo::test::ScopedAllocationCounter counter;
                tamberlo::test::ScopedFileSystemCounter fileCounter;
                for (int b = 0; b < blocksPerRun; ++b)
                {
                    block.clear();
                    // Alternating the overloads gives twelve blocks with the four-channel input
                    // and twelve without it.
                    if (b % 2 == 0)
                        manager.processBlock (block, input, midi);
                    else
                        manager.processBlock (block, midi);
                    // Read after block 2, ahead of the presses and the stop further down, which
                    // could change the loop.
                    if (b == 2)
                        loopLength = deck->getLoopLength();
                    // Presses on this thread act at once, inside the audio path.
                    if (b == 8)
                        deck->getDeckParam (Turntable::firstSliceIndex + 3).setRealValue (1.0f);
                    // The press was made after block 8 had been processed and the release comes
                    // after block 12, so blocks 9 to 12 run with the slice held.
                    if (b == 12)
                        deck->getDeckParam (Turntable::firstSliceIndex + 3).setRealValue (0.0f);
                    if (b == 14)
                        deck->getDeckParam (Turntable::sliceTriggerIndex).setRealValue (1.0f);
                    // Stopping here leaves blocks 17 to 23 to run after the stop, so those seven
                    // are counted as well.
                    if (b == 16)
                        deck->getDeckParam (Turntable::stopIndex).setRealValue (1.0f);
                }
                allocations = counter.getCount();
                fileCalls = fileCounter.getCount(); });
            audio.join();
            EXPECT_EQ (allocations, 0u);
            EXPECT_EQ (fileCalls, 0u);
            // A measure of 96000 samples, for example, would need a loop of 1500. The tolerance
            // leaves room for floating-point rounding and nothing more.
            EXPECT_NEAR (loopLength, deck->getSamplesPerMeasure() / 64.0, 1.0e-6) << "the loop ran";
        }
    }
    shared->setHostSampleRate (0.0f);
}
