/*
 * Exercises the gain built-in on its own, outside any slot or chain: the level it settles at, how
 * it moves between levels and what it shows a host. Each test gets a fresh processor from the
 * factory and the audio tests feed it blocks of one constant value, so every output sample reveals
 * the gain at that moment. The ramp test depends on the order of its blocks, because each ramp
 * starts from the gain at which the previous block ended.
 */
#include "core/chain/GainProcessor.h"

#include <gtest/gtest.h>

namespace
{
constexpr double gainTestRate = 44100.0;
constexpr int block = 512;

// Returns null when the factory gives no GainProcessor, so callers assert the result before they
// use it.
std::unique_ptr<GainProcessor> makeGain()
{
    auto* created = InternalPlugin::createEffect (GainProcessor::typeId);
    return std::unique_ptr<GainProcessor> (dynamic_cast<GainProcessor*> (created));
}

juce::AudioBuffer<float> constantBlock (float value, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, block);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, block);
    return buffer;
}
} // namespace

TEST (GainProcessor, SettledOutputFollowsTheDecibels)
{
    struct Case
    {
        float db, expectedGain;
    };
    // The gains follow 10^(dB/20): -6 dB gives 0.5011872. At -100 dB the formula would give
    // 0.00001, but the bottom of the range stands for silence.
    const Case cases[] = { { 0.0f, 1.0f }, { -6.0f, 0.5011872f }, { 12.0f, 3.9810717f }, { 24.0f, 15.848932f }, { -100.0f, 0.0f } };

    for (const auto& c : cases)
    {
        auto gain = makeGain();
        ASSERT_NE (gain, nullptr);
        gain->setRateAndBufferSizeDetails (gainTestRate, block);
        gain->prepareToPlay (gainTestRate, block);
        gain->getGainParam().setRealValue (c.db);

        // Past the 50 ms fade-in of a freshly prepared processor.
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        // Twelve blocks of 512 are 6144 samples, while the 2205 samples of the fade end inside the
        // fifth block. The input is refilled each time because processing overwrites it.
        for (int i = 0; i < 12; ++i)
        {
            buffer = constantBlock (0.25f);
            gain->processBlock (buffer, midi);
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < block; s += 64)
                EXPECT_NEAR (buffer.getSample (ch, s), 0.25f * c.expectedGain, 1.0e-4f * (1.0f + c.expectedGain))
                    << c.db << " dB, channel " << ch << ", sample " << s;
    }
}

TEST (GainProcessor, EachChangeIsRampedOverOneBlock)
{
    auto gain = makeGain();
    ASSERT_NE (gain, nullptr);
    juce::MidiBuffer midi;

    // The first block starts from silence.
    auto first = constantBlock (1.0f);
    // Calling process() directly leaves out the fade-in of processBlock(), so only the gain's own
    // ramp shows: sample 256 of 512 is at one half.
    gain->process (first, midi);
    EXPECT_FLOAT_EQ (first.getSample (0, 0), 0.0f);
    EXPECT_NEAR (first.getSample (1, block / 2), 0.5f, 1.0e-3f);
    EXPECT_NEAR (first.getSample (0, block - 1), 1.0f, 4.0f / block);

    // The same setting again: a constant gain.
    auto second = constantBlock (1.0f);
    gain->process (second, midi);
    EXPECT_EQ (second.findMinMax (0, 0, block), juce::Range<float> (1.0f, 1.0f));

    // -100 dB ramps down to silence, then stays silent.
    gain->getGainParam().setRealValue (-100.0f);
    auto third = constantBlock (1.0f);
    gain->process (third, midi);
    EXPECT_FLOAT_EQ (third.getSample (0, 0), 1.0f);
    EXPECT_NEAR (third.getSample (0, block / 2), 0.5f, 1.0e-3f);

    auto fourth = constantBlock (1.0f);
    gain->process (fourth, midi);
    EXPECT_EQ (fourth.findMinMax (1, 0, block), juce::Range<float> (0.0f, 0.0f));
}

TEST (GainProcessor, OnlyItsGainReachesTheHost)
{
    auto gain = makeGain();
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->getName(), "Gain");
    EXPECT_EQ (gain->getPluginDescription().uniqueId, 43);
    EXPECT_FALSE (gain->usesMixStage);

    const auto& hosted = gain->getParameters();
    ASSERT_EQ (hosted.size(), 1);
    EXPECT_EQ (hosted[0]->getName (100), "Gain");
    EXPECT_EQ (hosted[0]->getLabel(), "dB");

    auto& param = gain->getGainParam();
    const auto& range = param.getNormalisableRange();
    EXPECT_FLOAT_EQ (range.start, -100.0f);
    EXPECT_FLOAT_EQ (range.end, 24.0f);
    // Without the skew the middle of -100 to 24 would be -38 dB.
    EXPECT_NEAR (range.convertFrom0to1 (0.5f), 0.0f, 1.0e-3f) << "the skew centres 0 dB";
    EXPECT_FLOAT_EQ (param.getRealValue(), 0.0f);

    // Loading a saved state without a value falls back to the default: 0 dB.
    param.setRealValue (-30.0f);
    param.loadState (juce::ValueTree ("empty"));
    EXPECT_NEAR (param.getRealValue(), 0.0f, 1.0e-3f);
}
