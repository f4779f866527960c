#pragma once

#include <juce_dsp/juce_dsp.h>

/** The sample step of a crossover section on a float, or on a register whose lanes are
    channels: each lane steps as the float step would, operation for operation. */
template <typename T>
struct CrossoverStep
{
    struct Outputs
    {
        T lp, bp, hp;
    };
    struct State
    {
        T s1, s2;
    };
    struct Split
    {
        T low, high;
    };

    Outputs step (T x, State& s) const noexcept
    {
        // A product, not a quotient: a division inside the recursion would hold every sample up.
        const T hp = (x - feedback * s.s1 - s.s2) * inverseDenominator;
        const T bp = g * hp + s.s1;
        s.s1 = bp + g * hp;
        const T lp = g * bp + s.s2;
        s.s2 = lp + g * bp;
        return { lp, bp, hp };
    }

    /** The section's all-pass output lp - 2r bp + hp: what a fourth-order split sums to. */
    T allPassOf (const Outputs& o) const noexcept { return o.lp - twoR * o.bp + o.hp; }
    T allPass (T x, State& s) const noexcept { return allPassOf (step (x, s)); }

    /** A fourth-order split, first and second being the states of its two stages: the low
        side is the low-pass run twice, the high side the first stage's all-pass less the low
        side (which is the high-pass run twice, one stage fewer). */
    Split split (T x, State& first, State& second) const noexcept
    {
        const auto o = step (x, first);
        const T low = step (o.lp, second).lp;
        return { low, allPassOf (o) - low };
    }

    T g, twoR, feedback, inverseDenominator;
};

/** A stereo two-pole state-variable section in topology-preserving form: the building block
    of the fourth-order crossovers. A plain record so that users can hold arrays of them and
    step them inline. */
struct CrossoverSVF
{
    using Outputs = CrossoverStep<float>::Outputs;
    using Split = CrossoverStep<float>::Split;

    /** Tunes the section; the cutoff is kept within 20 Hz .. 0.45 x sampleRate. */
    void setParameters (float cutoffHz, float q, float gainDb) noexcept;
    /** Takes another section's tuning (same cutoff and Q), keeping this one's states. */
    void copyTuning (const CrossoverSVF& other) noexcept
    {
        g = other.g;
        r = other.r;
        feedback = other.feedback;
        inverseDenominator = other.inverseDenominator;
    }
    void reset() noexcept
    {
        s1[0] = s1[1] = s2[0] = s2[1] = 0.0f;
    }

    /** One channel's states, held apart from the section: a loop over one channel's block
        keeps them (and a copy of the tuning) in registers instead of memory. */
    using State = CrossoverStep<float>::State;
    State getState (int c) const noexcept { return { s1[c], s2[c] }; }
    void setState (int c, State s) noexcept
    {
        s1[c] = s.s1;
        s2[c] = s.s2;
    }

    /** The tuning as a stepper of floats. */
    CrossoverStep<float> stepper() const noexcept { return { g, 2.0f * r, feedback, inverseDenominator }; }

    Outputs step (float x, State& s) const noexcept { return stepper().step (x, s); }

    Outputs step (float x, int c) noexcept
    {
        auto s = getState (c);
        const auto o = step (x, s);
        setState (c, s);
        return o;
    }

    float allPass (float x, State& s) const noexcept { return stepper().allPass (x, s); }

    /** A fourth-order split with this section's tuning (see CrossoverStep::split). */
    Split split (float x, State& first, State& second) const noexcept { return stepper().split (x, first, second); }

    float allPass (float x, int c) noexcept
    {
        auto s = getState (c);
        const float y = allPass (x, s);
        setState (c, s);
        return y;
    }

    float allPassOf (const Outputs& o) const noexcept { return stepper().allPassOf (o); }

    double sampleRate = 44100.0;
    float g = 0.0f;
    float r = 0.7071f;
    float gain = 1.0f;
    // Worked out with the tuning rather than per sample: 2r + g and 1 / (1 + 2rg + g^2).
    float feedback = 2.0f * r + g;
    float inverseDenominator = 1.0f / (1.0f + 2.0f * r * g + g * g);
    float s1[2] { 0.0f, 0.0f };
    float s2[2] { 0.0f, 0.0f };
};
