/*
 * Filters audio through a cascade of zero-delay state-variable stages whose low-pass, band-pass
 * and high-pass outputs are mixed into the filter mode. updateSlopeStages has to run before
 * updateCoefficients, which reads the layout, spread factor and mixes it leaves. Audio then takes
 * one of several routes that advance the same s1 and s2: by sample, by block, as a channel pair in
 * SIMD lanes, or as a chain of such pairs. The SIMD routes need one active stage per model and a
 * common form of the mix sum. LinearSVF changes when the layout is worked out and how the response
 * is evaluated.
 */
#include "dsp/filters/CleanSVF.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace SVFShared;

CleanSVF::CleanSVF() : StagedSVFModel (setModeMixM1)
{
    const FilterParameterInfo spreadNormal { "Spread", 0.0f, 100.0f, 0.0f, -1.0f, "%",
                                             "Spread\nStereo filter spread. Higher values create a wider stereo image by offsetting the cutoff between left and right channels." };
    const FilterParameterInfo spreadShelf { "Spread", 0.0f, 100.0f, 0.0f, -1.0f, "%", "Spread\nStereo filter spread for the shelving filter." };
    normalParams[2] = spreadNormal;
    shelfParams[2] = spreadShelf;
}

void CleanSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = (float) spec.sampleRate;
    invSampleRate = 1.0f / sampleRate;
    // Keeps the cutoff under half the sample rate even after the spread has raised it: 23520 Hz at
    // 48 kHz.
    maxCutoff = 0.49f * sampleRate;
    finishPrepare();
}

void CleanSVF::setParameters (float cutoffHz, float res, float drive, float slopeDb)
{
    // The third parameter slot holds Spread in this model, so the argument named drive is a
    // percentage: 50 becomes 0.5.
    applyParameters (cutoffHz, res, slopeDb, [this, drive] { spread = drive * 0.01f; });
}

void CleanSVF::updateSlopeStages()
{
    layout.update (stageValue, table);
    halveInactive (s1, s2, layout.activeStages);

    // The stages' gains multiply, so the boost in dB is shared out in the exponent: 12 dB over two
    // stages gives each a factor of about 1.995.
    const float gain = pow10 (boost * 0.05f / layout.clampedStages);
    // Moves the channels apart by up to half an octave each way. At full spread a cutoff of 1000
    // Hz becomes about 707 Hz at position 0 and 1414 Hz at position 1; position 0.5 stays put.
    spreadFactor = std::exp2 ((2.0f * channelPosition - 1.0f) * spread * 0.5f);

    stagesLowPassOnly = true;
    for (int i = 0; i < maxStages; ++i)
    {
        stageGain[i] = gain;
        const auto mix = stageMix (modeMix, (double) gain);
        cLP[i] = (float) mix.lowPass;
        cBP[i] = (float) mix.bandPass;
        cHP[i] = (float) mix.highPass;
        // The exact comparisons are deliberate: the shortcut drops the other terms altogether, so
        // it may be taken only when they are truly zero and the low-pass factor is truly 1.
        stagesLowPassOnly = stagesLowPassOnly && cLP[i] == 1.0f && cBP[i] == 0.0f && cHP[i] == 0.0f;
    }
}

void CleanSVF::updateCoefficients()
{
    float fc = cutoff * spreadFactor;
    // Clamped after the spread is applied, since the factor can push a legal cutoff past either
    // end.
    fc = fc < 20.0f ? 20.0f : std::min (fc, maxCutoff);
    const float gc = warpedCutoff (fc, sampleRate);
    const bool shelf = FilterMode::usesShelfSet (mode);
    // Resonance is worked out in dB for the whole cascade, then scaled by invStages in the
    // exponent because the stages' factors multiply. Shelf modes use the layout's qualities
    // unchanged.
    const float rq = shelf ? 1.0f : pow10 (((resonance * 0.1f * 27.0f - 3.0f) / 20.0f + log10Sqrt2) * layout.invStages);

    float peakQuality = peakQ;
    if (mode == FilterMode::peak && boost != 0.0f)
    {
        // A boost narrows the peak and a cut widens it by the same factor: 12 dB gives 10 ^ 0.3,
        // about 2, so the quality is doubled at +12 dB and halved at -12 dB.
        const float factor = pow10 (std::abs (boost) * 0.025f);
        peakQuality = boost > 0.0f ? peakQ * factor : peakQ / factor;
    }

    for (int i = 0; i < maxStages; ++i)
    {
        g[i] = gc;
        const float q = mode == FilterMode::peak ? peakQuality : rq * layout.quality[i];
        // The floor limits how little a stage is damped: a quality above 50 has no further effect.
        damping[i] = std::max (0.5f / q, 0.01f);
        const float k = 2.0f * damping[i];
        // Scaling the band-pass mix by k here saves a multiplication per sample, but ties kcBP to
        // both the mixes and the damping: a change in either needs this loop again.
        kcBP[i] = k * cBP[i];
        kPlusG[i] = k + gc;
        // The high-pass output depends on the band-pass and low-pass of the same sample. Solving
        // that loop algebraically leaves one division by 1 + g (k + g), done here so that the
        // sample loops need only multiply.
        hpScale[i] = 1.0f / ((k + gc) * gc + 1.0f);
    }
}

template <bool LowPassOnly>
float CleanSVF::runStages (float x) noexcept
{
    const float input = (float) modeMix[mixInput];
    float v = x;

    for (int i = 0; i < layout.activeStages; ++i)
    {
        // With empty states, v = 1, g = 1 and k = 1, hpScale is 1/3 and hp, bp and lp all come out
        // as 1/3, which satisfies hp = v - k bp - lp.
        const float hp = (v - s2[i] - kPlusG[i] * s1[i]) * hpScale[i];
        const float bp = g[i] * hp + s1[i];
        // The trapezoidal integrator's update: bp already contains the old s1, so the new state is
        // twice the output less the old state.
        s1[i] = flushTiny (2.0f * bp - s1[i]);
        const float lp = g[i] * bp + s2[i];
        s2[i] = flushTiny ((2.0f * lp - s2[i]) * lowPassLeak);
        // A low-pass stage's mix is 1 x lp and zeros: the sum is lp itself.
        const float y = LowPassOnly ? lp : input * v + cLP[i] * lp + kcBP[i] * bp + cHP[i] * hp;
        // The weight fades a stage in: at 0 the stage passes its input on, at 1 it gives its full
        // output, and values between allow slopes between whole stages.
        v += layout.weights[i] * (y - v);
    }
    // A cascade's first response to a step can lie below the normal range.
    return flushTiny (v);
}

bool CleanSVF::runsLowPassOnly() const noexcept
{
    // The input share counts as well: a mode that adds the dry input needs the full sum even when
    // its stage mixes are pure low-pass.
    return stagesLowPassOnly && modeMix[mixInput] == 0.0;
}

float CleanSVF::processSample (float x)
{
    return runsLowPassOnly() ? runStages<true> (x) : runStages<false> (x);
}

template <int Stages>
void CleanSVF::runStagesInLocals (float* samples, int numSamples) noexcept
{
    // The sample step of runStages with a fixed stage count, the coefficients and the states
    // held in locals for the block: the samples cannot alias them there. The state is cleared
    // of tiny values once a block, as the block runs with denormals flushed anyway.
    //
    // A stage's output v + w (y - v), y = I v + L lp + B bp + H hp, is written as
    // p v + q s1 + r s2 (bp = g hp + s1, lp = g bp + s2, hp = (v - s2 - kg s1) x scale): each
    // sample's path through the stages is then one product and one sum a stage, while the
    // states, which need bp and lp, update beside it.
    const double input = modeMix[mixInput];
    float g0[Stages], kg[Stages], scale[Stages], fromInput[Stages], fromA[Stages], fromB[Stages];
    float a[Stages], b[Stages];
    for (int i = 0; i < Stages; ++i)
    {
        g0[i] = g[i];
        kg[i] = kPlusG[i];
        scale[i] = hpScale[i];
        const double w = layout.weights[i], gi = g[i];
        const double L = w * cLP[i], B = w * kcBP[i], H = w * cHP[i];
        // The combined weight of hp in the output, both directly and through bp and lp, with the
        // hp scale folded in. For a pure low-pass at full weight with g = 1 and k = 1 it is 1/3,
        // making fromInput 1/3, fromA 1/3 and fromB 2/3. The subtractions run in double, and only
        // the results are rounded to float.
        const double perHp = (H + B * gi + L * gi * gi) * (double) hpScale[i];
        fromInput[i] = (float) (w * input + (1.0 - w) + perHp);
        fromA[i] = (float) (B + L * gi - perHp * (double) kPlusG[i]);
        fromB[i] = (float) (L - perHp);
        a[i] = s1[i];
        b[i] = s2[i];
    }
    for (int n = 0; n < numSamples; ++n)
    {
        float v = samples[n];
        for (int i = 0; i < Stages; ++i)
        {
            const float hp = (v - b[i] - kg[i] * a[i]) * scale[i];
            const float bp = g0[i] * hp + a[i];
            const float lp = g0[i] * bp + b[i];
            // The output must be formed from the old states, so it comes before the two updates
            // below.
            const float y = fromInput[i] * v + (fromA[i] * a[i] + fromB[i] * b[i]);
            a[i] = 2.0f * bp - a[i];
            b[i] = (2.0f * lp - b[i]) * lowPassLeak;
            v = y;
        }
        samples[n] = flushTiny (v);
    }
    for (int i = 0; i < Stages; ++i)
    {
        s1[i] = flushTiny (a[i]);
        s2[i] = flushTiny (b[i]);
    }
}

void CleanSVF::runStagesOverBlock (float* samples, int numSamples) noexcept
{
    // Turns the run-time stage count into a template argument, so that the inner loop has a length
    // known to the compiler. The full count falls to the default case.
    switch (layout.activeStages)
    {
        case 1: runStagesInLocals<1> (samples, numSamples); break;
        case 2: runStagesInLocals<2> (samples, numSamples); break;
        case 3: runStagesInLocals<3> (samples, numSamples); break;
        case 4: runStagesInLocals<4> (samples, numSamples); break;
        case 5: runStagesInLocals<5> (samples, numSamples); break;
        case 6: runStagesInLocals<6> (samples, numSamples); break;
        case 7: runStagesInLocals<7> (samples, numSamples); break;
        default: runStagesInLocals<maxStages> (samples, numSamples); break;
    }
}

// Names the shortest sum that gives the same output for this model. Apart from the low-pass test
// it looks at stage 0 alone, so the answer holds only while one stage is active; processPair and
// pairsAsChain check that themselves.
CleanSVF::StageSum CleanSVF::oneStageSum() const noexcept
{
    if (runsLowPassOnly())
        return StageSum::lowPass;
    // With the input factor exactly 1 and no low-pass or high-pass share, the sum shrinks to v +
    // kcBP x bp.
    if (cLP[0] == 0.0f && cHP[0] == 0.0f && modeMix[mixInput] == 1.0)
        return StageSum::inputAndBandPass;
    return StageSum::all;
}

template <CleanSVF::StageSum Sum>
void CleanSVF::runOneStagePair (CleanSVF& other, float* left, float* right, int numSamples) noexcept
{
    // Lane 0 runs this model's one-stage block step, lane 1 other's, operation for operation, so each
    // channel comes out as it would alone; the other lanes idle.
    using Vec = juce::dsp::SIMDRegister<float>;
    static_assert (Vec::SIMDNumElements >= 2);
    // Reads the same value from both models into lanes 0 and 1. The remaining lanes are zero, so
    // they compute zeros throughout.
    auto lanes = [&other, this] (auto member) noexcept
    {
        alignas (Vec::SIMDRegisterSize) float v[Vec::SIMDNumElements] {};
        v[0] = member (*this);
        v[1] = member (other);
        return Vec::fromRawArray (v);
    };
    const Vec input = lanes ([] (const CleanSVF& m) { return (float) m.modeMix[mixInput]; });
    const Vec g0 = lanes ([] (const CleanSVF& m) { return m.g[0]; });
    const Vec kg = lanes ([] (const CleanSVF& m) { return m.kPlusG[0]; });
    const Vec scale = lanes ([] (const CleanSVF& m) { return m.hpScale[0]; });
    const Vec weight = lanes ([] (const CleanSVF& m) { return m.layout.weights[0]; });
    const Vec mixLP = lanes ([] (const CleanSVF& m) { return m.cLP[0]; });
    const Vec mixBP = lanes ([] (const CleanSVF& m) { return m.kcBP[0]; });
    const Vec mixHP = lanes ([] (const CleanSVF& m) { return m.cHP[0]; });
    Vec a = lanes ([] (const CleanSVF& m) { return m.s1[0]; });
    Vec b = lanes ([] (const CleanSVF& m) { return m.s2[0]; });
    const Vec two = Vec::expand (2.0f), leak = Vec::expand (lowPassLeak), floor = Vec::expand (stateFloor);
    // Masks off the sign bit, so the comparison with the floor works on absolute values.
    const auto magnitude = Vec::vMaskType::expand (0x7fffffffu);

    alignas (Vec::SIMDRegisterSize) float io[Vec::SIMDNumElements] {};
    for (int n = 0; n < numSamples; ++n)
    {
        io[0] = left[n];
        io[1] = right[n];
        const Vec v = Vec::fromRawArray (io);
        const Vec hp = (v - b - kg * a) * scale;
        const Vec bp = g0 * hp + a;
        // The old a has been read by hp and bp by now, and lp needs only bp and b, so the state
        // can be advanced here.
        a = two * bp - a;
        const Vec lp = g0 * bp + b;
        b = (two * lp - b) * leak;
        const Vec y = Sum == StageSum::lowPass          ? lp
                      : Sum == StageSum::inputAndBandPass ? v + mixBP * bp
                                                          : input * v + mixLP * lp + mixBP * bp + mixHP * hp;
        const Vec out = v + weight * (y - v);
        // flushTiny: a magnitude under the floor becomes 0, anything else (a non-number too) stays.
        (out & ~Vec::lessThan (out & magnitude, floor)).copyToRawArray (io);
        left[n] = io[0];
        right[n] = io[1];
    }
    s1[0] = flushTiny (a.get (0));
    s2[0] = flushTiny (b.get (0));
    other.s1[0] = flushTiny (a.get (1));
    other.s2[0] = flushTiny (b.get (1));
}

// Runs two channels together when both models fit, and returns false before touching samples or
// states when they do not, so the caller can still process each channel by itself.
bool CleanSVF::processPair (FilterTopology& otherModel, float* left, float* right, int numSamples)
{
    auto* other = dynamic_cast<CleanSVF*> (&otherModel);
    if (other == nullptr || layout.activeStages != 1 || other->layout.activeStages != 1)
        return false;
    // One template instance computes both lanes, so both models must need the same form of the
    // sum; their coefficients may differ.
    const auto sum = oneStageSum();
    if (other->oneStageSum() != sum)
        return false;

    if (sum == StageSum::lowPass)
        runOneStagePair<StageSum::lowPass> (*other, left, right, numSamples);
    else if (sum == StageSum::inputAndBandPass)
        runOneStagePair<StageSum::inputAndBandPass> (*other, left, right, numSamples);
    else
        runOneStagePair<StageSum::all> (*other, left, right, numSamples);
    return true;
}

// Tells whether processChainOfPairs may be called with these models. That method casts without
// checking and uses the first left model's sum for every band, so it relies on a true answer here
// for the same arrays and count.
bool CleanSVF::pairsAsChain (FilterTopology* const* lefts, FilterTopology* const* rights, int count) noexcept
{
    // The upper limit is the size of the fixed arrays in runChainOfPairs; an empty chain is
    // refused because its first entry is read unconditionally.
    if (count <= 0 || count > maxChainLength)
        return false;
    StageSum sum {};
    for (int k = 0; k < count; ++k)
    {
        auto* l = dynamic_cast<CleanSVF*> (lefts[k]);
        auto* r = dynamic_cast<CleanSVF*> (rights[k]);
        if (l == nullptr || r == nullptr || l->layout.activeStages != 1 || r->layout.activeStages != 1)
            return false;
        const auto s = l->oneStageSum();
        // The first band sets the form of the sum and the later ones must match it, hence the k >
        // 0 test.
        if (r->oneStageSum() != s || (k > 0 && s != sum))
            return false;
        sum = s;
    }
    return true;
}

template <CleanSVF::StageSum Sum>
bool CleanSVF::runChainOfPairs (FilterTopology* const* lefts, FilterTopology* const* rights, int count, float* left,
                                float* right, int numSamples) noexcept
{
    // Each band runs runOneStagePair's step, the channels in lanes 0 and 1. The bands are
    // skewed by a sample each (band k at sample i - k), so the steps of one pass wait on none
    // of each other: the CPU overlaps their recursions instead of running one band's block
    // after another's.
    using Vec = juce::dsp::SIMDRegister<float>;
    static_assert (Vec::SIMDNumElements >= 2);
    struct Coefficients
    {
        Vec input, g0, kg, scale, weight, mixLP, mixBP, mixHP;
    };
    // Coefficients and states are copied into locals, and the models stay unchanged until the
    // whole block has succeeded.
    std::array<Coefficients, maxChainLength> c;
    std::array<Vec, maxChainLength> a, b, pipe;
    for (int k = 0; k < count; ++k)
    {
        auto& l = static_cast<CleanSVF&> (*lefts[k]);
        auto& r = static_cast<CleanSVF&> (*rights[k]);
        auto lanes = [&l, &r] (auto member) noexcept
        {
            alignas (Vec::SIMDRegisterSize) float v[Vec::SIMDNumElements] {};
            v[0] = member (l);
            v[1] = member (r);
            return Vec::fromRawArray (v);
        };
        c[(size_t) k] = { lanes ([] (const CleanSVF& m) { return (float) m.modeMix[mixInput]; }),
                          lanes ([] (const CleanSVF& m) { return m.g[0]; }),
                          lanes ([] (const CleanSVF& m) { return m.kPlusG[0]; }),
                          lanes ([] (const CleanSVF& m) { return m.hpScale[0]; }),
                          lanes ([] (const CleanSVF& m) { return m.layout.weights[0]; }),
                          lanes ([] (const CleanSVF& m) { return m.cLP[0]; }),
                          lanes ([] (const CleanSVF& m) { return m.kcBP[0]; }),
                          lanes ([] (const CleanSVF& m) { return m.cHP[0]; }) };
        a[(size_t) k] = lanes ([] (const CleanSVF& m) { return m.s1[0]; });
        b[(size_t) k] = lanes ([] (const CleanSVF& m) { return m.s2[0]; });
    }
    const Vec two = Vec::expand (2.0f), leak = Vec::expand (lowPassLeak), floor = Vec::expand (stateFloor);
    const auto magnitude = Vec::vMaskType::expand (0x7fffffffu);

    // Advances one band by one sample in both channels and returns its output, which the next band
    // takes in the following pass.
    auto stepBand = [&] (size_t k, Vec v) noexcept
    {
        const auto& m = c[k];
        const Vec hp = (v - b[k] - m.kg * a[k]) * m.scale;
        const Vec bp = m.g0 * hp + a[k];
        a[k] = two * bp - a[k];
        const Vec lp = m.g0 * bp + b[k];
        b[k] = (two * lp - b[k]) * leak;
        const Vec y = Sum == StageSum::lowPass            ? lp
                      : Sum == StageSum::inputAndBandPass ? v + m.mixBP * bp
                                                          : m.input * v + m.mixLP * lp + m.mixBP * bp + m.mixHP * hp;
        const Vec out = v + m.weight * (y - v);
        return out & ~Vec::lessThan (out & magnitude, floor);
    };

    alignas (Vec::SIMDRegisterSize) float io[Vec::SIMDNumElements] {};
    const int last = count - 1;
    // The skew needs count - 1 extra passes to drain. Three bands over 4 samples take 6 passes: in
    // pass 2 band 2 handles sample 0, band 1 sample 1 and band 0 sample 2; in pass 5 only band 2
    // is left, with sample 3.
    for (int i = 0; i < numSamples + last; ++i)
    {
        // The highest band first: each takes what the band before it gave in the last pass.
        const int highest = juce::jmin (last, i);
        // Above zero once the input has run out: the bands below it have already taken their last
        // sample.
        const int lowest = juce::jmax (0, i - numSamples + 1);
        for (int k = highest; k >= juce::jmax (1, lowest); --k)
            pipe[(size_t) k] = stepBand ((size_t) k, pipe[(size_t) k - 1]);
        if (lowest == 0)
        {
            io[0] = left[i];
            io[1] = right[i];
            pipe[0] = stepBand (0, Vec::fromRawArray (io));
        }
        // Output trails input by count - 1 samples, so writing in place never overwrites a sample
        // still to be read. This has to follow band 0's step, because in a chain of one band
        // pipe[0] is itself the output.
        if (highest == last)
        {
            pipe[(size_t) last].copyToRawArray (io);
            left[i - last] = io[0];
            right[i - last] = io[1];
        }
    }

    // A non-number in any band's last sample reaches the last band's: the caller then runs
    // the bands one by one, which silences the band it arose in.
    if (numSamples > 0 && ! (std::isfinite (left[numSamples - 1]) && std::isfinite (right[numSamples - 1])))
        return false;

    for (int k = 0; k < count; ++k)
    {
        auto& l = static_cast<CleanSVF&> (*lefts[k]);
        auto& r = static_cast<CleanSVF&> (*rights[k]);
        l.s1[0] = flushTiny (a[(size_t) k].get (0));
        l.s2[0] = flushTiny (b[(size_t) k].get (0));
        r.s1[0] = flushTiny (a[(size_t) k].get (1));
        r.s2[0] = flushTiny (b[(size_t) k].get (1));
    }
    return true;
}

bool CleanSVF::processChainOfPairs (FilterTopology* const* lefts, FilterTopology* const* rights, int count, float* left,
                                    float* right, int numSamples) noexcept
{
    const auto sum = static_cast<CleanSVF&> (*lefts[0]).oneStageSum();
    if (sum == StageSum::lowPass)
        return runChainOfPairs<StageSum::lowPass> (lefts, rights, count, left, right, numSamples);
    if (sum == StageSum::inputAndBandPass)
        return runChainOfPairs<StageSum::inputAndBandPass> (lefts, rights, count, left, right, numSamples);
    return runChainOfPairs<StageSum::all> (lefts, rights, count, left, right, numSamples);
}

void CleanSVF::processBlock (float* samples, int numSamples)
{
    runStagesOverBlock (samples, numSamples);
}

float CleanSVF::getMagnitudeForFrequency (float hz, float rate)
{
    return cascadeMagnitude (mode, hz, rate, g, 0.0f, damping, stageGain, layout.weights);
}


//==============================================================================
void LinearSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    // The layout and coefficients are ready before the first parameters arrive.
    CleanSVF::prepare (spec);
    // This order matters: the coefficients are built from the layout and mixes set here.
    updateSlopeStages();
    updateCoefficients();
}

void LinearSVF::setFilterMode (int newMode)
{
    CleanSVF::setFilterMode (newMode);
    updateSlopeStages();
}

float LinearSVF::getMagnitudeForFrequency (float hz, float rate)
{
    // Checked first because the rate also sets the upper limit of the clamp below.
    if (rate <= 0.0f)
        return 1.0f;
    // Starts from the plain cutoff, without the channel's spread, and warps it for the rate asked
    // about rather than the one the audio runs at.
    const float fc = juce::jlimit (20.0f, 0.499f * rate, cutoff);
    return cascadeMagnitude (mode, hz, rate, g, warpedCutoff (fc, rate), damping, stageGain, layout.weights);
}
