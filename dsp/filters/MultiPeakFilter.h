#pragma once

#include "dsp/filters/ZeroDelayModel.h"

/** "Harmonic" (type 8): four state-variable resonators at 1, 1.25, 1.5 and 2 times the
    cutoff (root, major third, fifth, octave), so that a resonant setting sounds a chord. */
class MultiPeakFilter : public ZeroDelayModel<8>
{
public:
    MultiPeakFilter() = default;

    float processSample (float x) final;
    void processBlock (float* samples, int numSamples) override;
    void setParameters (float cutoffHz, float resonance, float drive, float fourth) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float hz, float sampleRate) override;

    static constexpr int numResonators = 4;
    static constexpr float ratios[numResonators] = { 1.0f, 1.25f, 1.5f, 2.0f };

    float getResonatorFrequency (int i) const noexcept { return frequency[(size_t) i]; }
    float getDrive() const noexcept { return drive; }

private:
    float q = 0.707f, drive = 1.0f, peakGain = 1.0f;
    std::array<float, numResonators> frequency {}, resonatorG {}, damping { 0.707f };
};
