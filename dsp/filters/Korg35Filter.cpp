/*
 * Runs a two-pole low-pass whose feedback is solved within the sample. The parameters become a
 * feedback amount, a stage coefficient and a drive gain with its make-up. Each sample predicts the
 * output from the two stored states, saturates the loop input, then steps both integrators. The
 * magnitude curve follows cutoff and feedback but not drive.
 */
#include "dsp/filters/Korg35Filter.h"

using namespace SVFShared;

namespace
{
constexpr double korgStateLimit = 50.0;
constexpr double maxFeedback = 1.98;
constexpr float minDriveGain = 0.5f, maxDriveGain = 20.0f;
} // namespace

void Korg35Filter::setParameters (float cutoffHz, float res, float drive, float)
{
    cutoff = cutoffHz;
    resonance = res;
    updateCoefficients();
    // The whole 0..100 % travel spans the gain's 0.5..20.
    driveGain = juce::jlimit (0.1f, maxDriveGain, minDriveGain + drive / 100.0f * (maxDriveGain - minDriveGain));
    makeUp = 1.0 / (double) saturate (driveGain);
}

void Korg35Filter::updateCoefficients()
{
    if (sampleRate <= 0.0)
        return;
    // Feedback comes first because g divides by it: a resonance of 0.5 gives k = 1 and halves the
    // warped cutoff, while 0.99 and above stay at 1.98.
    feedback = juce::jlimit (0.0, maxFeedback, 2.0 * (double) resonance);
    g = (float) (warpStoredCutoff() / (1.0 + feedback));
}

float Korg35Filter::processSample (float x)
{
    clearRunawayStates (korgStateLimit);

    double& s1 = state[0];
    double& s2 = state[1];
    const double gd = g, g2 = gd * gd, k = feedback;
    const double input = (double) driveGain * x;

    const double estimate = (g2 * input + gd * s1 + s2) / ((k + 1.0) * g2 + gd + 1.0);
    const double u = (input - k * estimate) * makeUp;
    const double h = saturate ((float) u);

    // The stages run on the loop's own scale; s2 holds (1 + g) times the second integrator.
    const double v = h / makeUp;
    const double second = s2 / (1.0 + gd);
    const double hp = (v - (1.0 + gd) * s1 - second) / (1.0 + gd + g2);
    const double bp = gd * hp + s1;
    const double lp = gd * bp + second;
    s1 = flushTiny (2.0 * bp - s1);
    // The local second was taken before this write, so the step still works from the old
    // integrator value.
    s2 = flushTiny ((1.0 + gd) * (2.0 * lp - second));

    return finiteOrZero (lp * makeUp / (double) driveGain);
}

float Korg35Filter::getMagnitudeForFrequency (float hz, float rate)
{
    float W = 0.0f;
    if (! displayRatio (hz, rate, W))
        return 1.0f;
    const float W2 = W * W;
    const float a = 1.0f - (1.0f + (float) feedback) * W2;
    const float d = a * a + W2;
    return d < 1.0e-10f ? 1.0f : 1.0f / std::sqrt (d);
}

void Korg35Filter::processBlock (float* samples, int numSamples)
{
    processBlockOf (*this, samples, numSamples);
}
