/*
 * Drives a curve editor with handmade mouse and key events, then compares the curve's points, the
 * selection and sampled values with what is expected. The helpers call the editor's handlers
 * directly, in the order a real press, drag and release would, so no window is needed. Most edits
 * are rows of one table, and each row gets a new curve and editor, so no row depends on the points
 * or selection left by another. Two further tests cover a zoomed x range and moving the editor to
 * another curve.
 */
#include "effect_editors/GraphTestSupport.h"

#include "ui/modulation/CurveEditor.h"

#include <cmath>

using namespace tamberlo::test;

namespace curve_editor_test
{
constexpr int editorWidth = 200;
constexpr int editorHeight = 100;

// Positions are relative to the component, which serves as both the event's target and its origin.
// The dragged flag is what JUCE reports as the mouse having moved since the press, so clicks pass
// false and drags pass true.
juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> p, juce::Point<float> down, bool dragged, bool shift)
{
    const auto now = juce::Time::getCurrentTime();
    const auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | (shift ? juce::ModifierKeys::shiftModifier : 0));
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, juce::MouseInputSource::defaultPressure,
                             0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now, 1, dragged);
}

void click (CurveEditor& e, juce::Point<float> p, bool shift = false)
{
    e.mouseDown (mouseEvent (e, p, p, false, shift));
    e.mouseUp (mouseEvent (e, p, p, false, shift));
}

void dragFromTo (CurveEditor& e, juce::Point<float> from, juce::Point<float> to)
{
    // The press position stays the same through all four events, as in a real drag; the stop
    // halfway gives the handler two moves to accumulate or replace.
    e.mouseDown (mouseEvent (e, from, from, false, false));
    e.mouseDrag (mouseEvent (e, (from + to) * 0.5f, from, true, false));
    e.mouseDrag (mouseEvent (e, to, from, true, false));
    e.mouseUp (mouseEvent (e, to, from, true, false));
}

// A full click comes first, so the double-click handler meets the state a click leaves behind,
// such as a point just selected.
void doubleClick (CurveEditor& e, juce::Point<float> p)
{
    click (e, p);
    e.mouseDoubleClick (mouseEvent (e, p, p, false, false));
}

bool press (CurveEditor& e, int code, int mods = 0)
{
    return e.keyPressed (juce::KeyPress (code, juce::ModifierKeys (mods), 0), &e);
}

void setPoints (Curve& curve, const std::vector<juce::Point<float>>& pts)
{
    // Builds the saved form that the curve loads: a count, then one child for each point, named
    // pt0, pt1 and so on in the order given. Type 1 is the quadratic kind that the table test
    // expects on each point after an edit.
    juce::ValueTree tree ("curve");
    tree.setProperty ("numPts", (int) pts.size(), nullptr);
    for (size_t i = 0; i < pts.size(); ++i)
    {
        juce::ValueTree child ("pt" + juce::String ((int) i));
        child.setProperty ("x", pts[i].x, nullptr);
        child.setProperty ("y", pts[i].y, nullptr);
        child.setProperty ("curve_y", 0.5f, nullptr);
        child.setProperty ("curveType", 1, nullptr);
        tree.appendChild (child, nullptr);
    }
    curve.loadState (tree);
}

// One table row. An empty selected list demands that nothing is selected, while an empty values
// list just samples nothing.
struct EditCase
{
    const char* name;
    std::vector<juce::Point<float>> before;
    std::function<void (CurveEditor&)> act;
    std::vector<juce::Point<float>> after;
    std::vector<int> selected; // indexes into the points after the edit
    std::vector<juce::Point<float>> values; // (x, getValueAt (x))
};

class CurveEditorTest : public GraphWindowTest
{
};
} // namespace curve_editor_test

using namespace curve_editor_test;

// Screen mapping at 200 x 100: curve (x, y) sits at (200 x, 100 (1 - y)).
TEST_F (CurveEditorTest, MouseAndKeyEditsGiveThesePointsAndValues)
{
    const std::vector<juce::Point<float>> diagonal { { 0.0f, 0.0f }, { 1.0f, 1.0f } };
    const std::vector<juce::Point<float>> three { { 0.0f, 0.0f }, { 0.5f, 0.5f }, { 1.0f, 1.0f } };
    const std::vector<juce::Point<float>> flat { { 0.0f, 0.5f }, { 0.5f, 0.5f }, { 1.0f, 0.5f } };
    // Binary fractions, so the paste span compares exactly.
    const std::vector<juce::Point<float>> nine { { 0.0f, 0.0f }, { 0.125f, 0.25f }, { 0.25f, 0.5f }, { 0.375f, 0.75f }, { 0.5f, 0.5f }, { 0.625f, 0.25f }, { 0.75f, 0.75f }, { 0.875f, 0.5f }, { 1.0f, 1.0f } };

    // The first row's press at (108, 58) is 8 px off the middle point on each axis, 11.3 px in a
    // straight line, so a round reach of 10 px would miss it. In the second, (50, 20) becomes x =
    // 50 / 200 = 0.25 and y = 1 - 20 / 100 = 0.8. The third shows that a lone point gives its
    // height at other x too, here 0.5 at 0.7.
    const EditCase cases[] = {
        { "double-click within 10 px of a point deletes it", three, [] (CurveEditor& e)
          { doubleClick (e, { 108.0f, 58.0f }); },
          diagonal,
          {},
          {} },
        { "double-click elsewhere adds a quadratic point, the only one selected", diagonal, [] (CurveEditor& e)
          { doubleClick (e, { 50.0f, 20.0f }); },
          { { 0.0f, 0.0f }, { 0.25f, 0.8f }, { 1.0f, 1.0f } },
          { 1 },
          { { 0.25f, 0.8f } } },
        { "double-click on the only point keeps it", { { 0.5f, 0.5f } }, [] (CurveEditor& e)
          { doubleClick (e, { 100.0f, 50.0f }); },
          { { 0.5f, 0.5f } },
          {},
          { { 0.7f, 0.5f } } },
        { "shift-click on a selected point deselects it", three, [] (CurveEditor& e)
          {
              click (e, { 100.0f, 50.0f });
              click (e, { 100.0f, 50.0f }, true);
          },
          three,
          {},
          {} },
        { "click and release on one of three selected points leaves it alone", three, [] (CurveEditor& e)
          {
              click (e, { 0.0f, 100.0f });
              click (e, { 100.0f, 50.0f }, true);
              click (e, { 200.0f, 0.0f }, true);
              // This plain click moves nothing but narrows the selection from three points to the
              // one clicked.
              click (e, { 100.0f, 50.0f });
          },
          three,
          { 1 },
          {} },
        { "a point dragged below the bottom stops at y 0", flat, [] (CurveEditor& e)
          { dragFromTo (e, { 100.0f, 50.0f }, { 100.0f, 300.0f }); },
          { { 0.0f, 0.5f }, { 0.5f, 0.0f }, { 1.0f, 0.5f } },
          { 1 },
          { { 0.5f, 0.0f } } },
        { "a point dragged left of the origin stops at x 0", { { 0.1f, 0.25f }, { 0.5f, 0.5f }, { 1.0f, 0.75f } }, [] (CurveEditor& e)
          { dragFromTo (e, { 100.0f, 50.0f }, { -150.0f, 50.0f }); },
          { { 0.0f, 0.5f }, { 0.1f, 0.25f }, { 1.0f, 0.75f } },
          { 0 },
          { { 0.0f, 0.5f } } },
        { "a rubber band that touches no point selects nothing", three, [] (CurveEditor& e)
          {
              // Selects a point first, so the row also proves that an empty band clears an earlier
              // selection.
              click (e, { 100.0f, 50.0f });
              // The band spans x 0.1 to 0.3 and y 0.8 to 0.95, well above the diagonal.
              dragFromTo (e, { 20.0f, 5.0f }, { 60.0f, 20.0f });
          },
          three,
          {},
          {} },
        { "a rubber band selects the points inside it", nine, [] (CurveEditor& e)
          { dragFromTo (e, { 20.0f, 5.0f }, { 80.0f, 80.0f }); },
          nine,
          { 1, 2, 3 },
          {} },
        { "Ctrl+V replaces the copied span at the press and selects the copies", nine, [] (CurveEditor& e)
          {
              // Selects the points at x 0.125, 0.25 and 0.375, a span 0.25 wide.
              click (e, { 25.0f, 75.0f });
              click (e, { 50.0f, 50.0f }, true);
              click (e, { 75.0f, 25.0f }, true);
              EXPECT_TRUE (press (e, 'C', juce::ModifierKeys::ctrlModifier));
              // The press is at x 0.5 but 45 px below the point there, so it hits no point. The
              // copies land at 0.5, 0.625 and 0.75 with their own heights, not the press's, and
              // the three points in that span go, both ends included: the count stays nine.
              click (e, { 100.0f, 95.0f });
              EXPECT_TRUE (press (e, 'V', juce::ModifierKeys::ctrlModifier));
          },
          { { 0.0f, 0.0f }, { 0.125f, 0.25f }, { 0.25f, 0.5f }, { 0.375f, 0.75f }, { 0.5f, 0.25f }, { 0.625f, 0.5f }, { 0.75f, 0.75f }, { 0.875f, 0.5f }, { 1.0f, 1.0f } },
          { 4, 5, 6 },
          { { 0.625f, 0.5f } } },
        { "Delete removes the selection", three, [] (CurveEditor& e)
          {
              click (e, { 100.0f, 50.0f });
              EXPECT_TRUE (press (e, juce::KeyPress::deleteKey));
          },
          diagonal,
          {},
          {} },
        { "Backspace on every point keeps the last one", diagonal, [] (CurveEditor& e)
          {
              // Both points are selected, yet a curve must keep one. The point at index 0
              // survives, unselected, and its height of 0 then holds at x 0.5 as well.
              click (e, { 0.0f, 100.0f });
              click (e, { 200.0f, 0.0f }, true);
              EXPECT_TRUE (press (e, juce::KeyPress::backspaceKey));
          },
          { { 0.0f, 0.0f } },
          {},
          { { 0.5f, 0.0f } } },
        { "other keys are consumed and change nothing", three, [] (CurveEditor& e)
          {
              click (e, { 100.0f, 50.0f });
              EXPECT_TRUE (press (e, 'A'));
              // The paste row has already copied points by now, so this also shows that editors do
              // not share a clipboard.
              EXPECT_TRUE (press (e, 'V', juce::ModifierKeys::ctrlModifier)) << "empty clipboard";
              EXPECT_TRUE (press (e, juce::KeyPress::leftKey));
              EXPECT_TRUE (press (e, juce::KeyPress::returnKey));
          },
          three,
          { 1 },
          {} },
        { "a handle dragged to the left point's height gives tension 0", diagonal, [] (CurveEditor& e)
          { dragFromTo (e, { 100.0f, 50.0f }, { 100.0f, 100.0f }); },
          diagonal,
          {},
          { { 0.5f, 0.25f } } }, // 2t (h - h^2) + h^2 at t = 0, h = 0.5
        { "a handle dragged to the right point's height gives tension 1", diagonal, [] (CurveEditor& e)
          { dragFromTo (e, { 100.0f, 50.0f }, { 100.0f, 0.0f }); },
          diagonal,
          {},
          { { 0.5f, 0.75f } } }, // 2 (0.25) + 0.25
        { "a bend on a flat segment keeps its tension", { { 0.0f, 0.5f }, { 1.0f, 0.5f } }, [] (CurveEditor& e)
          { dragFromTo (e, { 100.0f, 50.0f }, { 130.0f, 50.0f }); },
          { { 0.0f, 0.5f }, { 1.0f, 0.5f } },
          {},
          { { 0.5f, 0.5f } } },
        { "a bend on a vertical segment keeps its handle", { { 0.0f, 0.0f }, { 0.5f, 0.0f }, { 0.5f, 1.0f }, { 1.0f, 1.0f } }, [] (CurveEditor& e)
          { dragFromTo (e, { 100.0f, 50.0f }, { 100.0f, 20.0f }); },
          { { 0.0f, 0.0f }, { 0.5f, 0.0f }, { 0.5f, 1.0f }, { 1.0f, 1.0f } },
          {},
          { { 0.25f, 0.0f }, { 0.75f, 1.0f } } },
    };

    // In the handle rows, the press at (100, 50) meets no point on a two-point curve and grabs the
    // segment's handle instead. With tension t the height is 2t (h - h^2) + h^2, which at t = 0.5
    // is just h, a straight line; t = 0 and t = 1 bend it to 0.25 and 0.75 in the middle.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The editor keeps a pointer to the curve, so the curve is declared first and outlives it.
        Curve curve;
        setPoints (curve, c.before);
        CurveEditor editor (&curve);
        editor.setSize (editorWidth, editorHeight);
        c.act (editor);

        // Stops here on a wrong count, because the loop below uses the same index in both lists.
        ASSERT_EQ (curve.points.size(), (int) c.after.size());
        for (int i = 0; i < curve.points.size(); ++i)
        {
            const auto* p = curve.points[i];
            EXPECT_NEAR (p->x, c.after[(size_t) i].x, 1.0e-5f) << "point " << i;
            EXPECT_NEAR (p->y, c.after[(size_t) i].y, 1.0e-5f) << "point " << i;
            // A flat or vertical segment has no height or width to divide by. A NaN in the handle
            // would slip past the position checks, so it is looked for here.
            EXPECT_TRUE (std::isfinite (p->curve_x) && std::isfinite (p->curve_y)) << "point " << i;
            EXPECT_EQ (p->curveType, (int) CurvePoint::quadratic);
            // Selected points are found by pointer but expected by index after the edit, as a drag
            // may reorder them. Dragging to -150 px gives x -0.75, which stops at 0; the point
            // passes its neighbour at 0.1 and moves from index 1 to 0, still selected.
            EXPECT_EQ (editor.getSelection().contains (const_cast<CurvePoint*> (p)),
                       std::find (c.selected.begin(), c.selected.end(), i) != c.selected.end())
                << "point " << i;
        }
        EXPECT_EQ (editor.getSelection().size(), (int) c.selected.size());
        for (const auto& v : c.values)
            EXPECT_NEAR (curve.getValueAt (v.x, false), v.y, 1.0e-4f) << "at " << v.x;
    }
}

// Moves after the path's range was zoomed: the mapping and the clamp follow it.
TEST_F (CurveEditorTest, ZoomedRangeMapsPressesAndClampsToItsEnd)
{
    Curve curve;
    setPoints (curve, { { 0.0f, 0.5f }, { 0.25f, 0.5f }, { 0.5f, 0.5f } });
    CurveEditor editor (&curve);
    editor.setSize (editorWidth, editorHeight);
    // The 200 px now cover half the curve, so x 0.25 sits at 100 px.
    editor.setXRange (0.0f, 0.5f);

    EXPECT_FLOAT_EQ (editor.toScreenX (0.25f), 100.0f);
    EXPECT_EQ (editor.pointAt ({ 100.0f, 50.0f }), curve.points[1]);
    // At this zoom 400 px would be x 1.0, twice the end of the range.
    dragFromTo (editor, { 100.0f, 50.0f }, { 400.0f, 50.0f });
    EXPECT_FLOAT_EQ (curve.points.getLast()->x, 0.5f) << "x stops at the range's end";
    EXPECT_EQ (curve.path.getBounds().getRight() <= 0.5f, true) << "the path covers the visible range";

    // A start beyond the end is pulled down to it, so both become 0.2 and the range is empty. The
    // mapping would then divide by zero width, hence the fixed result of 0.
    editor.setXRange (0.8f, 0.2f);
    EXPECT_FLOAT_EQ (editor.getXFrom(), 0.2f);
    EXPECT_FLOAT_EQ (editor.getXTo(), 0.2f);
    EXPECT_FLOAT_EQ (editor.toScreenX (0.5f), 0.0f) << "an empty range maps to 0";
    // With no pixels to divide by, the reverse mapping gives 0, not the range's start of 0.2.
    editor.setSize (0, 0);
    EXPECT_FLOAT_EQ (editor.toCurveX (10.0f), 0.0f);
}

TEST_F (CurveEditorTest, SetCurveRetargetsEditsAndDropsTheSelection)
{
    Curve first, second;
    CurveEditor editor (&first);
    editor.setSize (editorWidth, editorHeight);
    // A new curve already has a point at the bottom left, which this click selects.
    click (editor, { 0.0f, 100.0f });
    ASSERT_EQ (editor.getSelection().size(), 1);

    // Null is ignored: the editor stays on its present curve.
    editor.setCurve (nullptr);
    EXPECT_EQ (editor.getCurve(), &first);
    editor.setCurve (&second);
    EXPECT_EQ (editor.getCurve(), &second);
    EXPECT_TRUE (editor.getSelection().isEmpty());
    // The top right corner holds the last point of the second curve; finding that very point
    // selected proves that presses now reach the new curve.
    click (editor, { 200.0f, 0.0f });
    EXPECT_EQ (editor.getSelection().getFirst(), second.points.getLast());
}
