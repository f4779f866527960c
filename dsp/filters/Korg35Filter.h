#pragma once

#include "dsp/filters/ZeroDelayModel.h"

/** Type 5: a two-pole low-pass loop with a saturated input. Mode and slope are ignored.

    The loop input subtracts k times the zero-delay estimate of the output and passes the
    rational saturator; the two integrator stages run at g / (1 + k), which makes that
    estimate exact for small signals, so the response is the display's
    1 / ((1 + k) s^2 + s + 1): a peak of sqrt (1 + k) that moves down as k rises. */
class Korg35Filter : public ZeroDelayModel<2>
{
public:
    Korg35Filter() = default;

    float processSample (float x) final;
    void processBlock (float* samples, int numSamples) override;
    void setParameters (float cutoffHz, float resonance, float drive, float slopeDb) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float hz, float sampleRate) override;

    double getFeedback() const noexcept { return feedback; }
    float getDriveGain() const noexcept { return driveGain; }

private:
    double feedback = 0.0;
    float driveGain = 1.0f;
    double makeUp = 1.3214285;
};
