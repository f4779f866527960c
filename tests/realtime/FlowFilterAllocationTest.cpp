/*
 * Drives a whole master processor from two threads and counts the heap allocations made inside
 * processBlock. The test thread puts the filter in slot 0, then prepares the master for each rate
 * and block size and starts an audio thread that runs 48 blocks. While those run, the test thread
 * polls the block counter, changes the filter's settings and pumps messages; the two sides share
 * three atomics. The audio thread is joined before the next prepareToPlay, so preparation never
 * overlaps a block.
 */
#include "core/chain/EffectsHost.h"
#include "dsp/filters/FlowFilterProcessor.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"
#include "support/ProcessorWaits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

// The filter effect in the master's first slot, its cutoff linked to its own LFO, while the
// message thread glides its parameters and switches its model type and mode between blocks:
// the audio thread's blocks (commits, fades, per-sample coefficients) touch no heap.
TEST (FlowFilterAllocation, EffectInAMasterSlotGlidingAndSwitchingAllocatesNothing)
{
    std::unique_ptr<juce::AudioProcessor> master (createPluginFilter());
    ASSERT_TRUE (tamberlo::test::waitUntilMasterSettled (*master));
    auto& plugin = dynamic_cast<InternalPlugin&> (*master);
    auto slot = plugin.getEffectsHost()->getSlot (0);
    ASSERT_NE (slot, nullptr);
    slot->getEffect()->setProcessor (std::unique_ptr<InternalPlugin> (InternalPlugin::createEffect (FlowFilterProcessor::typeId)));
    ASSERT_TRUE (tamberlo::test::pumpPostedCalls()); // the slot's set-up, under its lock, before any block
    // Fetched back through the host, so the cast also proves that slot 0 now holds the filter. The
    // pointer owns nothing and is dead once the master is reset.
    auto* effect = dynamic_cast<FlowFilterProcessor*> (plugin.getEffectsHost()->getSlotProcessor (0));
    ASSERT_NE (effect, nullptr);
    effect->getLfo().addLink (effect->getParamIfExists (2), 0.3f);

    // Every model, the biquad's per-sample coefficients and the comb's pitch jumps (its
    // cutoff is its pitch) among them.
    const int types[] = { 11, 12, 4, 5, 6, 7, 8, 13, 0, 1, 2, 3, 9, 10, 14, 15, 16, 17, 18 };
    // Seven modes against nineteen types share no factor, so a type meets another mode on its next
    // round: change 0 pairs type 11 with mode 1, change 19 pairs it with mode 9.
    const int modes[] = { 1, 2, 3, 5, 7, 9, 11 };
    // Counts on across all rates and block sizes, because one run gives at most seven changes (at
    // block counts 0, 8, up to 48), too few for nineteen types.
    int change = 0;

    std::mt19937 random (5);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int blockSize = 32; blockSize <= 2048; blockSize *= 2)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            master->releaseResources();
            master->setRateAndBufferSizeDetails (rate, blockSize);
            master->prepareToPlay (rate, blockSize);

            std::atomic<std::size_t> allocations { 0 };
            std::atomic<int> blocksRun { 0 };
            std::atomic<bool> done { false };
            std::thread audio ([&]
                               {
                                   juce::AudioBuffer<float> buffer (2, blockSize);
                                   juce::MidiBuffer midi;
                                   midi.ensureSize (4096);
                                   for (int block = 0; block < 48; ++block)
                                   {
                                       for (int ch = 0; ch < 2; ++ch)
                                           for (int i = 0; i < blockSize; ++i)
                                               buffer.setSample (ch, i, noise (random));
                                       midi.clear();
                                       // Opened after the noise is written and read straight after
                                       // processBlock, so the test's own work stays outside the
                                       // count.
                                       tamberlo::test::ScopedAllocationCounter counter;
                                       master->processBlock (buffer, midi);
                                       allocations += counter.getCount();
                                       ++blocksRun;
                                       // Without a pause the 48 blocks could be over before the
                                       // test thread had changed much.
                                       std::this_thread::sleep_for (std::chrono::microseconds (300));
                                   }
                                   done = true; });

            // No block count equals -1, so the first poll acts too, even before a block has
            // finished.
            int seen = -1;
            while (! done.load())
            {
                const int b = blocksRun.load();
                // Polling can miss values: reading 7 and then 9 skips the change due at 8. The
                // seen check keeps one count from triggering twice.
                if (b != seen && b % 8 == 0)
                {
                    effect->setTopology (types[(size_t) change % std::size (types)]);
                    effect->setFilterMode (modes[(size_t) change % std::size (modes)]);
                    ++change;
                }
                if (b != seen)
                {
                    // The values wrap at different periods, so their combinations vary: at b = 17
                    // the cutoff is back at 1200 while the next parameter is 2.5.
                    effect->getParamIfExists (2)->setRealValue (200.0f + (float) (b % 16) * 1000.0f);
                    effect->getParamIfExists (3)->setRealValue (0.5f + (float) (b % 5));
                    effect->getParamIfExists (4)->setRealValue ((float) (b % 10) * 10.0f);
                    effect->getParamIfExists (5)->setRealValue (12.0f + (float) (b % 8) * 12.0f);
                    effect->refreshResponseCurve (200);
                    seen = b;
                }
                tamberlo::test::pumpMessages (1);
            }
            audio.join();
            EXPECT_EQ (allocations.load(), 0u);
        }
    }
    EXPECT_GE (change, (int) std::size (types)) << "every model ran";
    master.reset();
    tamberlo::test::pumpPostedCalls();
}
