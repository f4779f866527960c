/*
 * Plays noise through three effects, one per test, in the master's first slot and expects no block
 * to allocate. The shared helper loads the effect, calls the set-up hook once, then runs three
 * rates with seven block sizes each. Two of the tests also pass a hook that the helper calls after
 * each of those 21 runs; it moves a parameter, so the next run has a change to take in.
 */
#include "effects/dynamics/GraphicEQProcessor.h"
#include "effects/dynamics/MBandCompressorProcessor.h"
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
            // Swaps the upper split between 2000 and 8000, with 4000 as the divide: 8000 goes to
            // 2000, which then goes back to 8000. A fixed value would bring a change after the
            // first run only.
            freqHi->setRealValue (freqHi->getRealValue() > 4000.0f ? 2000.0f : 8000.0f);
        });
}

// Bands cut and boosted so they run; after every run "Q" moves, and its redesign reaches the
// blocks of the next run from the message thread.
TEST (CrossoverAllocation, GraphicEqualiserWithQChangesAllocatesNothing)
{
    const auto toggleQ = [] (InternalPlugin& effect)
    {
        auto* q = effect.getParamIfExists (GraphicEQProcessor::qIndex);
        // Swaps between about 0.707 and 4 with 1 as the divide, so "Q" differs from one run to the
        // next.
        q->setRealValue (q->getRealValue() > 1.0f ? 0.70710677f : 4.0f);
    };
    expectSlotEffectAllocatesNothing (
        GraphicEQProcessor::typeId, 22,
        [&] (InternalPlugin& effect)
        {
            // Takes every second band, 16 of the 31: 0, 4, 8 and so on are cut to -100, while 2,
            // 6, 10 and so on are boosted to 12.
            for (int b = 0; b < 31; b += 2)
                effect.getParamIfExists (GraphicEQProcessor::firstBandIndex + b)->setRealValue (b % 4 == 0 ? -100.0f : 12.0f);
            // Moved here as well, so that the first run also follows a change of "Q".
            toggleQ (effect);
        },
        [&] (InternalPlugin& effect)
        {
            toggleQ (effect);
        });
}

// Lookaheads of different lengths, so every band passes its alignment delay.
TEST (CrossoverAllocation, MultibandCompressorInAMasterSlotAllocatesNothing)
{
    expectSlotEffectAllocatesNothing (MBandCompressorProcessor::typeId, 23,
                                      [] (InternalPlugin& effect)
                                      {
                                          for (int b = 0; b < MBandCompressorProcessor::numBands; ++b)
                                          {
                                              // The bands' parameters lie one group after another,
                                              // paramsPerBand apart, so this is the threshold of
                                              // band b and the other offsets count from it.
                                              const int first = MBandCompressorProcessor::loThresholdIndex + b * MBandCompressorProcessor::paramsPerBand;
                                              effect.getParamIfExists (first)->setRealValue (-30.0f);
                                              // Grows with the band, 0 for the first and 2.5 for
                                              // the second, so no two bands share a length.
                                              effect.getParamIfExists (first + 4)->setRealValue (2.5f * (float) b);
                                          }
                                          effect.getParamIfExists (MBandCompressorProcessor::loMixIndex)->setRealValue (60.0f);
                                      });
}
