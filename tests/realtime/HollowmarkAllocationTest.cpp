/*
 * Runs blocks of a master holding the echo while a loader thread keeps asking the echo for new
 * impulse files, and checks that the measured blocks allocate nothing. allocationsOverBlocks does
 * the measuring and calls back to fill a block's input; at block 8 that callback also waits until
 * the player reports a pending impulse. The handover count noted then is compared with the one
 * after the run, which shows that the blocks really took an impulse over. The loader is started
 * and joined once per rate and block size.
 */
#include "effects/time/HollowmarkProcessor.h"
#include "effects/time/ImpulseTestSupport.h"
#include "realtime/BlockAllocationSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tamberlo::test;

// The echo in the master's first slot: noise blocks at every rate and block size allocate
// nothing while another thread keeps loading impulses, whose checked buffers the blocks take
// over from the mailbox and hand to the engine.
TEST (HollowmarkAllocation, SlotBlocksWithImpulseLoadsInFlightAllocateNothing)
{
    // Declared before the master and the loader threads, so the folder object outlives everything
    // that uses its files.
    ImpulseFolder folder;
    // The files differ in length and in sample rate, so at every rate below at least one of them
    // does not match the master's: the long one at 44.1 kHz, the short one at 48 kHz, both at 96
    // kHz.
    const juce::File rooms[] = { folder.write ("short.wav", { roomTail (2205, 1, 500.0) }, 44100.0),
                                 folder.write ("long.wav", { roomTail (44100, 2, 8000.0) }, 48000.0) };

    std::unique_ptr<juce::AudioProcessor> master (createPluginFilter());
    ASSERT_TRUE (waitUntilMasterSettled (*master));
    auto& plugin = dynamic_cast<InternalPlugin&> (*master);
    auto slot = plugin.getEffectsHost()->getSlot (0);
    ASSERT_NE (slot, nullptr);
    slot->getEffect()->setProcessor (std::unique_ptr<InternalPlugin> (InternalPlugin::createEffect (HollowmarkProcessor::typeId)));
    ASSERT_TRUE (pumpPostedCalls()); // the slot's set-up, under its lock, before any block
    auto* echo = dynamic_cast<HollowmarkProcessor*> (plugin.getEffectsHost()->getSlotProcessor (0));
    ASSERT_NE (echo, nullptr);
    echo->getParamIfExists (HollowmarkProcessor::preDelayIndex)->setRealValue (30.0f);
    echo->getParamIfExists (HollowmarkProcessor::pushIndex)->setRealValue (6.0f);
    auto& player = echo->getPlayer();

    std::mt19937 random (31);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int blockSize = 32; blockSize <= 2048; blockSize *= 2)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            std::atomic<bool> stop { false };
            int waited = -1;
            // Started before the measuring, so loads are already being requested when it begins; k
            // % 2 alternates short, long, short.
            std::thread loader ([&]
                                {
                                    for (int k = 0; ! stop.load(); ++k)
                                    {
                                        echo->setImpulseFile (rooms[k % 2].getFullPathName());
                                        std::this_thread::sleep_for (std::chrono::milliseconds (1));
                                    } });
            const auto allocations = allocationsOverBlocks (*master, rate, blockSize,
                                                            [&] (int block, juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
                                                            {
                                                                // Outside the count: a checked buffer waits for the next block.
                                                                if (block == 8)
                                                                {
                                                                    // Ends as soon as an impulse is pending, and
                                                                    // otherwise gives up after 20000 sleeps of 100
                                                                    // microseconds, at least two seconds, so a load that
                                                                    // never arrives cannot hang the run.
                                                                    for (int spin = 0; spin < 20000 && ! player.hasPendingImpulse(); ++spin)
                                                                        std::this_thread::sleep_for (std::chrono::microseconds (100));
                                                                    // Noted before block 8 is processed: if it reads 3
                                                                    // here, a later reading of 4 can only come from
                                                                    // block 8 or one after it.
                                                                    waited = player.getHandoverCount();
                                                                }
                                                                for (int ch = 0; ch < 2; ++ch)
                                                                    for (int i = 0; i < blockSize; ++i)
                                                                        buffer.setSample (ch, i, noise (random));
                                                            });
            stop = true;
            // Joined while stop, which the thread reads by reference, still exists; destroying a
            // thread that is still joinable would terminate the program.
            loader.join();
            EXPECT_EQ (allocations, 0u);
            EXPECT_GT (player.getHandoverCount(), waited) << "a block took the waiting impulse";
        }
    }
    // echo and player refer into the master, so neither may be used from here on.
    master.reset();
    pumpPostedCalls();
}
