#pragma once

#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "support/MessagePump.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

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
} // namespace tamberlo::test
