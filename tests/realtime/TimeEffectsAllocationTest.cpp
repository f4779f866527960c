/*
 * Loads one effect at a time into the first slot of a newly created plug-in and measures its
 * allocations over 21 combinations of rate and block size. Each case pairs a type id with a
 * callback that runs once, after loading and before the first measurement, so its settings have to
 * serve all 21 runs. Measuring goes through the whole plug-in, not the effect by itself.
 */
#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "effects/time/EnvFollowerProcessor.h"
#include "effects/time/GaterProcessor.h"
#include "effects/time/StutterProcessor.h"
#include "realtime/BlockAllocationSupport.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

// Declared by hand because JUCE expects the plug-in to define it. It returns a raw pointer that
// the caller owns, hence the unique_ptr around the call.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
// The callback takes the base class and casts to a reference, so an id that loads another class
// throws std::bad_cast instead of leaving the effect unset.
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
              // This is exactly 1/256.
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
        ASSERT_TRUE (tamberlo::test::waitUntilMasterSettled (*master));
        tamberlo::test::TestPlayHead head (120.0, 4, true);
        master->setPlayHead (&head);
        auto& plugin = dynamic_cast<InternalPlugin&> (*master);
        auto* effect = tamberlo::test::loadIntoFirstSlot (*master, c.typeId);
        ASSERT_NE (effect, nullptr);
        c.setUp (*effect);

        for (const double rate : { 44100.0, 48000.0, 96000.0 })
            for (int blockSize = 32; blockSize <= 2048; blockSize *= 2)
            {
                SCOPED_TRACE (effect->getName() + ", " + juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
                EXPECT_EQ (tamberlo::test::allocationsAcrossTempoChange (*master, head, rate, blockSize), 0u);
            }

        // The pointer cast gives null for the other effects, which skips the check for them. It
        // compares against the bar length left by the last combination, 96000 Hz with 2048
        // samples.
        if (auto* stutter = dynamic_cast<StutterProcessor*> (effect))
            EXPECT_EQ (stutter->getCaptureLength(), plugin.getSharedData()->getSamplesPerBar()) << "the new ring was swapped in";

        // The head is declared after the plug-in and would therefore be destroyed before it.
        // Detaching the head and resetting the plug-in here avoids that order, and the pump then
        // handles posted calls before the next case starts.
        master->setPlayHead (nullptr);
        master.reset();
        tamberlo::test::pumpPostedCalls();
    }
}
