#include "effects/dynamics/MultiBandEQProcessor.h"
#include "realtime/BlockAllocationSupport.h"

#include <gtest/gtest.h>

using tamberlo::test::expectSlotEffectAllocatesNothing;

// Band gains and split points moving, so the smoothers glide and the sections retune.
TEST (CrossoverAllocation, CrossoverInAMasterSlotAllocatesNothing)
{
    expectSlotEffectAllocatesNothing (
        MultiBandEQProcessor::typeId, 21,
        [] (InternalPlugin& effect)
        {
            effect.getParamIfExists (MultiBandEQProcessor::midIndex)->setRealValue (-12.0f);
            effect.getParamIfExists (MultiBandEQProcessor::freqLoIndex)->setRealValue (500.0f);
        },
        [] (InternalPlugin& effect)
        {
            auto* freqHi = effect.getParamIfExists (MultiBandEQProcessor::freqHiIndex);
            freqHi->setRealValue (freqHi->getRealValue() > 4000.0f ? 2000.0f : 8000.0f);
        });
}
