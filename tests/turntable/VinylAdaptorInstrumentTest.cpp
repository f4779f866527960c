/*
 * Feeds a synthetic control tone through the whole processor and checks that it reaches the
 * platter as a speed. The bus layout and play head are set before prepareToPlay, the record type
 * and channel after it. Each block's speeds are collected into one run, which is then measured for
 * lock time and steady error.
 */
#include "core/instrument/TamberloProcessor.h"
#include "turntable/Turntable.h"
#include "turntable/VinylAdaptor.h"

#include "VinylSignalSupport.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace tamberlo::test;

// A record at 1.08 on the instrument's "Vinyl L/R" inputs: the deck's analyser locks to it
// and the platter runs at the motor's speed times the record's.
TEST (VinylAdaptorInstrument, ARecordOnTheInstrumentsInputDrivesThePlatter)
{
    constexpr double rate = 48000.0, speed = 1.08;
    constexpr int blockSize = 480;

    TamberloProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::discreteChannels (4));
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (p.setBusesLayout (layout));
    TestPlayHead head (120.0, 4, false);
    p.setPlayHead (&head);
    p.prepareToPlay (rate, blockSize);

    auto* deck = p.getTurntable();
    auto& adaptor = deck->getVinylAdaptor();
    adaptor.setVinylType (1);
    adaptor.setChannel (0);

    ControlTone tone { rate, 1200.0 };
    juce::AudioBuffer<float> buffer (4, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> speeds;
    // 1.6 s at 480 samples a block is 160 blocks, enough for the lock and a steady second after
    // it.
    for (int b = 0; b < (int) (1.6 * rate / blockSize); ++b)
    {
        buffer.clear();
        tone.render (buffer.getWritePointer (0), buffer.getWritePointer (1), blockSize, speed);
        p.processBlock (buffer, midi);
        // Checked before the copy below, which reads blockSize values from the speed buffer.
        ASSERT_EQ (adaptor.getSpeedBufferSize(), blockSize);
        speeds.insert (speeds.end(), adaptor.getSpeedBuffer(), adaptor.getSpeedBuffer() + blockSize);
    }

    const auto figures = measureFigures (speeds, rate, speed);
    std::printf ("instrument input, type 1, %.0f Hz, speed %.2f: lock %.1f ms, mean err %.4f %%, worst err %.4f %%\n", rate, speed, figures.lockMs,
                 figures.meanErrorPercent, figures.worstErrorPercent);
    ASSERT_GE (figures.lockMs, 0.0);
    EXPECT_LE (figures.lockMs, lockLimitMs);
    EXPECT_TRUE (figures.steadySecondMeasured);
    EXPECT_LE (figures.worstErrorPercent, 0.5);
    // The platter's last sample may differ from the record's speed times the motor's by 0.005 x
    // 1.08 = 0.0054.
    EXPECT_NEAR (deck->getSpeedAt (blockSize - 1), speed * deck->getMotorSpeed(), 0.005 * speed);
}
