#pragma once

#include "dsp/filters/ZeroDelayModel.h"

/** Type 3: up to eight identical two-pole stages chained through their low-passes, with a
    global negative feedback from the last low-pass to the first input, solved with the first
    stage in every sample. The mode picks the tap of the last (fractional) stage. */
class UnifiedSVF : public ZeroDelayModel<16>
{
public:
    UnifiedSVF() = default;

    float processSample (float x) final;
    void processBlock (float* samples, int numSamples) override;
    void setParameters (float cutoffHz, float resonance, float drive, float slopeDb) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float hz, float sampleRate) override;

    float getGain() const noexcept { return G; }
    float getFeedback() const noexcept { return fb; }
    float getDamping() const noexcept { return k; }

private:
    float output (double in, double t, double u, double w) const noexcept;
    /** The block at steady parameters, the mode's tap fixed and the divisions hoisted. */
    template <int Mode>
    void runBlock (float* samples, int numSamples) noexcept;
    template <int Mode>
    void runSingleStage (float* samples, int numSamples) noexcept;
    /** The block at M stages, its states in locals. */
    template <int Mode, int M>
    void runCascade (float* samples, int numSamples) noexcept;

    float G = 1.0f, N = 1.0f, k = 0.707f, fb = 0.0f;
};
