#pragma once

#include "dsp/filters/StagedSVFModel.h"

/** "Warm" (type 2): every stage of the cascade runs through the rational saturator around a
    small operating point, which adds even harmonics; a DC tracker per stage removes the
    offset the asymmetry leaves, and each stage is brought back to unity small-signal gain.

    The operating point is 0.05 x the drive gain: on the rising part of the saturator, so
    the passband stays near 0 dB and in phase at every drive, as the response curve shows. */
class SaturatedStageSVF : public StagedSVFModel<double>
{
public:
    SaturatedStageSVF();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float x) final;
    void processBlock (float* samples, int numSamples) override;
    void setParameters (float cutoffHz, float resonance, float drive, float slopeDb) override;
    void updateCoefficients() override;
    void updateSlopeStages() override;
    float getMagnitudeForFrequency (float hz, float sampleRate) override;
    bool hasUnhealthyState() const override;

    double getBias() const noexcept { return bias; }
    double getDriveGain() const noexcept { return driveGain; }

    /** The operating point as a share of the drive gain. */
    static constexpr double biasPerDrive = 0.05;

private:
    double sampleRate = 44100.0;
    float invSampleRate = 1.0f / 44100.0f, maxCutoff = 0.49f * 44100.0f;
    double driveGain = 1.0, invDriveGain = 1.0, bias = 0.05, biasLevel = 0.0499630;
    float driveScale = 1.0f;
    double dcTracker[SVFShared::maxStages] {};
    float g[SVFShared::maxStages] {};
    float stageGain[SVFShared::maxStages] { 1.0f };
    float damping[SVFShared::maxStages] { 0.707f };
};
