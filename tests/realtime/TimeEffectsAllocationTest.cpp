#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "effects/time/EnvFollowerProcessor.h"
#include "effects/time/GaterProcessor.h"
#include "effects/time/StutterProcessor.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr int timeEffectBlocks = 24;
constexpr int tempoChangeBlock = 8;

// Counts what the master's blocks allocate on an audio thread of their own, with the effect in
// its first slot, while the message thread pumps (the stutter's new ring is built there). The
// host's tempo changes from 120 to 90 bpm part way, and its position moves on every block.
std::size_t slotBlockAllocations (juce::AudioProcessor& master, tamberlo::test::TestPlayHead& head, double rate, int blockSize)
{
    head.info.setBpm (120.0);
    head.info.setPpqPosition (0.0);
    master.releaseResources();
    master.setRateAndBufferSizeDetails (rate, blockSize);
    master.prepareToPlay (rate, blockSize);

    std::atomic<std::size_t> allocations { 0 };
    std::atomic<bool> done { false };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, blockSize);
                           juce::MidiBuffer midi;
                           juce::Random random (3);
                           double ppq = 0.0;
                           for (int block = 0; block < timeEffectBlocks; ++block)
                           {
                               const auto bpm = block < tempoChangeBlock ? 120.0 : 90.0;
                               head.info.setBpm (bpm);
                               head.info.setPpqPosition (ppq);
                               ppq += blockSize * bpm / (60.0 * rate);
                               for (int ch = 0; ch < 2; ++ch)
                                   for (int i = 0; i < blockSize; ++i)
                                       buffer.setSample (ch, i, random.nextFloat() - 0.5f);

                               tamberlo::test::ScopedAllocationCounter counter;
                               master.processBlock (buffer, midi);
                               allocations += counter.getCount();
                               // Leaves the message thread time to build what the block asked for.
                               std::this_thread::sleep_for (std::chrono::milliseconds (block == tempoChangeBlock ? 60 : 1));
                           }
                           done = true; });

    while (! done.load())
        tamberlo::test::pumpMessages (1);
    audio.join();
    return allocations.load();
}

struct SlotCase
{
    int typeId;
    std::function<void (InternalPlugin&)> setUp;
};
} // namespace

// Each time effect in a slot of the hosted plug-in, at every rate and block size and across a
// tempo change, allocates nothing on the audio thread.
TEST (TimeEffectsAllocation, EffectsInASlotAllocateNothingAcrossATempoChange)
{
    const SlotCase cases[] = {
        { StutterProcessor::typeId,
          [] (InternalPlugin& p)
          {
              auto& s = dynamic_cast<StutterProcessor&> (p);
              s.getGrainFreqParam().setRealValue (24.0f);
              s.getGrainMoveParam().setRealValue (1.0f);
              s.getGrainLengthParam().setRealValue (0.00390625f);
              s.setDynamicsEnabled (true);
          } },
        { GaterProcessor::typeId,
          [] (InternalPlugin& p)
          {
              for (int i = 0; i < GaterProcessor::numSteps; ++i)
                  dynamic_cast<GaterProcessor&> (p).setProbability (i, i % 2 == 0 ? 1.0f : 0.5f);
          } },
        { EnvFollowerProcessor::typeId, [] (InternalPlugin&) {} },
    };

    for (const auto& c : cases)
    {
        std::unique_ptr<juce::AudioProcessor> master (createPluginFilter());
        tamberlo::test::pumpMessages (50);
        tamberlo::test::TestPlayHead head (120.0, 4, true);
        master->setPlayHead (&head);
        auto& plugin = dynamic_cast<InternalPlugin&> (*master);
        auto slot = plugin.getEffectsHost()->getSlot (0);
        ASSERT_NE (slot, nullptr);
        slot->getEffect()->setProcessor (std::unique_ptr<InternalPlugin> (InternalPlugin::createEffect (c.typeId)));
        auto* effect = plugin.getEffectsHost()->getSlotProcessor (0);
        ASSERT_NE (effect, nullptr);
        c.setUp (*effect);

        for (const double rate : { 44100.0, 48000.0, 96000.0 })
            for (int blockSize = 32; blockSize <= 2048; blockSize *= 2)
            {
                SCOPED_TRACE (effect->getName() + ", " + juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
                EXPECT_EQ (slotBlockAllocations (*master, head, rate, blockSize), 0u);
            }

        if (auto* stutter = dynamic_cast<StutterProcessor*> (effect))
            EXPECT_EQ (stutter->getCaptureLength(), plugin.getSharedData()->getSamplesPerBar()) << "the new ring was swapped in";

        master->setPlayHead (nullptr);
        master.reset();
        tamberlo::test::pumpMessages (50);
    }
}
