#pragma once

#include "core/processor/InternalPlugin.h"
#include "parameters/Curve.h"
#include "support/SignalMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace tamberlo::test
{
constexpr double dynamicsRate = 48000.0;
constexpr int dynamicsBlock = 256;

inline void prepareEffect (InternalPlugin& effect, double rate = dynamicsRate, int blockSize = dynamicsBlock)
{
    effect.setRateAndBufferSizeDetails (rate, blockSize);
    effect.prepareToPlay (rate, blockSize);
}

inline void setReal (InternalPlugin& effect, int index, float value)
{
    auto* p = effect.getParamIfExists (index);
    ASSERT_NE (p, nullptr) << index;
    p->setRealValue (value);
}

/** A generator of one sample per channel and index. */
using Signal = std::function<float (int channel, int index)>;

inline Signal sine (double hz, float amplitude, double rate = dynamicsRate)
{
    return [=] (int, int i)
    { return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate); };
}

/** Runs numSamples of the signal through the effect's block road in blocks; the output of
    every channel is appended to out (when given). */
inline void runSignal (InternalPlugin& effect, const Signal& signal, int numSamples, int& position,
                       std::vector<std::vector<float>>* out = nullptr, int channels = 2, int blockSize = dynamicsBlock)
{
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    if (out != nullptr)
        out->resize ((size_t) channels);

    for (int done = 0; done < numSamples; done += blockSize)
    {
        const int n = juce::jmin (blockSize, numSamples - done);
        buffer.setSize (channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, signal (ch, position + i));
        effect.processBlock (buffer, midi);
        if (out != nullptr)
            for (int ch = 0; ch < channels; ++ch)
                (*out)[(size_t) ch].insert ((*out)[(size_t) ch].end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n);
        position += n;
    }
}

/** The effect's gain in dB on channel 0 for a steady sine at that rate: a quarter second to
    settle, then half a second measured. */
inline double effectToneGainDb (InternalPlugin& effect, double hz, double rate, float amplitude = 0.25f)
{
    const int settle = (int) (0.25 * rate);
    const int n = (int) (0.5 * rate);
    int position = 0;
    std::vector<std::vector<float>> out;
    runSignal (effect, sine (hz, amplitude, rate), settle + n, position, &out);
    const auto gain = std::abs (toneAmplitude (out[0].data() + settle, n, hz, rate, settle)) / (double) amplitude;
    return 20.0 * std::log10 (std::max (gain, 1.0e-12));
}

inline float peakOf (const std::vector<float>& v, size_t from = 0)
{
    float p = 0.0f;
    for (size_t i = from; i < v.size(); ++i)
        p = std::max (p, std::abs (v[i]));
    return p;
}

inline double rmsOf (const std::vector<float>& v, size_t from = 0)
{
    double s = 0.0;
    for (size_t i = from; i < v.size(); ++i)
        s += (double) v[i] * v[i];
    return std::sqrt (s / (double) juce::jmax ((size_t) 1, v.size() - from));
}

inline float toDecibels (double linear)
{
    return (float) (20.0 * std::log10 (std::max (linear, 1.0e-12)));
}

/** The curve made the rising diagonal of two linear points: output level = input level. */
inline void makeIdentity (Curve& curve)
{
    const juce::ScopedLock sl (curve.points.getLock());
    curve.points.clear();
    for (const float v : { 0.0f, 1.0f })
    {
        auto* p = new CurvePoint();
        p->x = p->y = v;
        p->curveType = CurvePoint::linear;
        curve.points.add (p);
    }
}

/** One second of white noise, then one of silence: every output sample finite and no
    subnormals. The caller sets the parameter extremes first. */
inline void expectStableOverNoiseThenSilence (InternalPlugin& effect, int channels = 2)
{
    WhiteNoise noise (3);
    int position = 0;
    std::vector<std::vector<float>> out;
    runSignal (
        effect, [&] (int, int)
        { return noise(); },
        (int) dynamicsRate, position, &out, channels);
    runSignal (
        effect, [] (int, int)
        { return 0.0f; },
        (int) dynamicsRate, position, &out, channels);
    for (size_t ch = 0; ch < out.size(); ++ch)
        for (size_t i = 0; i < out[ch].size(); ++i)
            ASSERT_TRUE (isHealthySample (out[ch][i])) << "channel " << ch << ", sample " << i << ": " << out[ch][i];
}
} // namespace tamberlo::test
