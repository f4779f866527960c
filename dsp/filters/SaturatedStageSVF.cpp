#include "dsp/filters/SaturatedStageSVF.h"

#include "dsp/filters/SkewedCascade.h"

#include <algorithm>

using namespace SVFShared;

namespace
{
constexpr double dcTrackerPole = 0.9995;

// The saturator's slope at z: a stage's small-signal gain is this times the drive gain.
double saturatorSlope (double z) noexcept
{
    const double z2 = z * z;
    const double den = z2 * z2 + 9.0 * z2 + 27.0;
    return ((3.0 * z2 + 27.0) * den - z * (z2 + 27.0) * (4.0 * z2 * z + 18.0 * z)) / (den * den);
}
} // namespace

SaturatedStageSVF::SaturatedStageSVF() : StagedSVFModel (setModeMixM1)
{
    normalParams[2] = { "Drive", 0.0f, 100.0f, 25.0f, -1.0f, "%",
                        "Drive\nAdds analog-style saturation to each filter stage. Higher values deliver progressively warmer, grittier tone." };
    shelfParams[2] = { "Drive", 0.0f, 100.0f, 20.0f, -1.0f, "%", "Drive\nAdds analog-style saturation to the shelving filter." };
    biasLevel = (double) saturate ((float) bias);
    invDriveGain = 1.0 / saturatorSlope (bias);
}

void SaturatedStageSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    invSampleRate = (float) (1.0 / sampleRate);
    maxCutoff = (float) (0.49 * sampleRate);
    finishPrepare();
}

void SaturatedStageSVF::reset()
{
    StagedSVFModel::reset();
    std::fill (std::begin (dcTracker), std::end (dcTracker), 0.0);
}


void SaturatedStageSVF::setParameters (float cutoffHz, float res, float drive, float slopeDb)
{
    driveGain = juce::jlimit (1.0, 20.0, 1.0 + (double) drive / 100.0 * 10.0 * (double) driveScale);
    bias = biasPerDrive * driveGain;
    biasLevel = (double) saturate ((float) bias);
    invDriveGain = 1.0 / (driveGain * saturatorSlope (bias));
    applyParameters (cutoffHz, res, slopeDb, [] {});
}

void SaturatedStageSVF::updateSlopeStages()
{
    layout.update (stageValue, table);
    halveInactive (s1, s2, layout.activeStages);

    const float gain = pow10 (boost * 0.05f / layout.clampedStages);
    std::fill (std::begin (stageGain), std::end (stageGain), gain);
    // The drive is shared among the active stages.
    driveScale = 1.0f / (float) std::max (layout.activeStages, 1);
}

void SaturatedStageSVF::updateCoefficients()
{
    const float fc = cutoff < 20.0f ? 20.0f : std::min (cutoff, maxCutoff);
    const float gc = warpedCutoff (fc, (float) sampleRate);
    const bool shelf = FilterMode::usesShelfSet (mode);
    const float rq = shelf ? 1.0f : pow10 ((resonance * 0.1f * 24.0f / 20.0f + log10Sqrt2) * layout.invStages);

    float peakQuality = peakQ;
    if (mode == FilterMode::peak && boost != 0.0f)
    {
        const float factor = pow10 (std::abs (boost) * 0.025f);
        peakQuality = boost > 0.0f ? peakQ * factor : peakQ / factor;
    }

    for (int i = 0; i < maxStages; ++i)
    {
        g[i] = gc;
        const float q = mode == FilterMode::peak ? peakQuality : rq * layout.quality[i];
        damping[i] = std::max (1.0f / (2.0f * q), 0.01f);
    }
}

float SaturatedStageSVF::processSample (float x)
{
    const double input = modeMix[mixInput];
    const double d = driveGain, invD = invDriveGain, b = bias, sb = biasLevel;
    double v = x;

    for (int i = 0; i < layout.activeStages; ++i)
    {
        const double gi = g[i], k = 2.0 * (double) damping[i];
        const double hp = (v - s2[i] - (k + gi) * s1[i]) / ((k + gi) * gi + 1.0);
        const double bp = gi * hp + s1[i];
        const double lp = gi * bp + s2[i];
        s1[i] = flushTiny (2.0 * bp - s1[i]);
        s2[i] = flushTiny (2.0 * lp - s2[i]);

        const auto mix = stageMix (modeMix, (double) stageGain[i]);
        const double m = mix.lowPass * lp + input * v + mix.bandPass * (k * bp) + mix.highPass * hp;
        const double q = (double) saturate ((float) (m * d + b)) - sb;
        dcTracker[i] = flushTiny (dcTracker[i] * dcTrackerPole + q * (1.0 - dcTrackerPole));
        // Each stage back to unity gain, so the cascade keeps its level at every stage count.
        const double stageOut = (q - dcTracker[i]) * invD;
        const double w = layout.weights[i];
        v = stageOut * w + (1.0 - w) * v;
    }

    if (! std::isfinite (v))
    {
        reset();
        return 0.0f;
    }
    return flushTiny ((float) v);
}

float SaturatedStageSVF::getMagnitudeForFrequency (float hz, float rate)
{
    return cascadeMagnitude (mode, hz, rate, g, 0.0f, damping, stageGain, layout.weights);
}

bool SaturatedStageSVF::hasUnhealthyState() const
{
    if (StagedSVFModel::hasUnhealthyState())
        return true;
    for (const double s : dcTracker)
        if (! isHealthy (s))
            return true;
    return false;
}

void SaturatedStageSVF::processBlock (float* samples, int numSamples)
{
    const int active = layout.activeStages;

    // The steady terms of every stage for the block, the division as a product, the drive
    // taken into the mix and the output's scale and weight into one product.
    const double input = modeMix[mixInput];
    const double d = driveGain, b = bias, sb = biasLevel;
    const double outScale = dcTrackerPole * invDriveGain;
    struct Lanes
    {
        double g[maxStages], g2[maxStages], kg[maxStages], invDen[maxStages];
        double fromInput[maxStages], fromS1[maxStages], fromS2[maxStages], out[maxStages], keep[maxStages];
        double s1[maxStages], s2[maxStages], dc[maxStages];
    } c;
    const double driveInput = d * input;
    for (int i = 0; i < maxStages; ++i)
    {
        const double gi = g[i], k = 2.0 * (double) damping[i];
        c.g[i] = gi;
        c.g2[i] = 2.0 * gi;
        c.kg[i] = k + gi;
        c.invDen[i] = 1.0 / ((k + gi) * gi + 1.0);
        // The mix is L lp + B bp + H hp + I v with bp = g hp + s1, lp = g bp + s2 and
        // hp = (v - s2 - (k + g) s1) / den: a v + b1 s1 + b2 s2, the drive taken in.
        const auto mix = stageMix (modeMix, (double) stageGain[i]);
        const double L = d * mix.lowPass, B = d * mix.bandPass * k, H = d * mix.highPass;
        const double perHp = (H + B * gi + L * gi * gi) * c.invDen[i];
        c.fromInput[i] = driveInput + perHp;
        c.fromS1[i] = B + L * gi - perHp * c.kg[i];
        c.fromS2[i] = L - perHp;
        c.out[i] = outScale * (double) layout.weights[i];
        c.keep[i] = 1.0 - (double) layout.weights[i];
    }

    // The sample step's stage, on the lanes, its terms ordered so that the path from a
    // stage's input to its output is short: in the skewed cascade every step waits on it.
    // The states' updates 2 bp - s1 and 2 lp - s2 have bp and lp expanded, and the tracker's
    // output q - (p dc + (1 - p) q) is p (q - dc). Tiny states are cleared at the end of the
    // block (a double cannot decay from there to the subnormal range within one).
    const auto stage = [&c, b, sb] (int i, double v) noexcept
    {
        const double s1 = c.s1[i], s2 = c.s2[i];
        const double hp = (v - (s2 + c.kg[i] * s1)) * c.invDen[i];
        c.s1[i] = c.g2[i] * hp + s1;
        c.s2[i] = c.g2[i] * (c.g[i] * hp + s1) + s2;
        const double m = c.fromInput[i] * v + (c.fromS1[i] * s1 + c.fromS2[i] * s2 + b);
        const double q = (double) saturate ((float) m) - sb;
        const double dc = c.dc[i];
        c.dc[i] = dc * dcTrackerPole + q * (1.0 - dcTrackerPole);
        return (q - dc) * c.out[i] + c.keep[i] * v;
    };
    const auto run = [this, &c, &stage, active] (float* block, int n) noexcept
    {
        std::copy (std::begin (s1), std::end (s1), c.s1);
        std::copy (std::begin (s2), std::end (s2), c.s2);
        std::copy (std::begin (dcTracker), std::end (dcTracker), c.dc);
        const int stop = runSkewedCascadeFor (
            active, n, stage, [block] (int t) { return (double) block[t]; },
            [block] (int t, double v) { block[t] = flushTiny ((float) v); });
        // Only the active stages ran on the signal.
        for (int i = 0; i < active; ++i)
        {
            s1[i] = flushTiny (c.s1[i]);
            s2[i] = flushTiny (c.s2[i]);
            dcTracker[i] = flushTiny (c.dc[i]);
        }
        return stop;
    };
    runSkewedBlock (
        active, samples, numSamples, run, [this] { reset(); },
        [this] (float* rest, int n) { processBlockOf (*this, rest, n); });
}
