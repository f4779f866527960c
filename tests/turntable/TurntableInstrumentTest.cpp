#include "core/instrument/TamberloProcessor.h"
#include "turntable/VinylAdaptor.h"

#include "support/SignalMeasure.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// With four inputs "Vinyl L/R" is the deck's control signal and "REC L/R" its players'
// recording input; the instrument's own output never carries either.
TEST (TurntableInstrument, InputPairsReachTheAnalyserAndThePlayers)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 480;
    constexpr float vinylLevel = 0.6f, recLevel = 0.3f;

    TamberloProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::discreteChannels (4));
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (p.setBusesLayout (layout));
    tamberlo::test::TestPlayHead head (120.0, 4, false);
    p.setPlayHead (&head);
    p.prepareToPlay (rate, blockSize);

    auto* deck = p.getTurntable();
    // The analyser reads no input until a settings load gives it its channel ("channel" 0).
    p.getTurntableManager().loadMidiMap (juce::ValueTree ("settings"));
    auto* player = p.getSamplePlayer (0);
    player->getInNode().getChannelLevel (-1); // metering starts with the first request

    juce::AudioBuffer<float> buffer (4, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < 20; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto tone = std::sin (0.05f * (float) (b * blockSize + i));
            for (int ch = 0; ch < 4; ++ch)
                buffer.setSample (ch, i, (ch < 2 ? vinylLevel : recLevel) * tone);
        }
        p.processBlock (buffer, midi);
    }

    EXPECT_NEAR (deck->getVinylAdaptor().getInputLevel(), vinylLevel, 0.01f);
    EXPECT_NEAR (deck->getVinylAdaptor().getWorkBuffer().getMagnitude (1, 0, blockSize), vinylLevel, 0.01f);
    // The player's "in" node meters what its recording reads.
    EXPECT_NEAR (player->getInNode().getChannelLevel (-1), recLevel, 0.02f);
    EXPECT_LT (buffer.getMagnitude (0, blockSize), 1.0e-6f) << "the inputs are not heard";

    // Two inputs: the one pair is both.
    TamberloProcessor twoIn;
    twoIn.setPlayHead (&head);
    twoIn.prepareToPlay (rate, blockSize);
    twoIn.getTurntableManager().loadMidiMap (juce::ValueTree ("settings"));
    juce::AudioBuffer<float> stereo (2, blockSize);
    twoIn.getSamplePlayer (0)->getInNode().getChannelLevel (-1);
    for (int b = 0; b < 20; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
            for (int ch = 0; ch < 2; ++ch)
                stereo.setSample (ch, i, vinylLevel * std::sin (0.05f * (float) (b * blockSize + i)));
        twoIn.processBlock (stereo, midi);
    }
    EXPECT_NEAR (twoIn.getTurntable()->getVinylAdaptor().getInputLevel(), vinylLevel, 0.01f);
    EXPECT_GT (twoIn.getSamplePlayer (0)->getInNode().getChannelLevel (-1), 0.5f * vinylLevel);
    EXPECT_LT (stereo.getMagnitude (0, blockSize), 1.0e-6f) << "the inputs are not heard";
}

// A pad pressed on a fresh instrument starts a run whose scratch curve is flat: the record
// stands still at the pad's cue for the bar. Held still, it is silent: once the launch's fade
// is over the output has no level and no offset, though the clip is at 0.5 where it stands.
TEST (TurntableInstrument, APadOnAFreshInstrumentHoldsTheRecordSilently)
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 512;
    constexpr int bar = 88200; // 120 bpm, 4/4
    TamberloProcessor p;
    // 0.5 cos at 441 Hz: 100 samples a period, so every cue (a fifth of the clip) is on a peak.
    juce::AudioBuffer<float> clip (2, 200000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < clip.getNumSamples(); ++i)
            clip.setSample (ch, i, 0.5f * (float) std::cos (juce::MathConstants<double>::twoPi * i / 100.0));
    for (int i = 0; i < p.getNumSamplePlayers(); ++i)
        p.getSamplePlayer (i)->setClip (clip);

    tamberlo::test::TestPlayHead head (120.0, 4, true);
    p.setPlayHead (&head);
    p.getSharedData()->getTransport().copyFromHost (&head);
    p.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> out;
    const auto run = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            p.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }
    };
    run (10); // past the block road's fade-in after the prepare

    auto* pad = p.getParamIfExists (TamberloProcessor::firstSamplerParamIndex);
    pad->setValueNormalised (1.0f, true);
    pad->setValueNormalised (0.0f, true);
    out.clear();
    run (bar / blockSize);
    EXPECT_EQ (p.getSamplePlayer (0)->getLaunchCount(), 1);
    EXPECT_TRUE (p.getSamplePlayer (0)->isPlaying()) << "the run goes on with the record held still";

    const auto level = tamberlo::test::levelOf (out, (size_t) (rate * 0.05));
    const auto silence = juce::Decibels::decibelsToGain (-90.0);
    EXPECT_LT (std::abs (level.mean), silence);
    EXPECT_LT (level.rms, silence);

    p.releaseResources();
    p.stopLoaderThread();
    tamberlo::test::TestPlayHead stopped (120.0, 4, false);
    p.getSharedData()->getTransport().copyFromHost (&stopped);
}
