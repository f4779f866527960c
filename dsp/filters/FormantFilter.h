#pragma once

#include "dsp/filters/ZeroDelayModel.h"

/** "Formant" (type 15): four parallel band-passes tuned to the formants of five vowels,
    interpolated between neighbouring vowels by the fourth control and shifted together by
    the cutoff (1 kHz keeps the table). The normalised band-passes alternate in sign. */
class FormantFilter : public ZeroDelayModel<8>
{
public:
    static constexpr int numFormants = 4;

    FormantFilter() = default;

    float processSample (float x) final;
    void processBlock (float* samples, int numSamples) override;
    void setParameters (float cutoffHz, float resonance, float drive, float slopeDb) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float hz, float sampleRate) override;

    float getFormantFrequency (int k) const noexcept { return frequency[k]; }
    float getFormantGain (int k) const noexcept { return gain[k]; }
    float getVowelPosition() const noexcept { return vowel; }
    float getOutputGain() const noexcept { return outputGain; }

private:
    float drive = 1.0f, fourth = 12.0f, vowel = 0.0f, outputGain = 1.0f;
    float frequency[numFormants] { 700.0f, 1200.0f, 2600.0f, 3800.0f };
    float gain[numFormants] { 1.0f, 0.8f, 0.6f, 0.4f };
    float formantG[numFormants] {};
    float damping[numFormants] { 0.707f };
};
