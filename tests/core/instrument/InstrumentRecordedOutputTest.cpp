#include "core/instrument/TamberloProcessor.h"
#include "core/shared/MySharedData.h"
#include "support/GoldenOutput.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr double instrumentRecordRate = 44100.0;
constexpr int instrumentRecordBlock = 512;
constexpr int instrumentRecordBlocks = 40;

// The whole instrument on noise at its input: four players of the deck playing a clip, the
// fifth empty. Held, and with the crossfader sweeping, a player's volume moving, the platter
// running fast, players stopping (all of them for a while) and starting again. Against the
// output recorded before silent blocks took a shorter road.
void recordInstrument (bool moving)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    auto& instrument = dynamic_cast<TamberloProcessor&> (*processor);

    juce::AudioBuffer<float> clip (2, 60000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < clip.getNumSamples(); ++i)
            clip.setSample (ch, i, 0.3f * std::sin ((float) i * (0.02f + 0.01f * (float) ch)));
    for (int i = 0; i < 4; ++i)
        instrument.getSamplePlayer (i)->setClip (clip);

    // The players sound under a host's play head.
    tamberlo::test::TestPlayHead head (120.0, 4, true);
    processor->setPlayHead (&head);
    processor->setRateAndBufferSizeDetails (instrumentRecordRate, instrumentRecordBlock);
    processor->prepareToPlay (instrumentRecordRate, instrumentRecordBlock);
    auto* deck = instrument.getTurntable();
    deck->setPlatterSpeed (1.0f);
    const auto launchAll = [&]
    {
        for (int i = 0; i < 4; ++i)
            instrument.getSamplePlayer (i)->queueLaunch (7000.0 * i, 0.0, 1.0f);
    };
    launchAll();

    juce::Random random (11);
    juce::AudioBuffer<float> buffer (2, instrumentRecordBlock);
    juce::MidiBuffer midi;
    std::vector<float> output;
    for (int b = 0; b < instrumentRecordBlocks; ++b)
    {
        if (moving)
        {
            instrument.getTurntableManager().getCrossfadeParam().setRealValue (0.5f + 0.45f * std::sin ((float) b * 0.4f));
            instrument.getSamplePlayer (2)->getOutNode().getVolume().setRealValue (b % 8 < 4 ? -6.0f : -18.0f);
            deck->getDeckParam (Turntable::ffIndex).setRealValue (b >= 6 && b < 10 ? 1.0f : 0.0f);
            if (b == 12)
                instrument.getSamplePlayer (1)->queueStop (100);
            if (b == 18)
                for (int i = 0; i < 4; ++i)
                    instrument.getSamplePlayer (i)->queueStop (0);
            if (b == 30)
                launchAll();
        }

        tamberlo::test::fillUniformNoise (buffer, random, 0.5f);
        midi.clear();
        processor->processBlock (buffer, midi);
        // Every fourth sample of each channel is kept: the recording stays small.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < instrumentRecordBlock; i += 4)
                output.push_back (buffer.getSample (ch, i));
    }
    processor->releaseResources();
    instrument.stopLoaderThread();
    tamberlo::test::TestPlayHead stopped (120.0, 4, false);
    instrument.getSharedData()->getTransport().copyFromHost (&stopped);
    tamberlo::test::expectMatchesGolden (moving ? "instrument_moving" : "instrument_steady", output);
}
} // namespace

TEST (InstrumentRecordedOutput, SteadyOutputMatchesTheRecording)
{
    recordInstrument (false);
}

TEST (InstrumentRecordedOutput, MovingOutputMatchesTheRecording)
{
    recordInstrument (true);
}

// With nothing loaded or playing the instrument is silent whatever reaches its input.
TEST (InstrumentRecordedOutput, IdleInstrumentIsSilent)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    auto& instrument = dynamic_cast<TamberloProcessor&> (*processor);
    processor->setRateAndBufferSizeDetails (instrumentRecordRate, instrumentRecordBlock);
    processor->prepareToPlay (instrumentRecordRate, instrumentRecordBlock);

    juce::Random random (5);
    juce::AudioBuffer<float> buffer (2, instrumentRecordBlock);
    juce::MidiBuffer midi;
    for (int b = 0; b < 20; ++b)
    {
        tamberlo::test::fillUniformNoise (buffer, random, 0.5f);
        midi.clear();
        processor->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (ch), instrumentRecordBlock);
            ASSERT_EQ (range.getStart(), 0.0f) << "block " << b;
            ASSERT_EQ (range.getEnd(), 0.0f) << "block " << b;
        }
    }
    processor->releaseResources();
    instrument.stopLoaderThread();
}
