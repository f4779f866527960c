#pragma once

#include "parameters/CurvePoint.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>

/** Breakpoint curve over a normalised time axis.

    Evaluated sample by sample on the audio thread (curve modulator, instrument) and edited point
    by point on the message thread (editors). One re-entrant lock, the points' own, guards the
    point list: evaluation, slope, the searches, rebuildPath, resetFlat and loadState hold it for
    their run. Editors add and delete points under that lock, write point fields under it, and
    then call rebuildPath, which restores the order by x.

    An empty curve (a saved "numPts" below 1, or the last point deleted by an editor) evaluates to
    0 with slope 0; resetFlat gives it one point again.

    Change messages (asynchronous, on the message thread) follow rebuildPath, resetFlat, loadState
    and a setXScale that changes the scale.
*/
class Curve : public juce::ChangeBroadcaster
{
public:
    using PointArray = juce::OwnedArray<CurvePoint, juce::CriticalSection>;

    /** Number of samples of the cached drawing path. */
    static constexpr int pathSize = 500;

    /** Orders two points by x ascending (a NaN x after every number); used to sort `points`. */
    struct PointSorter
    {
        static int compareElements (const CurvePoint* a, const CurvePoint* b) noexcept;
    };

    /** Two points, (0, 0) and (1, 1), quadratic with tension 0.5: the rising diagonal. Builds the
        path over 0..1 and sends a change message. */
    Curve();
    ~Curve() override;

    /** The curve's value at x (divided by the x scale unless it is 0). When `remember` is set,
        x (before scaling) becomes the play position `getLastX`. Returns 0 on an empty curve.
        Audio-thread safe: no allocation; waits only while another thread holds the points' lock. */
    float getValueAt (float x, bool remember) noexcept;

    /** Normalised slope at x (after scaling): 0 at and outside the end points and on an empty
        curve; inside a segment the shape's derivative with respect to the segment position, sign
        taken from the segment's rise. */
    float getRateAt (float x) noexcept;

    /** First point in array order whose x is at or after x / xScale; nullptr when none. */
    CurvePoint* findPointAtOrAfter (float x) noexcept;

    /** Last point in array order whose x is at or before x / xScale; nullptr when none. */
    CurvePoint* findPointAtOrBefore (float x) noexcept;

    /** Sorts the points by x and rebuilds `path` with 500 samples over from..to, then sends a change
        message. With no points it only clears the path. Message thread. */
    void rebuildPath (float from, float to);

    /** Leaves one point (the first; an empty curve gets a new default point), moves it to x 0 with
        y `level` and rebuilds the path over 0..1. */
    void resetFlat (float level);

    /** Stores a new x scale; sends a change message when it differs from the stored one (a NaN
        always counts as different). */
    void setXScale (float scale);
    float getXScale() const noexcept { return xScale.load (std::memory_order_relaxed); }

    /** The last x given to getValueAt with `remember` set, before scaling. */
    float getLastX() const noexcept { return lastX.load (std::memory_order_relaxed); }

    /** Writes "numPts", "windowLength" and children "pt0", "pt1", ... into the tree, replacing
        its children; other properties of the tree stay. */
    void saveState (juce::ValueTree& tree) const;

    /** Reads the saved form; missing keys keep the current values (a missing point child is
        created in the tree). Rebuilds the path over 0..1. */
    void loadState (juce::ValueTree tree);

    //==============================================================================
    /** The breakpoints, kept sorted by x by rebuildPath. Owners take `points.getLock()` to add,
        delete or change points. */
    PointArray points;
    PointSorter pointSorter;

    /** Cached drawing of the curve: 500 samples in the unit square, y flipped (1 - value).
        Written by rebuildPath; read by editors on the message thread. */
    juce::Path path;

private:
    std::atomic<float> lastX { 0.0f };

public:
    /** Saved with the curve; the curve's own arithmetic never reads it. */
    std::atomic<float> windowLength { 1.0f };

private:
    /** Divisor of every x handed to evaluation and the searches; 0 leaves x undivided. Not saved. */
    std::atomic<float> xScale { 1.0f };

    float scaleX (float x) const noexcept;

    /** Value at an already scaled x; the caller holds the points' lock. */
    float rateAtScaledLocked (float scaledX) const noexcept;
    template <typename Read>
    float readOrRepeat (std::atomic<float>& last, Read&& read) noexcept;
    float valueAtScaledLocked (float x) const noexcept;

    std::atomic<float> lastValue { 0.0f }, lastRate { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Curve)
};
