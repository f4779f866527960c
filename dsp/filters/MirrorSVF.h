#pragma once

#include "dsp/filters/FilterTopology.h"
#include "dsp/filters/SVFShared.h"

#include <complex>

/** What the two mirror models share: in each of eight stage slots two two-pole branches on
    the same input, A at the cutoff and B at the cutoff mirrored about a centre point on the
    spectrum's mel axis, B playing the mirrored mode. The models differ in how they add A and B. */
class MirrorModel : public FilterTopology
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float x) final;
    void processBlock (float* samples, int numSamples) final;
    void setParameters (float cutoffHz, float resonance, float centre, float slopeDb) override;
    float getMagnitudeForFrequency (float hz, float sampleRate) override;
    void setFilterMode (int newMode) override;
    bool hasUnhealthyState() const override;

    float getMirroredCutoff() const noexcept { return mirroredHz; }
    float getMixGain() const noexcept { return mixGain; }
    float getSlotWeight (int i) const noexcept { return weights[i]; }

protected:
    MirrorModel();

    /** Shared coefficient steps; the model then sets its own gains. Returns false while the
        rate gives no coefficients. */
    bool updateBranches (bool resonanceInShelfModes);

    /** y of one slot as a A + b B + dry v from the two branch outputs and the slot input. */
    struct SlotBlend
    {
        double a, b, dry;
    };
    virtual SlotBlend slotBlend() const noexcept = 0;
    /** The first count slots of one sample. */
    float runSlots (float x, int count, const SVFShared::StageMix& cA, const SVFShared::StageMix& cB, const SlotBlend& blend) noexcept;
    /** Whether the slots from first on have one damping and the same states. */
    bool idleSlotsInStep (int first) const noexcept;
    virtual std::complex<float> combineResponse (std::complex<float> hA, std::complex<float> hB) const noexcept = 0;

    double mixA[numMixEntries] {}, mixB[numMixEntries] {};
    double sampleRate = 44100.0;
    double s1A[SVFShared::maxStages] {}, s2A[SVFShared::maxStages] {}, s1B[SVFShared::maxStages] {}, s2B[SVFShared::maxStages] {};
    float gA[SVFShared::maxStages] {}, gB[SVFShared::maxStages] {};
    // Per slot: k = 2 x damping, g + k and 1 / (g (g + k) + 1) of each branch.
    double dampingK[SVFShared::maxStages] {}, gkA[SVFShared::maxStages] {}, gkB[SVFShared::maxStages] {};
    double scaleA[SVFShared::maxStages] { 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 }, scaleB[SVFShared::maxStages] { 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 };
    SVFShared::ButterworthTable table;
    float cutoff = 1000.0f, resonance = 0.707f, boost = 0.0f, centre = 0.5f, N = 1.0f;
    float weights[SVFShared::maxStages] {};
    float mixGain = 1.0f, peakQ = 0.707f, mirroredHz = 1000.0f;
    // Axis positions of 20 Hz, the top of the range and the cutoff.
    float p20 = 0.0f, pTop = 1.0f, pc = 0.5f;
};

/** "Mirror" (type 16): the two branches added, with the dry input and a depth that follow
    the mode; with the cutoff at the mirror point low-pass mode becomes a notch. */
class MirrorSVF : public MirrorModel
{
public:
    void updateCoefficients() override;

private:
    SlotBlend slotBlend() const noexcept override;
    std::complex<float> combineResponse (std::complex<float> hA, std::complex<float> hB) const noexcept override;
    double notchFeed() const noexcept;

    double dryGain = 0.0;
};

/** Type 17: the two branches crossfaded by the cutoff's place on the axis, A while it is
    low and B while it is high. */
class SkewedMirror : public MirrorModel
{
public:
    void updateCoefficients() override;

private:
    SlotBlend slotBlend() const noexcept override;
    std::complex<float> combineResponse (std::complex<float> hA, std::complex<float> hB) const noexcept override;

    float wA = 0.0f, wB = 0.0f;
};
