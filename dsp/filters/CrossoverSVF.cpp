/*
 * Turns cutoff, Q and decibel gain into a section's coefficients, so sampleRate must be set first.
 */
#include "dsp/filters/CrossoverSVF.h"

#include <juce_core/juce_core.h>

#include <cmath>

void CrossoverSVF::setParameters (float cutoffHz, float q, float gainDb) noexcept
{
    constexpr float lowestCutoff = 20.0f;
    constexpr float highestFractionOfRate = 0.45f;
    constexpr float lowestQ = 0.05f;

    const auto fs = (float) sampleRate;
    // At 48 kHz the ceiling is 21.6 kHz, below half the rate, where tan would run to infinity.
    const float limit = juce::jmax (lowestCutoff, highestFractionOfRate * fs);
    const float fc = juce::jlimit (lowestCutoff, limit, cutoffHz);

    g = std::tan (juce::MathConstants<float>::pi * fc / fs);
    r = 1.0f / (2.0f * juce::jmax (q, lowestQ));
    gain = std::pow (10.0f, gainDb / 20.0f);
    feedback = 2.0f * r + g;
    inverseDenominator = 1.0f / (1.0f + 2.0f * r * g + g * g);
}
