#pragma once

/** A stereo two-pole state-variable section in topology-preserving form: the building block
    of the fourth-order crossovers. A plain record so that users can hold arrays of them and
    step them inline. */
struct CrossoverSVF
{
    struct Outputs
    {
        float lp, bp, hp;
    };

    /** Tunes the section; the cutoff is kept within 20 Hz .. 0.45 x sampleRate. */
    void setParameters (float cutoffHz, float q, float gainDb) noexcept;
    /** Takes another section's tuning (same cutoff and Q), keeping this one's states. */
    void copyTuning (const CrossoverSVF& other) noexcept
    {
        g = other.g;
        r = other.r;
        feedback = other.feedback;
        denominator = other.denominator;
    }
    void reset() noexcept
    {
        s1[0] = s1[1] = s2[0] = s2[1] = 0.0f;
    }

    Outputs step (float x, int c) noexcept
    {
        const float hp = (x - feedback * s1[c] - s2[c]) / denominator;
        const float bp = g * hp + s1[c];
        s1[c] = bp + g * hp;
        const float lp = g * bp + s2[c];
        s2[c] = lp + g * bp;
        return { lp, bp, hp };
    }

    /** The section's all-pass output lp - 2r bp + hp: what a fourth-order split sums to. */
    float allPass (float x, int c) noexcept
    {
        const auto o = step (x, c);
        return o.lp - 2.0f * r * o.bp + o.hp;
    }

    double sampleRate = 44100.0;
    float g = 0.0f;
    float r = 0.7071f;
    float gain = 1.0f;
    // Worked out with the tuning rather than per sample: 2r + g and 1 + 2rg + g^2.
    float feedback = 2.0f * r + g;
    float denominator = 1.0f + 2.0f * r * g + g * g;
    float s1[2] { 0.0f, 0.0f };
    float s2[2] { 0.0f, 0.0f };
};
