#pragma once

#include <juce_dsp/juce_dsp.h>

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
