#include "core/shared/MySharedData.h"
#include "effects/time/DelayProcessor.h"
#include "effects/time/GlitchProcessor.h"
#include "realtime/BlockAllocationSupport.h"

// The delay in a slot, both taps running with their filters and full feedback, allocates
// nothing at any rate or block size.
TEST (DelayGlitchAllocation, DelayInASlotAllocatesNothing)
{
    tamberlo::test::expectSlotEffectAllocatesNothing (DelayProcessor::typeId, 11,
                                                      [] (InternalPlugin& effect)
                                                      {
                                                          for (int t = 0; t < DelayProcessor::numTaps; ++t)
                                                          {
                                                              effect.getParam (3 + 9 * t)->setRealValue (0.0f);
                                                              effect.getParam (4 + 9 * t)->setRealValue (97.0f);
                                                          }
                                                      });
}

namespace
{
// Every step fires, short slices repeat, reversed or pitched by chance, through the filter.
void setUpBusyGlitch (InternalPlugin& effect)
{
    auto& glitch = dynamic_cast<GlitchProcessor&> (effect);
    for (int i = 0; i < GlitchProcessor::numSteps; ++i)
        glitch.setProbability (i, 1.0f);
    const std::pair<int, float> values[] = { { 3, 0.015625f }, { 4, 16.0f }, { 7, 50.0f }, { 8, 50.0f }, { 9, 12.0f }, { 10, 100.0f } };
    for (const auto& [index, v] : values)
        glitch.getParam (index)->setRealValue (v);
}
} // namespace

// The glitch in a slot of the hosted plug-in: its steps fire there, and no block allocates.
TEST (DelayGlitchAllocation, GlitchInASlotAllocatesNothing)
{
    tamberlo::test::expectSlotEffectAllocatesNothing (GlitchProcessor::typeId, 12, setUpBusyGlitch,
                                                      [] (InternalPlugin& effect)
                                                      {
                                                          auto& glitch = dynamic_cast<GlitchProcessor&> (effect);
                                                          EXPECT_GE (glitch.getActiveStep(), 0) << "a step fired in the slot";
                                                      });
}

// Across a tempo change the new capture ring is built on the message thread and swapped in:
// still nothing allocates on the audio thread, and the ring ends up two of the new measures.
TEST (DelayGlitchAllocation, GlitchInASlotAllocatesNothingAcrossATempoChange)
{
    std::unique_ptr<juce::AudioProcessor> master (createPluginFilter());
    ASSERT_TRUE (tamberlo::test::waitUntilMasterSettled (*master));
    tamberlo::test::TestPlayHead head (120.0, 4, true);
    master->setPlayHead (&head);
    auto& plugin = dynamic_cast<InternalPlugin&> (*master);
    auto* glitch = dynamic_cast<GlitchProcessor*> (tamberlo::test::loadIntoFirstSlot (*master, GlitchProcessor::typeId));
    ASSERT_NE (glitch, nullptr);
    setUpBusyGlitch (*glitch);

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (int blockSize = 32; blockSize <= 2048; blockSize *= 2)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            EXPECT_EQ (tamberlo::test::allocationsAcrossTempoChange (*master, head, rate, blockSize), 0u);
            EXPECT_EQ (glitch->getCaptureLength(), 2 * plugin.getSharedData()->getSamplesPerBar()) << "the new ring was swapped in";
        }

    master->setPlayHead (nullptr);
    master.reset();
    tamberlo::test::pumpPostedCalls();
}
