/*
 * Produces vowel-like sounds by summing four parallel band-pass filters tuned to formant
 * frequencies. setParameters stores the controls and updateCoefficients turns them into
 * per-formant frequency, gain and damping, blending two neighbouring vowels. processSample and
 * processBlock run the same arithmetic on the same state array, so calls to them can be mixed, and
 * getMagnitudeForFrequency draws the curve from the same derived values.
 */
#include "dsp/filters/FormantFilter.h"

using namespace SVFShared;

namespace
{
constexpr int numVowels = 5;
// Rows are vowels and columns formants; vowelGain uses the same layout, so rows must be added or
// reordered in both tables together.
constexpr float vowelHz[numVowels][FormantFilter::numFormants] = {
    { 700.0f, 1200.0f, 2600.0f, 3800.0f },
    { 270.0f, 2300.0f, 3000.0f, 3800.0f },
    { 400.0f, 2000.0f, 2600.0f, 3800.0f },
    { 450.0f, 800.0f, 2600.0f, 3800.0f },
    { 300.0f, 870.0f, 2600.0f, 3800.0f },
};
constexpr float vowelGain[numVowels][FormantFilter::numFormants] = {
    { 1.0f, 0.8f, 0.6f, 0.4f },
    { 1.0f, 0.9f, 0.5f, 0.3f },
    { 1.0f, 0.8f, 0.6f, 0.4f },
    { 1.0f, 0.7f, 0.5f, 0.3f },
    { 1.0f, 0.7f, 0.5f, 0.3f },
};
// Between two neighbouring centres the lower band lags while the upper one leads, so adding them
// with equal signs would partly cancel. Alternating the signs avoids a notch there.
constexpr float formantSign[FormantFilter::numFormants] = { 1.0f, -1.0f, 1.0f, -1.0f };
constexpr float maxOutputGain = 10.0f;
} // namespace

void FormantFilter::setParameters (float cutoffHz, float res, float driveValue, float fourthValue)
{
    cutoff = cutoffHz;
    resonance = res;
    drive = driveValue;
    fourth = fourthValue;
    updateCoefficients();
}

void FormantFilter::updateCoefficients()
{
    // The fourth control's whole travel (12..96) walks the five vowels.
    const auto& slopeInfo = normalParams[3];
    // A fourth value of 43.5 gives 31.5 / 84 * 4 = 1.5, halfway between rows 1 and 2, so the first
    // formant sits at (270 + 400) / 2 = 335 Hz before scaling.
    vowel = juce::jlimit (0.0f, 4.0f, (fourth - slopeInfo.minimum) / (slopeInfo.maximum - slopeInfo.minimum) * 4.0f);
    const int r = (int) vowel;
    // At the top, vowel is 4 and r is already the last row; the limit keeps next inside the table,
    // and f is 0 there.
    const int next = std::min (r + 1, numVowels - 1);
    const float f = vowel - (float) r;
    // Cutoff shifts all formants together: 1000 Hz leaves the table as it is, 500 Hz halves it,
    // and from 4000 Hz upwards the factor stays at 4.
    const float scale = juce::jlimit (0.1f, 4.0f, cutoff / 1000.0f);

    for (int k = 0; k < numFormants; ++k)
    {
        frequency[k] = ((1.0f - f) * vowelHz[r][k] + f * vowelHz[next][k]) * scale;
        gain[k] = (1.0f - f) * vowelGain[r][k] + f * vowelGain[next][k];
        // Without a sample rate the coefficients keep their old values, so this must run again
        // once the rate is known.
        if (sampleRate > 0.0)
        {
            const float rate = (float) sampleRate;
            formantG[k] = std::min (warpedCutoff (juce::jlimit (20.0f, 0.48f * rate, frequency[k]), rate), 0.97f);
            // Damping is the reciprocal of resonance: 10 gives 0.1. The first branch also keeps a
            // resonance of 0 from dividing by zero.
            damping[k] = resonance <= 0.01f ? 100.0f : std::max (1.0f / resonance, 0.01f);
        }
    }
    // The percentage spans the gain's range: 0 % silences, 100 % is the full x10.
    outputGain = juce::jlimit (0.0f, maxOutputGain, drive * 0.01f * maxOutputGain);
}

float FormantFilter::processSample (float x)
{
    double sum = 0.0;
    for (int k = 0; k < numFormants; ++k)
    {
        double& s1 = state[(size_t) (2 * k)];
        double& s2 = state[(size_t) (2 * k + 1)];
        const double g = formantG[k], R = damping[k];
        // Solves the feedback loop for the current sample, so that hp equals x - R * bp - lp with
        // no delay. With g at least 0 and R positive, the divisor never falls below 1.
        const double hp = (x - s2 - (g + R) * s1) / ((g + R) * g + 1.0);
        const double bp = g * hp + s1;
        s1 = 2.0 * bp - s1;
        const double lp = g * bp + s2;
        s2 = (2.0 * lp - s2) * lowPassLeak;
        // A NaN or infinity would otherwise circulate in the state for good; here the affected
        // integrator restarts from zero.
        for (double* s : { &s1, &s2 })
            *s = std::isfinite (*s) ? flushTiny (*s) : 0.0;
        // Multiplying by R makes each band peak at 1, so a higher resonance narrows the formants
        // without making them louder.
        sum += formantSign[k] * R * bp * gain[k];
    }
    return finiteOrZero (sum * outputGain * 0.25);
}

float FormantFilter::getMagnitudeForFrequency (float hz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;
    float sum = 0.0f;
    for (int k = 0; k < numFormants; ++k)
    {
        // Uses the same frequency limits as updateCoefficients, but with the rate passed in.
        const float e = std::tan (pi * juce::jlimit (20.0f, 0.48f * rate, frequency[k]) / rate);
        if (e < 0.001f)
            continue;
        // W is the frequency relative to the formant's centre. At W = 1 the term below reduces to
        // the formant's signed gain, whatever the damping.
        const float W = std::tan (pi * hz / rate) / e;
        const float l = std::sqrt ((1.0f - W * W) * (1.0f - W * W) + (damping[k] * W) * (damping[k] * W));
        if (l >= 1.0e-10f)
            sum += formantSign[k] * damping[k] * W / l * gain[k];
    }
    return std::abs (sum * outputGain * 0.25f);
}

void FormantFilter::processBlock (float* samples, int numSamples)
{
    // The sample step with its steady terms taken once for the block, the division as a
    // product; the four band-passes are independent, so they run side by side.
    double g[numFormants], gR[numFormants], scale[numFormants], weight[numFormants], gainK[numFormants];
    double s1[numFormants], s2[numFormants];
    for (int k = 0; k < numFormants; ++k)
    {
        const double R = damping[k];
        g[k] = formantG[k];
        gR[k] = g[k] + R;
        // The reciprocal of the divisor in processSample; any change to that formula has to be
        // made here as well.
        scale[k] = 1.0 / (gR[k] * g[k] + 1.0);
        weight[k] = formantSign[k] * R;
        gainK[k] = gain[k];
        s1[k] = state[(size_t) (2 * k)];
        s2[k] = state[(size_t) (2 * k + 1)];
    }
    const float out = outputGain;

    for (int i = 0; i < numSamples; ++i)
    {
        const double x = samples[i];
        double sum = 0.0;
        for (int k = 0; k < numFormants; ++k)
        {
            const double hp = (x - s2[k] - gR[k] * s1[k]) * scale[k];
            const double bp = g[k] * hp + s1[k];
            // The new states go into a and b first, because lp and b still need the old s2 and the
            // checks below must see the finished values.
            const double a = 2.0 * bp - s1[k];
            const double lp = g[k] * bp + s2[k];
            const double b = (2.0 * lp - s2[k]) * lowPassLeak;
            s1[k] = std::isfinite (a) ? flushTiny (a) : 0.0;
            s2[k] = std::isfinite (b) ? flushTiny (b) : 0.0;
            sum += weight[k] * bp * gainK[k];
        }
        samples[i] = finiteOrZero (sum * out * 0.25);
    }

    // The states worked on local copies; without this write-back the next call would continue from
    // where the previous block began.
    for (int k = 0; k < numFormants; ++k)
    {
        state[(size_t) (2 * k)] = s1[k];
        state[(size_t) (2 * k + 1)] = s2[k];
    }
}

