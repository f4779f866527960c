/*
 * Holds the tables and formulas that staged filters share. A stage value, such as stageValueFor
 * returns, goes to SlopeLayout::update, which turns it into a weight and a quality for each stage;
 * cascadeMagnitude then takes weights of this kind to draw the response. ButterworthTable::build
 * has to run before update, which reads its rows. Stage counts may be fractional throughout, so a
 * slope can glide without a stage switching in abruptly.
 */
#include "dsp/filters/SVFShared.h"

#include "dsp/filters/FilterTopology.h"

#include <algorithm>

namespace SVFShared
{
// Row m holds the Q values of a Butterworth low-pass made of m two-pole stages, rising with j:
// 0.707 for one stage, 0.541 and 1.307 for two. Row 0 is not written.
void ButterworthTable::build() noexcept
{
    for (int m = 1; m <= maxStages; ++m)
        for (int j = 0; j < m; ++j)
            q[m][j] = 1.0f / (2.0f * std::cos ((float) (2 * j + 1) * pi / (float) (4 * m)));
}

const RootTable& stageRootTable()
{
    // Row r holds the (r + 1)th root of values from 0.1 to 20, so r + 1 equal stages multiply back
    // to the value: the last column is 20 in row 0 and about 4.47 in row 1.
    struct Table
    {
        RootTable values;
        Table()
        {
            for (int r = 0; r < maxStages; ++r)
                for (int j = 0; j < 256; ++j)
                    values[r][j] = std::pow ((float) j / 255.0f * 19.9f + 0.1f, 1.0f / (float) (r + 1));
        }
    };
    // Thread-safe one-time initialisation of a function-local static.
    static const Table table;
    return table.values;
}

void SlopeLayout::update (float stageValue, const ButterworthTable& table) noexcept
{
    clampedStages = std::min (std::max (stageValue, 0.001f), (float) maxStages);
    whole = (int) clampedStages;
    const int next = std::min (whole + 1, maxStages);
    fraction = clampedStages - (float) whole;
    invStages = 1.0f / clampedStages;
    // A stage value of 2.5 gives 3 active stages with weights 1, 1 and 0.5; a fraction of 0.001 or
    // less does not start another stage, but one always runs.
    activeStages = fraction > 0.001f ? next : std::max (whole, 1);

    for (int i = 0; i < maxStages; ++i)
    {
        weights[i] = juce::jlimit (0.0f, 1.0f, clampedStages - (float) i);
        const float upper = table.q[next][std::min (i, next - 1)];
        // The test on whole also keeps row 0 and column -1 from being read when the stage value is
        // below 1. At 2.5 the first stage takes half of 0.541 and half of 0.518.
        quality[i] = i < whole ? (1.0f - fraction) * table.q[whole][std::min (i, whole - 1)] + fraction * upper
                               : upper;
    }
}

void setModeMixM1 (double* mix, int mode) noexcept
{
    // Cleared first because each case writes only its own entries.
    std::fill (mix, mix + FilterTopology::numMixEntries, 0.0);
    switch (mode)
    {
        case FilterMode::highPass:  mix[3] = 1.0; break;
        case FilterMode::bandPass:  mix[2] = 1.0; break;
        case FilterMode::notch:     mix[1] = 1.0; mix[3] = 1.0; break;
        case FilterMode::lowShelf:  mix[0] = 1.0; mix[4] = 1.0; break;
        case FilterMode::highShelf: mix[0] = 1.0; mix[6] = 1.0; break;
        case FilterMode::peak:      mix[0] = 1.0; mix[5] = 1.0; break;
        case FilterMode::morphLpBpHp: mix[1] = 0.5; mix[2] = 1.0; mix[3] = 0.5; break;
        case FilterMode::morphLpNotchHp: mix[1] = 1.0; mix[3] = 1.0; break;
        case FilterMode::morphShelfPeakShelf: mix[0] = 1.0; mix[4] = 1.0; mix[5] = 1.0; mix[6] = 1.0; break;
        default: mix[1] = 1.0; break;
    }
}

void setModeMixM2 (double* mix, int mode) noexcept
{
    // The morph modes have no mix of their own here: they play low-pass.
    if (mode == FilterMode::morphLpBpHp || mode == FilterMode::morphLpNotchHp || mode == FilterMode::morphShelfPeakShelf)
        mode = FilterMode::lowPass;
    setModeMixM1 (mix, mode);
}

// Peak uses one stage and turns the slope into peakQ, 0.707 at one stage's worth and 10 at eight;
// other modes leave peakQ untouched. Shelves run the other way: eight stages' worth gives 1, four
// gives 4.5.
float stageValueFor (int mode, float slopeDb, float& peakQ) noexcept
{
    const float stages = slopeDb * stagesPerDb;
    if (mode == FilterMode::peak)
    {
        peakQ = (stages - 1.0f) / 7.0f * 9.293f + 0.707f;
        return 1.0f;
    }
    if (mode == FilterMode::lowShelf || mode == FilterMode::highShelf || mode == FilterMode::morphShelfPeakShelf)
        return (1.0f - stages * 0.125f) * 7.0f + 1.0f;
    return stages;
}

float cascadeMagnitude (int mode, float hz, float sampleRate, const float* stageG, float fixedG,
                        const float* damping, const float* gains, const float* weights) noexcept
{
    if (sampleRate <= 0.0f)
        return 1.0f;

    const float f = hz < 20.0f ? 20.0f : std::min (hz, 0.499f * sampleRate);
    const float probe = warpedCutoff (f, sampleRate);
    float product = 1.0f;

    for (int i = 0; i < maxStages; ++i)
    {
        const float w = weights[i];
        if (w < 0.001f)
            continue;

        const float W = probe / (fixedG > 0.0f ? fixedG : stageG[i]);
        const float k = 2.0f * damping[i];
        const float W2 = W * W;
        const float D = (1.0f - W2) * (1.0f - W2) + (k * W) * (k * W);
        if (std::sqrt (D) < 1.0e-10f)
            return product;

        float P = 0.0f, A = 0.0f;
        // The weight is already blended in here, so the shelf and peak cases skip the mix at the
        // loop's end.
        const float shelfGain = 1.0f + w * (gains[i] - 1.0f);
        switch (mode)
        {
            case FilterMode::lowPass:  P = (1.0f - W2) / D; A = 1.0f / D; break;
            case FilterMode::highPass: P = -W2 * (1.0f - W2) / D; A = W2 * W2 / D; break;
            case FilterMode::bandPass: P = k * W2 / D; A = W2 / D; break;
            case FilterMode::notch:    P = A = (1.0f - W2) * (1.0f - W2) / D; break;
            case FilterMode::lowShelf:
                product *= std::sqrt ((shelfGain - W2) * (shelfGain - W2) + (k * W) * (k * W)) / std::sqrt (D);
                continue;
            case FilterMode::highShelf:
                product *= std::sqrt ((1.0f - shelfGain * W2) * (1.0f - shelfGain * W2) + (k * W) * (k * W)) / std::sqrt (D);
                continue;
            case FilterMode::peak:
                product *= std::sqrt ((shelfGain * k * W) * (shelfGain * k * W) + (1.0f - W2) * (1.0f - W2)) / std::sqrt (D);
                continue;
            default:
                continue;
        }
        // The magnitude of (1 - w) + w H, where P is the real part of H and A its squared
        // magnitude. Low-pass at W = 1 with k = 1.414 has P = 0 and A = 0.5, so w = 0.5 gives
        // about 0.61 and w = 1 gives 0.707.
        product *= std::sqrt ((1.0f - w) * (1.0f - w) + 2.0f * w * (1.0f - w) * P + w * w * A);
    }
    return product;
}
} // namespace SVFShared
