#pragma once

#include "dsp/filters/ZeroDelayModel.h"

/** Type 6: a cascade of up to eight identical second-order sections, one per 12 dB of
    slope, with the coefficients of JUCE's IIR makers. They are computed as raw numbers into
    the model's own storage, at the first sample after a change, so gliding parameters never
    allocate. In low-pass and high-pass the output gain gives way to the cascade's resonance
    peak, so peak and gain together stay at or below 24 dB. */
class BiquadFilter : public ZeroDelayModel<2 * SVFShared::maxStages>
{
public:
    BiquadFilter();

    float processSample (float x) final;
    void processBlock (float* samples, int numSamples) override;
    void setParameters (float cutoffHz, float second, float third, float slopeDb) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float hz, float sampleRate) override;

    /** b0, b1, b2, a1, a2 of one section, normalised by a0, output gain included. */
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };
    /** The section a rate gives for the stored values; also what the display evaluates. */
    Section makeSection (double rate) const noexcept;
    const Section& getSection() const noexcept { return section; }
    float getStageCount() const noexcept { return stageCount; }
    float getQ() const noexcept { return q; }
    float getGainDb() const noexcept { return gainDb; }
    /** The output gain in dB, after the resonance peak has taken its share. */
    float getOutputGainDb() const noexcept;

private:
    float q = 0.707f, gainDb = 0.0f, stageCount = 1.0f;
    bool recompute = true;
    Section section;
};
