#pragma once

#include "dsp/filters/StagedSVFModel.h"

/** The linear cascade of up to eight trapezoidal two-pole state-variable stages (type 0).
    The slope sets the stage count, with a partially mixed last stage for fractional slopes;
    "Spread" moves the two channels' cutoffs apart by up to half an octave each way. */
class CleanSVF : public StagedSVFModel<float>
{
public:
    CleanSVF();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    float processSample (float x) final;
    void processBlock (float* samples, int numSamples) final;
    bool processPair (FilterTopology& other, float* left, float* right, int numSamples) final;

    static constexpr int maxChainLength = 10;
    /** Whether count pairs of models (lefts[k] on the left channel, rights[k] on the right,
        band k feeding band k + 1) can run in processChainOfPairs: one-stage CleanSVFs that
        all take the same sum, at most maxChainLength of them. */
    static bool pairsAsChain (FilterTopology* const* lefts, FilterTopology* const* rights, int count) noexcept;
    /** Runs such a chain over a block as processPair on each pair in turn would. False when a
        non-number reached the last sample: the models are then as they were, the samples not. */
    static bool processChainOfPairs (FilterTopology* const* lefts, FilterTopology* const* rights, int count, float* left,
                                     float* right, int numSamples) noexcept;
    void setParameters (float cutoffHz, float resonance, float drive, float slopeDb) override;
    void updateCoefficients() override;
    void updateSlopeStages() override;
    float getMagnitudeForFrequency (float hz, float sampleRate) override;

    int getActiveStageCount() const noexcept { return layout.activeStages; }
    float getStageQuality (int i) const noexcept { return layout.quality[i]; }
    float getStageWeight (int i) const noexcept { return layout.weights[i]; }
    float getStageGain (int i) const noexcept { return stageGain[i]; }
    float getPeakQ() const noexcept { return peakQ; }

protected:
    template <bool LowPassOnly>
    float runStages (float x) noexcept;
    enum class StageSum { lowPass, bandPass, inputAndBandPass, all };
    /** The block step at a fixed stage count. */
    template <int Stages>
    void runStagesInLocals (float* samples, int numSamples) noexcept;
    void runStagesOverBlock (float* samples, int numSamples) noexcept;
    /** The one-stage block step of this model and other's in the lanes of one register. */
    template <StageSum Sum>
    void runOneStagePair (CleanSVF& other, float* left, float* right, int numSamples) noexcept;
    template <StageSum Sum>
    static bool runChainOfPairs (FilterTopology* const* lefts, FilterTopology* const* rights, int count, float* left,
                                 float* right, int numSamples) noexcept;
    /** The sum a one-stage block takes. */
    StageSum oneStageSum() const noexcept;
    bool runsLowPassOnly() const noexcept;

    // Every active stage mixes its low-pass alone, at unit weight (set with the mixes).
    bool stagesLowPassOnly = false;
    float sampleRate = 44100.0f, invSampleRate = 1.0f / 44100.0f, maxCutoff = 0.49f * 44100.0f;
    float spread = 0.0f, spreadFactor = 1.0f;
    float g[SVFShared::maxStages] {};
    float stageGain[SVFShared::maxStages] { 1.0f };
    float damping[SVFShared::maxStages] { 0.707f };
    float cLP[SVFShared::maxStages] {}, cBP[SVFShared::maxStages] {}, cHP[SVFShared::maxStages] {};
    float kPlusG[SVFShared::maxStages] {}, hpScale[SVFShared::maxStages] { 1.0f }, kcBP[SVFShared::maxStages] {};
};

/** The default model (type 13): the same cascade, with the stage layout following a mode
    change at once and a response curve drawn at the unspread cutoff. */
class LinearSVF : public CleanSVF
{
public:
    LinearSVF() = default;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    float getMagnitudeForFrequency (float hz, float sampleRate) override;
    void setFilterMode (int newMode) override;
};
