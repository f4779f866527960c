#pragma once

#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "support/MessagePump.h"
#include "support/ProcessorWaits.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace tamberlo::test
{
constexpr double effectRate = 44100.0;

/** The effect the factory makes for the id, as its own class. */
template <typename Effect>
std::unique_ptr<Effect> makeTimeEffect()
{
    return std::unique_ptr<Effect> (dynamic_cast<Effect*> (InternalPlugin::createEffect (Effect::typeId)));
}

/** Drives the shared transport as a host would: a tempo, a metre and a quarter-note position
    that moves on by each block. */
struct FakeTransport
{
    FakeTransport (double bpmToUse = 120.0, int numerator = 4, double startPpq = 0.0)
        : head (bpmToUse, numerator, true, startPpq)
        , bpm (bpmToUse)
        , ppq (startPpq)
    {
        shared->setHostSampleRate ((float) effectRate);
        publish();
    }

    void publish() { shared->getTransport().copyFromHost (&head); }

    void setPpq (double q)
    {
        ppq = q;
        head.info.setPpqPosition (q);
        publish();
    }

    void setBpm (double newBpm)
    {
        bpm = newBpm;
        head.info.setBpm (newBpm);
        publish();
    }

    /** Moves the position on by a block of n samples. */
    void advance (int n) { setPpq (ppq + (double) n * bpm / (60.0 * effectRate)); }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    TestPlayHead head;
    double bpm, ppq;
};

inline void prepareEffect (InternalPlugin& effect, int blockSize, double rate = effectRate)
{
    effect.setRateAndBufferSizeDetails (rate, blockSize);
    effect.prepareToPlay (rate, blockSize);
}

/** True when every sample is finite and none is subnormal. */
inline bool isCleanBlock (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto v = buffer.getSample (ch, i);
            if (! std::isfinite (v) || (v != 0.0f && std::fpclassify (v) == FP_SUBNORMAL))
                return false;
        }
    return true;
}

inline void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
}

/** Full-scale noise for some blocks, then silence, through the prepared effect's block road:
    true when every output sample is finite and none is subnormal. */
inline bool staysCleanThroughNoiseThenSilence (InternalPlugin& effect, int blockSize, int noiseBlocks, int silentBlocks,
                                               juce::int64 seed)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (seed);
    bool clean = true;
    for (int block = 0; block < noiseBlocks + silentBlocks; ++block)
    {
        if (block < noiseBlocks)
            fillNoise (buffer, random);
        else
            buffer.clear();
        effect.processBlock (buffer, midi);
        clean = clean && isCleanBlock (buffer);
    }
    return clean;
}

inline void fillSine (juce::AudioBuffer<float>& buffer, double frequency, double& phase, float amplitude = 1.0f)
{
    const auto step = juce::MathConstants<double>::twoPi * frequency / effectRate;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto v = amplitude * (float) std::sin (phase);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample (ch, i, v);
        phase += step;
    }
}
/** Both channels of a run through an effect: what went in and what came out. */
struct StereoRun
{
    std::vector<float> inLeft, inRight, left, right;
};

/** The input (sample index, channel) through the effect's block road in blocks of the given
    sizes, taken in turn. */
inline StereoRun runStereoBlocks (InternalPlugin& effect, int numSamples, const std::vector<int>& blockSizes,
                                  const std::function<float (int, int)>& input)
{
    StereoRun r;
    int longest = 1;
    for (const int size : blockSizes)
        longest = juce::jmax (longest, size);
    juce::AudioBuffer<float> block (2, longest);
    juce::MidiBuffer midi;
    size_t next = 0;
    for (int start = 0; start < numSamples;)
    {
        const int n = juce::jmin (blockSizes[next++ % blockSizes.size()], numSamples - start);
        block.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, i, input (start + i, ch));
        for (int i = 0; i < n; ++i)
        {
            r.inLeft.push_back (block.getSample (0, i));
            r.inRight.push_back (block.getSample (1, i));
        }
        effect.processBlock (block, midi);
        for (int i = 0; i < n; ++i)
        {
            r.left.push_back (block.getSample (0, i));
            r.right.push_back (block.getSample (1, i));
        }
        start += n;
    }
    return r;
}

/** Blocks of stereo noise in -1..1 from a fixed seed through the prepared effect's block road,
    both output channels interleaved; before each block, beforeBlock (its index) may move the
    parameters or the transport. */
inline std::vector<float> recordNoiseBlocks (InternalPlugin& effect, int numBlocks, int blockSize, juce::int64 seed,
                                             const std::function<void (int)>& beforeBlock)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (seed);
    for (int block = 0; block < numBlocks; ++block)
    {
        if (beforeBlock)
            beforeBlock (block);
        fillNoise (buffer, random);
        midi.clear();
        effect.processBlock (buffer, midi);
        for (int i = 0; i < blockSize; ++i)
            for (int ch = 0; ch < 2; ++ch)
                out.push_back (buffer.getSample (ch, i));
    }
    return out;
}

/** Uniform noise in -0.5..0.5 from a fixed seed, a new value for every sample and channel. */
inline std::function<float (int, int)> stereoNoise (unsigned seed)
{
    auto random = std::make_shared<std::mt19937> (seed);
    return [random] (int, int)
    { return std::uniform_real_distribution<float> (-0.5f, 0.5f) (*random); };
}
} // namespace tamberlo::test
