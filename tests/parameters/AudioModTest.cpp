#include "parameters/AudioMod.h"
#include "support/GoldenOutput.h"

#include <gtest/gtest.h>

namespace
{
constexpr double audioTestRate = 48000.0;
constexpr double bpm = 120.0;

// An audio-rate modulator at full depth, linked to one audio-rate target.
struct Rig
{
    Rig()
    {
        mod->setSources (AudioMod::defaultSources());
        mod->depthParam.setRealValue (100.0f);
        target.getValueObject()->setAudioRate (true);
        mod->addLink (&target, 1.0f);
    }

    // Runs one block of the given input on channel 0 and returns what reached the target.
    const float* run (juce::AudioBuffer<float>& buffer)
    {
        target.getValueObject()->prepareAudioRateBuffer (buffer.getNumSamples());
        mod->processAudioRate (buffer, audioTestRate, bpm);
        return target.getValueObject()->getAudioRateInput();
    }

    const float* run (const std::vector<float>& input)
    {
        block.setSize (2, (int) input.size());
        block.clear();
        std::copy (input.begin(), input.end(), block.getWritePointer (0));
        return run (block);
    }

    AudioMod::Ptr mod { new AudioMod() };
    MidiParam target { "Target", juce::NormalisableRange<float> (0.0f, 1.0f) };
    juce::AudioBuffer<float> block;
};

std::vector<float> sine (int n, float amplitude = 0.8f)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = amplitude * std::sin (juce::MathConstants<float>::twoPi * 440.0f * (float) i / (float) audioTestRate);
    return v;
}
} // namespace

// Without "Time" and "Step" the output follows the input sample by sample: only the log
// mapping, rectifying and the skew exponent clamp(1 - skew / 100, 0.15, 2) apply.
TEST (AudioMod, FollowsTheInputThroughItsMapping)
{
    struct Case
    {
        const char* name;
        float range, skew, logMode;
        std::function<float (float)> expected;
    };
    const auto sign = [] (float x)
    { return x >= 0.0f ? 1.0f : -1.0f; };
    const Case cases[] = {
        { "bipolar keeps the sign", 1.0f, 0.0f, 0.0f, [] (float x)
          { return x; } },
        { "unipolar rectifies", 0.0f, 0.0f, 0.0f, [] (float x)
          { return std::abs (x); } },
        { "skew 100 gives the exponent 0.15", 1.0f, 100.0f, 0.0f, [sign] (float x)
          { return sign (x) * std::pow (std::abs (x), 0.15f); } },
        { "skew -100 gives the exponent 2", 1.0f, -100.0f, 0.0f, [sign] (float x)
          { return sign (x) * x * x; } },
        { "log maps -80..0 dB to 0..1", 1.0f, 0.0f, 1.0f,
          [sign] (float x)
          { return sign (x) * (std::max (20.0f * std::log10 (std::abs (x) + 1e-10f), -80.0f) + 80.0f) / 80.0f; } },
    };

    const auto input = sine (512);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.mod->rangeParam.setRealValue (c.range);
        rig.mod->skewParam.setRealValue (c.skew);
        rig.mod->logModeParam.setRealValue (c.logMode);
        const auto* out = rig.run (input);
        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR (out[i], c.expected (input[(size_t) i]), 1e-5f) << "sample " << i;
        EXPECT_TRUE (rig.mod->hasFreshAudioRateDisplay());
    }
}

TEST (AudioMod, LogModeEndPoints)
{
    Rig rig;
    rig.mod->logModeParam.setRealValue (1.0f);
    // 1e-4 is -80 dB, 1e-5 below it; full scale is 0 dB; 0.01 is -40 dB.
    const std::vector<float> input { 1e-4f, 1e-5f, 1.0f, -1.0f, 0.01f, 2.0f };
    const auto* out = rig.run (input);
    EXPECT_NEAR (out[0], 0.0f, 1e-4f);
    EXPECT_EQ (out[1], 0.0f);
    EXPECT_NEAR (out[2], 1.0f, 1e-6f);
    EXPECT_NEAR (out[3], -1.0f, 1e-6f);
    EXPECT_NEAR (out[4], 0.5f, 1e-5f);
    EXPECT_NEAR (out[5], 1.0f, 1e-6f) << "the block buffer is clamped to -1..1 first";
}

// "Step" 1/16 of a beat at 120 bpm and 48 kHz holds each value for 48000 x 60 / 120 x 0.0625
// = 1500 samples. With "Time" 5 ms the held values still glide into each other with the
// 0.5 ms (24-sample) time constant: 1 - 1/e = 63 % of the step after 24 samples.
TEST (AudioMod, StepHoldGlidesBetweenHeldValues)
{
    Rig rig;
    rig.mod->stepParam.setRealValue (0.0625f);
    rig.mod->speedParam.setRealValue (5.0f);

    std::vector<float> input (4000, 0.0f);
    for (size_t i = 1500; i < input.size(); ++i)
        input[i] = 0.8f;
    input[10] = 0.9f; // inside the first hold: never seen
    const auto* out = rig.run (input);

    for (int i = 0; i < 1500; ++i)
        ASSERT_EQ (out[i], 0.0f) << "the first held value lasts 1500 samples, sample " << i;

    int reached = -1;
    for (int i = 1500; i < 4000 && reached < 0; ++i)
        if (out[i] >= 0.8f * (1.0f - std::exp (-1.0f)))
            reached = i - 1500 + 1;
    EXPECT_NEAR (reached, 24, 1);
    EXPECT_NEAR (out[2999], 0.8f, 1e-3f);
}

// The selected source is clamped to the list: beyond it reads the last entry ("sidechain",
// channel 2), below it the first ("input", channel 0).
TEST (AudioMod, SourceIndexIsClamped)
{
    juce::AudioBuffer<float> buffer (4, 64);
    for (int ch = 0; ch < 4; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.1f * (float) (ch + 1), 64);

    for (const auto [index, expected] : { std::pair { 7, 0.3f }, std::pair { -3, 0.1f }, std::pair { 1, 0.3f } })
    {
        Rig rig;
        rig.mod->setSourceIndex (index);
        EXPECT_NEAR (rig.run (buffer)[63], expected, 1e-6f) << "index " << index;
    }

    // A sidechain asked of a stereo block reads its last channel.
    Rig rig;
    rig.mod->setSourceIndex (1);
    juce::AudioBuffer<float> stereo (2, 64);
    juce::FloatVectorOperations::fill (stereo.getWritePointer (0), 0.1f, 64);
    juce::FloatVectorOperations::fill (stereo.getWritePointer (1), 0.2f, 64);
    EXPECT_NEAR (rig.run (stereo)[0], 0.2f, 1e-6f);
}

// Each link adds depth x "Depth" x output into its target's audio-rate buffer; a link of depth
// 0 and a target without audio-rate input receive nothing.
TEST (AudioMod, LinksAddScaledOutputIntoAudioRateTargets)
{
    Rig rig;
    rig.mod->depthParam.setRealValue (50.0f);
    rig.mod->setLinkDepth (0, -0.5f);
    MidiParam silent ("Depth Zero", juce::NormalisableRange<float> (0.0f, 1.0f));
    MidiParam plain ("Plain", juce::NormalisableRange<float> (0.0f, 1.0f));
    silent.getValueObject()->setAudioRate (true);
    silent.getValueObject()->prepareAudioRateBuffer (64);
    rig.mod->addLink (&silent, 0.0f);
    rig.mod->addLink (&plain, 1.0f);

    std::vector<float> input (64, 0.6f);
    const auto* out = rig.run (input);
    for (int i = 0; i < 64; ++i)
        ASSERT_NEAR (out[i], -0.5f * 0.5f * 0.6f, 1e-6f);
    EXPECT_TRUE (rig.target.getValueObject()->isAudioRateFed());
    EXPECT_EQ (silent.getValueObject()->getAudioRateInput()[0], 0.0f);
    EXPECT_FALSE (silent.getValueObject()->isAudioRateFed());
    EXPECT_EQ (plain.getValueObject()->getAudioRateInput(), nullptr);
}

// A block longer than the targets' 8192 values fills those and writes nothing beyond them
// (the address sanitizer build sees any write past the end).
TEST (AudioMod, LongBlocksStopAtTheBufferCapacity)
{
    Rig rig;
    juce::AudioBuffer<float> longBlock (2, 10000);
    juce::FloatVectorOperations::fill (longBlock.getWritePointer (0), 0.25f, 10000);
    const auto* out = rig.run (longBlock);
    EXPECT_EQ (out[ParameterValueObject::audioRateBufferSize - 1], 0.25f);
    EXPECT_EQ (rig.mod->getOutput()[AudioMod::outputSize - 1], 0.25f);
}

TEST (AudioMod, SavedFormKeepsTheUnsavedControls)
{
    Rig rig;
    rig.mod->depthParam.setRealValue (70.0f);
    rig.mod->setSourceIndex (1);
    juce::ValueTree tree ("mod0");
    rig.mod->saveState (tree);

    AudioMod::Ptr loaded (new AudioMod());
    loaded->setSources (AudioMod::defaultSources());
    loaded->speedParam.setRealValue (3.0f);
    loaded->stepParam.setRealValue (0.125f);
    loaded->loadState (tree);
    EXPECT_FLOAT_EQ (loaded->depthParam.getRealValue(), 70.0f);
    EXPECT_EQ (loaded->getSourceIndex(), 1);
    EXPECT_FLOAT_EQ (loaded->speedParam.getRealValue(), 3.0f) << "Time is not part of the saved form";
    EXPECT_FLOAT_EQ (loaded->stepParam.getRealValue(), 0.125f);
    EXPECT_EQ (loaded->getNumLinks(), 0);

    tree.removeProperty ("sourceIndex", nullptr);
    loaded->setSourceIndex (0);
    loaded->loadState (tree);
    EXPECT_EQ (loaded->getSourceIndex(), 0) << "a missing key keeps the current value";
}

// Noise (past full scale, so the clamp acts) through the follower with "Time", "Shape" and
// "Skew" held, and then with them, "Step", the range and the log mapping moving every four
// blocks, against what reached the target before the follower's loop was split by mode.
TEST (AudioMod, OutputMatchesTheRecording)
{
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        Rig rig;
        rig.mod->speedParam.setRealValue (2.0f);
        rig.mod->shapeParam.setRealValue (30.0f);
        rig.mod->skewParam.setRealValue (-40.0f);
        juce::Random random (59);
        juce::AudioBuffer<float> block (2, 256);
        // Holds of 1/128, 1/32 and 1/16 of a beat, or none.
        const float steps[] = { 0.0f, 0.0078125f, 0.03125f, 0.0625f };
        std::vector<float> out;
        for (int b = 0; b < 40; ++b)
        {
            if (moving && b % 4 == 3)
            {
                rig.mod->speedParam.setRealValue (10.0f * random.nextFloat());
                rig.mod->shapeParam.setRealValue (200.0f * random.nextFloat() - 100.0f);
                rig.mod->skewParam.setRealValue (200.0f * random.nextFloat() - 100.0f);
                rig.mod->stepParam.setRealValue (steps[random.nextInt (4)]);
                rig.mod->rangeParam.setRealValue (random.nextBool() ? 1.0f : 0.0f);
                rig.mod->logModeParam.setRealValue (b % 8 == 7 ? 1.0f : 0.0f);
            }
            tamberlo::test::fillUniformNoise (block, random, 1.2f);
            const auto* reached = rig.run (block);
            out.insert (out.end(), reached, reached + block.getNumSamples());
        }
        tamberlo::test::expectMatchesGolden (moving ? "audio_mod_moving" : "audio_mod_steady", out);
    }
}

// The same noise with "Depth" (0 among its values) and the settings moving, against the
// recorded target input and the display's input peak and output span of every block: the
// follower's passes and the span taken from the block's extremes give what the one loop gave.
TEST (AudioMod, DisplayAndDepthMatchTheRecording)
{
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        Rig rig;
        rig.mod->speedParam.setRealValue (1.5f);
        rig.mod->depthParam.setRealValue (65.0f);
        juce::Random random (61);
        juce::AudioBuffer<float> block (2, 200);
        const float steps[] = { 0.0f, 0.0078125f, 0.03125f };
        const float depths[] = { 0.0f, 35.0f, 100.0f };
        std::vector<float> out, display;
        for (int b = 0; b < 48; ++b)
        {
            if (moving && b % 4 == 1)
            {
                rig.mod->depthParam.setRealValue (depths[random.nextInt (3)]);
                rig.mod->speedParam.setRealValue (b % 12 == 1 ? 0.0f : 8.0f * random.nextFloat());
                rig.mod->shapeParam.setRealValue (200.0f * random.nextFloat() - 100.0f);
                rig.mod->skewParam.setRealValue (b % 8 == 1 ? 0.0f : 200.0f * random.nextFloat() - 100.0f);
                rig.mod->stepParam.setRealValue (steps[random.nextInt (3)]);
                rig.mod->rangeParam.setRealValue (random.nextBool() ? 1.0f : 0.0f);
                rig.mod->logModeParam.setRealValue (b % 12 == 5 ? 1.0f : 0.0f);
            }
            tamberlo::test::fillUniformNoise (block, random, b % 5 == 0 ? 1.5f : 0.6f);
            const auto* reached = rig.run (block);
            out.insert (out.end(), reached, reached + block.getNumSamples());
            display.push_back (rig.mod->inputPeak.load());
            display.push_back (rig.mod->outputMin.load());
            display.push_back (rig.mod->outputMax.load());
        }
        tamberlo::test::expectMatchesGolden (moving ? "audio_mod_depth_moving" : "audio_mod_depth_steady", out);
        tamberlo::test::expectMatchesGolden (moving ? "audio_mod_display_moving" : "audio_mod_display_steady", display);
    }
}
