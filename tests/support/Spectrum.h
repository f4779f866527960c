#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace tamberlo::test
{
/** The amplitude spectrum of the first 2^order samples under a Hann window, scaled so that
    a sine of amplitude 1 on a bin shows as 1. */
inline std::vector<float> amplitudeSpectrum (const float* signal, int order)
{
    const int size = 1 << order;
    std::vector<float> data ((size_t) size * 2, 0.0f);
    juce::dsp::WindowingFunction<float> window ((size_t) size, juce::dsp::WindowingFunction<float>::hann, false);
    std::copy (signal, signal + size, data.begin());
    window.multiplyWithWindowingTable (data.data(), (size_t) size);

    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (data.data());

    // A Hann window's coherent gain is one half.
    std::vector<float> amplitudes ((size_t) size / 2);
    for (int i = 0; i < size / 2; ++i)
        amplitudes[(size_t) i] = data[(size_t) i] * 2.0f / ((float) size * 0.5f);
    return amplitudes;
}

inline int peakBin (const std::vector<float>& spectrum, int firstBin = 1)
{
    int best = firstBin;
    for (int i = firstBin; i < (int) spectrum.size(); ++i)
        if (spectrum[(size_t) i] > spectrum[(size_t) best])
            best = i;
    return best;
}

inline double binWidth (double sampleRate, int order) { return sampleRate / (double) (1 << order); }

inline float toDb (float amplitude) { return 20.0f * std::log10 (std::max (amplitude, 1.0e-12f)); }
} // namespace tamberlo::test
