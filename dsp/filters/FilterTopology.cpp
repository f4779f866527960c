/*
 * Supplies what all filter models have in common at start-up: two sets of four parameter
 * descriptions, the mode switch and the factory that turns a type number into a model. A model
 * built by createFilter runs the base constructor first, so both sets are filled before the
 * model's own constructor body. Later setFilterMode stores a mode and lets the model rebuild its
 * coefficients, while getParameterInfo picks a description for whichever mode the caller asks
 * about.
 */
#include "dsp/filters/FilterTopology.h"

#include "dsp/filters/BiquadFilter.h"
#include "dsp/filters/CleanSVF.h"
#include "dsp/filters/CombResonator.h"
#include "dsp/filters/FormantFilter.h"
#include "dsp/filters/Korg35Filter.h"
#include "dsp/filters/LadderFilter.h"
#include "dsp/filters/MirrorSVF.h"
#include "dsp/filters/MorphFilter.h"
#include "dsp/filters/MultiPeakFilter.h"
#include "dsp/filters/OberheimFilter.h"
#include "dsp/filters/SallenKeyFilter.h"
#include "dsp/filters/SaturatedStageSVF.h"
#include "dsp/filters/SaturatedSVF.h"
#include "dsp/filters/UnifiedSVF.h"

// Each entry is filled by position: name, minimum, maximum, default, skew centre, unit, tooltip. A
// negative centre marks a linear control, so Cutoff has 2000 Hz at mid-travel while Drive simply
// has 50 %.
FilterTopology::FilterTopology()
{
    normalParams[0] = { "Cutoff", 20.0f, 20000.0f, 1000.0f, 2000.0f, "Hz",
                        "Cutoff Frequency\nDetermines the center frequency of the filter. Lower values sound darker, higher values brighter." };
    normalParams[1] = { "Res", 0.01f, 10.0f, 0.707f, 2.0f, "",
                        "Resonance\nEmphasizes frequencies around the cutoff. Higher values create a more pronounced peak that can self-oscillate." };
    normalParams[2] = { "Drive", 0.0f, 100.0f, 0.0f, -1.0f, "%",
                        "Drive\nAdds saturation and harmonic distortion to the filter output. Higher values increase warmth and grit." };
    // These limits are more than labels: FormantFilter reads the minimum and maximum of this entry
    // to map its fourth control onto the vowels, so changing 12 or 96 moves its vowel positions
    // too.
    normalParams[3] = { "Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB",
                        "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper attenuation beyond the cutoff frequency." };

    shelfParams[0] = { "Cutoff", 20.0f, 20000.0f, 1000.0f, 2000.0f, "Hz",
                       "Cutoff Frequency\nDetermines the center frequency of the shelving filter." };
    // The middle of a symmetric range: linear all the same.
    shelfParams[1] = { "Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB",
                       "Boost/Cut\nShelving boost or cut at the cutoff frequency. Positive values amplify, negative values attenuate." };
    shelfParams[2] = { "Shape", 0.0f, 100.0f, 0.0f, -1.0f, "%",
                       "Shape\nAdjusts the contour of the shelving curve. Higher values create a steeper transition around the cutoff." };
    shelfParams[3] = { "Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB",
                       "Slope\nControls the steepness of the shelving filter roll-off." };
}

void FilterTopology::setFilterMode (int newMode)
{
    // The mode must be stored before the virtual call, since updateCoefficients takes no argument
    // and can learn the new mode only from this member.
    mode = newMode;
    updateCoefficients();
}

const FilterParameterInfo& FilterTopology::getParameterInfo (int index, int forMode) const
{
    // An index outside 0..3 gives the nearest entry, so -1 reads entry 0 and 7 reads entry 3. The
    // set follows forMode, not the stored mode, and the returned reference lives only as long as
    // this model.
    const auto i = juce::jlimit (0, 3, index);
    return FilterMode::usesShelfSet (forMode) ? shelfParams[i] : normalParams[i];
}

std::unique_ptr<FilterTopology> createFilter (int type)
{
    // The cast turns a negative type into a large unsigned value that matches no case, so it
    // reaches the default like 0 and 19 do.
    switch ((unsigned int) type)
    {
        case FilterType::saturated:      return std::make_unique<SaturatedSVF>();
        case FilterType::saturatedStage: return std::make_unique<SaturatedStageSVF>();
        case FilterType::unified:        return std::make_unique<UnifiedSVF>();
        case FilterType::oberheim:       return std::make_unique<OberheimFilter>();
        case FilterType::korg35:         return std::make_unique<Korg35Filter>();
        case FilterType::biquad:         return std::make_unique<BiquadFilter>();
        case FilterType::sallenKey:      return std::make_unique<SallenKeyFilter>();
        case FilterType::multiPeak:      return std::make_unique<MultiPeakFilter>();
        case FilterType::comb:           return std::make_unique<CombResonator>();
        case FilterType::advancedComb:   return std::make_unique<AdvancedComb>();
        case FilterType::ladder:         return std::make_unique<LadderFilter>();
        case FilterType::modernLadder:   return std::make_unique<ModernLadderFilter>();
        case FilterType::linear:         return std::make_unique<LinearSVF>();
        case FilterType::metamorph:      return std::make_unique<MetamorphFilter>();
        case FilterType::mirror:         return std::make_unique<MirrorSVF>();
        case FilterType::skewedMirror:   return std::make_unique<SkewedMirror>();
        case FilterType::morph:          return std::make_unique<MorphFilter>();
        case FilterType::formant:        return std::make_unique<FormantFilter>();
        default:                         return std::make_unique<CleanSVF>();
    }
}
