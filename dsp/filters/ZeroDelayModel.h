#pragma once

#include "dsp/filters/FilterTopology.h"
#include "dsp/filters/SVFShared.h"

#include <array>
#include <cmath>

/** The part the zero-delay analogue-style models share (ladders, Oberheim, Korg35,
    Sallen-Key): the rate and state of one channel, cleared by prepare and reset, the cutoff
    and resonance they store, and the clamps and display ratio their formulas use.

    States are doubles; a model flushes them towards zero after each sample so a decaying
    filter never reaches the subnormal range.
*/
template <size_t NumStates>
class ZeroDelayModel : public FilterTopology
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override
    {
        sampleRate = spec.sampleRate;
        reset();
    }

    void reset() override { state.fill (0.0); }

    bool hasUnhealthyState() const override
    {
        for (const double s : state)
            if (! std::isfinite (s) || std::fpclassify (s) == FP_SUBNORMAL || std::fpclassify ((float) s) == FP_SUBNORMAL)
                return true;
        return false;
    }

    double getSampleRate() const noexcept { return sampleRate; }
    float getWarpedCutoff() const noexcept { return g; }

protected:
    /** The cutoff the formulas use: at least 20 Hz, at most 0.48 x the rate. */
    static float limitCutoff (float hz, double rate) noexcept
    {
        return hz < 20.0f ? 20.0f : std::min (hz, 0.48f * (float) rate);
    }

    float warpStoredCutoff() const noexcept
    {
        return SVFShared::warpedCutoff (limitCutoff (cutoff, sampleRate), (float) sampleRate);
    }

    /** W = tan (pi hz / rate) / tan (pi fc / rate) for the display; false when the display
        has no curve to give (no rate, or a cutoff too low for the ratio). */
    bool displayRatio (float hz, float rate, float& W) const noexcept
    {
        if (rate <= 0.0f)
            return false;
        const float e = std::tan (SVFShared::pi * limitCutoff (cutoff, rate) / rate);
        if (e < 0.001f)
            return false;
        W = std::tan (SVFShared::pi * hz / rate) / e;
        return true;
    }

    /** Clears every state when one is not finite or beyond the limit. */
    void clearRunawayStates (double limit) noexcept
    {
        for (const double s : state)
            if (! std::isfinite (s) || std::abs (s) > limit)
            {
                state.fill (0.0);
                return;
            }
    }

    void flushStates() noexcept
    {
        for (auto& s : state)
            s = SVFShared::flushTiny (s);
    }

    /** A non-number becomes 0; so does a value too small to matter, as the first response of
        a long cascade can lie below the normal range. */
    static float finiteOrZero (double y) noexcept
    {
        const auto out = (float) SVFShared::flushTiny (y);
        return std::isfinite (out) ? out : 0.0f;
    }

    /** finiteOrZero for a model whose states a non-number would keep: an output that is not
        finite means one has reached them, so they start again from rest and the next sample
        is finite. Finite states and input never take the clearing branch. */
    static float finiteOrClear (double y, std::array<double, NumStates>& states) noexcept
    {
        const auto out = (float) SVFShared::flushTiny (y);
        if (std::isfinite (out))
            return out;
        states.fill (0.0);
        return 0.0f;
    }

    double sampleRate = 44100.0;
    float cutoff = 1000.0f, resonance = 0.707f;
    float g = 0.0f;
    std::array<double, NumStates> state {};
};
