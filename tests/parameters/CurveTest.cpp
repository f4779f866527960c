/*
 * Checks how a Curve evaluates, searches, sorts, draws, saves and loads its points, and at the end
 * runs an evaluating thread against edits. Most tests replace the points with setPoints and
 * compare getValueAt or getRateAt with a value worked out by hand. The points are shared data:
 * code here that edits them directly holds the lock of curve.points and lets it go before
 * rebuildPath, which sorts the points by x and redraws the path. Change messages arrive later,
 * through dispatchPendingMessages or the message pump, so the tests that count them first deliver
 * the ones left from setting up.
 */
#include "parameters/Curve.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace
{
// About eight float steps at 1.0, enough for the rounding of a few operations. Results that must
// be exact are compared with EXPECT_EQ instead.
constexpr float eps = 1.0e-6f;

// Counts deliveries, not changes: a ChangeBroadcaster merges the messages sent before a delivery
// into one callback.
struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

/** Replaces the curve's points with the given ones, as an editor does: under the points' lock,
    then rebuildPath. */
void setPoints (Curve& curve, const std::vector<CurvePoint>& pts)
{
    {
        // Held over both the clearing and the adding, so a reader that takes the same lock sees
        // the old points or the new ones and never a half-filled list.
        const Curve::PointArray::ScopedLockType lock (curve.points.getLock());
        curve.points.clear();
        for (const auto& p : pts)
            curve.points.add (new CurvePoint (p));
    }
    curve.rebuildPath (0.0f, 1.0f);
}

// The default type and tension make a straight segment: 2 x 0.5 x (h - h^2) + h^2 = h. The fields
// active and curve_x keep the values the constructor gives them.
CurvePoint point (float x, float y, int type = CurvePoint::quadratic, float tension = 0.5f)
{
    CurvePoint p;
    p.x = x;
    p.y = y;
    p.curveType = type;
    p.curve_y = tension;
    return p;
}

// Bends the segment to the right of the point at index, since a segment takes its tension from its
// left point. The index must be that of an existing point.
void setTension (Curve& curve, int index, float tension)
{
    {
        const Curve::PointArray::ScopedLockType lock (curve.points.getLock());
        curve.points[index]->curve_y = tension;
    }
    curve.rebuildPath (0.0f, 1.0f);
}

struct PathSample
{
    bool startsSubPath;
    float x, y;
};

// Lists the vertices of a path in drawing order. The curve's path should be one run of straight
// lines, so a curve or a closing element is reported as a failure; the walk then goes on with the
// next element.
std::vector<PathSample> pathSamples (const juce::Path& path)
{
    std::vector<PathSample> out;
    juce::Path::Iterator it (path);
    while (it.next())
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
            out.push_back ({ true, it.x1, it.y1 });
        else if (it.elementType == juce::Path::Iterator::lineTo)
            out.push_back ({ false, it.x1, it.y1 });
        else
            ADD_FAILURE() << "unexpected path element " << (int) it.elementType;
    }
    return out;
}
} // namespace

//==============================================================================
TEST (Curve, FreshCurveIsTheRisingDiagonal)
{
    Curve curve;
    ASSERT_EQ (curve.points.size(), 2);

    const CurvePoint& a = *curve.points[0];
    const CurvePoint& b = *curve.points[1];
    EXPECT_EQ (a.x, 0.0f);
    EXPECT_EQ (a.y, 0.0f);
    EXPECT_EQ (b.x, 1.0f);
    EXPECT_EQ (b.y, 1.0f);
    for (const CurvePoint* p : { &a, &b })
    {
        EXPECT_FALSE (p->active);
        EXPECT_EQ (p->curve_x, 0.5f);
        EXPECT_EQ (p->curve_y, 0.5f);
        EXPECT_EQ (p->curveType, CurvePoint::quadratic);
    }

    for (int i = 0; i <= 100; ++i)
    {
        const float x = (float) i / 100.0f;
        EXPECT_NEAR (curve.getValueAt (x, false), x, eps) << "x = " << x;
    }
    // Outside the points the curve holds the y of the nearest end point instead of extending the
    // segment.
    EXPECT_EQ (curve.getValueAt (-0.5f, false), 0.0f);
    EXPECT_EQ (curve.getValueAt (1.5f, false), 1.0f);

    EXPECT_EQ (curve.windowLength.load(), 1.0f);
    EXPECT_EQ (curve.getXScale(), 1.0f);
    // Still 0 after all the evaluations above, because they passed false.
    EXPECT_EQ (curve.getLastX(), 0.0f);
    EXPECT_FALSE (curve.path.isEmpty());
}

TEST (Curve, NewPointHasTheTableDefaults)
{
    const CurvePoint p;
    EXPECT_FALSE (p.active);
    EXPECT_EQ (p.x, 0.5f);
    EXPECT_EQ (p.y, 0.5f);
    EXPECT_EQ (p.curve_x, 0.5f);
    EXPECT_EQ (p.curve_y, 0.5f);
    // Compared with the plain number, because this number is what saveState writes as "curveType".
    EXPECT_EQ (p.curveType, 1);
}

TEST (Curve, RememberStoresTheUnscaledX)
{
    Curve curve;
    curve.setXScale (0.5f);
    // The curve is evaluated at 0.3 / 0.5 = 0.6, but the x that is remembered is the one passed
    // in.
    curve.getValueAt (0.3f, true);
    EXPECT_EQ (curve.getLastX(), 0.3f);
    curve.getValueAt (0.9f, false);
    EXPECT_EQ (curve.getLastX(), 0.3f);
}

TEST (Curve, TensionMidpoints)
{
    // At the middle of a segment h is 0.5, so the share of the rise is 2t x 0.25 + 0.25: tension 0
    // gives 0.25, tension 0.5 gives 0.5 and tension 1 gives 0.75.
    Curve curve;
    setTension (curve, 0, 0.0f);
    EXPECT_NEAR (curve.getValueAt (0.5f, false), 0.25f, eps);
    setTension (curve, 0, 1.0f);
    EXPECT_NEAR (curve.getValueAt (0.5f, false), 0.75f, eps);
    setTension (curve, 0, 0.5f);
    EXPECT_NEAR (curve.getValueAt (0.5f, false), 0.5f, eps);

    // Of the rise, on a segment that does not start at 0: 0.2 + 0.25 x 0.4.
    setPoints (curve, { point (0.2f, 0.2f, CurvePoint::quadratic, 0.0f), point (0.6f, 0.6f) });
    EXPECT_NEAR (curve.getValueAt (0.4f, false), 0.3f, eps);

    // The last point's tension plays no part.
    setPoints (curve, { point (0.0f, 0.0f), point (1.0f, 1.0f, CurvePoint::quadratic, 0.0f) });
    // The 0 of the last point would give 0.25 here if it were used.
    EXPECT_NEAR (curve.getValueAt (0.5f, false), 0.5f, eps);
}

TEST (Curve, SegmentTypes)
{
    Curve curve;

    // Linear up and down.
    setPoints (curve, { point (0.0f, 0.0f, CurvePoint::linear), point (0.5f, 1.0f, CurvePoint::linear), point (1.0f, 0.0f, CurvePoint::linear) });
    EXPECT_NEAR (curve.getValueAt (0.25f, false), 0.5f, eps);
    EXPECT_NEAR (curve.getValueAt (0.75f, false), 0.5f, eps);
    // 0.1 is a fifth of the way through the first segment, which is 0.5 wide and rises by 1.
    EXPECT_NEAR (curve.getValueAt (0.1f, false), 0.2f, eps);

    // A linear segment ignores its tension.
    setPoints (curve, { point (0.0f, 0.0f, CurvePoint::linear, 0.0f), point (1.0f, 1.0f) });
    // The quadratic formula with tension 0 would give 0.25.
    EXPECT_NEAR (curve.getValueAt (0.5f, false), 0.5f, eps);

    // Quadratic: y = L.y + dy (2t (h - h^2) + h^2).
    setPoints (curve, { point (0.0f, 0.2f, CurvePoint::quadratic, 0.8f), point (1.0f, 0.6f) });
    const float h = 0.3f, t = 0.8f;
    // The segment spans 0 to 1, so h is x itself: 1.6 x 0.21 + 0.09 = 0.426 of the rise, and 0.2 +
    // 0.4 x 0.426 = 0.3704.
    EXPECT_NEAR (curve.getValueAt (0.3f, false), 0.2f + 0.4f * (2.0f * t * (h - h * h) + h * h), eps);

    // Falling quadratic with tension 1 bulges towards the end value early.
    setPoints (curve, { point (0.0f, 1.0f, CurvePoint::quadratic, 1.0f), point (1.0f, 0.0f) });
    // Half-way along, tension 1 has covered 0.75 of the rise, and the rise is -1: 1 - 0.75 = 0.25.
    EXPECT_NEAR (curve.getValueAt (0.5f, false), 0.25f, eps);

    // Mixed: the type comes from the left point.
    setPoints (curve, { point (0.0f, 0.0f, CurvePoint::linear), point (0.5f, 0.5f, CurvePoint::quadratic, 0.0f), point (1.0f, 1.0f) });
    EXPECT_NEAR (curve.getValueAt (0.25f, false), 0.25f, eps);
    // 0.75 is the middle of the second segment, where tension 0 has covered a quarter of the rise
    // of 0.5.
    EXPECT_NEAR (curve.getValueAt (0.75f, false), 0.5f + 0.5f * 0.25f, eps);

    // Any other type gives 1.
    setPoints (curve, { point (0.0f, 0.0f, 7), point (1.0f, 0.2f) });
    // The 1 is a fixed result and owes nothing to the points, whose y are 0 and 0.2.
    EXPECT_EQ (curve.getValueAt (0.5f, false), 1.0f);
    EXPECT_EQ (curve.getValueAt (0.0f, false), 0.0f); // the end points still give their y
}

TEST (Curve, PointsAndTies)
{
    Curve curve;
    setPoints (curve, { point (0.1f, 0.3f), point (0.5f, 0.9f), point (0.9f, 0.4f) });
    EXPECT_NEAR (curve.getValueAt (0.1f, false), 0.3f, eps);
    EXPECT_NEAR (curve.getValueAt (0.5f, false), 0.9f, eps);
    EXPECT_NEAR (curve.getValueAt (0.9f, false), 0.4f, eps);
    EXPECT_NEAR (curve.getValueAt (0.0f, false), 0.3f, eps);
    EXPECT_NEAR (curve.getValueAt (1.0f, false), 0.4f, eps);

    // Two points share x 0.5; just after it the later one (y 0.8) is the left point.
    {
        // The points go in already sorted and rebuildPath is not called, so the order of the two
        // at x 0.5 is set here and does not depend on the sort.
        const Curve::PointArray::ScopedLockType lock (curve.points.getLock());
        curve.points.clear();
        curve.points.add (new CurvePoint (point (0.0f, 0.0f, CurvePoint::linear)));
        curve.points.add (new CurvePoint (point (0.5f, 0.2f, CurvePoint::linear)));
        curve.points.add (new CurvePoint (point (0.5f, 0.8f, CurvePoint::linear)));
        curve.points.add (new CurvePoint (point (1.0f, 1.0f, CurvePoint::linear)));
    }
    EXPECT_NEAR (curve.getValueAt (0.5f, false), 0.8f, eps);
    // Half-way from 0.8 to 1.0. With the earlier point (y 0.2) on the left the result would be
    // 0.6.
    EXPECT_NEAR (curve.getValueAt (0.75f, false), 0.9f, eps);
    EXPECT_NEAR (curve.getValueAt (0.25f, false), 0.1f, eps);
}

TEST (Curve, XScale)
{
    Curve curve;
    // The x passed in is divided by the scale before the points are looked up, so 0.25 becomes 0.5
    // and a scale below 1 squeezes the curve to the left.
    curve.setXScale (0.5f);
    EXPECT_EQ (curve.getXScale(), 0.5f);
    EXPECT_NEAR (curve.getValueAt (0.25f, false), 0.5f, eps);
    EXPECT_NEAR (curve.getValueAt (0.5f, false), 1.0f, eps); // reaches the last point at 0.5
    EXPECT_NEAR (curve.getValueAt (0.75f, false), 1.0f, eps);

    curve.setXScale (2.0f);
    EXPECT_NEAR (curve.getValueAt (1.0f, false), 0.5f, eps);

    // A scale of 0 cannot divide, so x is used as it is, for the value and for the slope.
    curve.setXScale (0.0f);
    EXPECT_NEAR (curve.getValueAt (0.3f, false), 0.3f, eps); // undivided
    EXPECT_NEAR (curve.getRateAt (0.3f), 1.0f, eps);

    // The searches are scaled too.
    setPoints (curve, { point (0.0f, 0.0f), point (0.4f, 0.5f), point (1.0f, 1.0f) });
    curve.setXScale (0.5f);
    EXPECT_EQ (curve.findPointAtOrAfter (0.1f), curve.points[1]); // 0.2 -> point at 0.4
    EXPECT_EQ (curve.findPointAtOrBefore (0.1f), curve.points[0]); // 0.2 -> point at 0
    EXPECT_EQ (curve.findPointAtOrBefore (0.2f), curve.points[1]); // exactly 0.4
    EXPECT_EQ (curve.findPointAtOrAfter (0.6f), nullptr); // 1.2: none
    // -0.1 becomes -0.2, which lies before the first point, so there is nothing at or before it.
    EXPECT_EQ (curve.findPointAtOrBefore (-0.1f), nullptr);
}

TEST (Curve, XScaleChangeMessages)
{
    Curve curve;
    curve.dispatchPendingMessages(); // the constructor's message
    ChangeCounter counter;
    curve.addChangeListener (&counter);

    curve.setXScale (0.5f);
    curve.dispatchPendingMessages();
    EXPECT_EQ (counter.count, 1);

    curve.setXScale (0.5f); // equal: nothing
    curve.dispatchPendingMessages();
    EXPECT_EQ (counter.count, 1);

    // A NaN is unequal to each number and to itself, so the test for an unchanged scale stops
    // neither this call nor the next one.
    curve.setXScale (std::nanf (""));
    curve.dispatchPendingMessages();
    EXPECT_EQ (counter.count, 2);
    curve.setXScale (std::nanf ("")); // a NaN always counts as different
    curve.dispatchPendingMessages();
    EXPECT_EQ (counter.count, 3);

    // Evaluation with a NaN scale stays a number.
    EXPECT_FALSE (std::isnan (curve.getValueAt (0.5f, false)));

    // Delivered asynchronously by the message loop as well.
    curve.setXScale (1.0f);
    // No dispatchPendingMessages here: the message loop must deliver the fourth message by itself,
    // within the limit of 2000 ms.
    EXPECT_TRUE (tamberlo::test::pumpUntil ([&]
                                            { return counter.count == 4; },
                                            2000));

    // The counter is declared after the curve and so is destroyed first; it has to leave the
    // listener list before that.
    curve.removeChangeListener (&counter);
}

TEST (Curve, RateAt)
{
    Curve curve;
    // Diagonal, tension 0.5: 1 inside, 0 at and outside the ends.
    EXPECT_NEAR (curve.getRateAt (0.3f), 1.0f, eps);
    EXPECT_EQ (curve.getRateAt (0.0f), 0.0f);
    EXPECT_EQ (curve.getRateAt (-1.0f), 0.0f);
    EXPECT_EQ (curve.getRateAt (1.0f), 0.0f);
    EXPECT_EQ (curve.getRateAt (2.0f), 0.0f);

    // Falling quadratic of tension 0.5: -1 everywhere inside.
    setPoints (curve, { point (0.2f, 0.9f), point (0.8f, 0.1f) });
    // The real slope of this segment is -0.8 / 0.6, but the rate is taken over the segment's own 0
    // to 1: only the sign of the rise enters, not its size or the width.
    for (float x : { 0.21f, 0.4f, 0.5f, 0.79f })
        EXPECT_NEAR (curve.getRateAt (x), -1.0f, eps) << "x = " << x;
    // The ends are those of the points, here 0.2 and 0.8, not 0 and 1.
    EXPECT_EQ (curve.getRateAt (0.2f), 0.0f);
    EXPECT_EQ (curve.getRateAt (0.8f), 0.0f);

    // 2t - 4tu + 2u, independent of the segment's width and rise.
    setPoints (curve, { point (0.0f, 0.0f, CurvePoint::quadratic, 0.0f), point (0.5f, 0.1f, CurvePoint::quadratic, 1.0f), point (1.0f, 0.9f) });
    EXPECT_NEAR (curve.getRateAt (0.125f), 0.5f, eps); // t 0, u 0.25: 2u
    EXPECT_NEAR (curve.getRateAt (0.625f), 2.0f - 0.5f, eps); // t 1, u 0.25: 2 - 2u
    EXPECT_NEAR (curve.getRateAt (0.5f), 2.0f, eps); // on the inner point: u 0 of the second segment

    // Linear: +1 / -1; a flat segment counts as rising.
    setPoints (curve, { point (0.0f, 0.0f, CurvePoint::linear), point (0.5f, 1.0f, CurvePoint::linear), point (0.7f, 0.2f, CurvePoint::linear), point (1.0f, 0.2f, CurvePoint::linear) });
    // The real slopes of the first two segments are 2 and -4; a linear segment reports only their
    // direction.
    EXPECT_EQ (curve.getRateAt (0.25f), 1.0f);
    EXPECT_EQ (curve.getRateAt (0.6f), -1.0f);
    EXPECT_EQ (curve.getRateAt (0.8f), 1.0f);

    // Other types: 1.
    setPoints (curve, { point (0.0f, 1.0f, 3), point (1.0f, 0.0f) });
    // The segment falls, yet the result is not negative: the sign of the rise is applied to the
    // linear and quadratic types only.
    EXPECT_EQ (curve.getRateAt (0.5f), 1.0f);

    // Scaled x.
    setPoints (curve, { point (0.0f, 0.0f, CurvePoint::quadratic, 0.0f), point (1.0f, 1.0f) });
    curve.setXScale (2.0f);
    // The scale moves the place that is looked up, 1.0 / 2 = 0.5, but does not change the slope:
    // 2u = 1, where a division by the scale would give 0.5.
    EXPECT_NEAR (curve.getRateAt (1.0f), 1.0f, eps); // u 0.5, t 0
}

TEST (Curve, SaveWritesTheExactKeys)
{
    Curve curve;
    setPoints (curve, { point (0.0f, 0.1f, CurvePoint::linear, 0.3f), point (0.4f, 0.7f), point (1.0f, 0.2f, CurvePoint::quadratic, 0.9f) });
    {
        const Curve::PointArray::ScopedLockType lock (curve.points.getLock());
        curve.points[1]->active = true;
        curve.points[1]->curve_x = 0.25f;
    }
    curve.windowLength = 2.5f;

    juce::ValueTree tree ("curve");
    // The tree starts with a property and a child of its own. Saving into it keeps the foreign
    // property but drops the old children, so three remain after the save and not four.
    tree.setProperty ("owner", "kept", nullptr);
    tree.appendChild (juce::ValueTree ("stale"), nullptr);
    curve.saveState (tree);

    EXPECT_EQ (tree.getProperty ("owner").toString(), "kept");
    EXPECT_EQ ((int) tree.getProperty ("numPts"), 3);
    EXPECT_TRUE (tree.getProperty ("numPts").isInt());
    EXPECT_NEAR ((float) tree.getProperty ("windowLength"), 2.5f, eps);
    ASSERT_EQ (tree.getNumChildren(), 3);

    const char* const keys[] = { "x", "y", "active", "curve_x", "curve_y", "curveType" };
    for (int i = 0; i < 3; ++i)
    {
        const auto child = tree.getChild (i);
        EXPECT_EQ (child.getType().toString(), "pt" + juce::String (i));
        ASSERT_EQ (child.getNumProperties(), 6);
        // The order of the keys is checked as well as their names.
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ (child.getPropertyName (k).toString(), keys[k]);
    }

    const auto pt1 = tree.getChildWithName ("pt1");
    EXPECT_NEAR ((float) pt1["x"], 0.4f, eps);
    EXPECT_NEAR ((float) pt1["y"], 0.7f, eps);
    EXPECT_TRUE ((bool) pt1["active"]);
    EXPECT_TRUE (pt1["active"].isBool());
    EXPECT_NEAR ((float) pt1["curve_x"], 0.25f, eps);
    EXPECT_NEAR ((float) pt1["curve_y"], 0.5f, eps);
    EXPECT_EQ ((int) pt1["curveType"], 1);
    EXPECT_TRUE (pt1["curveType"].isInt());
    EXPECT_EQ ((int) tree.getChildWithName ("pt0")["curveType"], 0);
    EXPECT_NEAR ((float) tree.getChildWithName ("pt2")["curve_y"], 0.9f, eps);

    // xScale is not saved.
    EXPECT_FALSE (tree.hasProperty ("xScale"));
}

TEST (Curve, SaveLoadRoundTrip)
{
    Curve source;
    setPoints (source, { point (0.0f, 0.1f, CurvePoint::linear, 0.3f), point (0.4f, 0.7f), point (1.0f, 0.2f, CurvePoint::quadratic, 0.9f) });
    {
        const Curve::PointArray::ScopedLockType lock (source.points.getLock());
        source.points[2]->active = true;
        source.points[0]->curve_x = 0.1f;
    }
    source.windowLength = 0.75f;
    juce::ValueTree tree ("curve");
    source.saveState (tree);

    // Through the binary stream, as sessions store it.
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    const auto restored = juce::ValueTree::readFromData (out.getData(), out.getDataSize());

    Curve target; // five points before the load: the last two go
    setPoints (target, { point (0.0f, 0.0f), point (0.2f, 0.0f), point (0.5f, 0.0f), point (0.7f, 0.0f), point (1.0f, 0.0f) });
    // Delivers the messages of the constructor and of setPoints, so that the count below belongs
    // to the load alone.
    target.dispatchPendingMessages();
    ChangeCounter counter;
    target.addChangeListener (&counter);
    target.loadState (restored);
    target.dispatchPendingMessages();
    // A load changes the points, the window length and the path, but listeners hear of it once.
    EXPECT_EQ (counter.count, 1);
    target.removeChangeListener (&counter);

    ASSERT_EQ (target.points.size(), 3);
    EXPECT_EQ (target.windowLength.load(), 0.75f);
    // Exact comparisons are right here: a float widened to the double of a juce::var and written
    // in binary comes back as the same float.
    for (int i = 0; i < 3; ++i)
    {
        const CurvePoint& a = *source.points[i];
        const CurvePoint& b = *target.points[i];
        EXPECT_EQ (a.x, b.x);
        EXPECT_EQ (a.y, b.y);
        EXPECT_EQ (a.active, b.active);
        EXPECT_EQ (a.curve_x, b.curve_x);
        EXPECT_EQ (a.curve_y, b.curve_y);
        EXPECT_EQ (a.curveType, b.curveType);
    }
    for (int i = 0; i <= 20; ++i)
        EXPECT_EQ (source.getValueAt ((float) i / 20.0f, false), target.getValueAt ((float) i / 20.0f, false));
}

TEST (Curve, LoadAppendsDefaultPointsAndKeepsMissingKeys)
{
    Curve curve; // two points
    juce::ValueTree tree ("curve");
    // The curve has two points, so points 2 and 3 are appended with default values before the
    // children are read. The tree has no child for points 1 and 2, and these keep what they have.
    tree.setProperty ("numPts", 4, nullptr);
    juce::ValueTree pt0 ("pt0");
    pt0.setProperty ("y", 0.3f, nullptr); // x and the rest stay
    tree.appendChild (pt0, nullptr);
    juce::ValueTree pt3 ("pt3");
    pt3.setProperty ("x", 0.9f, nullptr);
    pt3.setProperty ("curveType", 0, nullptr);
    tree.appendChild (pt3, nullptr);

    curve.loadState (tree);

    ASSERT_EQ (curve.points.size(), 4);
    EXPECT_EQ (curve.windowLength.load(), 1.0f); // missing: default 1
    // Missing point children are created in the tree.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (tree.getChildWithName ("pt" + juce::String (i)).isValid()) << i;

    // Sorted by x after the load: (0, 0.3), appended pt2 (0.5, 0.5), pt3 (0.9, 0.5 linear), (1, 1).
    const CurvePoint& a = *curve.points[0];
    EXPECT_EQ (a.x, 0.0f);
    EXPECT_NEAR (a.y, 0.3f, eps);
    const CurvePoint& b = *curve.points[1];
    EXPECT_EQ (b.x, 0.5f);
    EXPECT_EQ (b.y, 0.5f);
    EXPECT_EQ (b.curveType, CurvePoint::quadratic);
    EXPECT_FALSE (b.active);
    const CurvePoint& c = *curve.points[2];
    EXPECT_NEAR (c.x, 0.9f, eps);
    EXPECT_EQ (c.y, 0.5f);
    EXPECT_EQ (c.curveType, CurvePoint::linear);
    // This was point 1 during the load; the sort moved it behind the two appended points. The
    // number in a child's name therefore need not be the point's index once the load is over.
    const CurvePoint& d = *curve.points[3];
    EXPECT_EQ (d.x, 1.0f);
    EXPECT_EQ (d.y, 1.0f);

    // Without "numPts" the count stays.
    juce::ValueTree noCount ("curve");
    noCount.setProperty ("windowLength", 0.0f, nullptr);
    curve.loadState (noCount);
    // Four points from the load before, although this tree has no point children at all.
    EXPECT_EQ (curve.points.size(), 4);
    EXPECT_EQ (curve.windowLength.load(), 0.0f);
}

TEST (Curve, PathHas500FlippedSamples)
{
    Curve curve;
    auto samples = pathSamples (curve.path);
    ASSERT_EQ (samples.size(), 500u);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        EXPECT_EQ (samples[i].startsSubPath, i == 0);
        // The range 0 to 1 is cut into 500 steps of 0.002 and each step is sampled at its start,
        // so the last x is 499 x 0.002 = 0.998.
        const float x = (float) i * 0.002f;
        EXPECT_NEAR (samples[i].x, x, 1.0e-5f) << i;
        EXPECT_NEAR (samples[i].y, 1.0f - x, 1.0e-5f) << i; // diagonal, flipped
    }
    EXPECT_NEAR (samples.back().x, 0.998f, 1.0e-5f);

    // Another shape and range: y = 1 - value at each x.
    setPoints (curve, { point (0.0f, 0.2f, CurvePoint::quadratic, 0.9f), point (0.6f, 1.0f, CurvePoint::linear), point (1.0f, 0.0f) });
    // Steps of 0.001 this time, from 0.25 up to 0.749.
    curve.rebuildPath (0.25f, 0.75f);
    samples = pathSamples (curve.path);
    // setPoints has already drawn this curve over 0 to 1. Still 500 samples means that a rebuild
    // replaces the old path and does not add to it.
    ASSERT_EQ (samples.size(), 500u);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const float x = 0.25f + ((float) i / 500.0f) * 0.5f;
        EXPECT_NEAR (samples[i].x, x, 1.0e-5f);
        EXPECT_NEAR (samples[i].y, 1.0f - curve.getValueAt (x, false), 1.0e-5f);
    }
    EXPECT_LT (samples.back().x, 0.75f); // the end of the range is never sampled
}

TEST (Curve, RebuildPathSortsThePoints)
{
    Curve curve;
    {
        const Curve::PointArray::ScopedLockType lock (curve.points.getLock());
        curve.points[0]->x = 0.8f; // an editor drags the first point past the others
        curve.points.add (new CurvePoint (point (0.3f, 0.6f)));
    }
    // Up to this call the points stand in the order 0.8, 1.0, 0.3; moving or adding a point does
    // not sort them.
    curve.rebuildPath (0.0f, 1.0f);
    ASSERT_EQ (curve.points.size(), 3);
    EXPECT_NEAR (curve.points[0]->x, 0.3f, eps);
    EXPECT_EQ (curve.points[1]->x, 0.8f);
    EXPECT_EQ (curve.points[2]->x, 1.0f);
}

TEST (Curve, ResetFlat)
{
    Curve curve;
    setPoints (curve, { point (0.2f, 0.1f, CurvePoint::linear, 0.3f), point (0.5f, 0.9f), point (1.0f, 0.2f) });
    // The first point survives and is moved to x 0 with the new y; the others are removed.
    curve.resetFlat (0.4f);
    ASSERT_EQ (curve.points.size(), 1);
    const CurvePoint& p = *curve.points[0];
    EXPECT_EQ (p.x, 0.0f);
    EXPECT_EQ (p.y, 0.4f);
    EXPECT_EQ (p.curveType, CurvePoint::linear); // other fields keep their values
    EXPECT_EQ (p.curve_y, 0.3f);
    // A single point is both the first and the last, so each x is at or beyond an end: the value
    // is the point's y and the slope is 0.
    for (float x : { -1.0f, 0.0f, 0.5f, 2.0f })
        EXPECT_EQ (curve.getValueAt (x, false), 0.4f);
    EXPECT_EQ (curve.getRateAt (0.5f), 0.0f);
    EXPECT_EQ (pathSamples (curve.path).size(), 500u);
}

//==============================================================================
// The fault: an empty curve used to be evaluated unchecked. It now evaluates to 0 with slope 0.
TEST (Curve, EmptyCurveFromALoadEvaluatesToZero)
{
    Curve curve;
    juce::ValueTree tree ("curve");
    tree.setProperty ("numPts", 0, nullptr);
    curve.dispatchPendingMessages();
    ChangeCounter counter;
    curve.addChangeListener (&counter);
    curve.loadState (tree);
    curve.dispatchPendingMessages();

    EXPECT_EQ (curve.points.size(), 0);
    EXPECT_TRUE (curve.path.isEmpty());
    // A listener is therefore not told when a load empties the curve.
    EXPECT_EQ (counter.count, 0); // rebuildPath only clears the path
    for (float x : { -1.0f, 0.0f, 0.5f, 1.0f, 3.0f })
    {
        EXPECT_EQ (curve.getValueAt (x, true), 0.0f);
        EXPECT_EQ (curve.getRateAt (x), 0.0f);
        EXPECT_EQ (curve.findPointAtOrAfter (x), nullptr);
        EXPECT_EQ (curve.findPointAtOrBefore (x), nullptr);
    }
    // 3 is the last x of the loop: the x is remembered even when there is no point to evaluate.
    EXPECT_EQ (curve.getLastX(), 3.0f);

    // Saved empty, loaded empty.
    juce::ValueTree saved ("curve");
    curve.saveState (saved);
    EXPECT_EQ ((int) saved["numPts"], 0);
    EXPECT_EQ (saved.getNumChildren(), 0);

    // Negative counts empty the list too.
    Curve other;
    juce::ValueTree negative ("curve");
    // Treated like 0: both points of the new curve go.
    negative.setProperty ("numPts", -3, nullptr);
    other.loadState (negative);
    EXPECT_EQ (other.points.size(), 0);
    EXPECT_EQ (other.getValueAt (0.5f, false), 0.0f);

    curve.removeChangeListener (&counter);
}

TEST (Curve, EmptyCurveFromAnEditorEvaluatesToZero)
{
    Curve curve;
    {
        // The curve editor deletes the last point under the points' lock.
        const Curve::PointArray::ScopedLockType lock (curve.points.getLock());
        // The higher index goes first, because removing point 0 would move the other one down to
        // index 0.
        curve.points.remove (1);
        curve.points.remove (0);
    }
    // Evaluated before rebuildPath, so the empty list itself is handled and not only the state
    // that a rebuild leaves.
    EXPECT_EQ (curve.getValueAt (0.5f, false), 0.0f);
    EXPECT_EQ (curve.getRateAt (0.5f), 0.0f);
    curve.rebuildPath (0.0f, 1.0f);
    EXPECT_TRUE (curve.path.isEmpty());

    // resetFlat gives an empty curve one point again.
    curve.resetFlat (0.7f);
    ASSERT_EQ (curve.points.size(), 1);
    EXPECT_EQ (curve.points[0]->x, 0.0f);
    EXPECT_EQ (curve.points[0]->y, 0.7f);
    // There was no old point to keep fields from, so the added one has the default type.
    EXPECT_EQ (curve.points[0]->curveType, CurvePoint::quadratic);
    EXPECT_EQ (curve.getValueAt (0.5f, false), 0.7f);

    // Loading a count into an empty curve appends default points.
    juce::ValueTree tree ("curve");
    // resetFlat left one point, so a load with count 0 empties the curve before the count of 2 is
    // tried.
    tree.setProperty ("numPts", 0, nullptr);
    curve.loadState (tree);
    tree.setProperty ("numPts", 2, nullptr);
    curve.loadState (tree);
    ASSERT_EQ (curve.points.size(), 2);
    EXPECT_EQ (curve.getValueAt (0.5f, false), 0.5f); // both at (0.5, 0.5)
}

TEST (Curve, NonFiniteInputsStayFinite)
{
    Curve curve;
    // A NaN is neither before, between nor after the points; it falls back to the first point,
    // with slope 0.
    EXPECT_EQ (curve.getValueAt (std::nanf (""), false), 0.0f); // first point's y
    EXPECT_EQ (curve.getRateAt (std::nanf ("")), 0.0f);
    EXPECT_EQ (curve.getValueAt (std::numeric_limits<float>::infinity(), false), 1.0f);
    EXPECT_EQ (curve.getValueAt (-std::numeric_limits<float>::infinity(), false), 0.0f);

    // A NaN point position neither crashes the sort nor the evaluation.
    {
        const Curve::PointArray::ScopedLockType lock (curve.points.getLock());
        // Seven of the twenty points (i = 0, 3, up to 18) get a NaN x. A plain less-than does not
        // order such values consistently, which a standard sort relies on, so rebuildPath has to
        // cope with them.
        for (int i = 0; i < 20; ++i)
            curve.points.add (new CurvePoint (point (i % 3 == 0 ? std::nanf ("") : (float) i / 20.0f, 0.5f)));
    }
    curve.rebuildPath (0.0f, 1.0f);
    for (int i = 0; i <= 10; ++i)
        EXPECT_FALSE (std::isnan (curve.getValueAt ((float) i / 10.0f, false)));
}

//==============================================================================
// Editing on the message thread while another thread evaluates as the audio thread does.
TEST (CurveThreads, EditWhileEvaluating)
{
    Curve curve;
    std::atomic<bool> stop { false };
    std::atomic<long> evaluations { 0 };
    // The evaluating thread only counts bad results; the check is made on the test's thread after
    // the join.
    std::atomic<int> badValues { 0 };

    // The thread uses the locals above by reference, so it must be joined before they go. An
    // ASSERT_ between here and the join would return early and destroy a running std::thread,
    // which ends the program.
    std::thread audio ([&]
                       {
        float x = 0.0f;
        while (! stop.load())
        {
            for (int i = 0; i < 256; ++i)
            {
                // Every y, tension and type the editor writes keeps values in 0..1 and slopes in -2..2.
                const float v = curve.getValueAt (x, true);
                // Value and slope come from two calls, and an edit may fall between them. Each is
                // checked by itself, and no relation between the two is assumed.
                const float r = curve.getRateAt (x);
                // Written as "not inside the range" because each comparison with a NaN is false: a
                // NaN then counts as bad, which a test for "outside" would miss.
                if (! (v >= -1.0e-6f && v <= 1.0f + 1.0e-6f) || ! (r >= -2.0f - 1.0e-6f && r <= 2.0f + 1.0e-6f))
                    badValues.fetch_add (1);
                // The sweep runs from -0.1 to 1.2, so it also covers x before the first point and
                // after the last. It takes about 350 steps, so batches of 256 start at different
                // places.
                x += 0.0037f;
                if (x > 1.2f)
                    x = -0.1f;
            }
            evaluations.fetch_add (256);
            (void) curve.getLastX();
            (void) curve.windowLength.load();
        } });

    // The evaluator runs before the first edit, so the two overlap.
    while (evaluations.load() == 0)
        std::this_thread::yield();
    long evaluationsDuringEdits = 0;

    // The seed is fixed, so the edits are the same in each run and only the timing of the two
    // threads differs.
    std::mt19937 rng (1234);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    juce::ValueTree saved ("curve");
    juce::ValueTree empty ("curve");
    empty.setProperty ("numPts", 0, nullptr);

    // Eight kinds of edit in turn, 375 rounds of each. Points added or moved stay unsorted until a
    // later rebuild, so the evaluator also meets points out of order.
    for (int round = 0; round < 3000; ++round)
    {
        switch (round % 8)
        {
            case 0: // add a point
            {
                // The point is made and filled before the lock is taken, so the evaluator waits
                // only for the insertion.
                auto* p = new CurvePoint();
                p->x = unit (rng);
                p->y = unit (rng);
                p->curve_y = unit (rng);
                // Gives 0 or 1, linear or quadratic. The remainder turns a 2 into 0, should the
                // float distribution round up to exactly 1.
                p->curveType = (int) (unit (rng) * 2.0f) % 2;
                const Curve::PointArray::ScopedLockType lock (curve.points.getLock());
                curve.points.add (p);
                break;
            }
            case 1: // move and bend a point
            {
                const Curve::PointArray::ScopedLockType lock (curve.points.getLock());
                // An empty list is possible here after a load of count 0, and the remainder below
                // would then divide by zero.
                if (!curve.points.isEmpty())
                {
                    // The remainder keeps the index in range if the random number rounds up to 1,
                    // which would otherwise give the size itself.
                    auto* p = curve.points[(int) (unit (rng) * (float) curve.points.size()) % curve.points.size()];
                    p->x = unit (rng);
                    p->y = unit (rng);
                    p->curve_y = unit (rng);
                }
                break;
            }
            case 2: // delete a point, sometimes the last one
            {
                const Curve::PointArray::ScopedLockType lock (curve.points.getLock());
                if (!curve.points.isEmpty())
                    curve.points.remove (curve.points.size() - 1);
                break;
            }
            case 3:
                curve.rebuildPath (0.0f, 1.0f);
                break;
            case 4:
                // Saved before the next round loads, so the tree has points by the time it is
                // read. The new scale lies between 0.5 and 1.5.
                curve.saveState (saved);
                curve.setXScale (0.5f + unit (rng));
                break;
            case 5:
                // The loads alternate: rounds 5, 21, 37 empty the curve, and rounds 13, 29, 45
                // bring back the points saved one round earlier.
                curve.loadState (round % 16 == 5 ? empty : saved);
                break;
            case 6:
                // Of six rounds of this kind one flattens the curve (6, 54, ...), one sets the
                // scale to 0 (30, 78, ...) and four set it to 1.
                if (round % 48 == 6)
                    curve.resetFlat (unit (rng));
                else
                    curve.setXScale (round % 3 == 0 ? 0.0f : 1.0f);
                break;
            case 7:
                // The results are dropped on purpose: the searches only have to run while the
                // other thread evaluates.
                curve.findPointAtOrAfter (unit (rng));
                curve.findPointAtOrBefore (unit (rng));
                curve.windowLength = unit (rng);
                // One round of this kind in eight, so messages pile up in between as they do when
                // the message thread is busy.
                if (round % 64 == 7)
                    tamberlo::test::pumpMessages (1); // deliver the change messages now and then
                break;
        }
    }

    // Read before the wait below, which would otherwise add evaluations that ran against no edit.
    evaluationsDuringEdits = evaluations.load();

    // Let the evaluator run at least a little if the edits finished first.
    const auto until = juce::Time::getMillisecondCounter() + 2000;
    // The time limit keeps a slow machine from hanging here; reaching 10000 is not checked
    // afterwards.
    while (evaluations.load() < 10000 && juce::Time::getMillisecondCounter() < until)
        std::this_thread::yield();

    // The thread looks at the flag once per batch, so up to 256 evaluations may still follow.
    // After the join the counters no longer change.
    stop = true;
    audio.join();

    EXPECT_EQ (badValues.load(), 0);
    // Without this check the test could pass although the evaluator never ran beside the edits.
    EXPECT_GT (evaluationsDuringEdits, 0);
    std::printf ("evaluations: %ld during the edits, %ld in all\n", evaluationsDuringEdits, evaluations.load());
}
