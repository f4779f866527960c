#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cmath>

/** Sixteen step probabilities over a bar, as the chance gate and the glitch machine keep them,
    and the step that fired last. The editor's step display works on this alone.

    The steps are fixed atomics: the message thread stores whole floats while the audio thread
    reads them, so nothing here ever grows or moves.
*/
class ChanceSteps
{
public:
    static constexpr int numSteps = 16;

    virtual ~ChanceSteps() = default;

    /** Stored clamped to 0..1; anything that is not a number stores 0; a step outside
        0..15 changes nothing. */
    void setProbability (int step, float probability) noexcept
    {
        if (step < 0 || step >= numSteps)
            return;
        probabilities[step].store (std::isnan (probability) ? 0.0f : juce::jlimit (0.0f, 1.0f, probability),
                                   std::memory_order_relaxed);
    }

    /** 0 for a step outside 0..15. */
    float getProbability (int step) const noexcept
    {
        return step >= 0 && step < numSteps ? probabilities[step].load (std::memory_order_relaxed) : 0.0f;
    }

    /** The step that fired last (-1: none). */
    virtual int getActiveStep() const noexcept = 0;

private:
    std::atomic<float> probabilities[numSteps] {};
};
