/*
 * Shows the level curve of one bank as an editable graph, over a fading trail of measured input
 * and output levels. Stored coordinates run from 0 to 1 for -60 to 0 dB, and the level and pixel
 * conversions are used both for drawing and for turning the pointer back into points. Edits change
 * the processor's points under their lock, then call rebuildCurvePath, which sorts them, renews
 * the gain table and raises curveVersion. paint caches what stands still and redraws the front
 * layer when a value it depends on changes. Editing does nothing until resized has chosen a bank.
 */
#include "ui/effect_editors/CurveGraph.h"

#include "effects/dynamics/SculptaneAP.h"
#include "parameters/MidiParam.h"
#include "ui/effect_editors/GraphColourIds.h"
#include "ui/effect_editors/GraphFrameInputs.h"

#include <cmath>

namespace
{
// Pixels to either side on each axis, so a point is caught within a 20 by 20 square rather than a
// circle.
constexpr float hitDistance = 10.0f;
constexpr float scatterHistogramDecay = 0.995f;
constexpr float curveStep = 1.0f; // a new vertex only after this x advance
// Read for both the frame check and the front layer's inputs, so switching it redraws the ghost
// curve without further notice.
const juce::Identifier morphEnabledKey { "morphEnabled" };

// Points that fail this keep their place in the array but are left out of drawing, along with the
// bend handles of the segments they end.
bool isFinitePoint (const CurvePoint& p) noexcept
{
    return std::isfinite (p.x) && std::isfinite (p.y);
}

} // namespace

CurveGraph::CurveGraph (SculptaneAP* p)
    : processor (p)
{
    setWantsKeyboardFocus (true);
    addKeyListener (this);
    processor->addChangeListener (this);
}

// The listener goes before the pending update is cancelled; the other way round, a change arriving
// in between could post a new update to a graph being destroyed.
CurveGraph::~CurveGraph()
{
    processor->removeChangeListener (this);
    removeKeyListener (this);
    cancelPendingUpdate();
}

//==============================================================================
float CurveGraph::levelToX (float level) const noexcept
{
    // A level that is not a number counts as minDb and lands on the left edge; 0 dB and above
    // lands on the right edge. The root with 1 / power spaces the levels unevenly, and normToLevel
    // has to stay its inverse.
    const float l = std::isfinite (level) ? level : minDb;
    const float u = std::pow (juce::jlimit (0.0f, 1.0f, l / minDb), 1.0f / power);
    return (1.0f - u) * (float) getWidth();
}

// The same scale as levelToX turned upright: 0 dB is at the top, y = 0, and minDb at the bottom.
float CurveGraph::levelToY (float level) const noexcept
{
    const float l = std::isfinite (level) ? level : minDb;
    return std::pow (juce::jlimit (0.0f, 1.0f, l / minDb), 1.0f / power) * (float) getHeight();
}

// Undoes the root in levelToX and levelToY. Here 0 means 0 dB and 1 means minDb, so callers
// working from x pass 1 - x / width, while those working from y pass y / height. Values outside 0
// to 1 are clamped.
float CurveGraph::normToLevel (float u) const noexcept
{
    return minDb * std::pow (juce::jlimit (0.0f, 1.0f, std::isfinite (u) ? u : 1.0f), power);
}

// Gives the origin when there is no bank or no point, and the nearest end point for an index out
// of range. The points' lock is re-entrant, so callers that already hold it may call this.
juce::Point<float> CurveGraph::pointAt (int i) const
{
    const float none = std::numeric_limits<float>::quiet_NaN();
    if (bank < 0)
        return {};
    auto& points = processor->curves[(size_t) bank].points;
    const juce::ScopedLock sl (points.getLock());
    if (points.isEmpty())
        return {};
    // Stored coordinates beyond 0..1 land on the nearest edge; a point without numbers nowhere.
    const auto* p = points[juce::jlimit (0, points.size() - 1, i)];
    // A stored 0.5 becomes 60 * 0.5 - 60 = -30 dB, and 1 becomes 0 dB. The NaN given for an
    // unusable coordinate fails every ordered comparison, so such a point is never hit by the
    // pointer tests.
    return { std::isfinite (p->x) ? levelToX (60.0f * p->x - 60.0f) : none, std::isfinite (p->y) ? levelToY (60.0f * p->y - 60.0f) : none };
}

float CurveGraph::pointX (int i) const
{
    return pointAt (i).x;
}

float CurveGraph::pointY (int i) const
{
    return pointAt (i).y;
}

// Looks the pointer up by identity without reading through it, so a selected point no longer in
// the array simply gives -1.
int CurveGraph::getSelectedIndex() const
{
    if (bank < 0 || selectedPoint == nullptr)
        return -1;
    return processor->curves[(size_t) bank].points.indexOf (selectedPoint);
}

//==============================================================================
void CurveGraph::setBank (int b)
{
    // Choosing the same bank again must stop here, or the ghost would be overwritten by the
    // current curve.
    if (b == bank)
        return;
    bank = b;
    // The selection points into the old bank's array and would match nothing in the new one.
    selectedPoint = nullptr;
    // The outgoing curve is kept as the ghost. A path with nothing but its anchors counts as empty
    // and leaves the earlier ghost in place.
    if (! curvePath.isEmpty())
        ghostPath = curvePath;
    rebuildCurvePath();
}

// Has to follow every change to the points, the bank or the size. The new version number makes
// paint redraw the front layer even if the path itself ends up empty.
void CurveGraph::rebuildCurvePath()
{
    ++curveVersion;
    const float w = (float) getWidth(), h = (float) getHeight();
    curvePath.clear();
    // The two anchors keep the bounds on the whole graph.
    curvePath.startNewSubPath (0.0f, 0.0f);
    curvePath.startNewSubPath (w, h);
    // The ghost belongs to a bank that is not being rebuilt, so it is stretched to the new size
    // instead. Scaling to a zero size would flatten it for good, hence the size test.
    if (! ghostPath.isEmpty() && w > 0.0f && h > 0.0f)
        ghostPath.scaleToFit (0.0f, 0.0f, w, h, false);

    // Leaves only the anchors while the processor is busy. paint sees that as an empty path and
    // tries again on its next run.
    if (bank < 0 || processor->isBusy())
        return;
    auto& curve = processor->curves[(size_t) bank];
    const juce::ScopedLock sl (curve.points.getLock());
    if (curve.points.isEmpty())
        return;
    // A drag can carry a point past its neighbour and a new one is appended at the end. Sorting
    // moves the pointers, not the points, so selectedPoint stays valid. The table is rebuilt after
    // the sort and before the curve is sampled.
    curve.points.sort (curve.pointSorter);
    processor->rebuildGainTable (bank);

    const int n = SculptaneAP::tableSize;
    float lastX = 0.0f;
    bool started = false;
    for (int i = 0; i < n; ++i)
    {
        const float c = curve.getValueAt ((float) i / (float) n, false);
        // A sample without a number is skipped, and the line runs straight on to the next usable
        // one.
        if (! std::isfinite (c))
            continue;
        const float x = levelToX (-60.0f + 60.0f * (float) i / (float) n);
        const float y = levelToY (-60.0f + 60.0f * c);
        if (! started)
        {
            curvePath.startNewSubPath (x, y);
            started = true;
            // Thins the vertices: after one at x = 10, samples at 10.4 and 10.9 are passed over
            // and one at 11.3 is kept. The last sample is added regardless, so the curve reaches
            // its end.
            lastX = x;
        }
        else if (x > lastX + curveStep || i == n - 1)
        {
            curvePath.lineTo (x, y);
            lastX = x;
        }
    }
}

// The blended curve is drawn only while the parameter is active and strictly between 0 and 1;
// otherwise the path stays empty and drawFront leaves it out.
void CurveGraph::buildMorphPath()
{
    morphPath.clear();
    auto* morph = processor->getParam (SculptaneAP::morphIndex);
    const float m = morph->getNormalisedValue();
    if (! morph->isActive() || m == 0.0f || m == 1.0f)
        return;
    const float w = (float) getWidth(), h = (float) getHeight();
    morphPath.startNewSubPath (0.0f, 0.0f);
    morphPath.startNewSubPath (w, h);
    for (int x = 0; (float) x < w; x += 2)
    {
        const float level = normToLevel (1.0f - (float) x / w);
        // The gain is in dB, so adding it to the input level gives the output level to plot. One
        // vertex is placed every two pixels.
        const float y = levelToY (processor->getGainForLevel (LevelScatter::toLinear (level), m) + level);
        if (x == 0)
            morphPath.startNewSubPath ((float) x, y);
        else
            morphPath.lineTo ((float) x, y);
    }
}

// Tells whether a repaint is worthwhile, from the values the picture depends on. The selected
// point takes part as a plain number, just to notice that it changed.
bool CurveGraph::hasNewFrame()
{
    frameValues.clearQuick();
    collectParamValues (*processor, frameValues);
    frameValues.addArray ({ (double) pointer.x, (double) pointer.y, mouseIsDown ? 1.0 : 0.0, (double) bank,
                            (double) (juce::pointer_sized_int) selectedPoint,
                            (bool) processor->getStateProperty (morphEnabledKey, false) ? 1.0 : 0.0 });
    const bool moved = shown.changed (frameValues.getRawDataPointer(), (size_t) frameValues.size());
    // A dot needs a level from both queues, so the shorter one decides. The count restarts at 0
    // and is raised before the test, which gives fadingFrames frames from the last pair on, enough
    // for the trail to go on fading after the sound stops.
    if (juce::jmin (processor->inputLevelQueue->getNumReady(), processor->outputLevelQueue->getNumReady()) > 0)
        framesSincePairs = 0;
    return ++framesSincePairs <= fadingFrames || moved;
}

void CurveGraph::resized()
{
    const int w = getWidth(), h = getHeight();
    // Below 30 pixels the layers keep their former size; paint copes with the mismatch.
    if (w < 30 || h < 30)
        return;
    if (bank == -1)
    {
        // Bank B's curve becomes the ghost of bank A.
        setBank (1);
        setBank (0);
    }
    rebuildCurvePath();
    // The trail is rescaled rather than cleared, so the history survives a resize. The spare must
    // have the same size because paint swaps the two.
    trail = trail.rescaled (w, h, juce::Graphics::lowResamplingQuality);
    spareTrail = juce::Image (juce::Image::ARGB, w, h, true);
    scatter.layOut ((float) h);
}

void CurveGraph::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Several changes in a row collapse into one rebuild, done later on the message thread.
    triggerAsyncUpdate();
}

void CurveGraph::handleAsyncUpdate()
{
    rebuildCurvePath();
    repaint();
}

//==============================================================================
void CurveGraph::drawScatter()
{
    const auto glow = findColour (GraphColourIds::glow);
    const float w = (float) juce::jmax (1, getWidth());
    juce::Graphics g (trail);
    scatter.drain (*processor->inputLevelQueue, *processor->outputLevelQueue, 1, scatterHistogramDecay,
                   [&] (int j, int n, float inDb, float outDb)
                   {
                       // A single new pair is the newest of its batch.
                       const float q = n > 1 ? (float) j / (float) (n - 1) : 1.0f;
                       const float x = levelToX (inDb), y = levelToY (outDb);
                       scatter.light (x / w, levelToX (outDb) / w);
                       g.setColour (glow.withAlpha (0.3f * (0.9f + 0.1f * q)).withRotatedHue (0.05f * (x / 300.0f + y / 300.0f)));
                       g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre ({ x, y }));
                   });
    scatter.drawBars (g, (float) trail.getWidth(), (float) trail.getHeight(), glow, -0.1f);
}

// Draws each usable point and, for the segment under the pointer or the one where the press began,
// a handle showing its bend.
void CurveGraph::drawPoints (juce::Graphics& g)
{
    if (bank < 0)
        return;
    auto& points = processor->curves[(size_t) bank].points;
    const juce::ScopedLock sl (points.getLock());
    const auto glow = findColour (GraphColourIds::glow);
    const auto text = findColour (GraphColourIds::text);
    const float h = (float) getHeight();
    for (int i = 0; i < points.size(); ++i)
    {
        if (! isFinitePoint (*points[i]))
            continue;
        const juce::Point<float> at (pointX (i), pointY (i));
        const auto c = points[i] == selectedPoint ? glow : text;
        g.setColour (c);
        g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (at));
        g.setColour (c.withAlpha (0.66f));
        g.drawEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (at), 2.0f);

        if (i + 1 >= points.size() || ! isFinitePoint (*points[i + 1]))
            continue;
        const float x0 = at.x, x1 = pointX (i + 1);
        // While the button is down the place of the press decides, as in mouseDrag, so the handle
        // stays with the segment being bent even when the pointer leaves it.
        const bool pressedHere = mouseIsDown && x0 <= mouseDownPosition.x && mouseDownPosition.x <= x1;
        const bool overHere = ! mouseIsDown && (int) pointer.x >= (int) x0 && (int) pointer.x < (int) x0 + (int) (x1 - x0) && pointer.y >= 0.0f
                              && pointer.y < h;
        if (! (pressedHere || overHere))
            continue;
        const float y1 = pointY (i + 1);
        // The reverse of the sum in mouseDrag: between y = 100 and y = 200, a curve_y of 0.25 puts
        // the handle at 125, where the pointer was when it set that value.
        const juce::Point<float> handle ((x0 + x1) / 2.0f, at.y + (y1 - at.y) * juce::jlimit (0.0f, 1.0f, points[i]->curve_y));
        g.setColour (glow.withBrightness (0.75f).withMultipliedSaturation (0.5f));
        g.drawEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre (handle), 1.5f);
        g.setColour (glow.withAlpha (0.25f));
        g.drawLine ({ handle, at }, 1.5f);
        g.drawLine ({ handle, { x1, y1 } }, 1.5f);
    }
}

void CurveGraph::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto back = findColour (GraphColourIds::background);
    const auto panel = findColour (GraphColourIds::panel);
    if (curvePath.isEmpty())
        rebuildCurvePath();

    // What does not move with the audio is drawn into two layers, again only when it changes.
    if (backgroundInputs.changed ({ w, h, (double) back.getARGB(), (double) panel.getARGB() }) || ! background.isValid())
    {
        background = juce::Image (juce::Image::ARGB, juce::jmax (1, getWidth()), juce::jmax (1, getHeight()), true);
        juce::Graphics bg (background);
        bg.setGradientFill (juce::ColourGradient (back.withAlpha (0.85f), 0.2f * w, 0.0f, back.withAlpha (0.55f), w, 0.0f, false));
        bg.fillAll();
        LevelScatter::shadeBelowDiagonal (bg, w, h, panel.withAlpha (0.25f));
    }
    // A disabled graph shows its background alone; the trail neither fades nor takes in new
    // levels.
    if (! isEnabled())
    {
        g.drawImageAt (background, 0, 0);
        return;
    }

    // The faded copy is written into the spare image and swapped in before the new dots are drawn,
    // so these start at full strength.
    LevelScatter::fadeAndShrink (trail, spareTrail);
    std::swap (trail, spareTrail);
    drawScatter();

    frontValues.clearQuick();
    collectParamValues (*processor, frontValues);
    frontValues.addArray ({ (double) w, (double) h, (double) panel.getARGB(), (double) findColour (GraphColourIds::glow).getARGB(),
                            (double) findColour (GraphColourIds::text).getARGB(), (double) pointer.x, (double) pointer.y,
                            (double) mouseDownPosition.x, (double) mouseDownPosition.y, mouseIsDown ? 1.0 : 0.0, (double) bank,
                            (double) (juce::pointer_sized_int) selectedPoint, (double) curveVersion,
                            (bool) processor->getStateProperty (morphEnabledKey, false) ? 1.0 : 0.0 });
    // The comparison comes first so that the new values are taken in even when the image has to be
    // made anyway.
    if (frontInputs.changed (frontValues.getRawDataPointer(), (size_t) frontValues.size()) || ! front.isValid())
    {
        front = juce::Image (juce::Image::ARGB, juce::jmax (1, getWidth()), juce::jmax (1, getHeight()), true);
        juce::Graphics fg (front);
        drawFront (fg);
    }
    // The background, the trail and the front in one blit.
    if (composite.getBounds() != background.getBounds())
        composite = juce::Image (juce::Image::ARGB, background.getWidth(), background.getHeight(), false);
    // The sizes differ when resized left the trail alone for a very small graph. The layers are
    // then drawn one by one, with the trail stretched to fit.
    if (trail.getBounds() == background.getBounds())
    {
        LevelScatter::composeLayers (composite, background, trail, 256, &front);
        g.drawImageAt (composite, 0, 0);
    }
    else
    {
        g.drawImageAt (background, 0, 0);
        g.drawImage (trail, juce::Rectangle<float> (0.0f, 0.0f, w, h));
        g.drawImageAt (front, 0, 0);
    }
    // The spot has always been blended at the opacity of the last grid line drawn before it.
    g.setColour (panel.withAlpha (0.1f));
    drawLightSpot (g, *this);
}

void CurveGraph::drawFront (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const auto panel = findColour (GraphColourIds::panel);
    if ((bool) processor->getStateProperty (morphEnabledKey, false))
    {
        g.setColour (panel.withAlpha (0.33f));
        g.strokePath (ghostPath, juce::PathStrokeType (1.5f));
    }
    g.setColour (panel);
    g.strokePath (curvePath, juce::PathStrokeType (1.85f));
    buildMorphPath();
    if (! morphPath.isEmpty())
    {
        g.setColour (panel.withAlpha (0.5f).withMultipliedSaturation (0.5f));
        g.strokePath (morphPath, juce::PathStrokeType (1.25f));
    }

    drawPoints (g);

    int lastMajor = 0;
    for (int b : { 0, 1, 3, 6, 9, 12, 18, 24, 36, 48, 60 })
    {
        // A line is major up to 3 dB and then at each doubling of the last major one: 0, 1, 3, 6,
        // 12, 24 and 48 are major, while 9, 18, 36 and 60 are fainter.
        const bool major = b <= 3 || b == 2 * lastMajor;
        if (major)
            lastMajor = b;
        g.setColour (panel.withAlpha (major ? 0.2f : 0.1f));
        const float y = levelToY ((float) -b);
        g.drawLine (4.0f, y, w - 4.0f, y, 1.0f);
    }
}

//==============================================================================
int CurveGraph::hitPoint (juce::Point<float> p) const
{
    if (bank < 0)
        return -1;
    auto& points = processor->curves[(size_t) bank].points;
    const juce::ScopedLock sl (points.getLock());
    // The first match in array order wins where points overlap.
    for (int i = 0; i < points.size(); ++i)
        if (std::abs (pointX (i) - p.x) <= hitDistance && std::abs (pointY (i) - p.y) <= hitDistance)
            return i;
    return -1;
}

// The inverse of pointAt: the right edge stores x = 1 and the top edge y = 1. A pointer dragged
// outside the graph is held at the edge by the clamp in normToLevel.
void CurveGraph::setPointFromPointer (CurvePoint& p, juce::Point<float> at) const
{
    const float w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());
    p.x = (normToLevel (1.0f - at.x / w) + 60.0f) / 60.0f;
    p.y = (normToLevel (at.y / h) + 60.0f) / 60.0f;
}

void CurveGraph::mouseMove (const juce::MouseEvent& e)
{
    // No repaint is asked for here; hasNewFrame compares the pointer and notices the move.
    pointer = e.position;
    setMouseCursor (hitPoint (e.position) >= 0 ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
}

void CurveGraph::mouseExit (const juce::MouseEvent&)
{
    // A position outside the graph, which switches off the hover handle in drawPoints.
    pointer = { -1.0f, -1.0f };
}

// Pressing away from any point clears the selection, and that is what lets a following drag bend a
// segment instead of moving a point.
void CurveGraph::mouseDown (const juce::MouseEvent& e)
{
    mouseIsDown = true;
    selectedPoint = nullptr;
    mouseDownPosition = e.position;
    if (bank < 0)
        return;
    auto& points = processor->curves[(size_t) bank].points;
    const juce::ScopedLock sl (points.getLock());
    if (const int i = hitPoint (e.position); i >= 0)
        selectedPoint = points[i];
}

void CurveGraph::mouseUp (const juce::MouseEvent&)
{
    mouseIsDown = false;
}

// Needs a valid bank, which both callers check. The array owns its points and deletes this one, so
// the selection must be cleared at once. The callers rebuild the curve afterwards.
void CurveGraph::removeSelected()
{
    auto& points = processor->curves[(size_t) bank].points;
    const juce::ScopedLock sl (points.getLock());
    points.removeObject (selectedPoint);
    selectedPoint = nullptr;
}

// The press before it has already selected the point under the pointer, so a double click on a
// point removes it and one on empty space adds a point there, selected and with its bend at the
// middle.
void CurveGraph::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (bank < 0)
        return;
    auto& points = processor->curves[(size_t) bank].points;
    {
        const juce::ScopedLock sl (points.getLock());
        const int i = hitPoint (e.position);
        if (i >= 0 && points[i] == selectedPoint)
            removeSelected();
        else if (i >= 0)
            selectedPoint = points[i];
        else
        {
            auto* p = new CurvePoint();
            setPointFromPointer (*p, e.position);
            p->active = false;
            p->curve_x = 0.5f;
            p->curve_y = 0.5f;
            p->curveType = CurvePoint::quadratic;
            points.add (p);
            selectedPoint = p;
        }
    }
    rebuildCurvePath();
    repaint();
}

void CurveGraph::mouseDrag (const juce::MouseEvent& e)
{
    pointer = e.position;
    if (bank < 0)
        return;
    auto& points = processor->curves[(size_t) bank].points;
    {
        const juce::ScopedLock sl (points.getLock());
        // Membership is tested by address before the point is written to, so a selection that has
        // left the array is not touched.
        if (selectedPoint != nullptr && points.contains (selectedPoint))
        {
            setPointFromPointer (*selectedPoint, e.position);
        }
        else
        {
            for (int i = 0; i < points.size() - 1; ++i)
            {
                // Finds the segment holding the press, counting on the order left by the last
                // sort. If the press lies exactly on a shared end, the left segment is taken.
                const float x0 = pointX (i), x1 = pointX (i + 1);
                if (! (x0 <= mouseDownPosition.x && mouseDownPosition.x <= x1))
                    continue;
                const float y0 = pointY (i), span = pointY (i + 1) - y0;
                // A flat segment has no bend to take from the height.
                if (span != 0.0f && std::isfinite (span))
                {
                    points[i]->curve_y = juce::jlimit (0.0f, 1.0f, (e.position.y - y0) / span);
                    points[i]->curve_x = 0.5f;
                }
                break;
            }
        }
    }
    rebuildCurvePath();
    repaint();
}

bool CurveGraph::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (bank >= 0 && getSelectedIndex() >= 0 && (key == juce::KeyPress::deleteKey || key == juce::KeyPress::backspaceKey))
    {
        removeSelected();
        rebuildCurvePath();
        repaint();
    }
    // Reported as handled whichever key it was, so key presses stop here and do not go on to the
    // parent components.
    return true;
}
