#include "parameters/Curve.h"

#include <array>
#include <cmath>
#include <vector>

namespace
{
const juce::Identifier numPtsId ("numPts");
const juce::Identifier windowLengthId ("windowLength");
const juce::Identifier xId ("x");
const juce::Identifier yId ("y");
const juce::Identifier activeId ("active");
const juce::Identifier curveXId ("curve_x");
const juce::Identifier curveYId ("curve_y");
const juce::Identifier curveTypeId ("curveType");

juce::Identifier pointChildName (int index)
{
    return juce::Identifier ("pt" + juce::String (index));
}

/** The segment around a scaled x that lies strictly between the first and the last point. */
struct Segment
{
    const CurvePoint* left = nullptr;
    const CurvePoint* right = nullptr;
};

/** Left point: the last point in array order whose x is at or before x (ties go to the later
    point). Right point: the first point in array order whose x is after x. Either stays null only
    for a NaN x (or a NaN point x), which the callers answer with an end value. The lock is held. */
Segment findSegment (const CurvePoint* const* pts, int count, float x) noexcept
{
    Segment s;
    for (int i = 0; i < count; ++i)
    {
        const CurvePoint* p = pts[i];
        if (p->x <= x)
            s.left = p;
        else if (s.right == nullptr && p->x > x)
            s.right = p;
    }
    return s;
}
} // namespace

//==============================================================================
int Curve::PointSorter::compareElements (const CurvePoint* a, const CurvePoint* b) noexcept
{
    // A strict weak order even with NaN positions, so the sort stays inside the array.
    const bool aNaN = std::isnan (a->x);
    const bool bNaN = std::isnan (b->x);
    if (aNaN || bNaN)
        return aNaN == bNaN ? 0 : (aNaN ? 1 : -1);
    return a->x < b->x ? -1 : (b->x < a->x ? 1 : 0);
}

//==============================================================================
Curve::Curve()
{
    auto* start = new CurvePoint();
    start->x = 0.0f;
    start->y = 0.0f;
    points.add (start);

    auto* end = new CurvePoint();
    end->x = 1.0f;
    end->y = 1.0f;
    points.add (end);

    rebuildPath (0.0f, 1.0f);
}

Curve::~Curve() = default;

float Curve::scaleX (float x) const noexcept
{
    const float scale = xScale.load (std::memory_order_relaxed);
    return scale != 0.0f ? x / scale : x;
}

//==============================================================================
float Curve::getValueAt (float x, bool remember) noexcept
{
    if (remember)
        lastX.store (x, std::memory_order_relaxed);

    const float scaled = scaleX (x);
    return readOrRepeat (lastValue, [this, scaled] { return valueAtScaledLocked (scaled); });
}

template <typename Read>
float Curve::readOrRepeat (std::atomic<float>& last, Read&& read) noexcept
{
    // The audio thread never waits for an editor: while the points are being edited it
    // repeats the last result it read.
    const juce::CriticalSection::ScopedTryLockType lock (points.getLock());
    if (! lock.isLocked())
        return last.load (std::memory_order_relaxed);

    const float result = read();
    last.store (result, std::memory_order_relaxed);
    return result;
}

float Curve::valueAtScaledLocked (float x) const noexcept
{
    const int count = points.size();
    if (count == 0)
        return 0.0f; // an empty curve is silent rather than read out of bounds

    const CurvePoint* const* pts = points.begin();
    const CurvePoint& first = *pts[0];
    const CurvePoint& last = *pts[count - 1];

    if (x <= first.x)
        return first.y;
    if (x >= last.x)
        return last.y;

    const Segment s = findSegment (pts, count, x);
    if (s.left == nullptr)
        return first.y;
    if (s.right == nullptr)
        return last.y;

    const CurvePoint& l = *s.left;
    const CurvePoint& r = *s.right;
    // l.x <= x < r.x, so the width is positive and u lies in 0..1 whatever the array order.
    const float u = (x - l.x) / (r.x - l.x);
    const float dy = r.y - l.y;

    switch (l.curveType)
    {
        case CurvePoint::linear:
            return l.y + u * dy;

        case CurvePoint::quadratic:
        {
            const float h = juce::jlimit (0.0f, 1.0f, u);
            const float t = l.curve_y;
            return l.y + dy * (2.0f * t * (h - h * h) + h * h);
        }

        default:
            return 1.0f;
    }
}

float Curve::getRateAt (float x) noexcept
{
    const float scaled = scaleX (x);
    return readOrRepeat (lastRate, [this, scaled] { return rateAtScaledLocked (scaled); });
}

float Curve::rateAtScaledLocked (float scaled) const noexcept
{
    const int count = points.size();
    if (count == 0)
        return 0.0f;

    const CurvePoint* const* pts = points.begin();
    if (scaled <= pts[0]->x || scaled >= pts[count - 1]->x)
        return 0.0f;

    const Segment s = findSegment (pts, count, scaled);
    if (s.left == nullptr || s.right == nullptr)
        return 0.0f;

    const CurvePoint& l = *s.left;
    const CurvePoint& r = *s.right;
    const float u = (scaled - l.x) / (r.x - l.x);
    const float dy = r.y - l.y;

    float t;
    switch (l.curveType)
    {
        case CurvePoint::linear:
            t = 0.5f;
            break;
        case CurvePoint::quadratic:
            t = l.curve_y;
            break;
        default:
            return 1.0f;
    }

    const float rate = 2.0f * t - 4.0f * t * u + 2.0f * u;
    return dy < 0.0f ? -rate : rate;
}

//==============================================================================
CurvePoint* Curve::findPointAtOrAfter (float x) noexcept
{
    const float scaled = scaleX (x);
    const PointArray::ScopedLockType lock (points.getLock());

    for (auto* p : points)
        if (p->x >= scaled)
            return p;
    return nullptr;
}

CurvePoint* Curve::findPointAtOrBefore (float x) noexcept
{
    const float scaled = scaleX (x);
    const PointArray::ScopedLockType lock (points.getLock());

    CurvePoint* found = nullptr;
    for (auto* p : points)
        if (p->x <= scaled)
            found = p;
    return found;
}

//==============================================================================
void Curve::rebuildPath (float from, float to)
{
    path.clear();

    std::array<float, pathSize> xs;
    std::array<float, pathSize> values;
    {
        // Held for the sort and the 500 evaluations only; the path (which allocates) is built
        // after the lock is released, so the audio thread never waits for an allocation here.
        const PointArray::ScopedLockType lock (points.getLock());
        if (points.isEmpty())
            return;

        if (points.size() >= 2)
            points.sort (pointSorter, false);

        for (int i = 0; i < pathSize; ++i)
        {
            xs[(size_t) i] = from + ((float) i / (float) pathSize) * (to - from);
            values[(size_t) i] = valueAtScaledLocked (scaleX (xs[(size_t) i]));
        }
    }

    path.preallocateSpace (pathSize * 3 + 8);
    path.startNewSubPath (xs[0], 1.0f - values[0]);
    for (size_t i = 1; i < (size_t) pathSize; ++i)
        path.lineTo (xs[i], 1.0f - values[i]);

    sendChangeMessage();
}

void Curve::resetFlat (float level)
{
    // Allocated and freed outside the lock; the audio thread only ever waits for pointer moves.
    std::unique_ptr<CurvePoint> spare (new CurvePoint());
    PointArray removed;
    {
        const PointArray::ScopedLockType lock (points.getLock());
        while (points.size() > 1)
            removed.add (points.removeAndReturn (points.size() - 1));

        if (points.isEmpty())
            points.add (spare.release());

        CurvePoint* p = points.getUnchecked (0);
        p->x = 0.0f;
        p->y = level;
    }

    rebuildPath (0.0f, 1.0f);
}

void Curve::setXScale (float scale)
{
    const float previous = xScale.exchange (scale, std::memory_order_relaxed);
    if (previous != scale) // true as well when either is a NaN
        sendChangeMessage();
}

//==============================================================================
void Curve::saveState (juce::ValueTree& tree) const
{
    // A consistent snapshot under the lock; the tree is written after it is released.
    std::vector<CurvePoint> snapshot;
    snapshot.reserve ((size_t) points.size() + 4);
    {
        const PointArray::ScopedLockType lock (points.getLock());
        for (const auto* p : points)
            snapshot.push_back (*p);
    }

    tree.removeAllChildren (nullptr);
    tree.setProperty (numPtsId, (int) snapshot.size(), nullptr);
    tree.setProperty (windowLengthId, windowLength.load(), nullptr);

    for (size_t i = 0; i < snapshot.size(); ++i)
    {
        const CurvePoint& p = snapshot[i];
        auto child = tree.getOrCreateChildWithName (pointChildName ((int) i), nullptr);
        child.setProperty (xId, p.x, nullptr);
        child.setProperty (yId, p.y, nullptr);
        child.setProperty (activeId, p.active, nullptr);
        child.setProperty (curveXId, p.curve_x, nullptr);
        child.setProperty (curveYId, p.curve_y, nullptr);
        child.setProperty (curveTypeId, p.curveType, nullptr);
    }
}

void Curve::loadState (juce::ValueTree tree)
{
    const float newWindowLength = (float) tree.getProperty (windowLengthId, 1.0f);

    // The current points are the defaults of every key the tree lacks.
    std::vector<CurvePoint> next;
    {
        const PointArray::ScopedLockType lock (points.getLock());
        next.reserve ((size_t) points.size());
        for (const auto* p : points)
            next.push_back (*p);
    }

    const int count = (int) tree.getProperty (numPtsId, (int) next.size());
    const size_t target = (size_t) juce::jmax (0, count);
    const size_t known = next.size();
    next.resize (target); // appended points carry the defaults of a new point

    for (size_t i = 0; i < target; ++i)
    {
        CurvePoint& p = next[i];
        auto child = tree.getOrCreateChildWithName (pointChildName ((int) i), nullptr);
        p.x = (float) child.getProperty (xId, p.x);
        p.y = (float) child.getProperty (yId, p.y);
        p.active = (bool) child.getProperty (activeId, p.active);
        p.curve_x = (float) child.getProperty (curveXId, p.curve_x);
        p.curve_y = (float) child.getProperty (curveYId, p.curve_y);
        p.curveType = (int) child.getProperty (curveTypeId, p.curveType);
    }

    // New point objects are made and surplus ones deleted outside the lock; under it the list only
    // grows or shrinks at its end (points that stay keep their identity) and takes the values.
    PointArray spare;
    for (size_t i = known; i < target; ++i)
        spare.add (new CurvePoint());
    PointArray removed;
    {
        const PointArray::ScopedLockType lock (points.getLock());
        windowLength.store (newWindowLength);

        while ((size_t) points.size() > target)
            removed.add (points.removeAndReturn (points.size() - 1));
        while ((size_t) points.size() < target)
            points.add (spare.isEmpty() ? new CurvePoint() : spare.removeAndReturn (spare.size() - 1));

        for (size_t i = 0; i < target; ++i)
            *points.getUnchecked ((int) i) = next[i];

        // Sorted before the lock is released, so no evaluation sees the loaded points unordered.
        if (points.size() >= 2)
            points.sort (pointSorter, false);
    }

    rebuildPath (0.0f, 1.0f);
}
