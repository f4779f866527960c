/*
 * Draws an envelope as a curve with a moving marker for its current stage, and lets vertical drags
 * bend the curve or set the sustain level. A change message only marks the curve as outdated; the
 * next paint rebuilds it and stores the stage shares, slopes and fit transform. The marker, the
 * hover shading and the mouse handling all work from those stored values. Moving the mouse picks a
 * segment, pressing binds that segment's parameter, and dragging writes it inside a gesture.
 */
#include "ui/modulation/ADSR_GenGraph.h"

#include "ui/effect_editors/FilterGraph.h"
#include "ui/effect_editors/XY_Graph.h"
#include "ui/modulation/ModEditorSupport.h"

namespace
{
// Evaluates the quadratic Bézier that Path::quadraticTo draws, with q running from 0 at p0 to 1 at
// p2.
juce::Point<float> onQuadratic (juce::Point<float> p0, juce::Point<float> c, juce::Point<float> p2, float q)
{
    const auto u = 1.0f - q;
    return p0 * (u * u) + c * (2.0f * u * q) + p2 * (q * q);
}

// Below this the drawing area (inset 4 and 8 pixels) would be empty or inverted.
constexpr int minimumDrawWidth = 8;
constexpr int minimumDrawHeight = 16;
} // namespace

ADSR_GenGraph::ADSR_GenGraph (ADSRMod* envelopeToShow)
    : envelope (envelopeToShow)
{
    setName ("Envelope");
    setRepaintsOnMouseActivity (true);
    setOpaque (false);
    setComponentEffect (&edgeFade);
    ensureEdgeFadeMask (*sharedData);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    if (envelope != nullptr)
        envelope->addChangeListener (this);
    setSize (150, 200);
}

ADSR_GenGraph::~ADSR_GenGraph()
{
    // A drag may still be in progress here, and its gesture must not stay open.
    if (dragParam != nullptr)
        dragParam->endGesture();
    if (envelope != nullptr)
        envelope->removeChangeListener (this);
}

void ADSR_GenGraph::rebuildPath()
{
    if (envelope == nullptr)
        return;
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto tA = juce::jmax (0.0f, envelope->attackParam.getRealValue());
    const auto tD = juce::jmax (0.0f, envelope->decayParam.getRealValue());
    const auto tR = juce::jmax (0.0f, envelope->releaseParam.getRealValue());
    attackSlope = envelope->attackSlopeParam.getValue();
    decaySlope = envelope->decaySlopeParam.getValue();
    releaseSlope = envelope->releaseSlopeParam.getValue();
    const auto level = envelope->sustainParam.getValue();

    // Y grows downwards, so a full sustain level lies at 0 and silence at h.
    sustainY = (1.0f - level) * h;
    shares = {};
    // Sustain has no duration, so it gets a fixed fifth of the width and the timed stages split
    // the rest. Times of 100, 300 and 400 give shares of 0.1, 0.3, 0.2 and 0.4.
    if (envelope->decayEnabled)
    {
        totalTime = tA + tD + tR;
        if (totalTime > 0.0f)
            shares = { 0.8f * tA / totalTime, 0.8f * tD / totalTime, 0.2f, 0.8f * tR / totalTime };
    }
    else
    {
        // Without decay the curve peaks and releases from the top at once; the two middle stages
        // have no width.
        totalTime = tA + tR;
        sustainY = 0.0f;
        if (totalTime > 0.0f)
            shares = { tA / totalTime, 0.0f, 0.0f, tR / totalTime };
    }

    const auto x1 = shares[0] * w, x2 = x1 + shares[1] * w, x3 = x2 + shares[2] * w;
    path.clear();
    path.startNewSubPath (0.0f, h);
    // A slope of 0 puts the control point level with the stage's upper end and 1 with its lower
    // end; 0.5 is the midpoint, which gives a straight line. The same holds for decay and release
    // below.
    path.quadraticTo (x1 / 2.0f, h * attackSlope, x1, 0.0f);
    path.quadraticTo ((x1 + x2) / 2.0f, sustainY * decaySlope, x2, sustainY);
    path.lineTo (x3, sustainY);
    path.quadraticTo ((x3 + w) / 2.0f, (h - sustainY) * releaseSlope + sustainY, w, h);

    fit = {};
    drawnPath = path;
    if (getWidth() >= minimumDrawWidth && getHeight() >= minimumDrawHeight && ! path.getBounds().isEmpty())
    {
        // The transform is kept because the marker is computed in unscaled coordinates and has to
        // land on the scaled curve. Width and height scale independently.
        fit = path.getTransformToScaleToFit (4.0f, 8.0f, w - 8.0f, h - 16.0f, false);
        drawnPath.applyTransform (fit);
    }
    needsRebuild = false;
}

// Repeats the end and control points of rebuildPath, so a change to one must be made in both or
// the marker leaves the curve. The result is unscaled; callers apply the fit.
juce::Point<float> ADSR_GenGraph::handlePoint (int stage, float q) const
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto x1 = shares[0] * w, x2 = x1 + shares[1] * w, x3 = x2 + shares[2] * w;
    switch (stage)
    {
        case ADSRMod::attack:
            return onQuadratic ({ 0.0f, h }, { x1 / 2.0f, h * attackSlope }, { x1, 0.0f }, q);
        case ADSRMod::decay:
            return onQuadratic ({ x1, 0.0f }, { (x1 + x2) / 2.0f, sustainY * decaySlope }, { x2, sustainY }, q);
        case ADSRMod::release:
        default:
            return onQuadratic ({ x3, sustainY }, { (x3 + w) / 2.0f, (h - sustainY) * releaseSlope + sustainY }, { w, h }, q);
    }
}

bool ADSR_GenGraph::hasNewFrame()
{
    if (envelope == nullptr)
        return false;
    const auto& shown = envelope->getDisplaySnapshot();
    // The three stage times are compared as well, since paint divides the elapsed time by them and
    // the marker moves when they change.
    return shownHandle.changed ({ (double) shown.stage.load (std::memory_order_relaxed), (double) shown.stageTime.load (std::memory_order_relaxed),
                                  (double) shown.output.load (std::memory_order_relaxed), (double) envelope->attackParam.getRealValue(),
                                  (double) envelope->decayParam.getRealValue(), (double) envelope->releaseParam.getRealValue() });
}

void ADSR_GenGraph::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    if (needsRebuild)
        rebuildPath();
    if (envelope == nullptr || ! (totalTime > 0.0f) || getWidth() < minimumDrawWidth || getHeight() < minimumDrawHeight)
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    curveLayer.draw (g, *this, drawnPath, 0.9f * h);

    const auto& shown = envelope->getDisplaySnapshot();
    const auto stage = shown.stage.load (std::memory_order_relaxed);
    const auto x1 = shares[0] * w, x2 = x1 + shares[1] * w, x3 = x2 + shares[2] * w;
    // Sustain has no length to measure progress against, so its whole line lights up instead of a
    // marker.
    if (stage == ADSRMod::sustain)
    {
        const auto a = juce::Point<float> (x2, sustainY).transformedBy (fit), b = juce::Point<float> (x3, sustainY).transformedBy (fit);
        g.setColour (findColour (10005));
        g.drawLine ({ a, b }, 1.0f);
    }
    else if (stage == ADSRMod::attack || stage == ADSRMod::decay || stage == ADSRMod::release)
    {
        const auto stageMs = stage == ADSRMod::attack  ? envelope->attackParam.getRealValue()
                             : stage == ADSRMod::decay ? envelope->decayParam.getRealValue()
                                                       : envelope->releaseParam.getRealValue();
        // A stage of no length has already ended.
        const auto q = stageMs > 0.0f ? juce::jlimit (0.0f, 1.0f, shown.stageTime.load (std::memory_order_relaxed) / stageMs) : 1.0f;
        const auto centre = handlePoint (stage, q).transformedBy (fit);
        // The glow's radius follows the output level, from 4 pixels at silence to 11 at full
        // level.
        const auto r = 4.0f + 7.0f * juce::jlimit (0.0f, 1.0f, shown.output.load (std::memory_order_relaxed));
        const auto c = findColour (10005);
        g.setGradientFill (juce::ColourGradient (c, centre, c.withAlpha (0.0f), centre.translated (r, 0.0f), true));
        g.fillEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (centre));
    }

    if ((isMouseOver (true) || isMouseButtonDown()) && hovered > 0)
    {
        // The hovered segment can be left over from before decay was switched off, so segments 2
        // and 3 are tested again here.
        const auto decayOn = envelope->decayEnabled;
        if (decayOn || hovered == 1 || hovered == 4)
        {
            const auto a = shares[0], d = decayOn ? shares[1] : 0.0f, s = decayOn ? shares[2] : 0.0f;
            const std::array<float, 5> edges { 0.0f, a, a + d, a + d + s, 1.0f };
            // Segments count from 1, so segment n lies between edges n - 1 and n. With the shares
            // 0.1, 0.3, 0.2 and 0.4 and a width of 208, segment 2 runs from 24 to 84.
            const auto left = 4.0f + edges[(size_t) hovered - 1] * (w - 8.0f);
            const auto right = 4.0f + edges[(size_t) hovered] * (w - 8.0f);
            g.setColour (findColour (10006).withAlpha (0.13f));
            g.fillRect (juce::Rectangle<float> (left, 4.0f, right - left, h - 8.0f));
        }
    }
    lastPaintedHover = hovered;
    drawLightSpot (g, *this);
}

void ADSR_GenGraph::mouseMove (const juce::MouseEvent& e)
{
    const auto x = (float) e.x, w = (float) getWidth();
    const auto [a, d, s, r] = shares;
    auto segment = hovered;
    // A segment of no width cannot be picked, because the one before it already matches its edge.
    // Beyond the last edge the previous choice stays.
    if (x <= a * w)
        segment = 1;
    else if (x <= (a + d) * w)
        segment = 2;
    else if (x <= (a + d + s) * w)
        segment = 3;
    else if (x <= (a + d + s + r) * w)
        segment = 4;
    hovered = segment;
    // Compares with what was last painted, so moves that stay inside the shaded segment cost no
    // repaint.
    if (hovered != lastPaintedHover)
        repaint();
}

// Only sustain maps to a level; the other segments map to their slopes, so dragging here never
// alters a stage time.
MidiParam* ADSR_GenGraph::parameterOfSegment (int segment) const
{
    if (envelope == nullptr)
        return nullptr;
    switch (segment)
    {
        case 1:
            return &envelope->attackSlopeParam;
        case 2:
            return &envelope->decaySlopeParam;
        case 3:
            return &envelope->sustainParam;
        case 4:
            return &envelope->releaseSlopeParam;
        default:
            return nullptr;
    }
}

void ADSR_GenGraph::mouseDown (const juce::MouseEvent&)
{
    // Closes a gesture left open by a press without a release, so that each begin keeps its
    // matching end.
    if (dragParam != nullptr)
        dragParam->endGesture();
    dragParam = parameterOfSegment (hovered);
    if (dragParam == nullptr)
        return;
    dragStart = dragParam->getValue();
    dragParam->beginGesture();
}

void ADSR_GenGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (dragParam != nullptr)
    {
        // 100 pixels cover the full range, measured from the press and not from the last event, so
        // rounding cannot build up. From 0.5, dragging up 30 pixels gives a sustain of 0.8 or a
        // slope of 0.2.
        const auto delta = (float) e.getDistanceFromDragStartY() / 100.0f;
        // Dragging up raises the sustain level; for the slopes it bends the curve upwards.
        const auto value = dragParam == &envelope->sustainParam ? dragStart - delta : dragStart + delta;
        dragParam->setValueNormalised (juce::jlimit (0.0f, 1.0f, value), true);
    }
    repaint();
}

void ADSR_GenGraph::mouseUp (const juce::MouseEvent&)
{
    if (dragParam != nullptr)
        dragParam->endGesture();
    dragParam = nullptr;
}

void ADSR_GenGraph::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The work waits for the next paint, so several changes before it cost one rebuild.
    needsRebuild = true;
    repaint();
}
