#include "effects/time/BitCrusherProcessor.h"
#include "effects/time/ReverbProcessor.h"
#include "realtime/BlockAllocationSupport.h"

// The reverb at full size, frozen and not, in the first slot of the hosted plug-in: its
// engine, filter stage and pre-delay allocate nothing at any rate and block size.
TEST (ReverbCrusherAllocation, ReverbInASlotAllocatesNothing)
{
    for (const float frozen : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (frozen);
        tamberlo::test::expectSlotEffectAllocatesNothing (
            ReverbProcessor::typeId, 21,
            [frozen] (InternalPlugin& effect)
            {
                auto& reverb = dynamic_cast<ReverbProcessor&> (effect);
                reverb.size.setRealValue (100.0f);
                reverb.freeze.setRealValue (frozen);
            },
            [frozen] (InternalPlugin& effect)
            {
                // Only a block hands the engine a new set.
                const auto& set = dynamic_cast<ReverbProcessor&> (effect).getEngineParameters();
                EXPECT_EQ (set.roomSize, 1.0f) << "the slot's reverb ran";
                EXPECT_EQ (set.freezeMode, frozen);
            });
    }
}

// The crusher with noise at 0 dB, rate reduction and the spread through the widener, in the
// first slot of the hosted plug-in: nothing allocates at any rate and block size.
TEST (ReverbCrusherAllocation, CrusherInASlotAllocatesNothing)
{
    for (const float spread : { 50.0f, 200.0f })
    {
        SCOPED_TRACE (spread);
        tamberlo::test::expectSlotEffectAllocatesNothing (
            BitCrusherProcessor::typeId, 22,
            [spread] (InternalPlugin& effect)
            {
                auto& crusher = dynamic_cast<BitCrusherProcessor&> (effect);
                crusher.noise.setRealValue (0.0f);
                crusher.bits.setRealValue (6.0f);
                crusher.rateReduction.setRealValue (3.0f);
                crusher.spread.setRealValue (spread);
            },
            [] (InternalPlugin& effect)
            {
                auto& crusher = dynamic_cast<BitCrusherProcessor&> (effect);
                EXPECT_GT (crusher.getLeftDisplayQueue()->getNumReady(), 0) << "the slot's crusher ran";
                crusher.getLeftDisplayQueue()->clear();
            });
    }
}
