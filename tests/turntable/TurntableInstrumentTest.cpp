#include "core/instrument/TamberloProcessor.h"
#include "turntable/VinylAdaptor.h"

#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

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
