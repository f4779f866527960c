#pragma once

#include "support/AllocationCounter.h"
#include "support/MasterBlockRun.h"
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
