#pragma once

#include "core/shared/SharedConstants.h"
#include "effects/time/ConvolutionProcessor.h"
#include "sampler/AudioClipTestSupport.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace tamberlo::test
{
/** A folder of impulse files for one test, removed afterwards. */
struct ImpulseFolder
{
    ImpulseFolder() { folder.createDirectory(); }
    ~ImpulseFolder() { folder.deleteRecursively(); }

    /** A 32-bit float WAV of the given channels (each channel its own vector). */
    juce::File write (const juce::String& name, const std::vector<std::vector<float>>& channels, double rate) const
    {
        juce::AudioBuffer<float> samples ((int) channels.size(), (int) channels.front().size());
        for (size_t ch = 0; ch < channels.size(); ++ch)
            for (size_t i = 0; i < channels[ch].size(); ++i)
                samples.setSample ((int) ch, (int) i, channels[ch][i]);
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (writeAudio (file, samples, rate, 32)) << name;
        return file;
    }

    juce::File bytes (const juce::String& name, const juce::MemoryBlock& data) const
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
        return file;
    }

    juce::File folder = juce::File::createTempFile ("impulses");
};

/** A decaying noise tail of the given length that starts and ends loud enough not to be
    trimmed: what a room's response looks like, from a fixed seed. */
inline std::vector<float> roomTail (int length, unsigned seed, double decaySamples)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> tail ((size_t) length);
    for (int i = 0; i < length; ++i)
        tail[(size_t) i] = noise (random) * (float) std::exp (-(double) i / decaySamples);
    tail.front() = 0.9f;
    tail.back() = 0.01f;
    return tail;
}

/** Runs n samples of a mono input through the processor on both channels in blocks, and
    returns channel 0 of the output. */
inline std::vector<float> runMono (juce::AudioProcessor& processor, const std::vector<float>& input, int blockSize)
{
    std::vector<float> out (input.size());
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
    {
        const int n = (int) juce::jmin ((size_t) blockSize, input.size() - start);
        block.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, i, input[start + (size_t) i]);
        processor.processBlock (block, midi);
        for (int i = 0; i < n; ++i)
            out[start + (size_t) i] = block.getSample (0, i);
    }
    return out;
}

/** Direct convolution of x with h, the first n samples. */
inline std::vector<double> directConvolution (const std::vector<float>& x, const std::vector<float>& h, size_t n)
{
    std::vector<double> y (n, 0.0);
    for (size_t k = 0; k < h.size(); ++k)
    {
        if (h[k] == 0.0f)
            continue;
        for (size_t i = k; i < n && i - k < x.size(); ++i)
            y[i] += (double) h[k] * (double) x[i - k];
    }
    return y;
}

/** The least-squares gain g of out against ref and the residual out - g ref, in dB below out. */
inline double residualDbBelow (const std::vector<float>& out, const std::vector<double>& ref, size_t from)
{
    double cross = 0.0, refPower = 0.0, outPower = 0.0;
    for (size_t i = from; i < ref.size(); ++i)
    {
        cross += out[i] * ref[i];
        refPower += ref[i] * ref[i];
        outPower += (double) out[i] * out[i];
    }
    const double g = refPower > 0.0 ? cross / refPower : 0.0;
    double residual = 0.0;
    for (size_t i = from; i < ref.size(); ++i)
        residual += std::pow (out[i] - g * ref[i], 2.0);
    return 10.0 * std::log10 (residual / outPower);
}

/** Loads the file, prepares (which installs what waits) and checks the load was accepted. */
inline void loadAndPrepare (ConvolutionProcessor& player, const juce::File& file, double rate, int blockSize)
{
    ASSERT_TRUE (player.loadImpulseFile (file)) << file.getFileName();
    player.setRateAndBufferSizeDetails (rate, blockSize);
    player.prepareToPlay (rate, blockSize);
    ASSERT_FALSE (player.hasPendingImpulse());
}
} // namespace tamberlo::test
