#pragma once

#include "dsp/filters/ZeroDelayModel.h"

#include <limits>

/** Type 4: a cascade of up to eight two-pole state-variable stages, each with a
    tanh-saturated damping path solved by four bracketed Newton steps and its input through
    the rational saturator. The slope sets how many stages are mixed in, 12 dB each. */
class OberheimFilter : public ZeroDelayModel<2 * SVFShared::maxStages>
{
public:
    OberheimFilter()
    {
        // What g = 0 gives, for a sample run before the first parameters.
        invLoopDenominator.fill (1.0);
        stepLimit.fill (std::numeric_limits<double>::infinity());
    }

    float processSample (float x) final;
    void processBlock (float* samples, int numSamples) override;
    void setParameters (float cutoffHz, float resonance, float drive, float slopeDb) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float hz, float sampleRate) override;
    void setFilterMode (int newMode) override;

    float getStageCount() const noexcept { return stageCount; }
    float getStageWeight (int i) const noexcept { return weight[(size_t) i]; }
    float getStageDamping (int i) const noexcept { return damping[(size_t) i]; }
    /** While on, each sample records the largest |F| its damping solves leave (one more tanh
        a stage, so off unless a caller checks the solver). */
    void setMeasuresResidual (bool shouldMeasure) noexcept { measuresResidual = shouldMeasure; }
    double getLastResidual() const noexcept { return lastResidual; }

private:
    static constexpr int numStages = SVFShared::maxStages;

    /** The first count stages of one sample. */
    float runStages (float x, int count) noexcept;
    int firstIdleStage() const noexcept;
    /** Whether the stages from first on have one setting and the same states. */
    bool idleStagesInStep (int first) const noexcept;

    float boost = 0.0f, driveGain = 1.0f, stageCount = 1.0f;
    std::array<float, numStages> damping { 0.707f }, weight {}, shelfGain { 1.0f };
    // Per stage, what each sample's solve would divide by: 1 / (1 + R g + g^2) and the step
    // size below which the root is found.
    std::array<double, numStages> invLoopDenominator {}, stepLimit {};
    double lastResidual = 0.0;
    bool measuresResidual = false;
};
