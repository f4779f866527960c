#include "dsp/filters/MirrorSVF.h"

#include "dsp/filters/SkewedCascade.h"

#include "core/shared/SharedConstants.h"

#include <algorithm>

using namespace SVFShared;

namespace
{
constexpr float maxMirrorRatio = 0.49f;

float axisPosition (float hz) noexcept { return SharedConstants::convertSpectrumNormalized_Mel (0.0f, 0.0f, hz); }
float axisFrequency (float position) noexcept { return SharedConstants::convertSpectrumFullRange_Mel (0.0f, 0.0f, position); }

bool isNotchMode (int mode) noexcept { return mode == FilterMode::notch || mode == FilterMode::morphLpNotchHp; }

void setBranchMix (double* mix, int mode, bool mirrored) noexcept
{
    // Branch A plays the plain table; branch B its mirror image, LP with HP and LS with HS.
    setModeMixM1 (mix, mode);
    if (mirrored)
    {
        std::swap (mix[FilterTopology::mixLowPass], mix[FilterTopology::mixHighPass]);
        std::swap (mix[FilterTopology::mixLowShelf], mix[FilterTopology::mixHighShelf]);
    }
}

/** One trapezoidal two-pole step; gives the outputs and moves the states. gk is g + k and
    scale 1 / (g (g + k) + 1), both steady for a setting. */
struct BranchOut
{
    double lp, bp, hp;
};
inline BranchOut branchStep (double v, double g, double gk, double scale, double& s1, double& s2) noexcept
{
    const double hp = (v - s2 - gk * s1) * scale;
    const double bp = g * hp + s1;
    const double lp = g * bp + s2;
    s1 = flushTiny (2.0 * bp - s1);
    s2 = flushTiny ((2.0 * lp - s2) * lowPassLeak);
    return { lp, bp, hp };
}

/** branchStep for a block step: the states' updates 2 bp - s1 and 2 lp - s2 with bp and lp
    expanded (g2 = 2 g), so each state waits on fewer steps of the last, and tiny states left
    for the end of the block (a double cannot decay from there to the subnormal range within
    one). */
inline BranchOut blockBranchStep (double v, double g, double gk, double scale, double& s1, double& s2) noexcept
{
    const double hp = (v - (s2 + gk * s1)) * scale;
    const double bp = g * hp + s1;
    const double lp = g * bp + s2;
    const double g2 = g + g;
    s1 = g2 * hp + s1;
    s2 = (g2 * bp + s2) * lowPassLeak;
    return { lp, bp, hp };
}

std::complex<float> branchResponse (const StageMix& c, float W, float k) noexcept
{
    const float W2 = W * W, o = (1.0f - W2) * (1.0f - W2) + (k * W) * (k * W);
    if (o <= 1.0e-10f)
        return 0.0f;
    const std::complex<float> lp ((1.0f - W2) / o, -k * W / o);
    const std::complex<float> bp (k * k * W2 / o, k * W * (1.0f - W2) / o);
    const std::complex<float> hp (-W2 * (1.0f - W2) / o, k * W2 * W / o);
    return (float) c.lowPass * lp + (float) c.bandPass * bp + (float) c.highPass * hp;
}
} // namespace

MirrorModel::MirrorModel()
{
    normalParams[2] = { "Center", 25.0f, 75.0f, 50.0f, -1.0f, "%",
                        "Mirror Center\nShifts the spectral mirror point. Lower values move it toward the bass, higher values toward the treble." };
    normalParams[3].tooltip = "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper attenuation.";
    shelfParams[1].tooltip = "Boost/Cut\nShelving boost or cut at the cutoff frequency.";
    shelfParams[2] = { "Center", 25.0f, 75.0f, 50.0f, -1.0f, "%", "Mirror Center\nShifts the spectral mirror point for the shelving filter." };
    setFilterMode (mode);
    table.build();
}

void MirrorModel::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    setFilterMode (mode);
    table.build();
    reset();
}

void MirrorModel::reset()
{
    for (auto* s : { s1A, s2A, s1B, s2B })
        std::fill (s, s + maxStages, 0.0);
}

bool MirrorModel::hasUnhealthyState() const
{
    for (const auto* s : { s1A, s2A, s1B, s2B })
        for (int i = 0; i < maxStages; ++i)
            if (! std::isfinite (s[i]) || (s[i] != 0.0 && std::fpclassify (s[i]) != FP_NORMAL))
                return true;
    return false;
}

void MirrorModel::setFilterMode (int newMode)
{
    // The gains that depend on the mode follow at the next parameters.
    mode = newMode;
    setBranchMix (mixA, mode, false);
    setBranchMix (mixB, mode, true);
}

void MirrorModel::setParameters (float cutoffHz, float res, float centreValue, float slopeDb)
{
    centre = centreValue / 100.0f;
    N = slopeDb * stagesPerDb;
    cutoff = cutoffHz;
    if (FilterMode::usesShelfSet (mode))
    {
        // The "Boost" value in dB, as it arrives, for both mirror models.
        boost = res;
        resonance = 0.707f;
        if (mode == FilterMode::peak)
        {
            peakQ = (N - 1.0f) / 7.0f * 9.293f + 0.707f;
            N = 1.0f;
        }
    }
    else
    {
        resonance = res;
    }
    updateCoefficients();
}

bool MirrorModel::updateBranches (bool resonanceInShelfModes)
{
    if (sampleRate <= 0.0)
        return false;

    const float rate = (float) sampleRate;
    const float stages = std::min (std::max (N, 0.001f), (float) maxStages);
    const int n = (int) stages;
    const float f = stages - (float) n;

    const float top = maxMirrorRatio * rate;
    const float fc = cutoff < 20.0f ? 20.0f : std::min (cutoff, top);
    p20 = axisPosition (20.0f);
    pTop = axisPosition (top);
    pc = axisPosition (fc);
    const float pM = p20 + (pTop - p20) * centre;
    const float fm = axisFrequency (juce::jlimit (0.0f, 1.0f, 2.0f * pM - pc));
    mirroredHz = fm < 20.0f ? 20.0f : std::min (fm, top);

    const float branchA = warpedCutoff (fc, rate), branchB = warpedCutoff (mirroredHz, rate);
    const float G = std::exp2 (3.321928f * boost / (stages * 20.0f));

    const bool shelf = FilterMode::usesShelfSet (mode);
    const float rq = shelf && ! resonanceInShelfModes ? 1.0f : std::exp2 (3.321928f * ((resonance / 10.0f) * 24.0f / 20.0f + log10Sqrt2) / stages);

    float peakQuality = peakQ;
    if (boost != 0.0f)
    {
        const float factor = pow10 (std::abs (boost) * 0.025f);
        peakQuality = boost > 0.0f ? peakQ * factor : peakQ / factor;
    }

    SlopeLayout layout;
    layout.update (stages, table);
    for (int i = 0; i < maxStages; ++i)
    {
        gA[i] = branchA;
        gB[i] = branchB;
        stageWeights[i] = G;
        const float Q = mode == FilterMode::peak ? peakQuality : layout.quality[i] * rq;
        stageDamping[i] = std::max (1.0f / (2.0f * Q), 0.05f);

        if (i < n)
            weights[i] = 1.0f;
        else if (i == n)
        {
            // The partial slot adds the fraction f of its gain in decibels.
            const float K = shelf ? G : Q;
            weights[i] = std::abs (K - 1.0f) > 0.001f ? (std::pow (K, f) - 1.0f) / (K - 1.0f) : f;
        }
        else
            weights[i] = 0.0f;

        const double k = 2.0 * stageDamping[i];
        dampingK[i] = k;
        gkA[i] = gA[i] + k;
        gkB[i] = gB[i] + k;
        scaleA[i] = 1.0 / (gA[i] * gkA[i] + 1.0);
        scaleB[i] = 1.0 / (gB[i] * gkB[i] + 1.0);
    }
    return true;
}

float MirrorModel::processSample (float x)
{
    const double G1 = (double) stageWeights[0] - 1.0;
    const StageMix cA = stageMix (mixA, G1 + 1.0), cB = stageMix (mixB, G1 + 1.0);
    // The model's sum of the branches, the same for every slot of this sample.
    return runSlots (x, maxStages, cA, cB, slotBlend());
}

float MirrorModel::runSlots (float x, int count, const StageMix& cA, const StageMix& cB, const SlotBlend& blend) noexcept
{
    double v = x;

    for (int i = 0; i < count; ++i)
    {
        const double k = dampingK[i];
        const auto a = branchStep (v, gA[i], gkA[i], scaleA[i], s1A[i], s2A[i]);
        const auto b = branchStep (v, gB[i], gkB[i], scaleB[i], s1B[i], s2B[i]);
        const double outA = cA.lowPass * a.lp + cA.bandPass * (k * a.bp) + cA.highPass * a.hp;
        const double outB = cB.lowPass * b.lp + cB.bandPass * (k * b.bp) + cB.highPass * b.hp;
        const double y = blend.a * outA + blend.b * outB + blend.dry * v;
        v = y * weights[i] + (1.0 - weights[i]) * v;
    }

    if (! std::isfinite (v))
    {
        reset();
        return 0.0f;
    }
    return (float) flushTiny (v);
}

bool MirrorModel::idleSlotsInStep (int first) const noexcept
{
    // Past the slope every slot has the same damping, so equal states stay equal.
    for (int j = first + 1; j < maxStages; ++j)
        if (dampingK[j] != dampingK[first] || s1A[j] != s1A[first] || s2A[j] != s2A[first] || s1B[j] != s1B[first]
            || s2B[j] != s2B[first])
            return false;
    return true;
}

void MirrorModel::processBlock (float* samples, int numSamples)
{
    // A slot of weight 0 hands its input on unchanged, so every slot past the slope sees the
    // same input and, in step, runs the same sums: the first of them is run for all and the
    // others take its states at the end. The mixes and the blend hold for the block.
    int first = 0;
    while (first < maxStages && weights[first] != 0.0f)
        ++first;
    const int count = first < maxStages - 1 && idleSlotsInStep (first) ? first + 1 : maxStages;

    const double G1 = (double) stageWeights[0] - 1.0;
    const StageMix cA = stageMix (mixA, G1 + 1.0), cB = stageMix (mixB, G1 + 1.0);
    const auto blend = slotBlend();
    // Per slot, the blend and the slot's weight w taken into each branch tap's factor and
    // into the dry one, w y + (1 - w) v: the path from a slot's input to its output, which
    // every skewed step waits on, is a product and two sums after the last tap.
    struct Lanes
    {
        double gA[maxStages], gkA[maxStages], scaleA[maxStages], gB[maxStages], gkB[maxStages], scaleB[maxStages];
        double dry[maxStages], lpA[maxStages], bpA[maxStages], hpA[maxStages], lpB[maxStages], bpB[maxStages], hpB[maxStages];
        double s1A[maxStages], s2A[maxStages], s1B[maxStages], s2B[maxStages];
    } c;
    for (int i = 0; i < maxStages; ++i)
    {
        c.gA[i] = gA[i];
        c.gkA[i] = gkA[i];
        c.scaleA[i] = scaleA[i];
        c.gB[i] = gB[i];
        c.gkB[i] = gkB[i];
        c.scaleB[i] = scaleB[i];
        const double w = weights[i], k = dampingK[i];
        const double wA = w * blend.a, wB = w * blend.b;
        c.dry[i] = w * blend.dry + (1.0 - w);
        c.lpA[i] = wA * cA.lowPass;
        c.bpA[i] = wA * cA.bandPass * k;
        c.hpA[i] = wA * cA.highPass;
        c.lpB[i] = wB * cB.lowPass;
        c.bpB[i] = wB * cB.bandPass * k;
        c.hpB[i] = wB * cB.highPass;
    }
    const auto slot = [&c] (int i, double v) noexcept
    {
        const auto a = blockBranchStep (v, c.gA[i], c.gkA[i], c.scaleA[i], c.s1A[i], c.s2A[i]);
        const auto b = blockBranchStep (v, c.gB[i], c.gkB[i], c.scaleB[i], c.s1B[i], c.s2B[i]);
        return (c.dry[i] * v + c.hpA[i] * a.hp + c.hpB[i] * b.hp) + (c.bpA[i] * a.bp + c.lpA[i] * a.lp)
               + (c.bpB[i] * b.bp + c.lpB[i] * b.lp);
    };
    const auto run = [this, &c, &slot, count] (float* block, int n) noexcept
    {
        std::copy (std::begin (s1A), std::end (s1A), c.s1A);
        std::copy (std::begin (s2A), std::end (s2A), c.s2A);
        std::copy (std::begin (s1B), std::end (s1B), c.s1B);
        std::copy (std::begin (s2B), std::end (s2B), c.s2B);
        const int stop = runSkewedCascadeFor (
            count, n, slot, [block] (int t) { return (double) block[t]; },
            [block] (int t, double v) { block[t] = (float) flushTiny (v); });
        for (int i = 0; i < count; ++i)
        {
            s1A[i] = flushTiny (c.s1A[i]);
            s2A[i] = flushTiny (c.s2A[i]);
            s1B[i] = flushTiny (c.s1B[i]);
            s2B[i] = flushTiny (c.s2B[i]);
        }
        return stop;
    };
    runSkewedBlock (
        count, samples, numSamples, run, [this] { reset(); },
        [this, count, &cA, &cB, &blend] (float* rest, int n)
        {
            for (int i = 0; i < n; ++i)
                rest[i] = runSlots (rest[i], count, cA, cB, blend);
        });

    for (int j = count; j < maxStages; ++j)
    {
        s1A[j] = s1A[first];
        s2A[j] = s2A[first];
        s1B[j] = s1B[first];
        s2B[j] = s2B[first];
    }
}

float MirrorModel::getMagnitudeForFrequency (float hz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;
    const float f = hz < 20.0f ? 20.0f : std::min (hz, 0.499f * rate);
    const float wn = warpedCutoff (f, rate);
    const auto cA = stageMix (mixA, stageWeights[0]), cB = stageMix (mixB, stageWeights[0]);

    float product = 1.0f;
    for (int i = 0; i < maxStages; ++i)
    {
        if (weights[i] < 0.001f)
            continue;
        const float k = 2.0f * stageDamping[i];
        const auto hA = branchResponse (cA, wn / gA[i], k);
        const auto hB = branchResponse (cB, wn / gB[i], k);
        product *= std::abs (weights[i] * combineResponse (hA, hB) + (1.0f - weights[i]));
    }
    return product;
}

//==============================================================================
double MirrorSVF::notchFeed() const noexcept
{
    return isNotchMode (mode) ? stageMix (mixA, stageWeights[0]).lowPass + stageMix (mixB, stageWeights[0]).lowPass : 0.0;
}

void MirrorSVF::updateCoefficients()
{
    if (! updateBranches (true))
        return;

    dryGain = isNotchMode (mode) ? 1.0 : std::max (mixA[mixInput], mixB[mixInput]);

    const float pM = p20 + (pTop - p20) * centre;
    const float p = std::max (1.0f - std::abs (pc - pM) / 400.0f, 0.0f);
    const float G = stageWeights[0];
    if (isNotchMode (mode))
        mixGain = 1.0f - std::exp2 (3.321928f * (resonance / 10.0f) * -24.0f / 20.0f);
    else if (mode == FilterMode::peak)
        mixGain = 1.0f / (p + 1.0f);
    else if (FilterMode::usesShelfSet (mode) && G > 1.0f)
        mixGain = 1.0f + (G / (1.0f + 1.4142135f * (G - 1.0f)) - 1.0f) * p;
    else
        mixGain = 1.0f;
}

MirrorModel::SlotBlend MirrorSVF::slotBlend() const noexcept
{
    // (A + B - feed v) x depth + dry v.
    return { mixGain, mixGain, dryGain - notchFeed() * mixGain };
}

std::complex<float> MirrorSVF::combineResponse (std::complex<float> hA, std::complex<float> hB) const noexcept
{
    return (hA + hB - (float) notchFeed()) * mixGain + (float) dryGain;
}

//==============================================================================
void SkewedMirror::updateCoefficients()
{
    if (! updateBranches (false))
        return;
    mixGain = 1.0f;
    wA = (pTop - pc) / (pTop - p20);
    wB = 1.0f - wA;
}

MirrorModel::SlotBlend SkewedMirror::slotBlend() const noexcept
{
    // (wA A + wB B) x depth + the larger dry share of v.
    return { (double) wA * mixGain, (double) wB * mixGain, std::max (mixA[mixInput], mixB[mixInput]) };
}

std::complex<float> SkewedMirror::combineResponse (std::complex<float> hA, std::complex<float> hB) const noexcept
{
    return (wA * hA + wB * hB) * mixGain + (float) std::max (mixA[mixInput], mixB[mixInput]);
}
