#pragma once

#include <cmath>

/** The formulas the cascaded state-variable models share: the rational warped cutoff, the
    decibel power, the rational saturator, the Butterworth quality table, the slope-to-stages
    layout, the process-wide root table and the analytic stage magnitude. */
namespace SVFShared
{
constexpr int maxStages = 8;
constexpr float pi = 3.1415927f;
constexpr int controlInterval = 64;
// 12 dB per two-pole stage.
constexpr float stagesPerDb = 0.0833333f;
// log10 of sqrt 2.
constexpr float log10Sqrt2 = 0.150515f;
constexpr float lowPassLeak = 0.999999f;
// States below this are cleared: decaying states never reach the subnormal range.
constexpr float stateFloor = 1.0e-20f;
// Where the filters' implicit solves stop: far below what the output can show.
constexpr double solvedResidual = 1.0e-12;

/** Stands in for tan (pi f / rate); used as it is, not replaced by tan. */
inline float warpedCutoff (float hz, float rate) noexcept
{
    const float a = hz / rate;
    return pi * a * (1.0f - 0.721125f * a * a) / (1.0f - 4.0f * a * a);
}

/** 10^x as 2^(log2 (10) x). */
inline float pow10 (float x) noexcept { return std::exp2 (3.321928f * x); }

/** tanh from one exp, for the Newton solves: about half the cost of libm's tanh, which goes
    through expm1. Its error stays near 2e-16 in absolute terms, far below the residual a
    solve stops at; the limits give +-1 and a non-number stays one. */
inline double solveTanh (double x) noexcept
{
    return 1.0 - 2.0 / (std::exp (2.0 * x) + 1.0);
}

/** S (z) = z (z^2 + 27) / (z^4 + 9 z^2 + 27): tanh-like near 0, peaking near 0.84. */
inline float saturate (float z) noexcept
{
    const float z2 = z * z;
    return z * (z2 + 27.0f) / (z2 * z2 + 9.0f * z2 + 27.0f);
}

template <typename T>
inline T flushTiny (T value) noexcept
{
    return std::abs (value) < (T) stateFloor ? T (0) : value;
}

/** T[m][j] = 1 / (2 cos ((2j + 1) pi / 4m)): the pole qualities of an order-2m Butterworth. */
struct ButterworthTable
{
    float q[maxStages + 1][maxStages] {};
    void build() noexcept;
};

/** 8 rows x 256: entry [r][j] = (j / 255 x 19.9 + 0.1)^(1 / (r + 1)); built once, read-only. */
using RootTable = float[maxStages][256];
const RootTable& stageRootTable();

/** The stage layout a slope gives: active count, weights crossfading the partial last stage,
    and the qualities interpolated between the neighbouring Butterworth sets. */
struct SlopeLayout
{
    float clampedStages = 1.0f;
    float invStages = 1.0f;
    int whole = 1;
    int activeStages = 1;
    float fraction = 0.0f;
    float weights[maxStages] {};
    float quality[maxStages] { 0.707f };

    void update (float stageValue, const ButterworthTable& table) noexcept;
};

/** Halves the states of the stages a layout leaves silent, so they decay instead of keeping
    old energy for when they come back. */
template <typename T>
inline void halveInactive (T* s1, T* s2, int firstInactive) noexcept
{
    for (int i = firstInactive; i < maxStages; ++i)
    {
        s1[i] = flushTiny (s1[i] * T (0.5));
        s2[i] = flushTiny (s2[i] * T (0.5));
    }
}

/** The mode's per-stage output weights for a stage gain G: LP + (G - 1) LS, BP + (G - 1) peak,
    HP + (G - 1) HS. */
struct StageMix
{
    double lowPass, bandPass, highPass;
};
inline StageMix stageMix (const double* modeMix, double gain) noexcept
{
    return { modeMix[1] + (gain - 1.0) * modeMix[4],
             modeMix[2] + (gain - 1.0) * modeMix[5],
             modeMix[3] + (gain - 1.0) * modeMix[6] };
}

/** The stage value of a slope in a mode, at a control tick: 12 dB a stage; a peak runs one
    stage whose quality the slope sets (0.707 at 12 dB to 10 at 96 dB); a steeper shelf uses
    fewer stages. */
float stageValueFor (int mode, float slopeDb, float& peakQ) noexcept;

/** Advances a control counter, wrapping it at the control interval. */
inline void advanceControlCounter (int& counter) noexcept
{
    if (++counter >= controlInterval)
        counter = 0;
}

/** Sets the shared mode-mix table of the linear and staged models. */
void setModeMixM1 (double* modeMix, int mode) noexcept;
/** The table of the saturated model (also the comb and ladder models). */
void setModeMixM2 (double* modeMix, int mode) noexcept;

/** The display response of a cascade: the product over stages of weight 0.001 or more.
    warpedTarget is the probe's warped frequency; stageG gives each stage's own g, or, when
    fixedG is positive, every stage uses fixedG. */
float cascadeMagnitude (int mode, float hz, float sampleRate, const float* stageG, float fixedG,
                        const float* damping, const float* gains, const float* weights) noexcept;
} // namespace SVFShared
