#include "dsp/filters/LadderFilter.h"

#include <complex>
#include <limits>

using namespace SVFShared;

namespace
{
constexpr double stateLeak = 0.999999;
constexpr int vintageSteps = 4, modernSteps = 16;
// Far below what the output can show: the steps it saves would move it by less.
constexpr double vintageTolerance = 1.0e-10;
// Below this the saturator's series start lies within about 1e-5 G^4 of the root.
constexpr double smallLoopSignal = 0.25;
// Below this loop slope k G^4 the four steps from E0 find the root as well.
constexpr double steepLoop = 0.1;

// The linear congruential step of the loop noise, in 32-bit wrapping arithmetic.
juce::int32 nextSeed (juce::int32 seed) noexcept
{
    return (juce::int32) ((juce::uint32) seed * 1103515245u + 12345u);
}
} // namespace

LadderFilter::LadderFilter()
    : LadderFilter (false)
{
}

LadderFilter::LadderFilter (bool isModern)
    : modern (isModern)
{
    normalParams[3] = { "Slope", 12.0f, 48.0f, 12.0f, -1.0f, "dB",
                        "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper attenuation." };
    shelfParams[2] = { "Drive", 0.0f, 100.0f, 50.0f, -1.0f, "%",
                       "Drive\nSaturates the ladder filter stages. Higher values add analog-style warmth and compression." };
    shelfParams[3] = { "Shape", 0.0f, 100.0f, 50.0f, -1.0f, "%",
                       "Shape\nAdjusts the shelving response curve. Higher values create a steeper transition around the cutoff." };
    updateSolverConstants();
}

void LadderFilter::setFilterMode (int newMode)
{
    mode = newMode;
    setModeMixM2 (modeMix, mode);
    updateSolverConstants();
}

void LadderFilter::setParameters (float cutoffHz, float res, float drive, float fourth)
{
    cutoff = cutoffHz;
    if (FilterMode::usesShelfSet (mode))
    {
        // The second value is the boost in dB, the fourth the shape (0..100 gives 1..4 poles).
        shelfGain = pow10 (res / 20.0f);
        poleCount = fourth / 100.0f * 3.0f + 1.0f;
        resonance = 0.707f;
    }
    else
    {
        poleCount = fourth / 12.0f;
        resonance = res;
    }
    driveGain = drive * (modern ? 19.0f : 9.0f) / 100.0f + 1.0f;
    updateCoefficients();
}

void LadderFilter::updateCoefficients()
{
    if (! modern || sampleRate > 0.0)
    {
        g = warpStoredCutoff();
        loopResonance = resonance;

        if (! modern)
        {
            const double p = juce::jlimit (1.0, 4.0, (double) poleCount);
            for (int n = 0; n < 5; ++n)
                tapWeights[(size_t) n] = std::max (0.0, 1.0 - std::abs (p - n));
        }
    }
    updateSolverConstants();
}

void LadderFilter::updateSolverConstants() noexcept
{
    loopGain = getLoopGain();
    const double gd = g, a = 1.0 + gd;
    const double G = gd / a;
    invOnePlusG = 1.0 / a;
    G4 = G * G * G * G;
    loopSlope = loopGain * G4;

    // Every output is a fixed blend of the input, the loop input x0 and the four stage
    // outputs y1..y4: the mode, the slope's taps and the make-up reduce to one weight each.
    using Taps = std::array<double, numOutputTaps>;
    const auto blend = [] (double a0, const Taps& a, double b0, const Taps& b)
    {
        Taps t {};
        for (size_t n = 0; n < t.size(); ++n)
            t[n] = a0 * a[n] + b0 * b[n];
        return t;
    };
    const Taps in { 1, 0, 0, 0, 0, 0 };
    const Taps ys[4] = { { 0, 0, 1, 0, 0, 0 }, { 0, 0, 0, 1, 0, 0 }, { 0, 0, 0, 0, 1, 0 }, { 0, 0, 0, 0, 0, 1 } };
    const Taps hp[4] = { { 0, 1, -1, 0, 0, 0 }, { 0, 1, -2, 1, 0, 0 }, { 0, 1, -3, 3, -1, 0 }, { 0, 1, -4, 6, -4, 1 } };
    const Taps bp[4] = { { 0, 0, 2, -2, 0, 0 }, { 0, 0, 2, -2, 0, 0 }, { 0, 0, 0, 4, -4, 0 }, { 0, 0, 0, 4, -8, 4 } };
    const double makeUp = modern ? 1.0 + loopGain : 1.0;
    Taps out {};

    if (FilterMode::usesShelfSet (mode))
    {
        const double V = (poleCount - 1.0) / 3.0, N = shelfGain - 1.0;
        const Taps lowShelf = blend (1.0 - V, ys[0], V, ys[3]);
        const Taps peak = blend (1.0 - V, bp[0], V, bp[3]);
        const Taps highShelf = blend (1.0 - V, blend (1.0, in, -1.0, ys[0]), V, hp[3]);
        const Taps shelf = blend (1.0, blend (modeMix[mixLowShelf], lowShelf, modeMix[mixPeak], peak), modeMix[mixHighShelf], highShelf);
        out = blend (makeUp, in, makeUp * N, shelf);
    }
    else
    {
        const Taps* taps = mode == FilterMode::highPass ? hp : mode == FilterMode::bandPass ? bp
                                                                                           : ys;
        const Taps last = blend (1.0, blend (modeMix[mixLowPass], ys[3], modeMix[mixBandPass], bp[3]),
                                 1.0, blend (modeMix[mixHighPass], hp[3], modeMix[mixInput], in));
        const Taps T[5] = { in, taps[0], taps[1], taps[2], last };
        if (! modern)
        {
            for (size_t n = 0; n < 5; ++n)
                out = blend (1.0, out, tapWeights[n], T[n]);
        }
        else
        {
            const int i = juce::jlimit (1, 3, (int) poleCount);
            const double f = poleCount >= 4.0f ? 1.0 : (double) poleCount - i;
            out = blend (makeUp * (1.0 - f), T[i], makeUp * f, T[i + 1]);
        }
    }
    outputWeights = out;
    // S (z) = z - 8/27 z^3 + O (z^5), so y + G^4 S (k y) = target is met to that order there.
    const double linearRoot = 1.0 / (1.0 + loopSlope);
    const double cubicStart = G4 * (8.0 / 27.0) * loopGain * loopGain * loopGain * linearRoot;
    // With a steep loop the steps from E0 stop short of the root, and that is the sound.
    const double startLimit = loopSlope < steepLoop ? smallLoopSignal : 0.0;
    constants = { g, driveGain, loopGain, invOnePlusG, G4, loopSlope, outputWeights, linearRoot, cubicStart, startLimit,
                  { G, G * G, G * G * G }, { invOnePlusG * G * G * G, invOnePlusG * G * G, invOnePlusG * G, invOnePlusG } };
}

float LadderFilter::getLoopGain() const noexcept
{
    const float r = 0.1f * loopResonance;
    return (modern ? 3.0f : 3.75f) * r * r;
}

template <bool Modern>
float LadderFilter::step (const StepConstants& c, float x, std::array<double, 4>& s, juce::int32& seed) noexcept
{
    const double k = c.loopGain;

    if (Modern)
        for (const double v : s)
            if (! std::isfinite (v))
            {
                s.fill (0.0);
                break;
            }

    seed = nextSeed (seed);
    const auto bits = (double) (seed & 0x7fffffff);
    const double r = Modern ? bits / 2147483647.0 : bits * 4.65661287e-10;

    const double gd = c.g, invA = c.invOnePlusG;
    // Each stage's output is yn = G^n x0 + pn, its rest pn from the states alone: those are
    // ready while the loop input x0 is solved. E0 = p4 is summed apart, as the solve waits for it.
    const auto& e = c.restWeights;
    const double E0 = (e[0] * s[0] + e[1] * s[1]) + (e[2] * s[2] + e[3] * s[3]);
    const double p1 = s[0] * invA;
    const double p2 = (p1 * gd + s[1]) * invA;
    const double p3 = (p2 * gd + s[2]) * invA;

    double u = 0.75 * (double) saturate (c.driveGain * x);
    u += (std::abs (u) * 1.0e-5 * (1.0 + 0.2 * c.driveGain) + k * 1.0e-6) * (r - 0.5);

    // The fourth stage's output y solves y = E0 + G4 (u - S (k y)). A step from a residual
    // this small would move y by less than the residual, so the solve stops there and keeps
    // the saturator's value for the loop input.
    const double target = c.G4 * u + E0;
    const double tolerance = Modern ? 1.0e-7 : vintageTolerance;
    double y = E0, lower = E0 - 2.0, upper = E0 + 2.0;
    // A small loop signal starts next to the root, where the first check mostly ends the solve;
    // a larger one keeps the start at E0.
    const double linear = target * c.linearRoot;
    if (std::abs (k * linear) < c.startLimit && linear > lower && linear < upper)
        y = linear + c.cubicStart * linear * linear * linear;
    float solvedZ = std::numeric_limits<float>::quiet_NaN();
    double solvedA = 0.0;
    const int steps = Modern ? modernSteps : vintageSteps;
    for (int n = 0; n < steps; ++n)
    {
        const auto z = (float) juce::jlimit (-20.0, 20.0, k * y);
        const double A = saturate (z);
        const double F = y + c.G4 * A - target;
        if (std::abs (F) < tolerance)
        {
            solvedZ = z;
            solvedA = A;
            break;
        }
        if (F >= 0.0)
            upper = y;
        else
            lower = y;
        double D = 1.0 + c.loopSlope * (1.0 - A * A);
        if (std::abs (D) < 1.0e-6)
            D = (D > 0.0 || (D == 0.0 && ! Modern)) ? 1.0e-6 : -1.0e-6;
        y -= juce::jlimit (-0.25, 0.25, F / D);
        if (y < lower || y > upper)
            y = 0.5 * (lower + upper);
        if (Modern && upper - lower < 1.0e-10)
            break;
    }
    if (! std::isfinite (y))
        y = E0;

    const auto z = (float) (k * y);
    const double x0 = u - (z == solvedZ ? solvedA : (double) saturate (z));
    const auto& G = c.stagePowers;
    const double y1 = G[0] * x0 + p1;
    const double y2 = G[1] * x0 + p2;
    const double y3 = G[2] * x0 + p3;
    const double y4 = c.G4 * x0 + E0;
    s[0] = flushTiny ((2.0 * y1 - s[0]) * stateLeak);
    s[1] = flushTiny ((2.0 * y2 - s[1]) * stateLeak);
    s[2] = flushTiny ((2.0 * y3 - s[2]) * stateLeak);
    s[3] = flushTiny ((2.0 * y4 - s[3]) * stateLeak);

    const auto& w = c.outputWeights;
    return finiteOrZero (w[0] * x + w[1] * x0 + w[2] * y1 + w[3] * y2 + w[4] * y3 + w[5] * y4);
}

float LadderFilter::processSample (float x)
{
    return modern ? step<true> (constants, x, state, noiseSeed) : step<false> (constants, x, state, noiseSeed);
}

template <bool Modern>
void LadderFilter::runBlock (float* samples, int numSamples) noexcept
{
    // Constants and states in locals for the block: the samples cannot alias them there.
    const StepConstants c = constants;
    auto s = state;
    auto seed = noiseSeed;
    for (int i = 0; i < numSamples; ++i)
        samples[i] = step<Modern> (c, samples[i], s, seed);
    state = s;
    noiseSeed = seed;
}

template <bool Modern>
void LadderFilter::runPair (LadderFilter& other, float* left, float* right, int numSamples) noexcept
{
    // Two channels in one loop: their solves do not wait for each other, so they overlap.
    const StepConstants cl = constants, cr = other.constants;
    auto sl = state, sr = other.state;
    auto seedL = noiseSeed, seedR = other.noiseSeed;
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = step<Modern> (cl, left[i], sl, seedL);
        right[i] = step<Modern> (cr, right[i], sr, seedR);
    }
    state = sl;
    other.state = sr;
    noiseSeed = seedL;
    other.noiseSeed = seedR;
}

bool LadderFilter::processPair (FilterTopology& otherModel, float* left, float* right, int numSamples)
{
    auto* other = dynamic_cast<LadderFilter*> (&otherModel);
    if (other == nullptr || other == this || other->modern != modern)
        return false;
    if (modern)
        runPair<true> (*other, left, right, numSamples);
    else
        runPair<false> (*other, left, right, numSamples);
    return true;
}

void LadderFilter::processBlock (float* samples, int numSamples)
{
    if (modern)
        runBlock<true> (samples, numSamples);
    else
        runBlock<false> (samples, numSamples);
}

float LadderFilter::getMagnitudeForFrequency (float hz, float rate)
{
    using C = std::complex<float>;
    if (rate <= 0.0f)
        return 1.0f;

    const float fc = limitCutoff (cutoff, rate);
    const float W = std::tan (pi * hz / rate) / std::tan (pi * fc / rate);
    const C pole (1.0f, W);
    const C pole4 = pole * pole * pole * pole;
    if (std::norm (pole4) < 1.0e-10f)
        return 1.0f;

    const float r = 0.1f * resonance;
    const float k = (modern ? 3.0f : 3.75f) * r * r;
    const C H4 = 1.0f / pole4;
    if (std::norm (1.0f + k * H4) < 1.0e-10f)
        return 1.0f;

    const C U = 1.0f / (1.0f + k * H4);
    const C Y1 = U / pole, Y2 = Y1 / pole, Y3 = Y2 / pole, Y4 = Y3 / pole;
    const C HP[4] = { U - Y1, U - 2.0f * Y1 + Y2, U - 3.0f * Y1 + 3.0f * Y2 - Y3, U - 4.0f * Y1 + 6.0f * Y2 - 4.0f * Y3 + Y4 };
    const C BP[4] = { 2.0f * (Y1 - Y2), 2.0f * (Y1 - Y2), 4.0f * (Y2 - Y3), 4.0f * (Y2 - 2.0f * Y3 + Y4) };
    const C LP[4] = { Y1, Y2, Y3, Y4 };
    const auto mix = [this] (int index)
    { return (float) modeMix[index]; };
    const float makeUp = modern ? 1.0f + k : 1.0f;
    float result;

    if (FilterMode::usesShelfSet (mode))
    {
        const float V = (poleCount - 1.0f) / 3.0f, N = shelfGain - 1.0f;
        const C shelf = 1.0f + N * (mix (mixLowShelf) * ((1.0f - V) * Y1 + V * Y4) + mix (mixPeak) * ((1.0f - V) * BP[0] + V * BP[3]) + mix (mixHighShelf) * ((1.0f - V) * (U - Y1) + V * HP[3]));
        if (! modern && ! std::isfinite (shelf.real()))
            return 1.0f;
        result = std::abs (shelf);
        if (modern)
            result = std::min (result * makeUp, 16.0f);
    }
    else
    {
        const float N = shelfGain - 1.0f;
        const bool highOnly = mix (mixHighPass) > 0.0f && mix (mixLowPass) == 0.0f && mix (mixBandPass) == 0.0f;
        const bool bandOnly = mix (mixBandPass) > 0.0f && mix (mixLowPass) == 0.0f && mix (mixHighPass) == 0.0f;
        const C* taps = highOnly ? HP : bandOnly ? BP
                                                 : LP;
        const float M[5] = { 1.0f, std::abs (taps[0]), std::abs (taps[1]), std::abs (taps[2]),
                             std::abs (mix (mixInput) + (mix (mixLowPass) + N * mix (mixLowShelf)) * Y4
                                       + (mix (mixBandPass) + N * mix (mixPeak)) * BP[3] + (mix (mixHighPass) + N * mix (mixHighShelf)) * HP[3]) };
        if (! modern)
        {
            result = 0.0f;
            for (size_t n = 0; n < 5; ++n)
                result += (float) tapWeights[n] * M[n];
        }
        else
        {
            const int i = juce::jlimit (1, 3, (int) poleCount);
            const float f = poleCount >= 4.0f ? 1.0f : poleCount - (float) i;
            result = makeUp * ((1.0f - f) * M[i] + f * M[i + 1]);
        }
    }
    return std::isfinite (result) ? result : 0.0f;
}
