#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace tamberlo::test
{
/** Hann-weighted complex amplitude of a block at one frequency. Its window makes the image
    of the negative frequency negligible, so the ratio of two such amplitudes of the same
    steady sine is the gain between them. */
inline std::complex<double> toneAmplitude (const float* samples, int n, double hz, double rate, int startIndex = 0)
{
    std::complex<double> sum;
    double windowSum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double w = 0.5 * (1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * i / (n - 1)));
        const double phase = 2.0 * juce::MathConstants<double>::pi * hz * (double) (startIndex + i) / rate;
        sum += w * (double) samples[i] * std::complex<double> (std::cos (phase), -std::sin (phase));
        windowSum += w;
    }
    return 2.0 * sum / windowSum;
}

/** Feeds a sine of that amplitude sample by sample through a processing function, lets it
    settle, and returns the measured gain in dB between output and input. */
inline double measureSineGainDb (const std::function<float (float)>& process, double hz, double rate,
                                 float amplitude = 0.001f, double settleSeconds = 0.25, double measureSeconds = 0.5)
{
    const int settle = (int) (settleSeconds * rate);
    const int n = (int) (measureSeconds * rate);
    std::vector<float> in ((size_t) n), out ((size_t) n);
    const double step = 2.0 * juce::MathConstants<double>::pi * hz / rate;

    for (int i = 0; i < settle; ++i)
        process (amplitude * (float) std::sin (step * i));
    for (int i = 0; i < n; ++i)
    {
        in[(size_t) i] = amplitude * (float) std::sin (step * (settle + i));
        out[(size_t) i] = process (in[(size_t) i]);
    }

    const auto gain = std::abs (toneAmplitude (out.data(), n, hz, rate, settle)) / std::abs (toneAmplitude (in.data(), n, hz, rate, settle));
    return 20.0 * std::log10 (gain);
}

/** Zero and normal floats pass; infinities, NaNs and subnormals do not. */
inline bool isHealthySample (float sample)
{
    return std::isfinite (sample) && (sample == 0.0f || std::fpclassify (sample) == FP_NORMAL);
}

/** Uniform white noise in -1..1 from a fixed seed. */
struct WhiteNoise
{
    explicit WhiteNoise (unsigned seed = 1) : engine (seed) {}
    float operator()() { return distribution (engine); }

    std::mt19937 engine;
    std::uniform_real_distribution<float> distribution { -1.0f, 1.0f };
};
/** Normalised correlation of two equally long sequences; 0 when either is silent. */
inline double correlation (const std::vector<float>& a, const std::vector<float>& b)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    {
        ab += (double) a[i] * b[i];
        aa += (double) a[i] * a[i];
        bb += (double) b[i] * b[i];
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt (aa * bb) : 0.0;
}

/** The largest difference between neighbouring samples of x[from..to). */
inline float largestStep (const std::vector<float>& x, size_t from = 0, size_t to = std::numeric_limits<size_t>::max())
{
    float largest = 0.0f;
    to = std::min (to, x.size());
    for (size_t i = from + 1; i < to; ++i)
        largest = std::max (largest, std::abs (x[i] - x[i - 1]));
    return largest;
}

/** The mean and the RMS of x[from..to). */
struct SignalLevel
{
    double mean = 0.0, rms = 0.0;
};

inline SignalLevel levelOf (const std::vector<float>& x, size_t from = 0, size_t to = std::numeric_limits<size_t>::max())
{
    to = std::min (to, x.size());
    if (to <= from)
        return {};
    double sum = 0.0, squares = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        sum += (double) x[i];
        squares += (double) x[i] * x[i];
    }
    const auto n = (double) (to - from);
    return { sum / n, std::sqrt (squares / n) };
}

} // namespace tamberlo::test
