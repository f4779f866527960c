#pragma once

#include "turntable/VinylAdaptor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>
#include <vector>

namespace tamberlo::test
{
/** The stereo tone of a control record: left = sin phi, right = cos phi (a quarter period
    ahead) for a positive reference frequency and -cos phi for a negative one; phi advances
    at 2 pi x |reference| x speed per second, so backwards for a negative speed. */
struct ControlTone
{
    double rate = 44100.0;
    double reference = 1200.0;
    float amplitude = 0.5f;
    double phase = 0.0;

    void render (float* left, float* right, int numSamples, double speed) noexcept
    {
        const auto step = juce::MathConstants<double>::twoPi * std::abs (reference) * speed / rate;
        const auto sign = reference < 0.0 ? -1.0f : 1.0f;
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = amplitude * (float) std::sin (phase);
            right[i] = sign * amplitude * (float) std::cos (phase);
            phase = std::fmod (phase + step, juce::MathConstants<double>::twoPi);
        }
    }
};

/** Fills one block of a two-channel buffer; the speed is that of the tone at the block's
    first sample (seconds from the start of the run). */
using ControlSignal = std::function<void (juce::AudioBuffer<float>& block, double seconds)>;

/** Runs an analyser block by block and collects every speed it hands the platter. */
inline std::vector<float> collectSpeeds (VinylAdaptor& adaptor, double rate, int blockSize, double seconds, const ControlSignal& signal)
{
    std::vector<float> speeds;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const auto total = (int) std::ceil (seconds * rate);
    speeds.reserve ((size_t) total + (size_t) blockSize);
    for (int done = 0; done < total; done += blockSize)
    {
        signal (block, done / rate);
        adaptor.process (block, midi);
        const auto* out = adaptor.getSpeedBuffer();
        speeds.insert (speeds.end(), out, out + adaptor.getSpeedBufferSize());
    }
    return speeds;
}

/** The first index from which every value stays within tolerance x |target| of the target;
    -1 when the last one is outside. */
inline int settlingIndex (const std::vector<float>& speeds, int from, double target, double tolerance)
{
    int settled = -1;
    for (int i = (int) speeds.size() - 1; i >= from; --i)
    {
        if (! (std::abs (speeds[(size_t) i] - target) <= tolerance * std::abs (target)))
            break;
        settled = i;
    }
    return settled;
}

/** The first index at or after from where |speed| is below the level; -1 when none is. */
inline int indexBelow (const std::vector<float>& speeds, int from, float level)
{
    for (int i = from; i < (int) speeds.size(); ++i)
        if (std::abs (speeds[(size_t) i]) < level)
            return i;
    return -1;
}

/** Lock time and steady error of one run against the tone's speed. */
struct SpeedFigures
{
    double lockMs = -1.0;
    double meanErrorPercent = 0.0, worstErrorPercent = 0.0;
    bool steadySecondMeasured = false;
};

constexpr double lockTolerance = 0.01;
// The lock the 10 Hz output low-pass allows (about 110 ms), with room to spare.
constexpr double lockLimitMs = 250.0;

/** The lock time counts from the tone's start (index from) until the speed stays within 1 %.
    At that point it is still almost 1 % off, so the steady second starts at the lock limit,
    when the low-pass has long settled. */
inline SpeedFigures measureFigures (const std::vector<float>& speeds, double rate, double speed, int from = 0)
{
    SpeedFigures figures;
    const auto lock = settlingIndex (speeds, from, speed, lockTolerance);
    if (lock < 0)
        return figures;

    figures.lockMs = 1000.0 * (lock - from) / rate;
    const auto steady = juce::jmax (lock, from + (int) (lockLimitMs * rate / 1000.0));
    const auto end = steady + (int) rate;
    figures.steadySecondMeasured = end <= (int) speeds.size();
    double sum = 0.0, worst = 0.0;
    for (int i = steady; i < juce::jmin (end, (int) speeds.size()); ++i)
    {
        const auto error = (speeds[(size_t) i] - speed) / std::abs (speed);
        sum += error;
        worst = juce::jmax (worst, std::abs (error));
    }
    figures.meanErrorPercent = 100.0 * sum / juce::jmax (1, juce::jmin (end, (int) speeds.size()) - steady);
    figures.worstErrorPercent = 100.0 * worst;
    return figures;
}

/** A state tree that chooses the vinyl type and the first control channel. */
inline juce::ValueTree vinylSettings (int type, int channel)
{
    juce::ValueTree tree ("turntable0");
    auto child = tree.getOrCreateChildWithName ("VinylAdaptor", nullptr);
    child.setProperty ("Vtype", type, nullptr);
    child.setProperty ("channel", channel, nullptr);
    return tree;
}
} // namespace tamberlo::test
