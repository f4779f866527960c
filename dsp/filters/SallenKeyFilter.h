#pragma once

#include "dsp/filters/ZeroDelayModel.h"

/** "Harsh" (type 7): a two-pole Sallen-Key loop behind an input waveshaper, its feedback
    saturated and raised with the signal's envelope by the drive; the shelf and peak modes
    add the low-pass, band-pass or high-pass part scaled by the boost. */
class SallenKeyFilter : public ZeroDelayModel<2>
{
public:
    SallenKeyFilter();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    float processSample (float x) final;
    void processBlock (float* samples, int numSamples) override;
    void setParameters (float cutoffHz, float resonance, float drive, float saturation) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float hz, float sampleRate) override;
    void setFilterMode (int newMode) override;

    double getFeedback() const noexcept { return feedback; }
    float getShelfGain() const noexcept { return shelfGain; }
    float getDriveGain() const noexcept { return driveGain; }

private:
    double feedback = 0.0;
    float driveGain = 1.0f, saturationGain = 1.0f, shelfGain = 1.0f;
    double envelope = 0.0;
};
