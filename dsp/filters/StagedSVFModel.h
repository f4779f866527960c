#pragma once

#include "dsp/filters/FilterTopology.h"
#include "dsp/filters/SVFShared.h"

#include <algorithm>
#include <cmath>

/** What the cascaded state-variable models share: two states per stage, the Butterworth
    table and slope layout, the mode's mix table, and the course of setParameters, which
    takes the slope's stage value and the shelf boost only at a control tick.

    State is float or double, as each model runs its cascade.
*/
template <typename State>
class StagedSVFModel : public FilterTopology
{
public:
    void reset() override
    {
        std::fill (std::begin (s1), std::end (s1), State (0));
        std::fill (std::begin (s2), std::end (s2), State (0));
    }

    void resetControlCounter() override { controlCounter = 0; }

    void setFilterMode (int newMode) override
    {
        mode = newMode;
        setModeMix (modeMix, mode);
    }

    bool hasUnhealthyState() const override
    {
        for (int i = 0; i < SVFShared::maxStages; ++i)
            for (const State s : { s1[i], s2[i] })
                if (! isHealthy (s))
                    return true;
        return false;
    }

protected:
    using ModeMixTable = void (*) (double*, int) noexcept;

    explicit StagedSVFModel (ModeMixTable modeMixTable)
        : setModeMix (modeMixTable)
    {
        normalParams[3].tooltip = "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper attenuation.";
        shelfParams[1].tooltip = "Boost/Cut\nShelving boost or cut at the cutoff frequency.";
        // Valid before the first prepare, for a holder that sets a mode first.
        table.build();
    }

    /** The rate-independent end of prepare: the mode's mix again, the table, clear states. */
    void finishPrepare()
    {
        setFilterMode (mode);
        table.build();
        reset();
    }

    /** Stores cutoff and resonance; at a control tick takes the slope's stage value and the
        shelf boost, runs atTick, then the stage layout; then the coefficients. */
    template <typename Tick>
    void applyParameters (float cutoffHz, float res, float slopeDb, Tick&& atTick)
    {
        cutoff = cutoffHz;
        resonance = res;

        if (controlCounter == 0)
        {
            stageValue = SVFShared::stageValueFor (mode, slopeDb, peakQ);
            boost = FilterMode::usesShelfSet (mode) ? res : 0.0f;
            atTick();
            updateSlopeStages();
        }

        updateCoefficients();
        SVFShared::advanceControlCounter (controlCounter);
    }

    static bool isHealthy (double s) noexcept { return std::isfinite (s) && (s == 0.0 || std::fpclassify (s) != FP_SUBNORMAL); }

    int controlCounter = 0;
    float cutoff = 1000.0f, resonance = 0.707f;
    float stageValue = 1.0f;
    float boost = 0.0f, peakQ = 0.707f;
    State s1[SVFShared::maxStages] {}, s2[SVFShared::maxStages] {};
    SVFShared::ButterworthTable table;
    SVFShared::SlopeLayout layout;

private:
    ModeMixTable setModeMix;
};
