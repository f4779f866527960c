#pragma once

#include "support/AllocationCounter.h"
#include "support/MessagePump.h"

#include "core/processor/InternalPlugin.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <thread>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace tamberlo::test
{
using BlockFiller = std::function<void (int block, juce::AudioBuffer<float>&, juce::MidiBuffer&)>;

// Prepares the processor as a host would, then counts what 16 of its blocks allocate on an
// audio thread of their own, while the message thread goes on pumping (posted work, timers
// and the release pool run as in a host); afterPrepare runs in between (a list change the
// first block must pick up).
inline std::size_t allocationsOverBlocks (juce::AudioProcessor& processor, double rate, int blockSize,
                                          const BlockFiller& fill, const std::function<void()>& afterPrepare = {})
{
    processor.releaseResources();
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    if (afterPrepare)
        afterPrepare();

    std::atomic<std::size_t> allocations { 0 };
    std::atomic<bool> done { false };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, blockSize);
                           juce::MidiBuffer midi;
                           midi.ensureSize (4096);

                           for (int block = 0; block < 16; ++block)
                           {
                               midi.clear();
                               fill (block, buffer, midi);

                               tamberlo::test::ScopedAllocationCounter counter;
                               processor.processBlock (buffer, midi);
                               allocations += counter.getCount();
                           }
                           done = true; });

    while (! done.load())
        tamberlo::test::pumpMessages (1);
    audio.join();
    return allocations.load();
}
using SlotHook = std::function<void (InternalPlugin& effect)>;

// The effect built by its id in the master's first slot; noise blocks at every rate and block
// size allocate nothing. afterRun checks the effect after each rate and block size.
inline void expectSlotEffectAllocatesNothing (int typeId, unsigned seed, const SlotHook& setUp, const SlotHook& afterRun = {})
{
    std::unique_ptr<juce::AudioProcessor> master (createPluginFilter());
    tamberlo::test::pumpMessages (50);
    auto& plugin = dynamic_cast<InternalPlugin&> (*master);
    auto slot = plugin.getEffectsHost()->getSlot (0);
    ASSERT_NE (slot, nullptr);
    slot->getEffect()->setProcessor (std::unique_ptr<InternalPlugin> (InternalPlugin::createEffect (typeId)));
    auto* effect = plugin.getEffectsHost()->getSlotProcessor (0);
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
    tamberlo::test::pumpMessages (50);
}
} // namespace tamberlo::test
