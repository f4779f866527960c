#include "effects/dynamics/OverdriveProcessor.h"
#include "effects/dynamics/OversamplingStage.h"
#include "effects/dynamics/SculptaneAP.h"
#include "effects/dynamics/ZestoraProcessor.h"
#include "realtime/BlockAllocationSupport.h"

#include <gtest/gtest.h>

#include <random>

using tamberlo::test::SlotHook;

namespace
{
struct DistortionCase
{
    int typeId;
    SlotHook setUp;
};

// Every stage of each effect running: all four shapers with "Fatten", the clipper and the
// low-pass, the curve effect with its split, morph and automatic release and make-up.
const DistortionCase distortionCases[] = {
    { OverdriveProcessor::typeId, [] (InternalPlugin& effect)
      {
          effect.getEnabledParam().setRealValue (1.0f);
          for (int i = OverdriveProcessor::fattenIndex; i <= OverdriveProcessor::distEIndex; ++i)
              effect.getParamIfExists (i)->setRealValue (60.0f);
          effect.getParamIfExists (OverdriveProcessor::driveIndex)->setRealValue (12.0f);
      } },
    { ZestoraProcessor::typeId, [] (InternalPlugin& effect)
      {
          effect.getEnabledParam().setRealValue (1.0f);
          effect.getParamIfExists (ZestoraProcessor::useLimiterIndex)->setRealValue (1.0f);
          for (int b = 0; b < ZestoraProcessor::numBands; b += 3)
              effect.getParamIfExists (ZestoraProcessor::firstBandIndex + b)->setRealValue (-12.0f);
      } },
    { SculptaneAP::typeId, [] (InternalPlugin& effect)
      {
          effect.getEnabledParam().setRealValue (1.0f);
          effect.getParamIfExists (SculptaneAP::loCrossoverIndex)->setRealValue (300.0f);
          effect.getParamIfExists (SculptaneAP::hiCrossoverIndex)->setRealValue (3000.0f);
          effect.getParamIfExists (SculptaneAP::morphIndex)->setRealValue (40.0f);
          effect.getParamIfExists (SculptaneAP::morphIndex)->setActive (true);
          effect.getParamIfExists (SculptaneAP::autoReleaseIndex)->setRealValue (1.0f);
          effect.getParamIfExists (SculptaneAP::autoMakeupIndex)->setRealValue (1.0f);
      } },
};
} // namespace

TEST (DistortionAllocation, EffectsInAMasterSlotAllocateNothing)
{
    for (const auto& c : distortionCases)
    {
        SCOPED_TRACE ("effect " + juce::String (c.typeId));
        tamberlo::test::expectSlotEffectAllocatesNothing (c.typeId, 31, c.setUp);
    }
}

// Prepared for 512, a stage then gets blocks of changing lengths, longer ones included: it
// shapes them in pieces of the prepared size instead of initialising its oversampler again
// on the audio thread (which allocated at every change of length).
TEST (DistortionAllocation, OversamplingStageTakesChangingBlockLengthsWithoutAllocating)
{
    constexpr int prepared = 512;
    const int lengths[] = { 512, 37, 2048, 1, 100, 511, 513, 64, 1500 };
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (int mode = 2; mode <= 5; ++mode)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, mode " + juce::String (mode));
            OversamplingStage stage;
            stage.setMode (mode);
            stage.prepare ((int) rate, prepared);
            juce::AudioBuffer<float> buffer (2, 2048);
            std::mt19937 random (9);
            std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
            std::size_t allocations = 0;
            for (const int n : lengths)
            {
                buffer.setSize (2, n, false, false, true);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        buffer.setSample (ch, i, noise (random));
                tamberlo::test::ScopedAllocationCounter counter;
                stage.process (buffer);
                allocations += counter.getCount();
            }
            EXPECT_EQ (allocations, 0u);
        }
}
