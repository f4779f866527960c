#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>

/** Describes one of a filter model's four parameters: its name, range, default, the value
    at the middle of the control's travel (negative for a linear control), unit and tooltip. */
struct FilterParameterInfo
{
    juce::String name;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;
    float skewCentre = -1.0f;
    juce::String unit;
    juce::String tooltip;
};

/** The filter mode codes shared by the filter engine and its editors. 8 is no mode. */
namespace FilterMode
{
enum : int
{
    lowPass = 1,
    highPass = 2,
    bandPass = 3,
    notch = 4,
    lowShelf = 5,
    highShelf = 6,
    peak = 7,
    morphLpBpHp = 9,
    morphLpNotchHp = 10,
    morphShelfPeakShelf = 11
};

/** Modes 5, 6, 7 and 11 use the shelf parameter set; every other code the normal set. */
inline bool usesShelfSet (int mode) noexcept
{
    return mode == lowShelf || mode == highShelf || mode == peak || mode == morphShelfPeakShelf;
}
} // namespace FilterMode

/** The interface of every filter model: one channel processed sample by sample, with an
    analytic magnitude response for the editors.

    The base holds what the cascaded models share (per-stage arrays, the state-variable mode
    mix, the two parameter sets and the channel position); everything rate-dependent belongs
    to the model. Models are made by createFilter and owned by one slot of one holder.
*/
class FilterTopology
{
public:
    FilterTopology();
    virtual ~FilterTopology() = default;

    virtual void prepare (const juce::dsp::ProcessSpec& spec) = 0;
    virtual void reset() = 0;
    virtual float processSample (float x) = 0;
    /** A block at steady parameters, in place. Models whose sample step is final override it
        with processBlockOf, one call for the block instead of one a sample. */
    virtual void processBlock (float* samples, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = processSample (samples[i]);
    }
    /** Both channels of a block at steady parameters, this model on left and other on right,
        when the two can run together with the outputs processBlock would give; false, and
        nothing done, otherwise. */
    virtual bool processPair (FilterTopology& other, float* left, float* right, int numSamples)
    {
        juce::ignoreUnused (other, left, right, numSamples);
        return false;
    }
    virtual void setParameters (float cutoffHz, float resonance, float drive, float slopeDb) = 0;
    virtual void updateCoefficients() = 0;
    virtual void updateSlopeStages() {}
    virtual void resetControlCounter() {}
    virtual float getMagnitudeForFrequency (float hz, float sampleRate) = 0;
    virtual void setTargetPitch (float) {}
    virtual void setFilterMode (int newMode);
    virtual bool supportsMorphModes() const { return false; }

    /** True when any processing state is not finite or subnormal (a diagnostic for tests). */
    virtual bool hasUnhealthyState() const { return false; }

    int getFilterMode() const noexcept { return mode; }
    float getChannelPosition() const noexcept { return channelPosition; }
    void setChannelPosition (float position) noexcept { channelPosition = position; }

    /** Entry index (0..3) of the set that the mode selects. */
    const FilterParameterInfo& getParameterInfo (int index, int forMode) const;

    static constexpr int maxStages = 8;
    enum MixIndex
    {
        mixInput = 0,
        mixLowPass,
        mixBandPass,
        mixHighPass,
        mixLowShelf,
        mixPeak,
        mixHighShelf,
        numMixEntries
    };

    int mode = FilterMode::lowPass;
    float stageFrequency[maxStages] {};
    float stageDamping[maxStages] { 0.707f };
    float stageWeights[maxStages] { 1.0f };
    double modeMix[numMixEntries] {};
    FilterParameterInfo normalParams[4];
    FilterParameterInfo shelfParams[4];
    float channelPosition = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterTopology)
};

/** The block loop of a model whose processSample is final: the step is called directly, so
    the compiler can inline it. */
template <typename Model>
inline void processBlockOf (Model& model, float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = model.Model::processSample (samples[i]);
}

/** A new model of that type number (0..18); every other value, negative ones included, gives
    a CleanSVF. Never empty. */
std::unique_ptr<FilterTopology> createFilter (int type);

/** Type numbers of the models built here. */
namespace FilterType
{
enum : int
{
    clean = 0,
    saturated = 1,
    saturatedStage = 2,
    unified = 3,
    oberheim = 4,
    korg35 = 5,
    biquad = 6,
    sallenKey = 7,
    multiPeak = 8,
    comb = 9,
    advancedComb = 10,
    ladder = 11,
    modernLadder = 12,
    linear = 13,
    metamorph = 14,
    formant = 15,
    mirror = 16,
    skewedMirror = 17,
    morph = 18,
    numTypes = 19
};
} // namespace FilterType
