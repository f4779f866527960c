#include "core/ModulationTestSupport.h"
#include "core/TamberloProcessor.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

TEST (MasterBlockAllocation, CounterSeesThisThreadsAllocations)
{
    tamberlo::test::ScopedAllocationCounter counter;
    std::vector<int> grown;
    grown.resize ((size_t) juce::Random::getSystemRandom().nextInt ({ 10, 20 }));
    EXPECT_GE (counter.getCount(), 1u);
}

TEST (MasterBlockAllocation, CounterSeesJuceContainerGrowth)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators count only operator new here";
#endif
    juce::Array<int> grown;
    tamberlo::test::ScopedAllocationCounter counter;
    for (int i = 0; i < 100; ++i)
        grown.add (i);
    EXPECT_GE (counter.getCount(), 1u);
}

namespace
{
using BlockFiller = std::function<void (int block, juce::AudioBuffer<float>&, juce::MidiBuffer&)>;

// Prepares the processor as a host would, then counts what 16 of its blocks allocate on this
// thread; afterPrepare runs in between (a list change the first block must pick up).
std::size_t allocationsOverBlocks (juce::AudioProcessor& processor, double rate, int blockSize,
                                   const BlockFiller& fill, const std::function<void()>& afterPrepare = {})
{
    processor.releaseResources();
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    if (afterPrepare)
        afterPrepare();

    std::size_t allocations = 0;
    for (int block = 0; block < 16; ++block)
    {
        midi.clear();
        fill (block, buffer, midi);

        tamberlo::test::ScopedAllocationCounter counter;
        processor.processBlock (buffer, midi);
        allocations += counter.getCount();
    }
    return allocations;
}
} // namespace

// After prepareToPlay the master's block must not touch the heap, at any rate and block size
// a host may choose.
TEST (MasterBlockAllocation, ProcessBlockAllocatesNothing)
{
    std::unique_ptr<juce::AudioProcessor> master (createPluginFilter());
    tamberlo::test::pumpMessages (50);

    // Meters and scopes open, as an editor leaves them: the strips' windows and feeds run too.
    auto& plugin = dynamic_cast<InternalPlugin&> (*master);
    for (auto* node : { &plugin.getInNode(), &plugin.getOutNode() })
    {
        node->getLevel (0);
        node->getOrCreateFifo (0);
        node->getOrCreateFifo (1);
    }

    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int blockSize = 32; blockSize <= 2048; blockSize *= 2)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            const auto allocations = allocationsOverBlocks (*master, rate, blockSize,
                                                            [&] (int block, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
                                                            {
                                                                for (int ch = 0; ch < 2; ++ch)
                                                                    for (int i = 0; i < blockSize; ++i)
                                                                        buffer.setSample (ch, i, noise (random));
                                                                midi.addEvent (juce::MidiMessage::noteOn (1, 60 + block, 0.7f), 0);
                                                                midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, block * 8), blockSize / 2);
                                                                midi.addEvent (juce::MidiMessage::noteOff (1, 60 + block), blockSize - 1);
                                                            });
            EXPECT_EQ (allocations, 0u);
        }
    }
    master.reset();
    tamberlo::test::pumpMessages (50);
}

namespace
{
// The instrument as the entry function builds it, with its modulator lists open to the test.
class ModulatedMaster : public TamberloProcessor
{
public:
    ModulatedMaster()
    {
        setAsMasterProcessor (true);
        registerParameters();
    }

    void addModulator (AutoMod* mod, bool meta)
    {
        auto& lock = meta ? metaModsLock : modsLock;
        auto& list = meta ? metaMods : mods;
        auto& states = meta ? metaModStates : modStates;
        {
            const juce::ScopedLock sl (lock);
            list.add (mod);
            AutoMod::syncStates (states, list);
        }
        pendingListCopies.fetch_or (meta ? 2 : 1);
    }
};
} // namespace

// Running modulators, applying their links per block and per sample, committing and latching
// them must not touch the heap either, including the block that picks up a changed list.
TEST (MasterBlockAllocation, ModulatedBlockAllocatesNothing)
{
    auto master = std::make_unique<ModulatedMaster>();
    tamberlo::test::pumpMessages (50);

    juce::OwnedArray<MidiParam> targets;
    for (int i = 0; i < 16; ++i)
    {
        targets.add (new MidiParam ("Target " + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f)));
        targets.getLast()->modulationOffsetEnabled = (i % 2) == 0;
    }

    for (int m = 0; m < 8; ++m)
    {
        auto* mod = new tamberlo::test::RampMod (0.05f * (float) m, 0.0001f);
        mod->addLink (targets[2 * m], 0.5f);
        mod->addLink (targets[2 * m + 1], -0.25f);
        master->addModulator (mod, false);
    }
    auto* meta = new MetaMod();
    meta->getMetaParam().setRealValue (30.0f);
    meta->addLink (targets[0], 1.0f);
    master->addModulator (meta, true);

    for (const double rate : { 44100.0, 96000.0 })
    {
        for (int blockSize = 32; blockSize <= 2048; blockSize *= 4)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            // A list change waits for the next block: that block's copy must not allocate.
            tamberlo::test::RampMod* extra = nullptr;
            const auto allocations = allocationsOverBlocks (
                *master, rate, blockSize,
                [] (int, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
                {
                    buffer.clear();
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.7f), 0);
                },
                [&]
                {
                    extra = new tamberlo::test::RampMod (0.1f);
                    extra->addLink (targets[3], 1.0f);
                    master->addModulator (extra, false);
                });
            EXPECT_EQ (allocations, 0u);
            EXPECT_GT (extra->processCalls.load(), 0);
        }
    }

    EXPECT_NE (targets[0]->getValueObject()->getModulationOffset(), 0.0f) << "the modulators did run";
    master.reset();
    tamberlo::test::pumpMessages (50);
}
