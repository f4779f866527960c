#include "support/MessagePump.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <random>

namespace
{
// The built plug-in, loaded back the way a host loads it.
class PluginConformanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, TAMBERLO_VST3_PATH);
        ASSERT_EQ (found.size(), 1) << "no plug-in found in " << TAMBERLO_VST3_PATH;
        description = *found[0];

        juce::String error;
        instance = format.createInstanceFromDescription (description, 44100.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
    }

    void TearDown() override
    {
        instance.reset();
        tamberlo::test::pumpMessages (50);
    }

    juce::MemoryBlock saveState()
    {
        juce::MemoryBlock block;
        instance->getStateInformation (block);
        return block;
    }

    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

bool isHealthy (float sample)
{
    return std::isfinite (sample) && (sample == 0.0f || std::fpclassify (sample) == FP_NORMAL);
}
} // namespace

TEST_F (PluginConformanceTest, IdentifiesItselfToTheHost)
{
    EXPECT_EQ (description.name, "Tamberlo");
    EXPECT_EQ (description.manufacturerName, "Brasswick Software");
    EXPECT_EQ (description.version, "9.45");
    EXPECT_TRUE (description.isInstrument);

    ASSERT_GE (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Tamberlo Out");
    EXPECT_EQ (instance->getBus (false, 0)->getNumberOfChannels(), 2);
    EXPECT_TRUE (instance->acceptsMidi());

    // Validators refuse a current program outside the program list.
    EXPECT_LT (instance->getCurrentProgram(), juce::jmax (1, instance->getNumPrograms()));
}

TEST_F (PluginConformanceTest, ProcessesCleanAudioAtEveryRateAndBlockSize)
{
    std::mt19937 random (42);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const int blockSize : { 64, 128, 256, 512, 1024 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            instance->releaseResources();
            instance->setRateAndBufferSizeDetails (rate, blockSize);
            instance->prepareToPlay (rate, blockSize);

            const int channels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
            juce::AudioBuffer<float> buffer (channels, blockSize);
            juce::MidiBuffer midi;

            bool healthy = true;
            for (int block = 0; block < 20 && healthy; ++block)
            {
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (ch, i, noise (random));

                midi.clear();
                if (block == 2)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
                if (block == 10)
                    midi.addEvent (juce::MidiMessage::noteOff (1, 60), blockSize / 2);

                instance->processBlock (buffer, midi);

                for (int ch = 0; ch < instance->getTotalNumOutputChannels() && healthy; ++ch)
                    for (int i = 0; i < blockSize && healthy; ++i)
                        healthy = isHealthy (buffer.getSample (ch, i));
            }
            EXPECT_TRUE (healthy);
        }
    }
}

TEST_F (PluginConformanceTest, StateSurvivesARoundTrip)
{
    instance->prepareToPlay (44100.0, 512);
    const auto saved = saveState();
    ASSERT_GT (saved.getSize(), 0u);

    instance->setStateInformation (saved.getData(), (int) saved.getSize());
    tamberlo::test::pumpMessages (200);

    EXPECT_EQ (saveState(), saved);
}
