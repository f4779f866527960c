#include "dsp/filters/OberheimFilter.h"

#include <complex>

using namespace SVFShared;

namespace
{
constexpr double oberheimLeak = 0.999999;
constexpr int dampingSteps = 4;
constexpr float maxStageG = 0.97f;
constexpr float minDamping = 0.04f;
} // namespace

void OberheimFilter::setFilterMode (int newMode)
{
    mode = newMode;
    setModeMixM1 (modeMix, mode);
    // Its peak is a notch-like LP - 2 BP + HP rather than an added band.
    if (mode == FilterMode::peak)
    {
        std::fill (modeMix, modeMix + numMixEntries, 0.0);
        modeMix[mixLowPass] = 1.0;
        modeMix[mixBandPass] = -2.0;
        modeMix[mixHighPass] = 1.0;
    }
}

void OberheimFilter::setParameters (float cutoffHz, float res, float drive, float slopeDb)
{
    cutoff = cutoffHz;
    resonance = res;
    boost = res;
    driveGain = juce::jlimit (1.0f, 20.0f, drive * 9.0f / 100.0f + 1.0f);
    stageCount = juce::jlimit (1.0f, (float) numStages, slopeDb / 12.0f);
    updateCoefficients();
}

void OberheimFilter::updateCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    g = std::min (warpStoredCutoff(), maxStageG);
    const float q = std::exp2 (juce::jlimit (0.0f, 10.0f, resonance) / 10.0f * 24.0f * 0.05f * 3.321928f);
    const float C = pow10 (boost / (20.0f * stageCount));

    const float e = (q / 0.70710677f - 0.1f) / 19.9f;
    const int column = e < 0.0f ? 0 : juce::jlimit (0, 255, (int) (std::min (e, 1.0f) * 255.0f + 0.5f));
    const int row = juce::jlimit (0, numStages - 1, (int) stageCount - 1);
    const float l = stageRootTable()[row][column];

    const int M = std::min ((int) std::ceil (stageCount), numStages);
    for (int i = 0; i < numStages; ++i)
    {
        const float theta = (float) (2 * i + 1) * pi / (float) (4 * M);
        const float t2 = theta * theta;
        // A short series for 2 cos (theta): cheap enough to run on every glide step.
        const float c = 2.0f * (1.0f - t2 / 2.0f + t2 * t2 / 24.0f - t2 * t2 * t2 / 720.0f);
        damping[(size_t) i] = std::max (minDamping, c / l);
        weight[(size_t) i] = juce::jlimit (0.0f, 1.0f, stageCount - (float) i);
        shelfGain[(size_t) i] = C;

        const double gd = g, R = damping[(size_t) i];
        invLoopDenominator[(size_t) i] = 1.0 / (1.0 + R * gd + gd * gd);
        // |F''| <= 0.77 R^2 g^2, so a full Newton step of size s leaves a residual of at most
        // 0.385 R^2 g^2 s^2: below this limit the check's tanh is not needed.
        stepLimit[(size_t) i] = 1.0e-12 / (R * R * (gd * gd));
    }
}

float OberheimFilter::processSample (float x)
{
    return runStages (x, numStages);
}

float OberheimFilter::runStages (float x, int count) noexcept
{
    const double gd = g, g2 = gd * gd;
    const double outputGain = 1.0 + 0.15 * (driveGain - 1.0);
    double v = x;
    double worst = 0.0;

    for (size_t i = 0; i < (size_t) count; ++i)
    {
        double& s1 = state[2 * i];
        double& s2 = state[2 * i + 1];
        const double R = damping[i];

        const double h = 0.75 * (double) saturate ((float) (driveGain * v));
        const double m = gd * s1 + s2;
        const double t = (h - m) * invLoopDenominator[i];

        // (1 + g^2) u + tanh (R (g u + s1)) = h - m for the high-pass output u.
        double u = t, lower = t - 2.0, upper = t + 2.0;
        const double limit = stepLimit[i];
        for (int step = 0; step < dampingSteps; ++step)
        {
            const double A = solveTanh (R * (gd * u + s1));
            const double F = (1.0 + g2) * u - h + m + A;
            // The steps left would move u by less than this residual: the root is found.
            if (std::abs (F) < solvedResidual)
                break;
            if (F > 0.0)
                upper = u;
            else
                lower = u;
            double D = (1.0 + g2) + R * gd * (1.0 - A * A);
            if (std::abs (D) < 1.0e-6)
                D = D >= 0.0 ? 1.0e-6 : -1.0e-6;
            const double delta = F / D;
            u -= juce::jlimit (-0.25, 0.25, delta);
            // Only a step that leaves the bracket falls back to its middle: a step that lands
            // on the root, and so on the bound just set, is kept.
            if (u < lower || u > upper)
                u = 0.5 * (lower + upper);
            else if (delta * delta < limit)
                break;
        }
        if (! std::isfinite (u))
            u = t;
        if (measuresResidual)
            worst = std::max (worst, std::abs ((1.0 + g2) * u - h + m + std::tanh (R * (gd * u + s1))));

        const double bp = gd * u + s1;
        const double lp = gd * bp + s2;
        s1 = flushTiny ((2.0 * bp - s1) * oberheimLeak);
        s2 = flushTiny ((2.0 * lp - s2) * oberheimLeak);

        const auto mix = stageMix (modeMix, (double) shelfGain[i]);
        const double o = modeMix[mixInput] * v + mix.lowPass * lp + mix.bandPass * bp + mix.highPass * u;
        const double w = weight[i];
        v = outputGain * o * w + (1.0 - w) * v;
    }
    lastResidual = worst;
    // A non-number reaches every stage it passes (a stage of weight 0 too), and the copies the
    // block makes of the stages past the slope come from the cleared first of them.
    return finiteOrClear (v, state);
}

int OberheimFilter::firstIdleStage() const noexcept
{
    int first = 0;
    while (first < numStages && weight[(size_t) first] > 0.0f)
        ++first;
    return first;
}

bool OberheimFilter::idleStagesInStep (int first) const noexcept
{
    // Past the slope every damping lies on its floor, so these stages share one setting.
    for (int j = first + 1; j < numStages; ++j)
        if (damping[(size_t) j] != damping[(size_t) first] || shelfGain[(size_t) j] != shelfGain[(size_t) first]
            || state[(size_t) (2 * j)] != state[(size_t) (2 * first)] || state[(size_t) (2 * j + 1)] != state[(size_t) (2 * first + 1)])
            return false;
    return true;
}

void OberheimFilter::processBlock (float* samples, int numSamples)
{
    // A stage of weight 0 hands its input on unchanged, so every stage past the slope sees the
    // same input; with one setting and equal states they run the same sums. The first of them
    // is run for all and the others take its states at the end.
    const int first = firstIdleStage();
    const int count = first < numStages - 1 && idleStagesInStep (first) ? first + 1 : numStages;
    for (int i = 0; i < numSamples; ++i)
        samples[i] = runStages (samples[i], count);
    for (int j = count; j < numStages; ++j)
    {
        state[(size_t) (2 * j)] = state[(size_t) (2 * first)];
        state[(size_t) (2 * j + 1)] = state[(size_t) (2 * first + 1)];
    }
}

float OberheimFilter::getMagnitudeForFrequency (float hz, float rate)
{
    float W = 0.0f;
    if (! displayRatio (hz, rate, W))
        return 1.0f;
    const int M = (int) std::ceil (stageCount);
    if (M < 1)
        return 1.0f;

    using C = std::complex<float>;
    const float W2 = W * W;
    float product = 1.0f;
    for (int i = 0; i < std::min (M, numStages); ++i)
    {
        const C D (1.0f - W2, damping[(size_t) i] * W);
        if (std::norm (D) < 1.0e-10f)
            continue;
        C numerator (1.0f, 0.0f);
        switch (mode)
        {
            case FilterMode::highPass:
                numerator = C (-W2, 0.0f);
                break;
            case FilterMode::bandPass:
                numerator = C (0.0f, W);
                break;
            case FilterMode::notch:
                numerator = C (1.0f - W2, 0.0f);
                break;
            case FilterMode::peak:
                numerator = C (1.0f - W2, -2.0f * W);
                break;
            default:
                break;
        }
        product *= std::abs (numerator / D);
    }
    return std::isfinite (product) ? product : 0.0f;
}
