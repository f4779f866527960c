#include "effects/time/AudioVisualAP.h"
#include "effects/time/Vocoder.h"
#include "realtime/BlockAllocationSupport.h"

// The vocoder at both interval extremes and at a fifth, by its id in a slot of the hosted
// plug-in: its blocks allocate nothing at any rate and block size, and its hops ran.
TEST (SpectralEffectsAllocation, VocoderInASlotAllocatesNothing)
{
    for (const float semitones : { -24.0f, 7.0f, 24.0f })
    {
        SCOPED_TRACE (juce::String (semitones) + " semitones");
        tamberlo::test::expectSlotEffectAllocatesNothing (
            Vocoder::typeId, 31, [semitones] (InternalPlugin& effect)
            { dynamic_cast<Vocoder&> (effect).pitchShift.setRealValue (semitones); },
            [] (InternalPlugin& effect)
            {
                auto& vocoder = dynamic_cast<Vocoder&> (effect);
                EXPECT_GT (vocoder.getHopCount(), 0);
                EXPECT_EQ (vocoder.getFrameSize(), Vocoder::frameSizeFor (vocoder.getProcessingBlockSize()));
            });
    }
}

// The visualiser in a slot of the hosted plug-in: its blocks allocate nothing at any rate
// and block size, its engine is fed, and the history's thread has been started for it from
// the message thread.
TEST (SpectralEffectsAllocation, VisualiserInASlotAllocatesNothing)
{
    tamberlo::test::expectSlotEffectAllocatesNothing (AudioVisualAP::typeId, 21, {},
                                                      [] (InternalPlugin& effect)
                                                      {
                                                          auto& visual = dynamic_cast<AudioVisualAP&> (effect);
                                                          EXPECT_GT (visual.getEngine().getNumSamplesReady(), 0);
                                                          EXPECT_TRUE (tamberlo::test::pumpUntil ([&]
                                                                                                  { return visual.getHistory().isThreadRunning(); },
                                                                                                  2000));
                                                      });
}
