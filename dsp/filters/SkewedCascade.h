#pragma once

#include <cmath>

/** A cascade of stages run skewed in time: at step t stage i takes sample t - i, so the stages
    of one step do not wait for one another and their recursions overlap (and can share
    vector lanes). The output is the same as running every sample through the stages in turn.

    Lanes stages run in each full step: the first active of them count, the others run on
    whatever reaches them, so the caller keeps their states out of its own. The first and last
    active - 1 steps, where some stages have no sample, run stage by stage. Needs
    active <= Lanes and at least active samples.

    stage (i, v) runs stage i on v and returns its output; input (t) gives the first stage's
    input for sample t; output (t, v) takes the last stage's output for sample t. Sample t is
    read before any output at t or later is given, so a block can be filtered in place.

    The run stops at the first output that is not finite and returns its sample, before
    output takes it; the stages have run on later samples by then, so the caller resets them
    as the sample step would and goes on from the next sample, whose input is still unread.
    Returns numSamples when every output was finite.
*/
template <int Lanes, typename Stage, typename Input, typename Output>
inline int runSkewedCascade (int active, int numSamples, Stage&& stage, Input&& input, Output&& output) noexcept
{
    double in[Lanes] {}, out[Lanes] {};

    // Start: step t has stages 0..t, each handing its output on for the step after.
    for (int t = 0; t < active - 1; ++t)
    {
        in[0] = input (t);
        for (int i = t; i >= 0; --i)
            in[i + 1] = stage (i, in[i]);
    }

    for (int t = active - 1; t < numSamples; ++t)
    {
        in[0] = input (t);
        for (int i = 0; i < Lanes; ++i)
            out[i] = stage (i, in[i]);
        if (! std::isfinite (out[active - 1]))
            return t - active + 1;
        output (t - active + 1, out[active - 1]);
        for (int i = Lanes - 1; i > 0; --i)
            in[i] = out[i - 1];
    }

    // End: step numSamples + e has stages e + 1..active - 1.
    for (int e = 0; e < active - 1; ++e)
    {
        const double last = stage (active - 1, in[active - 1]);
        if (! std::isfinite (last))
            return numSamples - active + 1 + e;
        output (numSamples - active + 1 + e, last);
        for (int i = active - 2; i > e; --i)
            in[i + 1] = stage (i, in[i]);
    }
    return numSamples;
}

/** runSkewedCascade with the fewest lanes of 1, 2, 4 or 8 that hold the active stages. */
template <typename Stage, typename Input, typename Output>
inline int runSkewedCascadeFor (int active, int numSamples, Stage&& stage, Input&& input, Output&& output) noexcept
{
    if (active <= 1)
        return runSkewedCascade<1> (active, numSamples, stage, input, output);
    if (active <= 2)
        return runSkewedCascade<2> (active, numSamples, stage, input, output);
    if (active <= 4)
        return runSkewedCascade<4> (active, numSamples, stage, input, output);
    return runSkewedCascade<8> (active, numSamples, stage, input, output);
}


/** A block through runSkewedCascade with the sample step's reset: run (samples, n) loads
    the states, runs the cascade skewed and keeps the active states, returning what the
    cascade returned; at a non-finite output that sample becomes 0, reset () clears the model
    and the rest of the block goes through serial (samples, n), the sample step, as does a
    block shorter than the stages (input that keeps failing would restart the skew at every
    sample). */
template <typename Run, typename Reset, typename Serial>
inline void runSkewedBlock (int active, float* samples, int numSamples, Run&& run, Reset&& reset, Serial&& serial) noexcept
{
    if (numSamples < active)
    {
        serial (samples, numSamples);
        return;
    }
    const int stop = run (samples, numSamples);
    if (stop == numSamples)
        return;
    samples[stop] = 0.0f;
    reset();
    serial (samples + stop + 1, numSamples - stop - 1);
}
