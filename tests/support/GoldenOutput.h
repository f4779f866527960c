#pragma once

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace tamberlo::test
{
/** Output recorded from an earlier build, kept in tests/golden as raw 32-bit floats, so a
    faster path can be shown to sound the same. With TAMBERLO_RECORD_GOLDEN=1 in the
    environment the output is written instead of compared. */
inline juce::File goldenFile (const juce::String& name)
{
    return juce::File (TAMBERLO_GOLDEN_DIR).getChildFile (name + ".f32");
}

/** Expects the samples within -100 dB of the recorded ones (error energy over signal energy)
    and of the same length. */
inline void expectMatchesGolden (const juce::String& name, const std::vector<float>& samples)
{
    const auto file = goldenFile (name);
    if (juce::SystemStats::getEnvironmentVariable ("TAMBERLO_RECORD_GOLDEN", {}) == "1")
    {
        file.deleteFile();
        ASSERT_TRUE (file.appendData (samples.data(), samples.size() * sizeof (float))) << file.getFullPathName();
        return;
    }

    juce::MemoryBlock data;
    ASSERT_TRUE (file.loadFileAsData (data)) << "no recorded output at " << file.getFullPathName();
    ASSERT_EQ (data.getSize(), samples.size() * sizeof (float)) << name;
    const auto* recorded = static_cast<const float*> (data.getData());

    double signal = 0.0, error = 0.0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        ASSERT_EQ (std::isfinite (samples[i]), std::isfinite (recorded[i])) << name << " at " << i;
        signal += (double) recorded[i] * recorded[i];
        error += ((double) samples[i] - recorded[i]) * ((double) samples[i] - recorded[i]);
    }
    ASSERT_GT (signal, 0.0) << name << ": the recording is silent";
    EXPECT_LE (10.0 * std::log10 (juce::jmax (error, 1.0e-300) / signal), -100.0) << name;
}

/** Fills every channel with uniform noise in -amplitude..amplitude. */
inline void fillUniformNoise (juce::AudioBuffer<float>& block, juce::Random& random, float amplitude = 1.0f)
{
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (ch, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
}
} // namespace tamberlo::test
