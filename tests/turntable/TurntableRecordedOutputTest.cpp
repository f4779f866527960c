#include "turntable/Turntable.h"
#include "turntable/TurntableManager.h"
#include "turntable/VinylAdaptor.h"

#include "VinylSignalSupport.h"
#include "support/GoldenOutput.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tamberlo::test;

// The two decks' gain buffers under the cut fader, held and swept block by block while its
// offset and curve move too, against the output recorded before the fader's shape was read
// once a block.
TEST (TurntableRecordedOutput, CrossfadeGainsMatchTheRecording)
{
    constexpr int blockSize = 256;
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        TurntableManager manager;
        manager.createTurntables (2);
        manager.prepareToPlay (44100.0, blockSize);
        manager.getCrossfadeOffsetParam().setRealValue (0.2f);
        manager.getCrossfadeCurveParam().setRealValue (2.5f);
        manager.getCrossfadeParam().setRealValue (0.65f);

        std::vector<float> gains;
        for (int b = 0; b < 16; ++b)
        {
            if (moving)
            {
                manager.getCrossfadeParam().setRealValue (0.5f + 0.49f * std::sin ((float) b * 0.7f));
                manager.getCrossfadeOffsetParam().setRealValue (0.1f + 0.02f * (float) (b % 5));
                manager.getCrossfadeCurveParam().setRealValue (1.0f + 0.5f * (float) (b % 7));
            }
            manager.updateCrossfade (blockSize);
            for (int d = 0; d < 2; ++d)
                gains.insert (gains.end(), manager.getTurntable (d)->getGainBuffer(), manager.getTurntable (d)->getGainBuffer() + blockSize);
        }
        expectMatchesGolden (moving ? "crossfade_gains_moving" : "crossfade_gains_steady", gains);
    }
}

// The record analyser's speeds on a control tone in a little noise, at a held speed and at
// one that sweeps and jumps, against the output recorded before its level windows read only
// their mean per sample.
TEST (TurntableRecordedOutput, VinylSpeedsMatchTheRecording)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        Turntable deck;
        VinylAdaptor adaptor (deck);
        adaptor.prepare (rate, blockSize);
        adaptor.setVinylType (1);
        adaptor.setChannel (0);

        ControlTone tone { rate, 1200.0 };
        juce::Random random (3);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        std::vector<float> speeds;
        for (int b = 0; b < 40; ++b)
        {
            const double speed = moving ? (b < 30 ? 0.6 + 0.05 * b : -0.9) : 1.0;
            tone.render (block.getWritePointer (0), block.getWritePointer (1), blockSize, speed);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    block.getWritePointer (ch)[i] += 0.02f * (random.nextFloat() - 0.5f);
            adaptor.process (block, midi);
            ASSERT_EQ (adaptor.getSpeedBufferSize(), blockSize);
            speeds.insert (speeds.end(), adaptor.getSpeedBuffer(), adaptor.getSpeedBuffer() + blockSize);
        }
        expectMatchesGolden (moving ? "vinyl_speeds_moving" : "vinyl_speeds_steady", speeds);
    }
}
