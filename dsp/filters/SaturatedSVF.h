#pragma once

#include "dsp/filters/StagedSVFModel.h"

#include <limits>

/** "Analog" (type 1): the cascade with a tanh-saturated band-pass integrator input, solved by
    Newton steps in double precision, and soft-limited states. Each instance draws its own
    component tolerances of up to 1.5 % per stage, so two channels never sound identical. */
class SaturatedSVF : public StagedSVFModel<double>
{
public:
    /** Tolerances from a default-seeded generator: random per instance. */
    SaturatedSVF();
    /** Tolerances from a generator of that seed, for reproducible instances. */
    explicit SaturatedSVF (juce::int64 seed);

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    float processSample (float x) final;
    void processBlock (float* samples, int numSamples) override;
    void setParameters (float cutoffHz, float resonance, float drive, float slopeDb) override;
    void updateCoefficients() override;
    void updateSlopeStages() override;
    float getMagnitudeForFrequency (float hz, float sampleRate) override;

    float getTolerance (int stage) const noexcept { return tolerance[stage]; }

private:
    static constexpr double infinity = std::numeric_limits<double>::infinity();

    void describeParameters();
    void drawTolerances (juce::Random& random);

    double sampleRate = 44100.0;
    double driveGain = 1.0, invDriveGain = 1.0;
    float targetGain[SVFShared::maxStages] { 1.0f }, targetWeight[SVFShared::maxStages] {};
    float weight[SVFShared::maxStages] {};
    float tolerance[SVFShared::maxStages] {};
    // Per stage, what each sample's solve would divide by: 1 / (1 + g K) of the linear root
    // and the step size below which the root is found. What g = 0 gives until the first
    // parameters.
    double invLinearDenominator[SVFShared::maxStages] { 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 };
    double stepLimit[SVFShared::maxStages] { infinity, infinity, infinity, infinity, infinity, infinity, infinity, infinity };
};
