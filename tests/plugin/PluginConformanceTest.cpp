#include "support/MessagePump.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <random>
#include <thread>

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

namespace
{
constexpr int instrumentParameterCount = 38;

// The plug-in's own parameters come first; the wrapper appends its MIDI controller ones.
juce::Array<juce::AudioProcessorParameter*> instrumentParameters (juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::AudioProcessorParameter*> result;
    const auto& all = plugin.getParameters();
    for (int i = 0; i < juce::jmin (instrumentParameterCount, all.size()); ++i)
        result.add (all[i]);
    return result;
}

bool isButton (int index)
{
    return (index >= 2 && index <= 11) || (index >= 16 && index <= 35);
}

// Buttons take whole values; the rest any proportion.
float randomValueFor (int index, std::mt19937& random)
{
    if (isButton (index))
        return (float) (random() % 2);
    return std::uniform_real_distribution<float> (0.05f, 0.95f) (random);
}

bool isMeta (int index)
{
    return index == 0 || index == 1 || (index >= 12 && index <= 15);
}
} // namespace

TEST_F (PluginConformanceTest, ExposesTheInstrumentParametersInOrder)
{
    const auto params = instrumentParameters (*instance);
    ASSERT_EQ (params.size(), instrumentParameterCount);

    const std::pair<int, const char*> named[] = {
        { 0, "Scratch" }, { 1, "Gain" }, { 2, "Combo 1" }, { 11, "Combo 10" }, { 12, "Combo Strength" },
        { 13, "Scratch Length" }, { 14, "Strength Adjust" }, { 15, "Length Adjust" }, { 16, "Sampler 1" },
        { 21, "Cue 1" }, { 26, "Scratch 1" }, { 31, "Fade 1" }, { 35, "Fade 5" },
        { 36, "Turntable Friction" }, { 37, "Turntable Power" },
    };
    for (const auto& [index, name] : named)
        EXPECT_EQ (params[index]->getName (100), name) << index;

    for (int i = 0; i < params.size(); ++i)
    {
        SCOPED_TRACE (params[i]->getName (100));
        EXPECT_TRUE (params[i]->isAutomatable());
        EXPECT_TRUE (params[i]->getText (0.5f, 100).isNotEmpty());
        EXPECT_TRUE (params[i]->getText (0.0f, 100).isNotEmpty());
    }
    EXPECT_EQ (params[1]->getLabel(), "dB");
    EXPECT_EQ (params[14]->getLabel(), "%");
}

TEST_F (PluginConformanceTest, RandomParameterValuesWhileBlocksRun)
{
    constexpr int blockSize = 256;
    instance->prepareToPlay (44100.0, blockSize);
    const auto params = instrumentParameters (*instance);
    ASSERT_EQ (params.size(), instrumentParameterCount);

    std::atomic<bool> stop { false }, healthy { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
                       {
                           const int channels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
                           juce::AudioBuffer<float> buffer (channels, blockSize);
                           juce::MidiBuffer midi;
                           while (! stop)
                           {
                               buffer.clear();
                               instance->processBlock (buffer, midi);
                               for (int ch = 0; ch < instance->getTotalNumOutputChannels(); ++ch)
                                   for (int i = 0; i < blockSize; ++i)
                                       if (! isHealthy (buffer.getSample (ch, i)))
                                           healthy = false;
                               ++blocks;
                           }
                       });

    std::mt19937 random (11);
    for (int round = 0; round < 40; ++round)
    {
        for (int i = 0; i < params.size(); ++i)
            params[i]->setValueNotifyingHost (randomValueFor (i, random));
        tamberlo::test::pumpMessages (5);
    }

    tamberlo::test::pumpUntil ([&] { return blocks.load() > 100; }, 10000);
    stop = true;
    audio.join();
    EXPECT_TRUE (healthy.load());
    EXPECT_GT (blocks.load(), 0);
    instance->releaseResources();
}

TEST_F (PluginConformanceTest, StateRoundTripRestoresEveryValue)
{
    instance->prepareToPlay (44100.0, 512);
    const auto params = instrumentParameters (*instance);
    ASSERT_EQ (params.size(), instrumentParameterCount);

    std::mt19937 random (23);
    const auto setAll = [&]
    {
        juce::Array<float> values;
        for (int i = 0; i < params.size(); ++i)
        {
            values.add (randomValueFor (i, random));
            params[i]->setValueNotifyingHost (values[i]);
        }
        tamberlo::test::pumpMessages (50);
        return values;
    };
    const auto matches = [&] (const juce::Array<float>& values)
    {
        for (int i = 0; i < params.size(); ++i)
            if (! isMeta (i) && std::abs (params[i]->getValue() - values[i]) > 1.0e-3f)
                return false;
        return true;
    };

    const auto saved = setAll();
    ASSERT_TRUE (matches (saved));
    const auto state = saveState();

    const auto changed = setAll();
    ASSERT_FALSE (matches (saved));

    instance->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (tamberlo::test::pumpUntil ([&] { return matches (saved); }, 10000));
    for (int i = 0; i < params.size(); ++i)
        if (! isMeta (i))
            EXPECT_NEAR (params[i]->getValue(), saved[i], 1.0e-3f) << params[i]->getName (100);

    juce::ignoreUnused (changed);
}
