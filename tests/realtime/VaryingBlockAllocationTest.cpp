#include "effects/dynamics/AmbivoEQAP.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/GraphicEQProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "realtime/BlockAllocationSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace tamberlo::test;

namespace
{
constexpr int varyingMaximumBlock = 2048;
constexpr int highestProbedTypeId = 128;

// Hosts may pass any length up to the prepared maximum, in any order, without preparing again.
const std::vector<int> varyingBlockLengths { 2048, 1, 32, 517, 2048, 64, 7, 1024, 2047, 3, 2048, 128, 333, 1, 2, 2048, 100 };

// Every id the factory builds an effect for.
std::vector<int> factoryTypeIds()
{
    std::vector<int> ids;
    for (int id = 0; id <= highestProbedTypeId; ++id)
        if (std::unique_ptr<InternalPlugin> effect (InternalPlugin::createEffect (id)); effect != nullptr)
            ids.push_back (id);
    return ids;
}

// Paths that only run when switched on: the compressor's lookahead, link and detector
// equaliser with every band set.
void switchOnOptionalPaths (InternalPlugin& effect)
{
    if (auto* c = dynamic_cast<CompressorProcessor*> (&effect))
    {
        c->getParamIfExists (CompressorProcessor::lookaheadIndex)->setRealValue (10.0f);
        c->getParamIfExists (CompressorProcessor::stereoLinkIndex)->setRealValue (50.0f);
        c->getParamIfExists (CompressorProcessor::enableEqIndex)->setRealValue (1.0f);
        for (int b = 0; b < AmbivoEQAP::numBands; ++b)
            c->getDetectorEQ().getBand (b).bandSet = c->getDetectorEQ().getBand (b).bandEnabled = true;
    }
}

// Prepares the master for the largest block, then counts what each block of the given
// lengths allocates on an audio thread of its own while the message thread pumps.
std::vector<std::size_t> allocationsOverVaryingBlocks (juce::AudioProcessor& master, double rate, unsigned seed)
{
    master.releaseResources();
    master.setRateAndBufferSizeDetails (rate, varyingMaximumBlock);
    master.prepareToPlay (rate, varyingMaximumBlock);

    std::vector<std::size_t> counts (varyingBlockLengths.size(), 0);
    std::atomic<bool> done { false };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> storage (2, varyingMaximumBlock);
                           juce::MidiBuffer midi;
                           midi.ensureSize (4096);
                           std::mt19937 random (seed);
                           std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

                           for (size_t b = 0; b < varyingBlockLengths.size(); ++b)
                           {
                               const int n = varyingBlockLengths[b];
                               for (int ch = 0; ch < 2; ++ch)
                                   for (int i = 0; i < n; ++i)
                                       storage.setSample (ch, i, noise (random));
                               // The host's block: its own channels, only n samples long.
                               juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), 2, n);
                               midi.clear();

                               ScopedAllocationCounter counter;
                               master.processBlock (block, midi);
                               counts[b] = counter.getCount();
                           }
                           done = true; });

    while (! done.load())
        pumpMessages (1);
    audio.join();
    return counts;
}
} // namespace

// Each built-in effect in the master's first slot, prepared once for 2048 samples, then given
// blocks of changing lengths up to that: none of them allocates.
TEST (VaryingBlockAllocation, EveryFactoryEffectInAMasterSlotAllocatesNothing)
{
    const auto ids = factoryTypeIds();
    for (const int named : { CompressorProcessor::typeId, MultiBandEQProcessor::typeId, GraphicEQProcessor::typeId })
        ASSERT_NE (std::find (ids.begin(), ids.end(), named), ids.end()) << named;

    for (const int typeId : ids)
    {
        std::unique_ptr<juce::AudioProcessor> master (createPluginFilter());
        ASSERT_TRUE (waitUntilMasterSettled (*master));
        auto* effect = loadIntoFirstSlot (*master, typeId);
        ASSERT_NE (effect, nullptr) << typeId;
        SCOPED_TRACE (effect->getName() + " (" + juce::String (typeId) + ")");
        switchOnOptionalPaths (*effect);

        for (const double rate : { 44100.0, 48000.0, 96000.0 })
        {
            const auto counts = allocationsOverVaryingBlocks (*master, rate, (unsigned) typeId);
            for (size_t b = 0; b < counts.size(); ++b)
                EXPECT_EQ (counts[b], 0u) << rate << " Hz, block " << b << " of " << varyingBlockLengths[b] << " samples";
        }
        master.reset();
        pumpPostedCalls();
    }
}
