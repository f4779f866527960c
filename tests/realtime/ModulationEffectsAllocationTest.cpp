/*
 * Builds the whole master plug-in, puts two modulation effects in its first slots and counts what
 * its blocks allocate while noise runs through them. The set-up happens once, with the posted
 * calls pumped before the slots' processors are looked up; the same two instances then go through
 * 21 combinations of rate and block size. Each combination also checks for signs that both effects
 * ran, so that a count of zero can't come from idle slots.
 */
#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "effects/time/ChorusProcessor.h"
#include "effects/time/VibratoProcessor.h"
#include "support/MasterBlockRun.h"

#include <gtest/gtest.h>

#include <random>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

// The vibrato and the chorus in the master's first two slots, the vibrato's LFO tearing (its
// step corrections run) and synced to the tempo, which changes half-way through every run:
// their blocks, the LFO's included, allocate nothing at any rate and block size.
TEST (ModulationEffectsAllocation, VibratoAndChorusInMasterSlotsAllocateNothing)
{
    std::unique_ptr<juce::AudioProcessor> master (createPluginFilter());
    ASSERT_TRUE (tamberlo::test::waitUntilMasterSettled (*master));
    auto& plugin = dynamic_cast<InternalPlugin&> (*master);
    auto* chain = plugin.getEffectsHost();
    chain->getSlot (0)->getEffect()->setProcessor (std::unique_ptr<InternalPlugin> (InternalPlugin::createEffect (VibratoProcessor::typeId)));
    chain->getSlot (1)->getEffect()->setProcessor (std::unique_ptr<InternalPlugin> (InternalPlugin::createEffect (ChorusProcessor::typeId)));
    ASSERT_TRUE (tamberlo::test::pumpPostedCalls()); // the slots' set-up, under their locks, before any block
    // Borrowed pointers, valid until the master is reset. The cast gives null if the slot holds
    // nothing or another type, which the asserts catch before the first use.
    auto* vibrato = dynamic_cast<VibratoProcessor*> (chain->getSlotProcessor (0));
    auto* chorus = dynamic_cast<ChorusProcessor*> (chain->getSlotProcessor (1));
    ASSERT_NE (vibrato, nullptr);
    ASSERT_NE (chorus, nullptr);
    vibrato->depth.setRealValue (100.0f);
    vibrato->getLfo().toneParam.setRealValue (12.0f);
    vibrato->getLfo().toneDepthParam.setRealValue (100.0f);
    chorus->freqAlias.setBeatQuantisation (0);
    chorus->freqAlias.setRealValue (3.0f);

    auto& transport = plugin.getSharedData()->getTransport();
    std::mt19937 random (5);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int blockSize = 32; blockSize <= 2048; blockSize *= 2)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            const auto allocations = tamberlo::test::allocationsOverBlocks (
                *master, rate, blockSize,
                [&] (int block, juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
                {
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < blockSize; ++i)
                            buffer.setSample (ch, i, noise (random));
                    // The tempo outlives a run, so it is flipped and not set to a constant, which
                    // would change nothing from the second run on: 120 becomes 97, and 97 becomes
                    // 120.
                    if (block == 8)
                        transport.setBpm (transport.getBpm() == 120.0 ? 97.0f : 120.0f);
                });
            EXPECT_EQ (allocations, 0u);

            // Peak of the LFO block's first channel as the last block left it. An empty or
            // all-zero block leaves the peak at 0 and fails the check.
            float swing = 0.0f;
            for (int i = 0; i < vibrato->getLfoBlock().getNumSamples(); ++i)
                swing = juce::jmax (swing, std::abs (vibrato->getLfoBlock().getSample (0, i)));
            EXPECT_GT (swing, 0.0f) << "the slot's vibrato ran its LFO";
            EXPECT_GT (chorus->getLfo().getDisplayQueue()->getNumReady(), 0) << "the slot's chorus ran";
        }
    }
    // The transport was reached through the plug-in, so the tempo is put back before the reset.
    transport.setBpm (120.0f);
    master.reset();
    tamberlo::test::pumpPostedCalls();
}
