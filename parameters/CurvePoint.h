#pragma once

/** One breakpoint of a Curve. The curve owns and deletes its points.

    The segment between point k and point k + 1 takes its type and tension from point k; the last
    point's type and tension play no part in the value.

    Fields are plain values. Code on another thread than the audio thread that changes them while
    the curve may be evaluated holds the curve's points lock (Curve::points.getLock()) while it
    writes, then calls Curve::rebuildPath.
*/
struct CurvePoint
{
    enum SegmentType
    {
        linear = 0,
        quadratic = 1,
    };

    /** Selection mark used by the editors; no effect on the value. Saved as "active". */
    bool active = false;

    /** Position on the time axis, normally 0..1. Saved as "x". */
    float x = 0.5f;

    /** Value, normally 0..1. Saved as "y". */
    float y = 0.5f;

    /** Horizontal position of the segment's bend handle, 0..1 within the segment; drawing only.
        Saved as "curve_x". */
    float curve_x = 0.5f;

    /** Tension of the segment that starts at this point, 0..1 (0.5 is a straight line).
        Saved as "curve_y". */
    float curve_y = 0.5f;

    /** Shape of the segment that starts at this point: 0 linear, 1 quadratic. Saved as "curveType". */
    int curveType = quadratic;
};
