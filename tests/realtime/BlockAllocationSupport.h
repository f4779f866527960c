#pragma once

#include "support/AllocationCounter.h"
#include "support/MasterBlockRun.h"
#include "support/MessagePump.h"
#include "support/TestPlayHead.h"

#include "core/processor/InternalPlugin.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <thread>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace tamberlo::test
{
using SlotHook = std::function<void (InternalPlugin& effect)>;

/** The effect the factory makes for the id, put into the master's first slot; null when the
    slot or the effect could not be had, or the slot's set-up did not finish. The slot finishes
    taking the effect in calls it posts, which hold the slot's lock: blocks that run meanwhile
    pass the slot by, so none may run before those calls have. */
inline InternalPlugin* loadIntoFirstSlot (juce::AudioProcessor& master, int typeId)
{
    auto& plugin = dynamic_cast<InternalPlugin&> (master);
    auto slot = plugin.getEffectsHost()->getSlot (0);
    if (slot == nullptr)
        return nullptr;
    slot->getEffect()->setProcessor (std::unique_ptr<InternalPlugin> (InternalPlugin::createEffect (typeId)));
    if (! pumpPostedCalls())
        return nullptr;
    return plugin.getEffectsHost()->getSlotProcessor (0);
}

// The effect built by its id in the master's first slot; noise blocks at every rate and block
// size allocate nothing. afterRun checks the effect after each rate and block size.
inline void expectSlotEffectAllocatesNothing (int typeId, unsigned seed, const SlotHook& setUp, const SlotHook& afterRun = {})
{
    std::unique_ptr<juce::AudioProcessor> master (createPluginFilter());
    ASSERT_TRUE (tamberlo::test::waitUntilMasterSettled (*master));
    auto* effect = loadIntoFirstSlot (*master, typeId);
    ASSERT_NE (effect, nullptr);
    if (setUp)
        setUp (*effect);

    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int blockSize = 32; blockSize <= 2048; blockSize *= 2)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            const auto allocations = allocationsOverBlocks (*master, rate, blockSize,
                                                            [&] (int, juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
                                                            {
                                                                for (int ch = 0; ch < 2; ++ch)
                                                                    for (int i = 0; i < blockSize; ++i)
                                                                        buffer.setSample (ch, i, noise (random));
                                                            });
            EXPECT_EQ (allocations, 0u);
            if (afterRun)
                afterRun (*effect);
        }
    }
    master.reset();
    tamberlo::test::pumpPostedCalls();
}
// Counts what the master's blocks allocate on an audio thread of their own, with the effect in
// its first slot, while the message thread pumps (rings for a new measure length are built
// there, by timers that poll for them). The host's tempo changes from 120 to 90 bpm part way,
// and its position moves on every block; after the change the blocks wait until the message
// thread's timers have had their turn.
inline std::size_t allocationsAcrossTempoChange (juce::AudioProcessor& master, TestPlayHead& head, double rate, int blockSize)
{
    constexpr int blocks = 24;
    constexpr int tempoChangeBlock = 8;
    head.info.setBpm (120.0);
    head.info.setPpqPosition (0.0);
    master.releaseResources();
    master.setRateAndBufferSizeDetails (rate, blockSize);
    master.prepareToPlay (rate, blockSize);

    // The longest period at which a slot effect looks for a ring it should build.
    constexpr int ringPollMs = 50;
    std::atomic<std::size_t> allocations { 0 };
    std::atomic<bool> done { false }, tempoChanged { false }, polled { false };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, blockSize);
                           juce::MidiBuffer midi;
                           juce::Random random (3);
                           double ppq = 0.0;
                           for (int block = 0; block < blocks; ++block)
                           {
                               const auto bpm = block < tempoChangeBlock ? 120.0 : 90.0;
                               head.info.setBpm (bpm);
                               head.info.setPpqPosition (ppq);
                               ppq += blockSize * bpm / (60.0 * rate);
                               for (int ch = 0; ch < 2; ++ch)
                                   for (int i = 0; i < blockSize; ++i)
                                       buffer.setSample (ch, i, random.nextFloat() - 0.5f);

                               ScopedAllocationCounter counter;
                               master.processBlock (buffer, midi);
                               allocations += counter.getCount();
                               if (block == tempoChangeBlock)
                               {
                                   // The message thread builds what the block asked for.
                                   tempoChanged = true;
                                   while (! polled.load())
                                       std::this_thread::sleep_for (std::chrono::milliseconds (1));
                               }
                               else
                               {
                                   std::this_thread::sleep_for (std::chrono::milliseconds (1));
                               }
                           }
                           done = true; });

    while (! done.load())
    {
        pumpMessages (1);
        if (tempoChanged.exchange (false))
        {
            EXPECT_TRUE (pumpTimersDue (ringPollMs));
            polled = true;
        }
    }
    audio.join();
    return allocations.load();
}
} // namespace tamberlo::test
