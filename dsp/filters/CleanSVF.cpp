#include "dsp/filters/CleanSVF.h"

#include <algorithm>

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
    maxCutoff = 0.49f * sampleRate;
    finishPrepare();
}

void CleanSVF::setParameters (float cutoffHz, float res, float drive, float slopeDb)
{
    applyParameters (cutoffHz, res, slopeDb, [this, drive] { spread = drive * 0.01f; });
}

void CleanSVF::updateSlopeStages()
{
    layout.update (stageValue, table);
    halveInactive (s1, s2, layout.activeStages);

    const float gain = pow10 (boost * 0.05f / layout.clampedStages);
    spreadFactor = std::exp2 ((2.0f * channelPosition - 1.0f) * spread * 0.5f);

    stagesLowPassOnly = true;
    for (int i = 0; i < maxStages; ++i)
    {
        stageGain[i] = gain;
        const auto mix = stageMix (modeMix, (double) gain);
        cLP[i] = (float) mix.lowPass;
        cBP[i] = (float) mix.bandPass;
        cHP[i] = (float) mix.highPass;
        stagesLowPassOnly = stagesLowPassOnly && cLP[i] == 1.0f && cBP[i] == 0.0f && cHP[i] == 0.0f;
    }
}

void CleanSVF::updateCoefficients()
{
    float fc = cutoff * spreadFactor;
    fc = fc < 20.0f ? 20.0f : std::min (fc, maxCutoff);
    const float gc = warpedCutoff (fc, sampleRate);
    const bool shelf = FilterMode::usesShelfSet (mode);
    const float rq = shelf ? 1.0f : pow10 (((resonance * 0.1f * 27.0f - 3.0f) / 20.0f + log10Sqrt2) * layout.invStages);

    float peakQuality = peakQ;
    if (mode == FilterMode::peak && boost != 0.0f)
    {
        const float factor = pow10 (std::abs (boost) * 0.025f);
        peakQuality = boost > 0.0f ? peakQ * factor : peakQ / factor;
    }

    for (int i = 0; i < maxStages; ++i)
    {
        g[i] = gc;
        const float q = mode == FilterMode::peak ? peakQuality : rq * layout.quality[i];
        damping[i] = std::max (0.5f / q, 0.01f);
        const float k = 2.0f * damping[i];
        kcBP[i] = k * cBP[i];
        kPlusG[i] = k + gc;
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
        const float hp = (v - s2[i] - kPlusG[i] * s1[i]) * hpScale[i];
        const float bp = g[i] * hp + s1[i];
        s1[i] = flushTiny (2.0f * bp - s1[i]);
        const float lp = g[i] * bp + s2[i];
        s2[i] = flushTiny ((2.0f * lp - s2[i]) * lowPassLeak);
        // A low-pass stage's mix is 1 x lp and zeros: the sum is lp itself.
        const float y = LowPassOnly ? lp : input * v + cLP[i] * lp + kcBP[i] * bp + cHP[i] * hp;
        v += layout.weights[i] * (y - v);
    }
    // A cascade's first response to a step can lie below the normal range.
    return flushTiny (v);
}

bool CleanSVF::runsLowPassOnly() const noexcept
{
    return stagesLowPassOnly && modeMix[mixInput] == 0.0;
}

float CleanSVF::processSample (float x)
{
    return runsLowPassOnly() ? runStages<true> (x) : runStages<false> (x);
}

template <CleanSVF::StageSum Sum, int Stages>
void CleanSVF::runStagesInLocals (float* samples, int numSamples) noexcept
{
    // The sample step of runStages with a fixed stage count, the coefficients and the states
    // held in locals for the block: the samples cannot alias them there. The state is cleared
    // of tiny values once a block, as the block runs with denormals flushed anyway.
    const float input = (float) modeMix[mixInput];
    float g0[Stages], kg[Stages], scale[Stages], weight[Stages], mixLP[Stages], mixBP[Stages], mixHP[Stages];
    float a[Stages], b[Stages];
    for (int i = 0; i < Stages; ++i)
    {
        g0[i] = g[i];
        kg[i] = kPlusG[i];
        scale[i] = hpScale[i];
        weight[i] = layout.weights[i];
        mixLP[i] = cLP[i];
        mixBP[i] = kcBP[i];
        mixHP[i] = cHP[i];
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
            a[i] = 2.0f * bp - a[i];
            const float lp = g0[i] * bp + b[i];
            b[i] = (2.0f * lp - b[i]) * lowPassLeak;
            // The zero terms of a low-pass, band-pass or peak mix are left out.
            const float y = Sum == StageSum::lowPass            ? lp
                            : Sum == StageSum::bandPass         ? mixBP[i] * bp
                            : Sum == StageSum::inputAndBandPass ? v + mixBP[i] * bp
                                                                : input * v + mixLP[i] * lp + mixBP[i] * bp + mixHP[i] * hp;
            v += weight[i] * (y - v);
        }
        samples[n] = flushTiny (v);
    }
    for (int i = 0; i < Stages; ++i)
    {
        s1[i] = flushTiny (a[i]);
        s2[i] = flushTiny (b[i]);
    }
}

template <CleanSVF::StageSum Sum>
void CleanSVF::runStagesOverBlock (float* samples, int numSamples) noexcept
{
    switch (layout.activeStages)
    {
        case 1: runStagesInLocals<Sum, 1> (samples, numSamples); break;
        case 2: runStagesInLocals<Sum, 2> (samples, numSamples); break;
        case 3: runStagesInLocals<Sum, 3> (samples, numSamples); break;
        case 4: runStagesInLocals<Sum, 4> (samples, numSamples); break;
        case 5: runStagesInLocals<Sum, 5> (samples, numSamples); break;
        case 6: runStagesInLocals<Sum, 6> (samples, numSamples); break;
        case 7: runStagesInLocals<Sum, 7> (samples, numSamples); break;
        default: runStagesInLocals<Sum, maxStages> (samples, numSamples); break;
    }
}

void CleanSVF::processBlock (float* samples, int numSamples)
{
    // Every stage has the same mix, so the first one's decides the block's sum.
    const double input = modeMix[mixInput];
    if (runsLowPassOnly())
        runStagesOverBlock<StageSum::lowPass> (samples, numSamples);
    else if (cLP[0] == 0.0f && cHP[0] == 0.0f && input == 0.0)
        runStagesOverBlock<StageSum::bandPass> (samples, numSamples);
    else if (cLP[0] == 0.0f && cHP[0] == 0.0f && input == 1.0)
        runStagesOverBlock<StageSum::inputAndBandPass> (samples, numSamples);
    else
        runStagesOverBlock<StageSum::all> (samples, numSamples);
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
    if (rate <= 0.0f)
        return 1.0f;
    const float fc = juce::jlimit (20.0f, 0.499f * rate, cutoff);
    return cascadeMagnitude (mode, hz, rate, g, warpedCutoff (fc, rate), damping, stageGain, layout.weights);
}
