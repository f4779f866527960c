#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>

/** Shapes a block with one fixed polynomial at four times the sample rate: the block goes up
    through a half-band polyphase IIR oversampler, every oversampled sample x becomes the mode's
    polynomial of x, and the result comes back down into the same buffer.

    Modes 2 .. 5 are the Chebyshev polynomials T2 + 1, T3, T4 - 1 and T5 (the even ones without
    their constant, so silence stays silence): a full-scale sine comes out as its n-th
    harmonic. Any other mode, and a stage never prepared, leave the block as it is.

    Threads: process runs on the audio thread and only tries the lock that prepare and setMode
    take, so a rebuild never overlaps a block and the audio thread never waits for one (a block
    that meets a rebuild passes unshaped). The oversampler is initialised for the prepared
    block size; a longer block is shaped in pieces of that size, so process never allocates.
*/
class OversamplingStage
{
public:
    static constexpr int oversamplingOrder = 2;

    OversamplingStage() = default;

    /** Stores the mode and clears the filters' memories. */
    void setMode (int newMode);
    int getMode() const noexcept { return mode; }

    /** Builds the oversampler afresh for blocks of up to blockSize samples. */
    void prepare (int sampleRate, int blockSize);

    /** Shapes channels 0 .. numChannels - 1 of the buffer in place. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** The polynomial of a mode at x; x itself for a mode that does not shape. */
    static float shape (int mode, float x) noexcept;

private:
    void processPiece (juce::dsp::AudioBlock<float> block) noexcept;

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    int mode = 0;
    int numChannels = 2;
    juce::CriticalSection lock;
    int lastBlockSize = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OversamplingStage)
};

/** The four shapers of OversamplingStage (modes 2 .. 5) on two channels at once, each with its
    own filter memories, as four stages side by side would be.

    The 4x up and down filters are the framework's half-band polyphase IIR design of
    OversamplingStage (maximum quality), worked sample by sample with the framework's order of
    operations and OversamplingStage::shape's, so each stage's output is that of an
    OversamplingStage of its mode to the last bit. The eight
    stage-channel pairs run together in SIMD registers; a stage left out of a block keeps its
    memories as they were, as a stage that is not called does.

    Threads: the constructor designs the filters; reset and process on the audio thread, which
    neither allocates nor locks.
*/
class OversampledHarmonics
{
public:
    static constexpr int numStages = 4;
    static constexpr int firstMode = 2;
    static constexpr int numLanes = 2 * numStages; // lane 2 s + c: stage s, channel c
    static constexpr int maxAllpasses = 16;

    OversampledHarmonics();

    /** Clears every stage's filter memories. */
    void reset() noexcept;

    /** Shapes n samples of the two inputs (held to +-1 by the caller) in the stages whose bit
        is set in stageMask; stage s writes channel c to outputs[2 s + c]. */
    void process (const float* left, const float* right, int n, unsigned int stageMask, float* const* outputs) noexcept;

    /** The allpass coefficients of the two 2x stages (0: at the base rate), up and down. */
    struct Design
    {
        int count = 0, direct = 0;
        std::array<float, maxAllpasses> alpha {};
    };
    const Design& getDesign (int twoTimesStage, bool up) const noexcept { return designs[(size_t) (2 * twoTimesStage + (up ? 0 : 1))]; }

private:
    using Vec = juce::dsp::SIMDRegister<float>;
    static constexpr int lanesPerVec = (int) Vec::SIMDNumElements;
    static constexpr int numVecs = numLanes / lanesPerVec;
    static_assert (numLanes % lanesPerVec == 0, "a register holds whole stage-channel pairs");

    // Only registers, so that a lane is every lanesPerVec-th float of it.
    struct HalfBandState
    {
        std::array<Vec, maxAllpasses> up, down;
        Vec delay;
    };
    struct LaneState
    {
        std::array<HalfBandState, 2> halfBands;
    };
    // Which lanes of a register take each mode's polynomial.
    struct LaneShape
    {
        std::array<Vec::vMaskType, numStages> lanes;
        std::array<bool, numStages> used {};
    };

    void processVec (int v, const float* left, const float* right, int n, float* const* outputs) noexcept;

    std::array<Design, 4> designs; // first up, first down, second up, second down
    std::array<std::array<Vec, maxAllpasses>, 4> alphas;
    std::array<LaneState, numVecs> states, held;
    std::array<LaneShape, numVecs> shapes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OversampledHarmonics)
};
