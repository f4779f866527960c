/*
 * Gives the instrument's first scratch curve a full-height zigzag and a matching run length, so a
 * benchmark can play a scratch that keeps moving.
 */
#pragma once

#include "core/instrument/TamberloProcessor.h"

namespace tamberlo::bench
{
/** Scratch curve 0 swings back and forth over a one-measure run. */
inline void makeSwingingScratch (TamberloProcessor& instrument)
{
    auto* curve = instrument.getScratchCurve (0);
    curve->resetFlat (0.0f);
    {
        const juce::ScopedLock sl (curve->points.getLock());
        for (int k = 1; k <= 4; ++k)
        {
            auto* point = curve->points.add (new CurvePoint());
            point->x = (float) k / 4.0f;
            // The added points are (0.25, 1), (0.5, 0), (0.75, 1) and (1, 0).
            point->y = (k % 2) != 0 ? 1.0f : 0.0f;
        }
    }
    curve->rebuildPath (0.0f, 1.0f);
    instrument.getScratchLengthParam().setRealValue (1.0f);
}
} // namespace tamberlo::bench
