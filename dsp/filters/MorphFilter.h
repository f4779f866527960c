#pragma once

#include "dsp/filters/CleanSVF.h"

/** The morph modes' mix: 9 blends LP-BP-HP, 10 LP-notch-HP, 11 LS-peak-HS by an amount in
    0..1; the other modes take the plain table. */
void setMorphModeMix (double* modeMix, int mode, float amount) noexcept;

/** The display response of the morph models: the product over stages of weight 0.001 or
    more of each stage's magnitude raised to its weight. */
float morphCascadeMagnitude (int mode, float amount, float hz, float sampleRate, const float* stageG,
                             const float* damping, const float* gains, const float* weights) noexcept;

/** "Morph" (type 18): the linear cascade with the morph modes, the amount set by its third
    control; the per-stage mixes follow at control ticks. */
class MorphFilter : public CleanSVF
{
public:
    MorphFilter();

    void setParameters (float cutoffHz, float resonance, float morph, float slopeDb) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float hz, float sampleRate) override;
    void setFilterMode (int newMode) override;
    bool supportsMorphModes() const override { return true; }

    float getMorphAmount() const noexcept { return morphAmount; }
    float getStageDamping (int i) const noexcept { return damping[i]; }

private:
    float morphAmount = 0.0f;
};

/** "Metamorph" (type 14): a driven cascade whose morph amount follows the cutoff on a mel
    scale (0 up to about 149 Hz, 0.5 at 800 Hz, 1 from about 3.6 kHz). */
class MetamorphFilter : public StagedSVFModel<double>
{
public:
    MetamorphFilter();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    float processSample (float x) final;
    void processBlock (float* samples, int numSamples) override;
    void setParameters (float cutoffHz, float resonance, float drive, float slopeDb) override;
    void updateCoefficients() override;
    void updateSlopeStages() override;
    float getMagnitudeForFrequency (float hz, float sampleRate) override;
    void setFilterMode (int newMode) override;
    bool supportsMorphModes() const override { return true; }

    float getMorphAmount() const noexcept { return morphAmount; }
    float getDriveMix() const noexcept { return driveMix; }
    float getStageDamping (int i) const noexcept { return stageDamping[i]; }

    /** The mel position of a cutoff raised to the power that puts 800 Hz at 0.5. */
    static float melPosition (float hz) noexcept;

private:
    double sampleRate = 44100.0;
    float driveValue = 0.0f, morphAmount = 0.0f, driveMix = 0.0f, driveGain = 1.0f, makeUpGain = 1.0f;
    float kPlusG[SVFShared::maxStages] {}, hpScale[SVFShared::maxStages] { 1.0f };
};
