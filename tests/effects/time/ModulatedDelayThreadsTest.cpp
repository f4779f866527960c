#include "effects/time/LfoTestSupport.h"
#include "effects/time/VibratoProcessor.h"
#include "support/SignalMeasure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tamberlo::test;

// The message thread turns the LFO's controls (rate and its unit, tear, skew, phase) and
// delivers their change messages while an audio thread runs the vibrato's blocks: the
// changes only reach values the blocks read atomically, and the output stays finite.
TEST (ModulatedDelayThreads, LfoChangesWhileBlocksRun)
{
    VibratoProcessor vibrato;
    vibrato.depth.setRealValue (100.0f);
    prepareProcessor (vibrato, 48000.0, 256);

    std::atomic<bool> done { false };
    std::atomic<int> unhealthy { 0 };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, 256);
                           juce::MidiBuffer midi;
                           WhiteNoise noise;
                           for (int block = 0; block < 600; ++block)
                           {
                               for (int ch = 0; ch < 2; ++ch)
                                   for (int i = 0; i < 256; ++i)
                                       buffer.setSample (ch, i, noise());
                               vibrato.processBlock (buffer, midi);
                               for (int i = 0; i < 256; ++i)
                                   if (! isHealthySample (buffer.getSample (0, i)))
                                       ++unhealthy;
                           }
                           done = true; });

    auto& lfo = vibrato.getLfo();
    for (int step = 0; ! done.load(); ++step)
    {
        vibrato.freqAlias.setBeatQuantisation (step % 2 == 0 ? 0 : 5);
        vibrato.freqAlias.setRealValue (step % 2 == 0 ? 4.0f : 0.5f);
        lfo.toneParam.setRealValue ((float) (step % 3) * 7.0f);
        lfo.toneDepthParam.setRealValue ((float) (step % 5) * 25.0f);
        vibrato.warpAlias.setRealValue ((float) (step % 4) * 30.0f - 45.0f);
        lfo.phaseParam.setRealValue ((float) (step % 4) * 0.1f);
        lfo.pitchOffsetParam.setRealValue ((float) (step % 3) - 1.0f);
        pumpMessages (2);
    }
    audio.join();
    EXPECT_EQ (unhealthy.load(), 0);
}
