#include "dsp/filters/UnifiedSVF.h"

#include <algorithm>

using namespace SVFShared;

namespace
{
// A resonant cascade multiplies its stages' peaks (about 20 each at full resonance): states
// past this are folded back by the saturator so a loud resonance stays below +24 dBFS.
constexpr double hugeState = 8.0;
// States past this are a runaway, not a resonance: the loop starts again from silence.
constexpr double runawayState = 1.0e4;
constexpr float maxGain = 20.0f, minGain = 0.1f;
constexpr float maxFeedback = 0.995f;
// The loop gain stays this far below 1.
constexpr float loopMargin = 0.99f;

// guardState without the flush of tiny values, for a block step that flushes its states
// at the end of the block instead: a double state cannot decay from the floor into the
// subnormal range within a block.
double foldState (double s) noexcept
{
    // One test for the usual case; a non-number fails it too.
    if (std::abs (s) <= hugeState)
        return s;
    if (! std::isfinite (s))
        return 0.0;
    return hugeState * saturate ((float) (s / hugeState));
}

double guardState (double s) noexcept
{
    return flushTiny (foldState (s));
}
} // namespace

void UnifiedSVF::setParameters (float cutoffHz, float res, float drive, float slopeDb)
{
    cutoff = cutoffHz;
    if (FilterMode::usesShelfSet (mode))
    {
        // The boost in dB as a linear shelf gain within the model's range.
        G = juce::jlimit (minGain, maxGain, pow10 (res / 20.0f));
        resonance = drive;
    }
    else
    {
        resonance = res;
        // The drive's whole travel spans G from 0.5 to its ceiling of 20.
        G = juce::jlimit (minGain, maxGain, 0.5f + (maxGain - 0.5f) * drive * 0.01f);
    }
    N = juce::jlimit (1.0f, (float) SVFShared::maxStages, slopeDb * stagesPerDb);
    updateCoefficients();
}

void UnifiedSVF::updateCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    g = std::min (warpStoredCutoff(), 0.97f);
    const float R0 = std::max (resonance > 0.01f ? 1.0f / (2.0f * resonance) : 1.0f, 0.05f);
    const int M = std::max ((int) std::ceil (N), 1);
    const float c = M >= 2 ? 1.0f / std::sqrt (std::exp2 (1.0f / (float) M) - 1.0f) : 1.0f;
    const float q = resonance / 0.707f;
    k = std::max ((1.0f + (c - 1.0f) / (q * q + 1.0f)) * R0, 0.05f);

    fb = std::min (1.0f - 1.0f / (G * G + 1.0f), maxFeedback);
    if (M >= 2)
    {
        // Each stage's low-pass peaks at Q / sqrt (1 - 1 / 4Q^2) with Q = 1 / k; the loop
        // through M of them must stay below unity gain or the feedback runs away.
        const float Q = 1.0f / k;
        const float stagePeak = Q > 0.7072f ? Q / std::sqrt (1.0f - 1.0f / (4.0f * Q * Q)) : 1.0f;
        fb = std::min (fb, loopMargin / std::pow (stagePeak, (float) M));
    }
}

float UnifiedSVF::output (double in, double t, double u, double w) const noexcept
{
    switch (mode)
    {
        case FilterMode::highPass:
            return (float) t;
        case FilterMode::bandPass:
            return (float) u;
        case FilterMode::notch:
            return (float) (w + t);
        case FilterMode::lowShelf:
            return (float) (in + (G - 1.0) * w);
        case FilterMode::highShelf:
            return (float) (in + (G - 1.0) * t);
        case FilterMode::peak:
            return (float) (in + (G - 1.0) * u);
        default:
            return (float) w;
    }
}

float UnifiedSVF::processSample (float x)
{
    const double gd = g, kd = k;
    // The trapezoidal stage's state term carries g as well as the damping; without it the
    // stage loses stability as g grows.
    const double kg = kd + gd;
    const double e = 1.0 + gd * kd + gd * gd;
    const int M = std::max ((int) std::ceil (N), 1);
    double* s1 = state.data();
    double* s2 = state.data() + SVFShared::maxStages;

    if (M == 1)
    {
        const double t = (x - s2[0] - kg * s1[0]) / e;
        const double u = gd * t + s1[0];
        const double w = gd * u + s2[0];
        s1[0] = guardState (2.0 * u - s1[0]);
        s2[0] = guardState ((2.0 * w - s2[0]) * lowPassLeak);
        return finiteOrZero (output (x, t, u, w));
    }

    // H_j: the free part of stage j-1's low-pass output, the input of stage j.
    double H[SVFShared::maxStages + 1] {};
    for (int j = 1; j <= M; ++j)
        H[j] = gd * s1[j - 1] + s2[j - 1];

    // The last low-pass is g^2 t_(M-1) + H_M, and t_j = E t_(j-1) + a_j with
    // a_j = (H_j - s2_j - k s1_j) / e: so it is g^2 (C t_0 + D) + H_M with C = E^(M-1) and
    // D = sum over j = 1..M-1 of E^(M-1-j) a_j, which solves the feedback exactly.
    const double E = gd * gd / e;
    double C = 1.0, D = 0.0;
    for (int j = 1; j < M; ++j)
    {
        D = D * E + (H[j] - s2[j] - kg * s1[j]) / e;
        C *= E;
    }

    const double fbd = fb;
    double t = (x - fbd * (H[M] + gd * gd * D) - s2[0] - kg * s1[0]) / (e + fbd * gd * gd * C);
    float taps[SVFShared::maxStages + 1] {};
    taps[0] = x;
    bool runaway = false;
    for (int j = 0; j < M; ++j)
    {
        if (j > 0)
            t = (gd * gd * t + H[j] - s2[j] - kg * s1[j]) / e;
        const double u = gd * t + s1[j];
        const double w = gd * u + s2[j];
        s1[j] = guardState (2.0 * u - s1[j]);
        s2[j] = guardState ((2.0 * w - s2[j]) * lowPassLeak);
        runaway = runaway || std::abs (s1[j]) > runawayState || std::abs (s2[j]) > runawayState;
        taps[j + 1] = output (taps[j], t, u, w);
    }
    for (int j = M; j < SVFShared::maxStages; ++j)
        s1[j] = s2[j] = 0.0;

    if (runaway)
    {
        reset();
        return 0.0f;
    }

    const int a = std::min ((int) N, M);
    const int b = std::min (a + 1, M);
    const float f = N - (float) a;
    return finiteOrZero ((1.0f - f) * taps[a] + f * taps[b]);
}

float UnifiedSVF::getMagnitudeForFrequency (float hz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;
    const float e = std::tan (pi * limitCutoff (cutoff, rate) / rate);
    if (e < 0.001f)
        return mode == FilterMode::highPass || mode == FilterMode::highShelf ? 0.0f : 1.0f;

    const float W = std::tan (pi * hz / rate) / e;
    const float K = 2.0f * k;
    const float D = (K * W) * (K * W) + (1.0f - W * W) * (1.0f - W * W);
    const float root = std::sqrt (D);
    if (root < 1.0e-10f)
        return 1.0f;

    float h;
    switch (mode)
    {
        case FilterMode::highPass:
            h = W * W / root;
            break;
        case FilterMode::bandPass:
            h = W / root;
            break;
        case FilterMode::notch:
            h = std::abs (1.0f - W * W) / root;
            break;
        case FilterMode::lowShelf:
            h = std::sqrt ((G - W * W) * (G - W * W) + (K * W) * (K * W)) / root;
            break;
        case FilterMode::highShelf:
            h = std::sqrt ((1.0f - G * W * W) * (1.0f - G * W * W) + (K * W) * (K * W)) / root;
            break;
        case FilterMode::peak:
            h = std::sqrt (1.0f + (G * G - 1.0f) * (K * W / root) * (K * W / root));
            break;
        default:
            h = 1.0f / root;
            break;
    }

    const int a = std::min ((int) N, SVFShared::maxStages);
    const float f = N - (float) a;
    float magnitude = std::pow (h, (float) (a + 1)) * f + std::pow (h, (float) a) * (1.0f - f);
    if (fb > 0.0f && h > 1.0f)
    {
        const float denominator = 1.0f - (h - 1.0f) * fb;
        magnitude *= denominator <= 0.01f ? 100.0f : std::min (1.0f / denominator, 100.0f);
    }
    return magnitude;
}

namespace
{
// The tap a mode reads at each stage, as the sample step's output gives it.
template <int Mode>
inline float modeTap (float in, double t, double u, double w, double gainLessOne) noexcept
{
    if constexpr (Mode == FilterMode::highPass)
        return (float) t;
    else if constexpr (Mode == FilterMode::bandPass)
        return (float) u;
    else if constexpr (Mode == FilterMode::notch)
        return (float) (w + t);
    else if constexpr (Mode == FilterMode::lowShelf)
        return (float) (in + gainLessOne * w);
    else if constexpr (Mode == FilterMode::highShelf)
        return (float) (in + gainLessOne * t);
    else if constexpr (Mode == FilterMode::peak)
        return (float) (in + gainLessOne * u);
    else
        return (float) w;
}
} // namespace

template <int Mode>
void UnifiedSVF::runBlock (float* samples, int numSamples) noexcept
{
    switch (std::max ((int) std::ceil (N), 1))
    {
        case 1: runSingleStage<Mode> (samples, numSamples); break;
        case 2: runCascade<Mode, 2> (samples, numSamples); break;
        case 3: runCascade<Mode, 3> (samples, numSamples); break;
        case 4: runCascade<Mode, 4> (samples, numSamples); break;
        case 5: runCascade<Mode, 5> (samples, numSamples); break;
        case 6: runCascade<Mode, 6> (samples, numSamples); break;
        case 7: runCascade<Mode, 7> (samples, numSamples); break;
        default: runCascade<Mode, SVFShared::maxStages> (samples, numSamples); break;
    }
}

template <int Mode>
void UnifiedSVF::runSingleStage (float* samples, int numSamples) noexcept
{
    const double gd = g, kd = k;
    const double kg = kd + gd;
    // The block's division, as a product.
    const double invE = 1.0 / (1.0 + gd * kd + gd * gd);
    const double G1 = G - 1.0;
    double* s1 = state.data();
    double* s2 = state.data() + SVFShared::maxStages;

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        const double t = (x - s2[0] - kg * s1[0]) * invE;
        const double u = gd * t + s1[0];
        const double w = gd * u + s2[0];
        s1[0] = guardState (2.0 * u - s1[0]);
        s2[0] = guardState ((2.0 * w - s2[0]) * lowPassLeak);
        samples[i] = finiteOrZero (modeTap<Mode> (x, t, u, w, G1));
    }
}

template <int Mode, int M>
void UnifiedSVF::runCascade (float* samples, int numSamples) noexcept
{
    const double gd = g, kd = k, gg = gd * gd;
    const double kg = kd + gd;
    const double e = 1.0 + gd * kd + gd * gd;
    // The block's divisions, as products.
    const double invE = 1.0 / e;
    const double G1 = G - 1.0;
    const int a = std::min ((int) N, M);
    const int b = std::min (a + 1, M);
    const float f = N - (float) a;
    double* s1m = state.data();
    double* s2m = state.data() + SVFShared::maxStages;

    // The sample step clears the stages past M after each sample; nothing reads them between.
    for (int j = M; j < SVFShared::maxStages; ++j)
        s1m[j] = s2m[j] = 0.0;

    // t_j = E t_(j-1) + a_j, so t_j = E^j t_0 + Q_j with Q_j = E Q_(j-1) + a_j: every stage's
    // t follows from t_0 at once instead of each waiting for the last. The Q_j are summed as
    // a scan, windows of 2, 4 and 8 terms, so a sample waits on three steps, not M - 1; and
    // t_0 takes D = Q_(M-1) as its last term.
    static_assert (M <= 8, "the scan's three windows reach eight stages");
    const double E = gg * invE, E2 = E * E, E4 = E2 * E2;
    double power[M] { 1.0 };
    for (int j = 1; j < M; ++j)
        power[j] = power[j - 1] * E;
    const double fbd = fb;
    const double invFirst = 1.0 / (e + fbd * gg * power[M - 1]);
    const double feedD = fbd * gg * invFirst;
    const double g2 = 2.0 * gd;

    double s1[M], s2[M];
    std::copy (s1m, s1m + M, s1);
    std::copy (s2m, s2m + M, s2);

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        double Q[M];
        Q[0] = 0.0;
        for (int j = 1; j < M; ++j)
            Q[j] = (gd * s1[j - 1] + s2[j - 1] - (s2[j] + kg * s1[j])) * invE;
        for (int j = M - 1; j >= 2; --j)
            Q[j] += E * Q[j - 1];
        for (int j = M - 1; j >= 3; --j)
            Q[j] += E2 * Q[j - 2];
        for (int j = M - 1; j >= 5; --j)
            Q[j] += E4 * Q[j - 4];
        const double HM = gd * s1[M - 1] + s2[M - 1];

        const double t0 = x * invFirst - ((fbd * HM + s2[0] + kg * s1[0]) * invFirst + feedD * Q[M - 1]);
        float taps[M + 1];
        taps[0] = x;
        // guardState keeps every state within hugeState, far below runawayState, so the
        // sample step's runaway test never fires here.
        static_assert (hugeState < runawayState);
#pragma GCC unroll 8
        for (int j = 0; j < M; ++j)
        {
            // 2 u - s1 and 2 w - s2 with u and w expanded: each state waits on one step less.
            const double t = power[j] * t0 + Q[j];
            const double u = gd * t + s1[j];
            const double w = gd * u + s2[j];
            s1[j] = foldState (g2 * t + s1[j]);
            s2[j] = foldState ((g2 * u + s2[j]) * lowPassLeak);
            taps[j + 1] = modeTap<Mode> (taps[j], t, u, w, G1);
        }
        samples[i] = finiteOrZero ((1.0f - f) * taps[a] + f * taps[b]);
    }

    for (int j = 0; j < M; ++j)
    {
        s1m[j] = flushTiny (s1[j]);
        s2m[j] = flushTiny (s2[j]);
    }
}

void UnifiedSVF::processBlock (float* samples, int numSamples)
{
    switch (mode)
    {
        case FilterMode::highPass:  runBlock<FilterMode::highPass> (samples, numSamples); break;
        case FilterMode::bandPass:  runBlock<FilterMode::bandPass> (samples, numSamples); break;
        case FilterMode::notch:     runBlock<FilterMode::notch> (samples, numSamples); break;
        case FilterMode::lowShelf:  runBlock<FilterMode::lowShelf> (samples, numSamples); break;
        case FilterMode::highShelf: runBlock<FilterMode::highShelf> (samples, numSamples); break;
        case FilterMode::peak:      runBlock<FilterMode::peak> (samples, numSamples); break;
        default:                    runBlock<FilterMode::lowPass> (samples, numSamples); break;
    }
}

