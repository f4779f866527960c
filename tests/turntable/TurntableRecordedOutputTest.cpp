#include "turntable/Turntable.h"
#include "turntable/TurntableManager.h"
#include "turntable/VinylAdaptor.h"

#include "ControllerTestSupport.h"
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

// A deck's jog output through its low-pass and its platter speeds: ticks at one value, then
// let go until the jog has come to rest; and ticks of changing value and place while the
// motor stops and starts. Against the output recorded before steady blocks took a shorter
// road.
TEST (TurntableRecordedOutput, JogAndPlatterSpeedsMatchTheRecording)
{
    constexpr int blockSize = 441;
    const auto touch = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        ControllerRig rig (44100.0, blockSize);
        rig.setMode (TurntableMidiAdaptor::tickMode, true);
        rig.map (Turntable::touchIndex, touch);
        rig.map (Turntable::tickForwardIndex, juce::MidiMessage::controllerEvent (1, 20, 1));
        rig.param (Turntable::sensitivityIndex).setValueNormalised (1.0f, false);
        rig.block ({ { 0, touch } });

        std::vector<float> speeds;
        for (int b = 0; b < 48; ++b)
        {
            std::vector<std::pair<int, juce::MidiMessage>> events;
            if (b < 20)
                events.push_back ({ moving ? (b * 37) % blockSize : 0, juce::MidiMessage::controllerEvent (1, 20, moving ? 1 + b % 4 : 1) });
            if (moving && b % 16 == 8)
                rig.param (Turntable::stopIndex).setRealValue (1.0f);
            if (moving && b % 16 == 12)
                rig.param (Turntable::playIndex).setRealValue (1.0f);
            // Every third sample of each is kept: the recording stays small.
            const auto jog = rig.block (events);
            for (int i = 0; i < blockSize; i += 3)
            {
                speeds.push_back (jog[(size_t) i]);
                speeds.push_back (rig.deck().getSpeedAt (i));
            }
        }
        expectMatchesGolden (moving ? "deck_speeds_moving" : "deck_speeds_steady", speeds);
    }
}
