#include "dsp/filters/SaturatedSVF.h"

#include <algorithm>

using namespace SVFShared;

namespace
{
constexpr float toleranceSpan = 0.015f;
constexpr int newtonSteps = 4;
// Beyond this the tanh is flat and the band-pass output is its rail.
constexpr double railArgument = 6.0;
// Below this the series start lies within about 1e-5 g / d of the root.
constexpr double smallArgument = 0.25;
// Below this argument at the state, four steps from the state find the root as well.
constexpr double settledStart = 0.5;
} // namespace

SaturatedSVF::SaturatedSVF() : StagedSVFModel (setModeMixM2)
{
    juce::Random random;
    drawTolerances (random);
    describeParameters();
}

SaturatedSVF::SaturatedSVF (juce::int64 seed) : StagedSVFModel (setModeMixM2)
{
    juce::Random random (seed);
    drawTolerances (random);
    describeParameters();
}

void SaturatedSVF::drawTolerances (juce::Random& random)
{
    for (auto& t : tolerance)
        t = 1.0f + (2.0f * random.nextFloat() - 1.0f) * toleranceSpan;
}

void SaturatedSVF::describeParameters()
{
    normalParams[2] = { "Drive", 0.0f, 100.0f, 25.0f, 50.0f, "%",
                        "Drive\nAdds analog-style saturation with randomized component tolerances for a rich, organic character." };
    shelfParams[2] = { "Drive", 0.0f, 100.0f, 25.0f, -1.0f, "%", "Drive\nAdds analog-style saturation to the shelving filter." };
}

void SaturatedSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    finishPrepare();
}



void SaturatedSVF::setParameters (float cutoffHz, float res, float drive, float slopeDb)
{
    driveGain = juce::jlimit (1.0, 20.0, 1.0 + 10.0 * (double) drive / 100.0);
    invDriveGain = 1.0 / driveGain;
    applyParameters (cutoffHz, res, slopeDb, [] {});
}

void SaturatedSVF::updateSlopeStages()
{
    layout.update (stageValue, table);
    halveInactive (s1, s2, layout.activeStages);

    const float gain = std::exp2 (3.321928f * (float) (boost / (20.0 * (double) layout.clampedStages)));

    // The resonance as a root of the stage count, so the cascade shares it out.
    const float rq = std::exp2 (3.321928f * (resonance * 0.1f * 30.0f - 3.0f) * 0.05f);
    const float position = (rq - 0.1f) * 0.05025f;
    const int column = position < 0.0f ? 0 : std::min ((int) (std::min (position, 1.0f) * 255.0f + 0.5f), 255);
    const int row = juce::jlimit (0, 7, layout.whole - 1);
    const float root = FilterMode::usesShelfSet (mode) ? 1.0f : stageRootTable()[row][column];

    for (int i = 0; i < maxStages; ++i)
    {
        targetGain[i] = gain;
        targetWeight[i] = layout.weights[i];
        layout.quality[i] *= root;
    }
}

void SaturatedSVF::updateCoefficients()
{
    const float maxCutoff = (float) (0.49 * sampleRate);
    const float fc = cutoff < 20.0f ? 20.0f : std::min (cutoff, maxCutoff);
    const float gc = warpedCutoff (fc, (float) sampleRate);

    float peakQuality = peakQ;
    if (mode == FilterMode::peak && boost != 0.0)
    {
        const float factor = pow10 (std::abs ((float) boost) * 0.025f);
        peakQuality = boost > 0.0 ? peakQ * factor : peakQ / factor;
    }

    for (int i = 0; i < maxStages; ++i)
    {
        stageFrequency[i] = gc * tolerance[i];
        stageWeights[i] = targetGain[i];
        const float q = mode == FilterMode::peak ? peakQuality : layout.quality[i];
        stageDamping[i] = std::max (1.0f / (2.0f * q), 0.01f);
        weight[i] = targetWeight[i];

        const double gi = stageFrequency[i], K = 2.0 * (double) stageDamping[i] + gi;
        invLinearDenominator[i] = 1.0 / (1.0 + gi * K);
        // |F''| <= 0.77 g d K^2, so after a full Newton step of size s the residual is at
        // most 0.385 g d K^2 s^2: a step below this limit leaves one under solvedResidual,
        // and the check's tanh is not needed to know the root is found.
        stepLimit[i] = 1.0e-12 / (gi * driveGain * K * K);
    }
}

float SaturatedSVF::processSample (float x)
{
    const double d = driveGain, invD = invDriveGain;
    const double input = modeMix[mixInput];
    double v = x;

    for (int i = 0; i < layout.activeStages; ++i)
    {
        const double gi = stageFrequency[i], twoR = 2.0 * (double) stageDamping[i];
        const double K = twoR + gi;
        const double e = v - s2[i];

        double u = s1[i];
        const double start = d * (e - K * u);
        if (std::abs (start) > railArgument)
        {
            u = s1[i] + (start > 0.0 ? 1.0 : -1.0) * gi * invD;
        }
        else
        {
            const double limit = stepLimit[i];
            // A small argument starts next to the root, from tanh w = w - w^3 / 3 + O (w^5),
            // where the first check mostly ends the solve. Only where the steps from the
            // state reach the root too: elsewhere they stop short of it, and that is the sound.
            bool found = false;
            if (std::abs (start) < settledStart)
            {
                const double linear = (gi * e + s1[i]) * invLinearDenominator[i];
                const double w = d * (e - K * linear);
                if (std::abs (w) < smallArgument)
                {
                    u = linear - gi * (w * w * w) * (invD / 3.0) * invLinearDenominator[i];
                    // The start's residual is below 0.62 g / d |w|^5 (the series' next terms):
                    // under half of solvedResidual the first check passes, and its tanh is
                    // not needed.
                    const double w2 = w * w;
                    found = gi * invD * w2 * w2 * std::abs (w) < 0.5 * solvedResidual;
                }
            }
            for (int step = 0; step < (found ? 0 : newtonSteps); ++step)
            {
                const double t = solveTanh (d * (e - K * u));
                const double F = t * gi * invD + s1[i] - u;
                // The steps left would move u by less than this residual: the root is found.
                if (std::abs (F) < solvedResidual)
                    break;
                const double slope = 1.0 - t * t;
                double D = -1.0 - K * gi * std::max (slope, 0.001);
                if (std::abs (D) < 1.0e-6)
                    D = D < 0.0 ? -1.0e-6 : 1.0e-6;
                const double delta = F / D;
                u -= juce::jlimit (-0.5, 0.5, delta);
                if (delta * delta < limit && slope > 0.001)
                    break;
            }
        }
        if (! std::isfinite (u))
            u = s1[i];

        const double hp = e - K * u;
        const double lp = gi * u + s2[i];
        s1[i] = flushTiny (3.0 * (double) saturate ((float) (0.333333 * (2.0 * u - s1[i]))) * 0.999999);
        s2[i] = flushTiny (3.0 * (double) saturate ((float) (0.333333 * (2.0 * lp - s2[i]))) * 0.999999);

        const auto mix = stageMix (modeMix, (double) stageWeights[i]);
        const double y = input * v + mix.lowPass * lp + mix.bandPass * twoR * u + mix.highPass * hp;
        const double w = weight[i];
        v = (1.0 - w) * v + w * y;
    }

    const float out = flushTiny ((float) v);
    return std::isfinite (out) ? out : 0.0f;
}

void SaturatedSVF::processBlock (float* samples, int numSamples)
{
    processBlockOf (*this, samples, numSamples);
}

float SaturatedSVF::getMagnitudeForFrequency (float hz, float rate)
{
    return cascadeMagnitude (mode, hz, rate, stageFrequency, 0.0f, stageDamping, stageWeights, weight);
}

