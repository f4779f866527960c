#pragma once

#include "dsp/filters/ZeroDelayModel.h"

/** "Vintage Ladder" (type 11): a four-pole ladder solved per sample, its feedback through
    the rational saturator, found by four bracketed Newton steps. The slope picks one to four
    poles by crossfading the stage taps; a little level-dependent noise keeps the loop alive
    in silence, as in the circuit. */
class LadderFilter : public ZeroDelayModel<4>
{
public:
    LadderFilter();

    float processSample (float x) final;
    void processBlock (float* samples, int numSamples) override;
    bool processPair (FilterTopology& other, float* left, float* right, int numSamples) override;
    void setParameters (float cutoffHz, float resonance, float drive, float slopeDb) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float hz, float sampleRate) override;
    void setFilterMode (int newMode) override;

    /** The feedback gain of the loop: 3.75 (3 in the modern ladder) x (0.1 resonance)^2. */
    float getLoopGain() const noexcept;
    float getPoleCount() const noexcept { return poleCount; }
    double getTapWeight (int n) const noexcept { return tapWeights[(size_t) n]; }

protected:
    /** The modern ladder: a milder loop, more drive, a converging solver and a tap blend
        scaled by 1 + k. */
    explicit LadderFilter (bool isModern);

    void updateSolverConstants() noexcept;

    /** What a sample step reads, copied together by updateSolverConstants. */
    struct StepConstants
    {
        float g, driveGain;
        double loopGain, invOnePlusG, G4, loopSlope;
        std::array<double, 6> outputWeights;
        // The solve's start for a small loop signal k y below startLimit: y = target /
        // (1 + k G^4) plus cubicStart y^3 for the saturator's first bend.
        double linearRoot, cubicStart, startLimit;
        // G, G^2, G^3 with G = g / (1 + g), and E0's weights of the four states.
        std::array<double, 3> stagePowers;
        std::array<double, 4> restWeights;
    };
    /** The drive input u of a sample: the saturated input and the loop's level-dependent noise. */
    template <bool Modern>
    static double driveInput (const StepConstants& c, float x, juce::int32& seed) noexcept;
    template <bool Modern>
    static float solve (const StepConstants& c, float x, double u, std::array<double, 4>& s) noexcept;
    template <bool Modern>
    static float step (const StepConstants& c, float x, std::array<double, 4>& s, juce::int32& seed) noexcept
    {
        const double u = driveInput<Modern> (c, x, seed);
        return solve<Modern> (c, x, u, s);
    }
    template <bool Modern>
    void runBlock (float* samples, int numSamples) noexcept;
    template <bool Modern>
    void runPair (LadderFilter& other, float* left, float* right, int numSamples) noexcept;

    static constexpr size_t numOutputTaps = 6;

    const bool modern;
    float driveGain = 1.0f, poleCount = 1.0f, shelfGain = 1.0f;
    float loopResonance = 0.707f;
    std::array<double, 5> tapWeights {};
    // Steady per-sample terms: the loop gain k, 1 / (1 + g), G^4 with G = g / (1 + g), k G^4,
    // and the output's weights of input, x0, y1..y4.
    double loopGain = 0.0, invOnePlusG = 1.0, G4 = 0.0, loopSlope = 0.0;
    std::array<double, numOutputTaps> outputWeights {};
    juce::int32 noiseSeed = 987654321;
    StepConstants constants {};
};

/** "Fat Ladder" (type 12): the same ladder with a loop gain of at most 3, drive up to 20,
    up to 16 Newton steps, and the output scaled by 1 + k to make up the loop's loss. */
class ModernLadderFilter : public LadderFilter
{
public:
    ModernLadderFilter()
        : LadderFilter (true)
    {
    }
};
