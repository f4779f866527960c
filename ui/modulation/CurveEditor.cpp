/*
 * Draws a curve made of points and lets the mouse and keyboard edit those points in place. The
 * handlers hit-test in screen pixels, convert to curve units, change the points under the point
 * array's lock and then call rebuild, which renews the path and repaints. Drawing works from a
 * copy of the path and points, and takes the lock for it only if it is free. The selection holds
 * bare pointers to points the curve owns, so code that reads or writes selected points goes
 * through the curve's own array or checks membership there first.
 */
#include "ui/modulation/CurveEditor.h"

#include "core/shared/MySharedData.h"

#include <cmath>

namespace curve_editor
{
using PointLock = Curve::PointArray::ScopedLockType;

constexpr float pointDotSize = 6.0f;
constexpr float handleSize = 4.0f;
// A capacity to reserve, not a limit: longer curves just make the vectors grow.
constexpr int expectedPoints = 64;

/** (a - b) / span, clamped to 0..1; a zero or non-finite span keeps the current value, so a
    flat or vertical segment never hands the audio thread a NaN tension. */
float fractionOrKeep (float a, float b, float span, float current) noexcept
{
    if (span == 0.0f || ! std::isfinite (span))
        return current;
    // The span may be negative, as it is for a segment that rises on screen: from y 80 to y 20, a
    // mouse at 50 gives (50 - 80) / -60 = 0.5.
    const float f = (a - b) / span;
    return std::isfinite (f) ? juce::jlimit (0.0f, 1.0f, f) : current;
}
} // namespace curve_editor

//==============================================================================
CurveEditor::CurveEditor (Curve* curveToEdit)
    : curve (curveToEdit)
{
    // Reserved once so that refilling the copy on each paint seldom has to allocate.
    drawnPoints.reserve (curve_editor::expectedPoints);
    // The themes' display colour is opaque: the panels under it are not painted.
    setOpaque (true);
    setWantsKeyboardFocus (true);
    // The two-argument keyPressed belongs to KeyListener, so the editor registers on itself to
    // receive it.
    addKeyListener (this);

    if (sharedData != nullptr)
        sharedData->ensureGlowImage();

    if (curve != nullptr)
        curve->addChangeListener (this);
}

CurveEditor::~CurveEditor()
{
    removeKeyListener (this);
    // Without this the curve could still call an editor that no longer exists.
    if (curve != nullptr)
        curve->removeChangeListener (this);
}

void CurveEditor::setCurve (Curve* newCurve)
{
    // Null is ignored and leaves the present curve in place.
    if (newCurve == nullptr || newCurve == curve)
        return;

    if (curve != nullptr)
        curve->removeChangeListener (this);
    curve = newCurve;
    // The selection and the drag start positions refer to points of the previous curve and mean
    // nothing in the new one.
    selection.clear();
    dragStart.clear();
    pressedPoint = nullptr;
    pressPosition = { -1.0f, -1.0f };
    curve->rebuildPath (xFrom, xTo);
    curve->addChangeListener (this);
    repaint();
}

void CurveEditor::setXRange (float from, float to)
{
    if (from == xFrom && to == xTo)
        return;

    xFrom = juce::jmin (from, to);
    xTo = to;
    pressPosition = { -1.0f, -1.0f };
    rebuild();
}

//==============================================================================
float CurveEditor::getCurveScale() const noexcept
{
    // The result is above zero in every case, which lets toCurveX divide by it.
    const float s = curve != nullptr ? curve->getXScale() : 1.0f;
    return s > 0.0f ? s : 1.0f; // a scale of 0 leaves x undivided
}

float CurveEditor::toScreenX (float curveX) const noexcept
{
    // With a scale of 2, a view of 0 to 4 and a width of 400, curve x 1 lands at 2 * 400 / 4 =
    // 200. An empty view puts each point at 0 and avoids a division by zero.
    const float range = xTo - xFrom;
    return range > 0.0f ? (getCurveScale() * curveX - xFrom) * (float) getWidth() / range : 0.0f;
}

float CurveEditor::toScreenY (float curveY) const noexcept
{
    // Curve y grows upwards and screen y downwards: 0.25 at height 200 is drawn at 150.
    return (1.0f - curveY) * (float) getHeight();
}

float CurveEditor::toCurveX (float screenX) const noexcept
{
    const auto w = (float) getWidth();
    if (w <= 0.0f)
        return 0.0f;
    // Undoes toScreenX: with the same numbers, 200 / 400 * 4 / 2 = 1. The result is not clamped,
    // so a position outside the component gives a value outside the view.
    return (screenX / w * (xTo - xFrom) + xFrom) / getCurveScale();
}

float CurveEditor::toCurveY (float screenY) const noexcept
{
    const auto h = (float) getHeight();
    return h > 0.0f ? 1.0f - screenY / h : 0.0f;
}

std::vector<CurveEditor::ScreenPoint> CurveEditor::screenPoints() const
{
    std::vector<ScreenPoint> result;
    if (curve == nullptr)
        return result;

    result.reserve (curve_editor::expectedPoints);
    // The lock covers the reading of the points and ends with this method. The pointers handed
    // back are unprotected afterwards, so callers compare or store them and do not read through
    // them.
    const curve_editor::PointLock lock (curve->points.getLock());
    for (auto* p : curve->points)
        result.push_back ({ p, { toScreenX (p->x), toScreenY (p->y) } });
    return result;
}

CurvePoint* CurveEditor::pointAt (juce::Point<float> position) const
{
    // The hit area is a square around each point; where squares overlap, the earlier point in the
    // array wins.
    for (const auto& sp : screenPoints())
        if (std::abs (sp.position.x - position.x) <= pointHitPixels && std::abs (sp.position.y - position.y) <= pointHitPixels)
            return sp.point;
    return nullptr;
}

int CurveEditor::segmentAt (juce::Point<float> position) const
{
    const auto pts = screenPoints();
    for (size_t i = 0; i + 1 < pts.size(); ++i)
    {
        const auto a = pts[i].position;
        const auto b = pts[i + 1].position;
        const auto d = b - a;
        const float lengthSquared = d.x * d.x + d.y * d.y;
        // t is where the position projects onto the straight line from a to b, not onto the bent
        // curve. For a (0, 0), b (100, 0) and a position of (30, 4), t is 0.3 and the distance 4.
        // Outside 0..1, or for a segment of no length, the nearer end point counts.
        const float t = lengthSquared > 0.0f ? ((position - a).x * d.x + (position - a).y * d.y) / lengthSquared : -1.0f;
        const float distance = (lengthSquared > 0.0f && t >= 0.0f && t <= 1.0f)
                                   ? position.getDistanceFrom (a + d * t)
                                   : juce::jmin (position.getDistanceFrom (a), position.getDistanceFrom (b));
        if (distance <= segmentHitPixels)
            return (int) i;
    }
    return -1;
}

//==============================================================================
void CurveEditor::mouseMove (const juce::MouseEvent& e)
{
    // Points are tested before segments, as in a press. Over a segment the cursor tells what a
    // drag would do: bend it with fewer than two points selected, otherwise move the selection.
    if (pointAt (e.position) != nullptr)
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    else if (segmentAt (e.position) < 0)
        setMouseCursor (juce::MouseCursor::NormalCursor);
    else
        setMouseCursor (selection.size() < 2 ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::DraggingHandCursor);
    // The highlighted segment follows the mouse, so each move needs a new frame.
    repaint();
}

void CurveEditor::mouseDown (const juce::MouseEvent& e)
{
    selecting = false;
    pressPosition = e.position;
    // Kept apart from pressPosition, which edits reset during a drag; highlightedSegment still
    // needs the press x then.
    pressX = e.position.x;
    pressedPoint = pointAt (e.position);
    pressedSegment = segmentAt (e.position);

    if (pressedPoint != nullptr)
    {
        // Shift toggles the point in the selection. A plain press on a selected point changes
        // nothing yet, so that a whole group can be dragged by one of its members; mouseUp narrows
        // the selection if no drag followed.
        if (e.mods.isShiftDown())
        {
            if (selection.contains (pressedPoint))
                selection.removeFirstMatchingValue (pressedPoint);
            else
                selection.add (pressedPoint);
        }
        else if (! selection.contains (pressedPoint))
        {
            selection.clearQuick();
            selection.add (pressedPoint);
        }
    }
    else if (! (selection.size() >= 2 && pressedSegment >= 0))
    {
        // Reached on empty space, or on a segment with fewer than two points selected. Emptying
        // the selection is what makes a drag on that segment bend it.
        selection.clearQuick();
    }

    dragStart.clear();
    if (curve != nullptr)
    {
        // Records where each selected point starts, so a drag can work out positions from the
        // press and not from its own last step.
        const curve_editor::PointLock lock (curve->points.getLock());
        for (auto* p : curve->points)
            if (selection.contains (p))
                dragStart.set (p, { p->x, p->y });
    }
    repaint();
}

void CurveEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (curve == nullptr)
        return;

    // The selection decides first: with anything selected the drag moves it. Bending needs an
    // empty selection, which a press on a point leaves only after shift has deselected the last
    // one.
    if (! selection.isEmpty())
    {
        moveSelection (e);
    }
    else if (pressedPoint != nullptr || pressedSegment >= 0)
    {
        bendSegments (e);
    }
    else
    {
        selecting = true;
        const auto down = e.getMouseDownPosition();
        const auto now = e.getPosition();
        // Taking the smaller corner and absolute sizes makes the rectangle valid in each drag
        // direction: from (80, 60) to (30, 90) it is at (30, 60), 50 by 30.
        selectionRect = juce::Rectangle<int> (juce::jmin (down.x, now.x), juce::jmin (down.y, now.y),
                                              std::abs (now.x - down.x), std::abs (now.y - down.y));
        repaint();
    }
}

void CurveEditor::moveSelection (const juce::MouseEvent& e)
{
    // Measured from the press itself: pressPosition is reset by every edit.
    const auto down = e.mouseDownPosition;
    const float dx = toCurveX (e.position.x) - toCurveX (down.x);
    const float h = (float) getHeight();
    // Subtracted in this order because up is positive in curve units: 50 pixels upwards at height
    // 200 add 0.25.
    const float dy = h > 0.0f ? (down.y - e.position.y) / h : 0.0f;
    // The right edge of the view in curve units: xTo 4 with a scale of 2 is 2.
    const float maxX = xTo / getCurveScale();
    {
        // Only points still in the curve are written: a load may have replaced the others.
        const curve_editor::PointLock lock (curve->points.getLock());
        for (auto* p : curve->points)
        {
            if (! dragStart.contains (p))
                continue;
            const auto start = dragStart[p];
            // Each point is clamped by itself, so a group pushed against an edge closes up. As the
            // sum starts from the recorded position, dragging back restores the spacing.
            p->x = juce::jlimit (0.0f, juce::jmax (0.0f, maxX), start.x + dx);
            p->y = juce::jlimit (0.0f, 1.0f, start.y + dy);
        }
    }
    pressPosition = { -1.0f, -1.0f };
    rebuild();
}

void CurveEditor::bendSegments (const juce::MouseEvent& e)
{
    // The press x picks the segment for the whole drag, so the bend stays on it when the mouse
    // moves past its ends.
    const float downX = e.mouseDownPosition.x;
    {
        const curve_editor::PointLock lock (curve->points.getLock());
        for (int i = 0; i + 1 < curve->points.size(); ++i)
        {
            auto* left = curve->points.getUnchecked (i);
            const auto* right = curve->points.getUnchecked (i + 1);
            // Both ends count, so a press exactly on a shared point's x bends the segments on
            // either side.
            const float lx = toScreenX (left->x), rx = toScreenX (right->x);
            if (! (lx <= downX && downX <= rx))
                continue;
            const float ly = toScreenY (left->y), ry = toScreenY (right->y);
            // A segment's bend is stored in its left point as fractions of the way to the right
            // one: from 100 to 300, a mouse at 150 gives 0.25.
            left->curve_x = curve_editor::fractionOrKeep (e.position.x, lx, rx - lx, left->curve_x);
            left->curve_y = curve_editor::fractionOrKeep (e.position.y, ly, ry - ly, left->curve_y);
        }
    }
    pressPosition = { -1.0f, -1.0f };
    rebuild();
}

void CurveEditor::mouseUp (const juce::MouseEvent& e)
{
    if (selecting)
    {
        selection.clearQuick();
        selecting = false;
        // Left and top edges count, right and bottom do not, so a rectangle without width or
        // height selects nothing. The result replaces the old selection.
        const auto r = selectionRect.toFloat();
        for (const auto& sp : screenPoints())
            if (sp.position.x >= r.getX() && sp.position.x < r.getRight() && sp.position.y >= r.getY() && sp.position.y < r.getBottom())
                selection.add (sp.point);
        repaint();
    }
    else if (! e.mouseWasDraggedSinceMouseDown() && pressedPoint != nullptr && ! e.mods.isShiftDown() && selection.size() > 1)
    {
        // A click without a drag on one point of a group leaves just that point selected.
        selection.clearQuick();
        selection.add (pressedPoint);
        repaint();
    }

    // Forgets the point pointers when the gesture ends, as the points may be deleted before the
    // next one.
    dragStart.clear();
    pressedPoint = nullptr;
    pressedSegment = -1;
}

void CurveEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (curve == nullptr)
        return;

    if (auto* hit = pointAt (e.position))
    {
        selection.removeFirstMatchingValue (hit);
        removePoints ([hit] (const CurvePoint* p)
                      { return p == hit; });
        return;
    }

    // Allocated before the lock is taken, so the lock is held just for the insertion; release then
    // hands the point to the curve's array.
    auto fresh = std::make_unique<CurvePoint>();
    fresh->x = toCurveX (e.position.x);
    fresh->y = toCurveY (e.position.y);
    fresh->curve_x = 0.5f;
    fresh->curve_y = 0.5f;
    fresh->curveType = CurvePoint::quadratic;
    fresh->active = false;

    selection.clearQuick();
    selection.add (fresh.get());
    {
        const curve_editor::PointLock lock (curve->points.getLock());
        curve->points.add (fresh.release());
    }
    pressPosition = { -1.0f, -1.0f };
    rebuild();
}

//==============================================================================
void CurveEditor::removePoints (const std::function<bool (const CurvePoint*)>& pick)
{
    Curve::PointArray removed; // deleted after the lock is released
    {
        const curve_editor::PointLock lock (curve->points.getLock());
        // Runs backwards so that a removal does not shift the indices still to come. The size test
        // leaves one point: with three points all picked, 2 and 1 go and 0 stays.
        for (int i = curve->points.size(); --i >= 0;)
            if (curve->points.size() > 1 && pick (curve->points.getUnchecked (i)))
                removed.add (curve->points.removeAndReturn (i));
    }
    // The removed points are still alive here; their pointers leave the selection before the array
    // deletes them on return.
    for (auto* p : removed)
        selection.removeAllInstancesOf (p);
    rebuild();
}

void CurveEditor::copySelection()
{
    // Stores copies of the points, which outlast deletion of the originals. Copying with nothing
    // selected empties the clipboard.
    clipboard.clearQuick();
    const curve_editor::PointLock lock (curve->points.getLock());
    for (auto* p : selection)
        if (curve->points.contains (p))
            clipboard.add (*p);
}

void CurveEditor::pasteClipboard()
{
    if (clipboard.isEmpty())
        return;

    const float e = toCurveX (pressPosition.x);
    // The clipboard is in selection order, not x order, so the leftmost and rightmost x have to be
    // searched for.
    float g = clipboard.getReference (0).x, m = g;
    for (const auto& p : clipboard)
    {
        g = juce::jmin (g, p.x);
        m = juce::jmax (m, p.x);
    }

    Curve::PointArray copies;
    for (const auto& p : clipboard)
    {
        auto* copy = copies.add (new CurvePoint (p));
        // Shifts the group so that its leftmost point lands on e: x values 1 and 1.5 pasted at 2
        // become 2 and 2.5. Existing points from 2 to 2.5, both included, are removed below.
        copy->x = p.x - g + e;
    }

    selection.clearQuick();
    {
        // Declared before the lock, so it is destroyed after it, and the replaced points are
        // deleted with the lock released.
        Curve::PointArray removed;
        const curve_editor::PointLock lock (curve->points.getLock());
        for (int i = curve->points.size(); --i >= 0;)
        {
            const float x = curve->points.getUnchecked (i)->x;
            if (x >= e && x <= e + (m - g))
                removed.add (curve->points.removeAndReturn (i));
        }
        // Moves each copy from one owning array to the other and selects it. These points are
        // appended, so the sort must follow.
        while (! copies.isEmpty())
            selection.add (curve->points.add (copies.removeAndReturn (0)));
        curve->points.sort (curve->pointSorter, false);
    }
    rebuild();
}

bool CurveEditor::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (curve == nullptr)
        return true;

    // Upper-casing lets one comparison match either case of the letter.
    const int code = (int) juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());
    const bool ctrl = key.getModifiers().isCtrlDown();

    if (ctrl && code == 'C')
    {
        copySelection();
    }
    else if (ctrl && code == 'V')
    {
        pasteClipboard();
    }
    else if ((key.isKeyCode (juce::KeyPress::deleteKey) || key.isKeyCode (juce::KeyPress::backspaceKey)) && ! selection.isEmpty())
    {
        // removePoints tests against this copy, since the selection itself is emptied first.
        const auto picked = selection;
        selection.clearQuick();
        removePoints ([&picked] (const CurvePoint* p)
                      { return picked.contains (const_cast<CurvePoint*> (p)); });
    }
    // Every key counts as handled, including those that did nothing here, so none goes on to a
    // parent.
    return true;
}

void CurveEditor::rebuild()
{
    if (curve != nullptr)
        curve->rebuildPath (xFrom, xTo);
    repaint();
}

//==============================================================================
bool CurveEditor::refreshDrawnCopy()
{
    if (curve == nullptr)
    {
        drawnPoints.clear();
        drawnPath.clear();
        drawnCopyStale = false;
        return true;
    }

    // The path is written by rebuildPath on this thread, outside the lock, so it is copied
    // after the lock is released: the audio thread repeats its last value for as long as
    // this holds the lock, and the points alone are quick to copy.
    drawnPath = curve->path;

    // If another thread has the lock, the previous point copy is kept and marked stale, and
    // painting goes on without waiting.
    const juce::CriticalSection::ScopedTryLockType lock (curve->points.getLock());
    drawnCopyStale = ! lock.isLocked();
    if (drawnCopyStale)
        return false;

    drawnPoints.clear();
    // Values are copied, not pointers, so drawing does not touch points that may change meanwhile.
    for (auto* p : curve->points)
        drawnPoints.push_back ({ *p, selection.contains (p) });
    return true;
}

juce::AffineTransform CurveEditor::marginTransform() const noexcept
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return {};
    // Scales about the centre to leave 4 pixels on each side: at width 400 the factor is 0.98,
    // which takes x 0 to 4 and x 400 to 396.
    return juce::AffineTransform::scale (1.0f - 8.0f / w, 1.0f - 8.0f / h, w * 0.5f, h * 0.5f);
}

int CurveEditor::highlightedSegment() const
{
    // While a button is down the press x counts, which keeps the highlight on the segment being
    // edited; otherwise the hovering mouse decides.
    float x;
    if (isMouseButtonDown())
        x = pressX;
    else if (isMouseOver())
    {
        const auto mouse = getMouseXYRelative();
        if (mouse.y < 0 || mouse.y >= getHeight())
            return -1;
        x = (float) mouse.x;
    }
    else
        return -1;

    // Searches the drawn copy, not the live points, so that the index fits the array drawCurve
    // reads with it.
    for (size_t i = 0; i + 1 < drawnPoints.size(); ++i)
        if (toScreenX (drawnPoints[i].values.x) <= x && x <= toScreenX (drawnPoints[i + 1].values.x))
            return (int) i;
    return -1;
}

void CurveEditor::drawCurve (juce::Graphics& g)
{
    refreshDrawnCopy();

    const auto w = (float) getWidth(), h = (float) getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;

    // Restores the graphics state on return, so what paint adds afterwards is drawn without the
    // margin scaling.
    const juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (marginTransform());

    const auto curveColour = findColour (curveColourId).brighter (1.5f).withAlpha (0.75f);
    const auto glow = findColour (glowColourId);
    const float range = xTo - xFrom;

    if (range > 0.0f)
    {
        // Only shifts and stretches: a view of 1 to 3 at width 400 takes path x 2 to 200. It
        // neither flips y nor applies the curve scale, so the path must arrive with both done,
        // unlike the points, which go through toScreenX.
        curveTransform = juce::AffineTransform::translation (-xFrom, 0.0f).scaled (w / range, h);
        g.setColour (curveColour);
        g.strokePath (drawnPath, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded), curveTransform);
    }

    for (const auto& dp : drawnPoints)
    {
        const auto colour = dp.selected ? glow : curveColour;
        const auto dot = juce::Rectangle<float> (curve_editor::pointDotSize, curve_editor::pointDotSize)
                             .withCentre ({ toScreenX (dp.values.x), toScreenY (dp.values.y) });
        g.setColour (colour.withMultipliedAlpha (0.75f));
        g.fillEllipse (dot);
        g.setColour (colour);
        g.drawEllipse (dot, 2.0f);
    }

    const int segment = highlightedSegment();
    if (segment >= 0)
    {
        const auto& left = drawnPoints[(size_t) segment].values;
        const auto& right = drawnPoints[(size_t) segment + 1].values;
        const juce::Point<float> a (toScreenX (left.x), toScreenY (left.y));
        const juce::Point<float> b (toScreenX (right.x), toScreenY (right.y));
        // The reverse of bendSegments: a bend of 0.25 between 100 and 300 puts the handle at 150.
        const juce::Point<float> handle (a.x + left.curve_x * (b.x - a.x), a.y + left.curve_y * (b.y - a.y));
        const auto handleColour = glow.brighter (1.5f);
        g.setColour (handleColour.withAlpha (0.66f));
        g.drawEllipse (juce::Rectangle<float> (curve_editor::handleSize, curve_editor::handleSize).withCentre (handle), 1.5f);
        g.setColour (handleColour.withAlpha (0.33f));
        g.drawLine ({ handle, a }, 1.5f);
        g.drawLine ({ handle, b }, 1.5f);
    }

    const float lastX = curve != nullptr ? curve->getLastX() : 0.0f;
    if (lastX > 0.0f && range > 0.0f)
    {
        // lastX is treated in view units like the path, so no curve scale is applied.
        const float x = (lastX - xFrom) * w / range;
        g.setGradientFill (juce::ColourGradient (glow.withAlpha (0.75f).brighter (1.5f), x, 0.0f, glow.withAlpha (0.33f), x, h, false));
        g.drawLine (x, 0.0f, x, h, 1.0f);
    }
}

void CurveEditor::paint (juce::Graphics& g)
{
    const auto background = findColour (backgroundColourId);
    keepOpaqueWith (*this, background);
    // Covers the whole area, as an opaque component must; the later layers are drawn over it in
    // order.
    g.fillAll (background);
    drawBackground (g);
    drawCurve (g);

    if (selecting)
    {
        const auto glow = findColour (glowColourId);
        g.setColour (glow.withAlpha (0.15f));
        g.fillRect (selectionRect);
        g.setColour (glow.withAlpha (0.5f));
        g.drawRect (selectionRect, 1);
    }

    drawOverlay (g);
    drawLightSpot (g, *this);

    const auto frame = findColour (curveColourId);
    // The frame fades out over the top third: at height 300 its sides are gone by y 100 and the
    // bottom edge is invisible.
    g.setGradientFill (juce::ColourGradient (frame, 0.0f, 0.0f, frame.withAlpha (0.0f), 0.0f, (float) getHeight() / 3.0f, false));
    g.drawRect (getLocalBounds().toFloat(), 2.5f);
}
