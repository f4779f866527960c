/*
 * Runs slot loading against live processing: a worker thread pushes blocks through the chain
 * without pause while the test thread loads each choice into slot 0 and then empties it, round
 * after round. The two threads share the chain and three atomics, which end the worker, count its
 * progress and remember a bad sample.
 */
#include "EffectSlotTestSupport.h"

#include <thread>

using namespace tamberlo::test;

// The message thread swaps what a slot holds while another thread keeps processing blocks.
TEST (PluginEffectThreads, SwapsProcessorsWhileBlocksRun)
{
    EffectsHost chain;
    chain.prepare (slotTestRate, slotTestBlock);
    auto slot = chain.getSlot (0);

    std::vector<juce::PluginDescription> choices { builtInDescription (43), builtInDescription (40) };
#ifdef TAMBERLO_TEST_GAIN_VST3
    const auto testGain = scanTestGain();
    ASSERT_EQ (testGain.name, "TestGain");
    choices.push_back (testGain);
#endif

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };

    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, slotTestBlock);
                           juce::MidiBuffer midi;
                           while (! stop.load())
                           {
                               fillBuffer (buffer, 0.5f);
                               chain.process (buffer, midi);
                               // One sample stands for the block, and the flag is never set back
                               // to true, so a single NaN or infinity fails the test at the end.
                               if (! std::isfinite (buffer.getSample (0, slotTestBlock - 1)))
                                   finite = false;
                               ++blocks;
                           }
                       });

    for (int round = 0; round < 4; ++round)
    {
        for (const auto& choice : choices)
        {
            const auto expected = choice.category == "Native" ? (choice.uniqueId == 43 ? "Gain" : "Compressor") : "TestGain";
            // EXPECT, not ASSERT, while the worker runs: an early return would destroy a joinable
            // std::thread, which terminates the whole test program.
            EXPECT_TRUE (loadIntoSlot (*slot, choice, expected)) << expected;
        }

        slot->unload();
        EXPECT_TRUE (pumpUntil ([&] { return ! slot->hasEffect(); }));
    }

    const int before = blocks.load();
    // More than ten further blocks after the last unload show that the swaps did not leave the
    // worker stuck.
    EXPECT_TRUE (pumpUntil ([&] { return blocks.load() > before + 10; }));
    stop = true;
    audio.join();

    EXPECT_TRUE (finite.load());
    EXPECT_GT (blocks.load(), 0);
}
