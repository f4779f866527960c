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
double LadderFilter::driveInput (const StepConstants& c, float x, juce::int32& seed) noexcept
{
    seed = nextSeed (seed);
    const auto bits = (double) (seed & 0x7fffffff);
    const double r = Modern ? bits / 2147483647.0 : bits * 4.65661287e-10;

    double u = 0.75 * (double) saturate (c.driveGain * x);
    u += (std::abs (u) * 1.0e-5 * (1.0 + 0.2 * c.driveGain) + c.loopGain * 1.0e-6) * (r - 0.5);
    return u;
}

template <bool Modern>
float LadderFilter::solve (const StepConstants& c, float x, double u, std::array<double, 4>& s) noexcept
{
    const double k = c.loopGain;

    if (Modern)
        for (const double v : s)
            if (! std::isfinite (v))
            {
                s.fill (0.0);
                break;
            }

    const double gd = c.g, invA = c.invOnePlusG;
    // Each stage's output is yn = G^n x0 + pn, its rest pn from the states alone: those are
    // ready while the loop input x0 is solved. E0 = p4 is summed apart, as the solve waits for it.
    const auto& e = c.restWeights;
    const double E0 = (e[0] * s[0] + e[1] * s[1]) + (e[2] * s[2] + e[3] * s[3]);
    const double p1 = s[0] * invA;
    const double p2 = (p1 * gd + s[1]) * invA;
    const double p3 = (p2 * gd + s[2]) * invA;

    // The fourth stage's output y solves y = E0 + G4 (u - S (k y)). A step from a residual
    // this small would move y by less than the residual, so the solve stops there and keeps
    // the saturator's value for the loop input.
    const double target = c.G4 * u + E0;
    const double tolerance = Modern ? 1.0e-7 : vintageTolerance;
    double y = E0, lower = E0 - 2.0, upper = E0 + 2.0;
    // A small loop signal starts next to the root, where the first check mostly ends the solve;
    // a larger one keeps the start at E0.
    const double linear = target * c.linearRoot;

    // The stage outputs and new states from the loop input x0, and the output.
    const auto finish = [&c, &s, x, E0, p1, p2, p3] (double x0) noexcept
    {
        const auto& G = c.stagePowers;
        const double y1 = G[0] * x0 + p1;
        const double y2 = G[1] * x0 + p2;
        const double y3 = G[2] * x0 + p3;
        const double y4 = c.G4 * x0 + E0;
        s[0] = flushTiny ((2.0 * y1 - s[0]) * stateLeak);
        s[1] = flushTiny ((2.0 * y2 - s[1]) * stateLeak);
        s[2] = flushTiny ((2.0 * y3 - s[2]) * stateLeak);
        s[3] = flushTiny ((2.0 * y4 - s[3]) * stateLeak);

        // The modern ladder clears a state that is not finite at its next solve instead.
        const auto& w = c.outputWeights;
        const double out = w[0] * x + w[1] * x0 + w[2] * y1 + w[3] * y2 + w[4] * y3 + w[5] * y4;
        return Modern ? finiteOrZero (out) : finiteOrClear (out, s);
    };

    if (std::abs (k * linear) < c.startLimit && linear > lower && linear < upper)
    {
        y = linear + c.cubicStart * linear * linear * linear;
        // The loop's first check, ahead of the loop: where it ends the solve, as it mostly
        // does here, the step goes straight on. k y is far inside the loop's clamp.
        const auto z = (float) (k * y);
        const double A = saturate (z);
        if (std::abs (y + c.G4 * A - target) < tolerance)
            return finish (u - A);
    }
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
    return finish (u - (z == solvedZ ? solvedA : (double) saturate (z)));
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

namespace
{
using Lanes = juce::dsp::SIMDRegister<double>;
static_assert (Lanes::SIMDNumElements >= 2, "the pair runs left and right in the first two lanes");

// Lane masks of the pair, built once: a register assembled lane by lane through memory would
// stall the loop at every sample.
struct LaneMasks
{
    Lanes::vMaskType left, right;
    LaneMasks() noexcept
    {
        Lanes::vMaskType l (0), r (0);
        l.set (0, ~(Lanes::vMaskType::ElementType) 0);
        r.set (1, ~(Lanes::vMaskType::ElementType) 0);
        left = l;
        right = r;
    }
};

Lanes lanesOf (double left, double right) noexcept
{
    static const LaneMasks masks;
    // The other lane of each is +0, which adds nothing (a -0 comes out +0).
    return (Lanes (left) & masks.left) + (Lanes (right) & masks.right);
}

template <typename Member>
Lanes lanesOf (const Member& left, const Member& right, size_t n) noexcept
{
    return lanesOf (left[n], right[n]);
}

bool bothLanes (Lanes::vMaskType mask) noexcept
{
    return mask.get (0) != 0 && mask.get (1) != 0;
}

Lanes flushTinyLanes (Lanes v) noexcept
{
    return v & ~Lanes::lessThan (Lanes::abs (v), Lanes ((double) stateFloor));
}
} // namespace

template <bool Modern>
void LadderFilter::runPair (LadderFilter& other, float* left, float* right, int numSamples) noexcept
{
    // Both channels in the two lanes of one register. A sample whose solves both end at the
    // first check of a start next to the root (the usual case of a gentle loop) runs there,
    // with the sums of solve in their order; any other sample runs solve on each channel.
    const StepConstants cl = constants, cr = other.constants;
    const auto both = [&cl, &cr] (double StepConstants::*member) { return lanesOf (cl.*member, cr.*member); };
    const Lanes k = both (&StepConstants::loopGain), invA = both (&StepConstants::invOnePlusG),
                G4 = both (&StepConstants::G4), linearRoot = both (&StepConstants::linearRoot),
                cubicStart = both (&StepConstants::cubicStart), startLimit = both (&StepConstants::startLimit);
    const Lanes gd = lanesOf ((double) cl.g, (double) cr.g);
    const Lanes e0 = lanesOf (cl.restWeights, cr.restWeights, 0), e1 = lanesOf (cl.restWeights, cr.restWeights, 1),
                e2 = lanesOf (cl.restWeights, cr.restWeights, 2), e3 = lanesOf (cl.restWeights, cr.restWeights, 3);
    const Lanes P1 = lanesOf (cl.stagePowers, cr.stagePowers, 0), P2 = lanesOf (cl.stagePowers, cr.stagePowers, 1),
                P3 = lanesOf (cl.stagePowers, cr.stagePowers, 2);
    Lanes w[numOutputTaps];
    for (size_t n = 0; n < numOutputTaps; ++n)
        w[n] = lanesOf (cl.outputWeights, cr.outputWeights, n);
    const Lanes tolerance (Modern ? 1.0e-7 : vintageTolerance), two (2.0), leak (stateLeak), bracket (2.0);

    Lanes s0 = lanesOf (state[0], other.state[0]), s1 = lanesOf (state[1], other.state[1]),
          s2 = lanesOf (state[2], other.state[2]), s3 = lanesOf (state[3], other.state[3]);
    auto seedL = noiseSeed, seedR = other.noiseSeed;

    for (int i = 0; i < numSamples; ++i)
    {
        const double uL = driveInput<Modern> (cl, left[i], seedL), uR = driveInput<Modern> (cr, right[i], seedR);
        const Lanes u = lanesOf (uL, uR);

        const Lanes E0 = (e0 * s0 + e1 * s1) + (e2 * s2 + e3 * s3);
        const Lanes target = G4 * u + E0;
        const Lanes linear = target * linearRoot;
        const Lanes y = linear + cubicStart * linear * linear * linear;
        const Lanes ky = k * y;
        const auto zL = (float) ky.get (0), zR = (float) ky.get (1);
        const Lanes A = lanesOf ((double) saturate (zL), (double) saturate (zR));
        const Lanes F = y + G4 * A - target;

        // The modern ladder's solve first clears a state that is not finite; with one such
        // state the sum is not finite either. A non-number coming in leaves F not finite, so
        // its sample goes to solve, which clears the vintage ladder's states after it: a
        // settled sample has finite states and input.
        const Lanes stateSum = s0 + s1 + s2 + s3;
        const bool finiteStates = ! Modern || (std::isfinite (stateSum.get (0)) && std::isfinite (stateSum.get (1)));
        const auto settled = Lanes::lessThan (Lanes::abs (k * linear), startLimit)
                             & Lanes::greaterThan (linear, E0 - bracket) & Lanes::lessThan (linear, E0 + bracket)
                             & Lanes::lessThan (Lanes::abs (F), tolerance);
        if (! finiteStates || ! bothLanes (settled))
        {
            std::array<double, 4> sl { s0.get (0), s1.get (0), s2.get (0), s3.get (0) };
            std::array<double, 4> sr { s0.get (1), s1.get (1), s2.get (1), s3.get (1) };
            left[i] = solve<Modern> (cl, left[i], uL, sl);
            right[i] = solve<Modern> (cr, right[i], uR, sr);
            s0 = lanesOf (sl[0], sr[0]);
            s1 = lanesOf (sl[1], sr[1]);
            s2 = lanesOf (sl[2], sr[2]);
            s3 = lanesOf (sl[3], sr[3]);
            continue;
        }

        const Lanes p1 = s0 * invA;
        const Lanes p2 = (p1 * gd + s1) * invA;
        const Lanes p3 = (p2 * gd + s2) * invA;
        const Lanes x0 = u - A;
        const Lanes y1 = P1 * x0 + p1;
        const Lanes y2 = P2 * x0 + p2;
        const Lanes y3 = P3 * x0 + p3;
        const Lanes y4 = G4 * x0 + E0;
        s0 = flushTinyLanes ((two * y1 - s0) * leak);
        s1 = flushTinyLanes ((two * y2 - s1) * leak);
        s2 = flushTinyLanes ((two * y3 - s2) * leak);
        s3 = flushTinyLanes ((two * y4 - s3) * leak);

        const Lanes x = lanesOf ((double) left[i], (double) right[i]);
        const Lanes out = w[0] * x + w[1] * x0 + w[2] * y1 + w[3] * y2 + w[4] * y3 + w[5] * y4;
        left[i] = finiteOrZero (out.get (0));
        right[i] = finiteOrZero (out.get (1));
    }
    state = { s0.get (0), s1.get (0), s2.get (0), s3.get (0) };
    other.state = { s0.get (1), s1.get (1), s2.get (1), s3.get (1) };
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
