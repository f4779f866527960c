/*
 * Drives and saturates each sample once, feeds the result to four zero-delay resonators in
 * parallel and sums the output that mode picks from each. setParameters calls updateCoefficients
 * when cutoff or q changes; that fills the per-resonator arrays processSample reads, while state
 * carries two integrators per resonator from one sample to the next. getMagnitudeForFrequency
 * derives the tuning afresh from cutoff and the rate it is given, and adds magnitudes without
 * their phases.
 */
#include "dsp/filters/MultiPeakFilter.h"

using namespace SVFShared;

namespace
{
// The single-precision value of 0.999999.
constexpr double resonatorLeak = 0.9999989867210388;
constexpr float minDrive = 0.1f, maxDrive = 10.0f;
} // namespace

void MultiPeakFilter::setParameters (float cutoffHz, float res, float driveValue, float fourth)
{
    if (cutoffHz != cutoff)
    {
        cutoff = cutoffHz;
        updateCoefficients();
    }
    const float newQ = juce::jlimit (0.1f, 20.0f, res);
    // Compares the limited value, so a control held above 20 does not rebuild the coefficients on
    // every call.
    if (newQ != q)
    {
        q = newQ;
        updateCoefficients();
    }
    // The whole 0..100 % travel spans the drive's 0.1..10.
    drive = minDrive + juce::jlimit (0.0f, 100.0f, driveValue) / 100.0f * (maxDrive - minDrive);
    // Maps 0..10 onto -24..+24 dB: 5 gives 0 dB, a gain of 1, at which peak mode adds nothing to
    // x.
    peakGain = pow10 ((juce::jlimit (0.0f, 10.0f, fourth) / 10.0f * 48.0f - 24.0f) / 20.0f);
}

void MultiPeakFilter::updateCoefficients()
{
    if (sampleRate <= 0.0)
        return;
    const float d = limitCutoff (cutoff, sampleRate);
    for (size_t i = 0; i < (size_t) numResonators; ++i)
    {
        // Limited again after scaling: a root within range can still have its octave outside it.
        frequency[i] = limitCutoff (d * ratios[i], sampleRate);
        resonatorG[i] = warpedCutoff (frequency[i], (float) sampleRate);
        damping[i] = 1.0f / juce::jlimit (0.1f, 20.0f, q);
    }
}

float MultiPeakFilter::processSample (float x)
{
    const double v = saturate (x * drive);
    double sum = 0.0;

    for (size_t i = 0; i < (size_t) numResonators; ++i)
    {
        double& s1 = state[2 * i];
        double& s2 = state[2 * i + 1];
        const double gi = resonatorG[i], R = damping[i];
        // Solves hp = v - R x bp - lp with the two integrator lines below substituted in, so the
        // feedback needs no sample of delay.
        const double hp = (v - s2 - (gi + R) * s1) / (gi * (gi + R) + 1.0);
        const double bp = gi * hp + s1;
        const double lp = gi * bp + s2;
        s1 = flushTiny ((2.0 * bp - s1) * resonatorLeak);
        s2 = flushTiny ((2.0 * lp - s2) * resonatorLeak);

        switch (mode)
        {
            case FilterMode::highPass:
                sum += hp;
                break;
            case FilterMode::bandPass:
            case FilterMode::peak:
                sum += R * bp;
                break;
            case FilterMode::notch:
                sum += lp + hp;
                break;
            default:
                sum += lp;
                break;
        }
    }

    // The factor 0.25 averages the four outputs; peak mode instead adds their whole sum to the
    // unsaturated x.
    const double y = mode == FilterMode::peak ? x + (peakGain - 1.0) * sum : 0.25 * sum;
    return finiteOrZero (y * drive);
}

float MultiPeakFilter::getMagnitudeForFrequency (float hz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    const float R = damping[0];
    float M = 0.0f;
    for (const float ratio : ratios)
    {
        const float f = limitCutoff (cutoff * ratio, rate);
        const float e = std::tan (pi * f / rate);
        if (e < 0.001f)
            continue;
        // W is 1 at the resonator's centre, where D equals R: with q = 2, R is 0.5 and low-pass
        // adds 1 / 0.5 = 2.
        const float W = std::tan (pi * hz / rate) / e;
        const float W2 = W * W;
        const float D = std::sqrt ((W * R) * (W * R) + (1.0f - W2) * (1.0f - W2));
        if (D < 1.0e-10f)
            continue;
        switch (mode)
        {
            case FilterMode::highPass:
                M += W2 / D;
                break;
            case FilterMode::bandPass:
            case FilterMode::peak:
                M += W * R / D;
                break;
            case FilterMode::notch:
                M += std::abs (1.0f - W2) / D;
                break;
            default:
                M += 1.0f / D;
                break;
        }
    }
    return mode == FilterMode::peak ? std::abs ((peakGain - 1.0f) * M + 1.0f) * drive : 0.25f * M * drive;
}

void MultiPeakFilter::processBlock (float* samples, int numSamples)
{
    processBlockOf (*this, samples, numSamples);
}
