#include "core/TamberloProcessor.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <random>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

TEST (MasterBlockAllocation, CounterSeesThisThreadsAllocations)
{
    tamberlo::test::ScopedAllocationCounter counter;
    std::vector<int> grown;
    grown.resize ((size_t) juce::Random::getSystemRandom().nextInt ({ 10, 20 }));
    EXPECT_GE (counter.getCount(), 1u);
}

// After prepareToPlay the master's block must not touch the heap, at any rate and block size
// a host may choose.
TEST (MasterBlockAllocation, ProcessBlockAllocatesNothing)
{
    std::unique_ptr<juce::AudioProcessor> master (createPluginFilter());
    tamberlo::test::pumpMessages (50);

    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int blockSize = 32; blockSize <= 2048; blockSize *= 2)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            master->releaseResources();
            master->setRateAndBufferSizeDetails (rate, blockSize);
            master->prepareToPlay (rate, blockSize);

            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (4096);

            std::size_t allocations = 0;
            for (int block = 0; block < 16; ++block)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (ch, i, noise (random));

                midi.clear();
                midi.addEvent (juce::MidiMessage::noteOn (1, 60 + block, 0.7f), 0);
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, block * 8), blockSize / 2);
                midi.addEvent (juce::MidiMessage::noteOff (1, 60 + block), blockSize - 1);

                tamberlo::test::ScopedAllocationCounter counter;
                master->processBlock (buffer, midi);
                allocations += counter.getCount();
            }
            EXPECT_EQ (allocations, 0u);
        }
    }
    master.reset();
    tamberlo::test::pumpMessages (50);
}
