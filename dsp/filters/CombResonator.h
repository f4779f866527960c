#pragma once

#include "dsp/filters/FilterTopology.h"

#include <array>

/** What the two delay-line resonators share: a one-second fractional delay (third-order
    Lagrange) sized in prepare, a 20 Hz DC blocker in the loop, and the retuning rule that
    keeps the buffer on a glide and clears it on a jump. */
class CombModel : public FilterTopology
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void updateCoefficients() override { }
    void setTargetPitch (float hz) override;

    float getPitch() const noexcept { return pitch; }
    float getDelaySamples() const noexcept { return delay; }
    float getFeedback() const noexcept { return feedback; }

protected:
    /** Clears what the loop holds besides the delay line and the DC blocker. */
    virtual void clearLoopState() noexcept = 0;

    float readDelay (float compensation, float minimum) noexcept;
    /** For a block at steady parameters: the delay set once, then read with readHeldDelay,
        giving what readDelay gives a sample. */
    void holdDelay (float compensation, float minimum) noexcept;
    float readHeldDelay() noexcept;
    float blockDc (float x) noexcept;
    void resetDcBlocker() noexcept { dcState0 = dcState1 = 0.0f; }
    /** The comb term 1 / |1 - fb e^(-j w D)| of the display. */
    float combMagnitude (float fb, float hz, float rate) const noexcept;

    double sampleRate = 44100.0;
    int maxDelay = 44100;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> line { 4 };
    // JUCE's two-pole high-pass sums, in line: b0, b1, b2, a1, a2 and the two states.
    std::array<float, 5> dcCoefficients {};
    float dcState0 = 0.0f, dcState1 = 0.0f;
    float pitch = 440.0f, delay = 100.0f, feedback = 0.5f;
};

/** "Comb" (type 9): a feedback comb tuned to the cutoff, damped by a one-pole low-pass whose
    delay is taken off the loop so the pitch stays true, and saturated at the output. */
class CombResonator : public CombModel
{
public:
    CombResonator();

    float processSample (float x) final;
    void processBlock (float* samples, int numSamples) override;
    void setParameters (float cutoffHz, float resonance, float drive, float brightness) override;
    float getMagnitudeForFrequency (float hz, float sampleRate) override;
    bool hasUnhealthyState() const override;

    float getInputGain() const noexcept { return inputGain; }
    float getDampingCoefficient() const noexcept { return damping; }

private:
    void clearLoopState() noexcept override { dampingState = 0.0f; }
    /** One sample from the delay's output a. */
    float step (float a, float x) noexcept;

    float inputGain = 1.0f, damping = 1.0f, compensation = 0.0f, dampingState = 0.0f;
};

/** "Metallic" (type 10): a state-variable filter at the cutoff inside the comb's loop, the
    pitch set by a tuning control over MIDI notes 24..108; only the loop signal is heard. */
class AdvancedComb : public CombModel
{
public:
    AdvancedComb();

    float processSample (float x) final;
    void processBlock (float* samples, int numSamples) override;
    void setParameters (float cutoffHz, float tone, float third, float tuning) override;
    float getMagnitudeForFrequency (float hz, float sampleRate) override;
    void setFilterMode (int newMode) override;
    bool hasUnhealthyState() const override;

    float getLimitedFeedback() const noexcept { return limitedFeedback; }
    float getDamping() const noexcept { return R; }

private:
    void clearLoopState() noexcept override { s1 = s2 = 0.0; }
    /** One sample from the delay's output c. */
    float step (double c, float x) noexcept;

    /** The steady per-sample terms of the loop filter and the mode's output mix. */
    void updateLoopTerms() noexcept;

    float limitedFeedback = 0.5f, g = 0.0f, R = 0.707f, compensation = 0.0f, shelfGain = 1.0f;
    double s1 = 0.0, s2 = 0.0;
    // 1 / ((g + R) g + 1), and the output's weights of the loop input, low, band and high pass.
    double invLoopDenominator = 1.0;
    double mixInputWeight = 0.0, mixLowWeight = 0.0, mixBandWeight = 0.0, mixHighWeight = 0.0;
};
