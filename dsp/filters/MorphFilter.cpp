/*
 * Runs cascades of two-pole state-variable stages whose output mix moves between filter shapes by
 * a morph amount. MorphFilter takes the amount from its third parameter, MetamorphFilter from the
 * cutoff's place on the mel axis. In both, setParameters refreshes the mix through
 * setMorphModeMix, then the slope stages when due, then the coefficients, which
 * morphCascadeMagnitude also reads for the displayed curve. The mode decides what the parameters
 * mean, so a new mode needs a following setParameters to take full effect. MetamorphFilter's
 * per-sample and per-block paths carry on from the same states s1 and s2.
 */
#include "dsp/filters/MorphFilter.h"

#include "dsp/filters/SkewedCascade.h"

#include "core/shared/SharedConstants.h"

#include <algorithm>

using namespace SVFShared;

namespace
{
// Entries lie 19980 / 255, about 78.4 Hz, apart from 20 Hz to 20 kHz.
constexpr int melEntries = 256;

const float* melTable()
{
    struct Table
    {
        float values[melEntries];
        Table()
        {
            // The spectrum axis's own mapping: 800 Hz lands on 0.5.
            for (int j = 0; j < melEntries; ++j)
                values[j] = SharedConstants::convertSpectrumNormalized_Mel (0.0f, 0.0f, 20.0f + 19980.0f * (float) j / (float) (melEntries - 1));
        }
    };
    // Thread-safe one-time initialisation; read-only afterwards.
    static const Table table;
    return table.values;
}

/** The stage quality factor of the resonance: 0..24 dB plus log10 sqrt 2, shared by the stages. */
float resonanceQ (float d, float invStages) noexcept
{
    // Dividing the exponent by the stage count makes the stages' factors multiply to the full
    // resonance: d = 1 gives 10^1.35, about 22.4, for one stage, or about 4.7 for either of two.
    return pow10 ((d * 24.0f / 20.0f + log10Sqrt2) * invStages);
}

// Falls in a line from 0.707 at d = 0 to 0.307 at d = 1; the floor of 0.3 keeps a larger d from
// taking the damping to zero or below.
float shelfDamping (float d) noexcept { return std::max (0.707f - 0.4f * d, 0.3f); }
} // namespace

// Fills the mix for a mode; modes other than the three morph ones keep the plain table and ignore
// amount. Both filters call it again when the mode or the parameters change, since the mix depends
// on both.
void setMorphModeMix (double* mix, int mode, float amount) noexcept
{
    const float m = juce::jlimit (0.0f, 1.0f, amount);
    // The plain table, then the morph modes' own blends over a cleared mix.
    setModeMixM1 (mix, mode);
    // The morph cases below set only some entries, so what the plain table wrote has to go first.
    if (mode == FilterMode::morphLpBpHp || mode == FilterMode::morphLpNotchHp || mode == FilterMode::morphShelfPeakShelf)
        std::fill (mix, mix + FilterTopology::numMixEntries, 0.0);
    switch (mode)
    {
        case FilterMode::morphLpBpHp:
        {
            // The cosine as its series: cheap, and within 1e-4 over the quarter turn.
            const float theta = m * pi / 2.0f, t2 = theta * theta;
            const float c = 1.0f - t2 / 2.0f + t2 * t2 / 24.0f - t2 * t2 * t2 / 720.0f;
            const float c2 = c * c;
            // The low-pass and high-pass shares add up to 1, and the band-pass share peaks halfway
            // between them: m = 0 gives 1, 0, 0 and m = 0.5 gives about 0.5, 1, 0.5.
            mix[1] = c2;
            mix[2] = 4.0f * c2 * (1.0f - c2);
            mix[3] = 1.0f - c2;
            break;
        }
        case FilterMode::morphLpNotchHp:
            // Both shares are 1 at m = 0.5, where low-pass plus high-pass makes a notch; to either
            // side one stays at 1 while the other falls to 0.
            mix[1] = juce::jlimit (0.0f, 1.0f, 2.0f * m);
            mix[3] = juce::jlimit (0.0f, 1.0f, 2.0f - 2.0f * m);
            break;
        case FilterMode::morphShelfPeakShelf:
            // The dry input stays at full level and the shelf and peak entries weigh what is added
            // to it, in proportion to the stage gain less 1. Two neighbours crossfade with a sum
            // of 1: m = 0.25 gives 0.5 and 0.5, and at m = 0.5 the peak stands alone.
            mix[0] = 1.0;
            if (m < 0.5f)
            {
                mix[4] = 1.0f - 2.0f * m;
                mix[5] = 2.0f * m;
            }
            else
            {
                mix[5] = 2.0f - 2.0f * m;
                mix[6] = 2.0f * m - 1.0f;
            }
            break;
        default:
            break;
    }
}

// Multiplies the closed-form magnitudes of the stages in use, without touching any filter state.
// The four arrays need maxStages entries; without a valid sample rate the curve is flat at 1.
float morphCascadeMagnitude (int mode, float amount, float hz, float sampleRate, const float* stageG,
                             const float* damping, const float* gains, const float* weights) noexcept
{
    if (sampleRate <= 0.0f)
        return 1.0f;

    double mix[FilterTopology::numMixEntries];
    setMorphModeMix (mix, mode, amount);
    const float m = juce::jlimit (0.0f, 1.0f, amount);
    // Numerator factors for the two pass-type morphs, read only in their own cases below. b9 and
    // e9 rebuild the high-pass and band-pass shares from the low-pass one, while a10 and b10
    // repeat the clamped ramps of setMorphModeMix.
    const float a9 = (float) mix[1], b9 = 1.0f - a9, e9 = 4.0f * a9 * b9;
    const float a10 = juce::jlimit (0.0f, 1.0f, 2.0f * m), b10 = juce::jlimit (0.0f, 1.0f, 2.0f - 2.0f * m);

    const float f = juce::jlimit (20.0f, 0.499f * sampleRate, hz);
    const float probe = warpedCutoff (f, sampleRate);
    float product = 1.0f;
    for (int i = 0; i < maxStages; ++i)
    {
        if (weights[i] < 0.001f)
            continue;
        // W is the frequency relative to the cutoff, 1 at the cutoff itself. Both sides are warped
        // values, so sampleRate must be the rate stageG was computed for, or the curve shifts.
        const float W = probe / stageG[i], W2 = W * W;
        const float k = 2.0f * damping[i];
        const float t = std::sqrt ((k * W) * (k * W) + (1.0f - W2) * (1.0f - W2));
        // t is the denominator of the response and nears 0 only around W = 1 with next to no
        // damping; the divisions below must not see that.
        if (t < 1.0e-10f)
            return product;

        const float G = gains[i];
        // Peak, low-shelf and high-shelf magnitudes for the stage gain G. At W = 1, t equals k and
        // P is G; L goes from G at low frequencies to 1 at high ones, and H the other way round.
        // With G = 1 they are all 1.
        const float P = std::sqrt ((G * G - 1.0f) * (k * W / t) * (k * W / t) + 1.0f);
        const float L = std::sqrt ((G - W2) * (G - W2) + (k * W) * (k * W)) / t;
        const float H = std::sqrt ((1.0f - G * W2) * (1.0f - G * W2) + (k * W) * (k * W)) / t;
        float M;
        switch (mode)
        {
            case FilterMode::morphLpBpHp:
                M = std::sqrt ((e9 * W) * (e9 * W) + (a9 - b9 * W2) * (a9 - b9 * W2)) / t;
                break;
            case FilterMode::morphLpNotchHp:
                M = std::abs (a10 - b10 * W2) / t;
                break;
            case FilterMode::morphShelfPeakShelf:
                // Blends magnitudes rather than complex responses, so phase differences between
                // the shapes do not enter.
                M = (float) (mix[5] * P + mix[4] * L + mix[6] * H);
                break;
            case FilterMode::highPass:
                M = W2 / t;
                break;
            case FilterMode::bandPass:
                M = W / t;
                break;
            case FilterMode::notch:
                M = std::abs (1.0f - W2) / t;
                break;
            case FilterMode::lowShelf:
                M = L;
                break;
            case FilterMode::highShelf:
                M = H;
                break;
            case FilterMode::peak:
                M = P;
                break;
            default:
                M = 1.0f / t;
                break;
        }
        // The weight as an exponent scales the stage's gain in decibels: a magnitude of 0.25 at
        // weight 0.5 counts as 0.5.
        product *= std::pow (M, weights[i]);
    }
    return product;
}

//==============================================================================
MorphFilter::MorphFilter()
{
    normalParams[2] = { "Morph", 0.0f, 100.0f, 0.0f, -1.0f, "%",
                        "Morph\nBlends between filter modes. Low values lean toward LP, middle toward BP, high values toward HP." };
    shelfParams[2] = { "Morph", 0.0f, 100.0f, 0.0f, -1.0f, "%",
                       "Morph\nBlends between shelving modes. Low values lean toward LS, middle toward Peak, high values toward HS." };
}

void MorphFilter::setFilterMode (int newMode)
{
    mode = newMode;
    setMorphModeMix (modeMix, mode, morphAmount);
}

void MorphFilter::setParameters (float cutoffHz, float res, float morph, float slopeDb)
{
    morphAmount = morph * 0.01f;
    cutoff = cutoffHz;
    const bool shelf = FilterMode::usesShelfSet (mode);
    // In shelf modes the second parameter is the boost, so the damping is taken from the morph
    // parameter, which also sets the blend.
    resonance = shelf ? morph * 10.0f : res;
    boost = shelf ? res : 0.0f;
    stageValue = slopeDb * stagesPerDb;
    setMorphModeMix (modeMix, mode, morphAmount);

    // Slope stages are refreshed only when the counter stands at 0, while the mix, cutoff and
    // damping follow on every call.
    if (controlCounter == 0)
        updateSlopeStages();
    updateCoefficients();
    advanceControlCounter (controlCounter);
}

void MorphFilter::updateCoefficients()
{
    const float fc = juce::jlimit (20.0f, maxCutoff, cutoff);
    const float gc = warpedCutoff (fc, sampleRate);
    const bool shelf = FilterMode::usesShelfSet (mode);
    const float q = shelf ? 1.0f : resonanceQ (resonance * 0.1f, layout.invStages);

    for (int i = 0; i < maxStages; ++i)
    {
        g[i] = gc;
        // Damping is 1 / (2 Q), so the floor of 0.05 holds a stage's Q to 10: a Q of 20 would give
        // 0.025 and is raised.
        damping[i] = shelf ? shelfDamping (resonance * 0.1f) : std::max (0.5f / (q * layout.quality[i]), 0.05f);
        const float k = 2.0f * damping[i];
        kPlusG[i] = k + gc;
        // The high-pass output depends on the band-pass and low-pass outputs of the same sample;
        // this factor, 1 / (g (g + k) + 1), solves that loop so no iteration is needed.
        hpScale[i] = 1.0f / ((k + gc) * gc + 1.0f);
        kcBP[i] = k * cBP[i];
    }
}

float MorphFilter::getMagnitudeForFrequency (float hz, float rate)
{
    return morphCascadeMagnitude (mode, morphAmount, hz, rate, g, damping, stageGain, layout.weights);
}

//==============================================================================
MetamorphFilter::MetamorphFilter()
    : StagedSVFModel (setModeMixM1)
{
    // This model shows the base's own descriptions, which the cascade base shortens.
    normalParams[3].tooltip = "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper attenuation beyond the cutoff frequency.";
    shelfParams[1].tooltip = "Boost/Cut\nShelving boost or cut at the cutoff frequency. Positive values amplify, negative values attenuate.";
}

// Interpolates linearly between table entries instead of computing the mapping per call. For 800
// Hz, p is 780 / 19980 x 255, about 9.96, so the result lies 96 % of the way from entry 9 to entry
// 10.
float MetamorphFilter::melPosition (float hz) noexcept
{
    const float* mels = melTable();
    const float p = juce::jlimit (0.0f, 1.0f, (hz - 20.0f) / 19980.0f) * (float) (melEntries - 1);
    const int j = (int) p;
    // At 20 kHz and above j is already the last entry, so its neighbour is held inside the table.
    const int next = std::min (j + 1, melEntries - 1);
    return mels[j] + (mels[next] - mels[j]) * (p - (float) j);
}

void MetamorphFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    finishPrepare();
}

void MetamorphFilter::setFilterMode (int newMode)
{
    mode = newMode;
    setMorphModeMix (modeMix, mode, morphAmount);
}

void MetamorphFilter::setParameters (float cutoffHz, float res, float third, float slopeDb)
{
    cutoff = cutoffHz;
    resonance = res;
    stageValue = slopeDb / 12.0f;
    // The middle half of the mel axis spans the whole morph: position 0.25 gives 0, 0.5 (800 Hz)
    // gives 0.5 and 0.75 gives 1; beyond these it stays at the end value.
    morphAmount = juce::jlimit (0.0f, 1.0f, 2.0f * (melPosition (cutoffHz) - 0.25f));

    if (FilterMode::usesShelfSet (mode))
    {
        driveMix = 0.0f;
        // In shelf modes driveValue carries the boost in dB to updateSlopeStages, and the third
        // parameter sets the damping instead of the drive.
        driveValue = res;
        resonance = third * 10.0f;
    }
    else
    {
        driveValue = third / 100.0f;
        driveMix = juce::jlimit (0.0f, 1.0f, third / 100.0f);
        driveGain = 3.0f * driveMix + 1.0f;
        // Scales the saturated signal so that an input of 1 comes out at 1 again, whatever the
        // drive. A third parameter of 50 gives a mix of 0.5 and a drive gain of 2.5.
        makeUpGain = 1.0f / saturate (driveGain);
    }
    setMorphModeMix (modeMix, mode, morphAmount);

    // This has to precede updateCoefficients, which reads the layout's invStages and quality. A
    // changed slope or boost therefore waits until the counter is back at 0.
    if (controlCounter == 0)
        updateSlopeStages();
    updateCoefficients();
    advanceControlCounter (controlCounter);
}

void MetamorphFilter::updateSlopeStages()
{
    // The inherited arrays hold g_i, R_i and the stage gain G_i; the layout keeps the weights.
    layout.update (stageValue, table);
    halveInactive (s1, s2, layout.activeStages);
    // Splits the boost evenly in decibels: 12 dB over two stages gives 10^0.3, about 2 for each,
    // and 4 in total.
    std::fill (std::begin (stageWeights), std::end (stageWeights), pow10 (driveValue * 0.05f / layout.clampedStages));
}

void MetamorphFilter::updateCoefficients()
{
    if (sampleRate <= 0.0)
        return;
    const float rate = (float) sampleRate;
    // Stays below half the sample rate: at 44100 Hz the cutoff ends at 21609 Hz.
    const float gc = warpedCutoff (juce::jlimit (20.0f, 0.49f * rate, cutoff), rate);
    const float d = resonance / 10.0f;
    const bool shelf = FilterMode::usesShelfSet (mode);
    const float q = shelf ? 1.0f : resonanceQ (d, layout.invStages);

    for (int i = 0; i < maxStages; ++i)
    {
        stageFrequency[i] = gc;
        stageDamping[i] = shelf ? shelfDamping (d) : std::max (0.5f / (q * layout.quality[i]), 0.05f);
        kPlusG[i] = 2.0f * stageDamping[i] + gc;
        hpScale[i] = 1.0f / (kPlusG[i] * gc + 1.0f);
    }
}

float MetamorphFilter::processSample (float x)
{
    double v = x;
    // Crossfades the dry input with its saturated, level-matched copy ahead of the cascade;
    // processBlock applies the same formula as it fetches its input.
    if (! FilterMode::usesShelfSet (mode) && driveMix > 0.001f)
        v = x + ((double) saturate (driveGain * x) * makeUpGain - x) * driveMix;

    const double* mix = modeMix;
    for (int i = 0; i < layout.activeStages; ++i)
    {
        const double gc = stageFrequency[i], G1 = (double) stageWeights[i] - 1.0;
        // Uses the states from the previous sample; both are moved on only after the three outputs
        // are known.
        const double hp = (v - s2[i] - (double) kPlusG[i] * s1[i]) * (double) hpScale[i];
        const double bp = gc * hp + s1[i];
        const double lp = gc * bp + s2[i];
        s1[i] = flushTiny (2.0 * bp - s1[i]);
        s2[i] = flushTiny ((2.0 * lp - s2[i]) * lowPassLeak);
        // Shelf and peak entries count by the gain less 1, so at unity gain they add nothing.
        const double y = (mix[mixLowPass] + G1 * mix[mixLowShelf]) * lp + mix[mixInput] * v
                         + (mix[mixBandPass] + G1 * mix[mixPeak]) * bp + (mix[mixHighPass] + G1 * mix[mixHighShelf]) * hp;
        // A fractional weight crossfades the stage's output with its input, which lets the slope
        // change without a jump in stage count.
        v = layout.weights[i] * y + (1.0 - layout.weights[i]) * v;
    }

    // A NaN or infinity would stay in the states and spoil every later sample, so they are cleared
    // and this sample is silent.
    if (! std::isfinite (v))
    {
        reset();
        return 0.0f;
    }
    return (float) flushTiny (v);
}

float MetamorphFilter::getMagnitudeForFrequency (float hz, float rate)
{
    return morphCascadeMagnitude (mode, morphAmount, hz, rate, stageFrequency, stageDamping, stageWeights, layout.weights);
}

// Computes the sums of processSample in rearranged form, with coefficients and mix held for the
// block. A change to the stage equation there has to be carried into the factors here.
void MetamorphFilter::processBlock (float* samples, int numSamples)
{
    const int active = layout.activeStages;

    // The steady terms of every stage for the block.
    struct Lanes
    {
        double g[maxStages], g2[maxStages], kg[maxStages], hpScale[maxStages];
        double fromInput[maxStages], fromS1[maxStages], fromS2[maxStages];
        double s1[maxStages], s2[maxStages];
    } c;
    const double* mix = modeMix;
    for (int i = 0; i < maxStages; ++i)
    {
        const double G1 = (double) stageWeights[i] - 1.0;
        const double gc = stageFrequency[i];
        c.g[i] = gc;
        c.g2[i] = 2.0 * gc;
        c.kg[i] = kPlusG[i];
        c.hpScale[i] = hpScale[i];
        // The output w y + (1 - w) v with y = L lp + B bp + H hp + I v, bp = g hp + s1,
        // lp = g bp + s2 and hp = (v - s2 - kg s1) x scale: a v + b1 s1 + b2 s2.
        const double w = layout.weights[i];
        const double L = w * (mix[mixLowPass] + G1 * mix[mixLowShelf]);
        const double B = w * (mix[mixBandPass] + G1 * mix[mixPeak]);
        const double H = w * (mix[mixHighPass] + G1 * mix[mixHighShelf]);
        // What one unit of hp brings to the output through all three taps. For a pure low-pass
        // with w = 1, g = 1 and k = 1 the scale is 1/3, giving factors of 1/3 for the input, 1/3
        // for s1 and 2/3 for s2; at a steady input of 1, s1 is 0 and s2 is 1, and the output is 1.
        const double perHp = (H + B * gc + L * gc * gc) * c.hpScale[i];
        c.fromInput[i] = w * mix[mixInput] + (1.0 - w) + perHp;
        c.fromS1[i] = B + L * gc - perHp * c.kg[i];
        c.fromS2[i] = L - perHp;
    }

    // The sample step's stage, its output written as a product of its input plus a sum of
    // its states, so the path from a stage's input to its output, which every skewed step
    // waits on, is one product and one sum. The states' updates 2 bp - s1 and 2 lp - s2
    // have bp and lp expanded, so each state waits on fewer steps of the last; tiny states
    // are cleared at the end of the block (a double cannot decay from there to the
    // subnormal range within one).
    const auto stage = [&c] (int i, double v) noexcept
    {
        // Old states are copied out first because the returned sum needs them after c.s1 and c.s2
        // have been overwritten.
        const double gc = c.g[i], s1 = c.s1[i], s2 = c.s2[i];
        const double hp = (v - (s2 + c.kg[i] * s1)) * c.hpScale[i];
        c.s1[i] = c.g2[i] * hp + s1;
        c.s2[i] = (c.g2[i] * (gc * hp + s1) + s2) * lowPassLeak;
        return c.fromInput[i] * v + (c.fromS1[i] * s1 + c.fromS2[i] * s2);
    };
    const bool driven = ! FilterMode::usesShelfSet (mode) && driveMix > 0.001f;
    const float drive = driveGain, makeUp = makeUpGain;
    const double amount = driveMix;
    const auto run = [this, &c, &stage, active, driven, drive, makeUp, amount] (float* block, int n) noexcept
    {
        // States are loaded from the members at the start of a run and stored back at its end, so
        // the next run or the per-sample path continues from them.
        std::copy (std::begin (s1), std::end (s1), c.s1);
        std::copy (std::begin (s2), std::end (s2), c.s2);
        const auto output = [block] (int t, double v) { block[t] = (float) flushTiny (v); };
        const int stop = driven ? runSkewedCascadeFor (
                                      active, n, stage, [block, drive, makeUp, amount] (int t)
                                      {
                                          const float x = block[t];
                                          return x + ((double) saturate (drive * x) * makeUp - x) * amount;
                                      },
                                      output)
                                : runSkewedCascadeFor (active, n, stage, [block] (int t) { return (double) block[t]; }, output);
        // Only active stages were run, so the members of the others keep their values.
        for (int i = 0; i < active; ++i)
        {
            s1[i] = flushTiny (c.s1[i]);
            s2[i] = flushTiny (c.s2[i]);
        }
        return stop;
    };
    runSkewedBlock (
        active, samples, numSamples, run, [this] { reset(); },
        [this] (float* rest, int n) { processBlockOf (*this, rest, n); });
}
