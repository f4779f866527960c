/*
 * Shows the steps of a BeatSequence as a row of boxes and lets the mouse and keys edit them. The
 * row and its boxes work on one view state that holds the visible range, selection, cursor, drag
 * copies and clipboard. A drag on a box writes new times through the sequence, while adding,
 * pasting and deleting change the sequence first and then call rebuildSteps to match the boxes to
 * it. Events are kept in sequence time: multiplied by the time scale they become view beats, and
 * positions are divided by it on the way back.
 */
#include "ui/sampler/StepSeqRow.h"

#include "ui/widgets/ColourLightness.h"

#include <cmath>

namespace StepSeqRowLocal
{
// One grid for all rows, in sequence time; 0 or less turns snapping off.
std::atomic<float> snapGrid { 0.125f };
constexpr float minLength = 1.0f / 64.0f;

bool isBlackKey (int note) noexcept
{
    // The second remainder brings negative notes into 0 to 11: -2 becomes 10, a black key.
    const auto n = ((note % 12) + 12) % 12;
    return n == 1 || n == 3 || n == 6 || n == 8 || n == 10;
}

float snap (float t, float grid) noexcept
{
    return grid > 0.0f ? t - std::fmod (t, grid) : t;
}
} // namespace StepSeqRowLocal

//==============================================================================
StepBox::StepBox (BeatSequence::NoteEvent::Ptr e)
    : event (std::move (e))
{
    setName ("StepBox");
}

StepSeqRow* StepBox::row() const
{
    return dynamic_cast<StepSeqRow*> (getParentComponent());
}

// The zone is decided here, before the press, and mouseDrag acts on the stored kind. In a box 20
// wide, x from 0 to 4 is the left edge and 16 to 19 the right; the left is tested first and wins
// in a very narrow box.
void StepBox::mouseMove (const juce::MouseEvent& e)
{
    if (getWidth() <= 3 || getHeight() <= 3)
        return;
    if (e.x <= 4)
    {
        kind = DragKind::left;
        setMouseCursor (juce::MouseCursor::LeftEdgeResizeCursor);
    }
    else if (e.x > getWidth() - 5)
    {
        kind = DragKind::right;
        setMouseCursor (juce::MouseCursor::RightEdgeResizeCursor);
    }
    else
    {
        kind = DragKind::move;
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    }
}

void StepBox::mouseDown (const juce::MouseEvent& e)
{
    auto* r = row();
    if (r == nullptr || event == nullptr)
        return;
    auto& selection = r->view->selection;
    // An unmodified press on a box already selected keeps the whole selection, so that the group
    // can be dragged together; mouseUp then reduces it to this box.
    if (! selection.contains (event.get()) && ! (e.mods.isShiftDown() || e.mods.isCtrlDown() || e.mods.isAltDown()))
        selection.clear();
    selection.addIfNotAlreadyThere (event.get());
    r->view->cursor = r->snappedTimeAt ((float) getBounds().getCentreX());
}

void StepBox::mouseDrag (const juce::MouseEvent& e)
{
    using namespace StepSeqRowLocal;
    auto* r = row();
    if (r == nullptr || r->getWidth() <= 0 || ! r->hasRange())
        return;
    auto* v = r->view;
    // The first drag event copies the selected events and later ones work from these copies, so
    // offsets do not pile up. Copies and selection are paired by index, hence the size check
    // below.
    if (v->dragSnapshot.isEmpty() && ! v->selection.isEmpty())
        for (auto* s : v->selection)
            v->dragSnapshot.add (new BeatSequence::NoteEvent (*s));
    if (v->dragSnapshot.size() != v->selection.size())
        return;

    // Pixels become view beats, then sequence time: 50 pixels of 400 in a view of 8 beats at time
    // scale 2 give 0.5.
    const auto d = (float) e.getDistanceFromDragStartX() / (float) r->getWidth() * (v->viewEnd - v->viewStart) / r->timeScale();
    const auto g = StepSeqRow::getSnapGrid();
    for (int i = 0; i < v->selection.size(); ++i)
    {
        auto& target = *v->selection.getObjectPointerUnchecked (i);
        const auto& from = *v->dragSnapshot.getObjectPointerUnchecked (i);
        // Through the sequence: the audio thread reads these times for its gate.
        switch (kind)
        {
            case DragKind::move:
            {
                auto moved = d;
                if (g > 0.0f)
                {
                    // Only the first event's start is snapped, and the whole group takes its
                    // shift, which keeps the spacing. From 1.05 with d at 0.3 and a grid of 0.125,
                    // 1.35 snaps to 1.25 and all move by 0.2.
                    const auto s0 = v->dragSnapshot.getFirst()->noteOnPPQ;
                    moved = snap (s0 + d, g) - s0;
                }
                r->sequence.setRange (target, from.noteOnPPQ + moved, from.noteOffPPQ + moved, 0.0f);
                break;
            }
            case DragKind::left:
                // The start may come no closer than minLength to the fixed end. The length is
                // checked again on the stored times, after setRange has had the grid, and the
                // start moved back if needed.
                r->sequence.setRange (target, juce::jmin (from.noteOffPPQ - minLength, from.noteOnPPQ + d), from.noteOffPPQ, g);
                if (target.noteOffPPQ - target.noteOnPPQ < minLength)
                    r->sequence.setRange (target, target.noteOffPPQ - minLength, target.noteOffPPQ, 0.0f);
                break;
            case DragKind::right:
                r->sequence.setRange (target, from.noteOnPPQ, juce::jmax (from.noteOffPPQ + d, from.noteOnPPQ + minLength), g);
                if (target.noteOffPPQ - target.noteOnPPQ < minLength)
                    r->sequence.setRange (target, target.noteOnPPQ, target.noteOnPPQ + minLength, 0.0f);
                break;
        }
    }
    r->sequence.sendChangeMessage();
}

void StepBox::mouseUp (const juce::MouseEvent& e)
{
    auto* r = row();
    if (r == nullptr)
        return;
    if (! e.mods.isPopupMenu() && ! (e.mods.isShiftDown() || e.mods.isCtrlDown() || e.mods.isAltDown()) && event != nullptr)
    {
        r->view->selection.clear();
        r->view->selection.add (event.get());
    }
    // An empty snapshot is what tells the next drag to copy the selection afresh.
    r->view->dragSnapshot.clear();
    r->repaint();
}

void StepBox::paint (juce::Graphics& g)
{
    auto* r = row();
    if (event == nullptr || r == nullptr || getWidth() <= 3 || getHeight() <= 3)
        return;
    const bool selected = r->view->selection.contains (event.get());
    auto c = findColour (10020).darker (0.2f);
    if (selected)
        c = c.brighter (0.6f).withMultipliedSaturation (1.2f);
    else if (! r->view->selection.isEmpty())
        c = c.darker (0.25f);
    if (isMouseOver())
        c = c.brighter (0.1f);
    if (isMouseButtonDown())
        c = c.withAlpha (0.8f).withMultipliedSaturation (0.33f);
    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (c);
    g.fillRoundedRectangle (area, 2.0f);
    if (selected)
    {
        g.setColour (c.withRotatedHue (0.06f));
        g.drawRoundedRectangle (area, 2.0f, 2.0f);
    }
}

//==============================================================================
StepSeqRow::StepSeqRow (BeatSequence& seq, int noteNumber, StepViewState* viewState)
    : note (noteNumber)
    , sequence (seq)
    , view (viewState)
{
    setName ("noteRow");
    // The themes' display colour is opaque: the panels under it are not painted.
    setOpaque (true);
    // From here on view is not null, and the methods use it untested. A state passed in is not
    // owned, so it must outlive the row.
    if (view == nullptr)
    {
        ownView = std::make_unique<StepViewState>();
        view = ownView.get();
    }
    sequence.setNoteNumber (note);
    sequence.addChangeListener (this);
    rebuildSteps();
    setWantsKeyboardFocus (true);
    addKeyListener (this);
    setInterceptsMouseClicks (true, true);
}

StepSeqRow::~StepSeqRow()
{
    sequence.removeChangeListener (this);
    removeKeyListener (this);
    for (auto* b : boxes)
        b->removeMouseListener (this);
    boxes.clear();
}

float StepSeqRow::timeScale() const noexcept
{
    const auto s = sequence.getTimeScale();
    return s == 0.0f ? 1.0f : s;
}

// Divides by the range, so hasRange() must be true; rebuildSteps checks that before it calls
// place. In a view from 4 to 8 that is 400 pixels wide, beat 5 lies at 100.
float StepSeqRow::xOfBeat (float beat) const
{
    return (beat - view->viewStart) * (float) getWidth() / (view->viewEnd - view->viewStart);
}

float StepSeqRow::snappedTimeAt (float x) const
{
    if (! hasRange() || getWidth() <= 0)
        return 0.0f;
    const auto beat = view->viewStart + (view->viewEnd - view->viewStart) * x / (float) getWidth();
    // The result is in sequence time: x at 110 of 400 in a view of 0 to 8 is beat 2.2, which at
    // time scale 2 is 1.1 and on a grid of 0.125 becomes 1.0.
    return StepSeqRowLocal::snap (beat / timeScale(), getSnapGrid());
}

void StepSeqRow::setSnapGrid (float grid) noexcept
{
    StepSeqRowLocal::snapGrid = grid;
}

float StepSeqRow::getSnapGrid() noexcept
{
    return StepSeqRowLocal::snapGrid.load();
}

void StepSeqRow::place (StepBox& box)
{
    const auto scale = sequence.getTimeScale();
    const auto x = xOfBeat (box.event->noteOnPPQ * scale);
    box.setBounds (juce::roundToInt (x), 0, juce::roundToInt (xOfBeat (box.event->noteOffPPQ * scale) - x), getHeight());
}

// Works in two passes: the first drops boxes whose event has left the sequence or changed its note
// and hides those out of range, the second adds boxes for events in range that lack one and places
// them.
void StepSeqRow::rebuildSteps()
{
    // An empty range (a curve of no length) shows nothing, and nothing divides by it.
    const bool range = hasRange();
    const auto scale = sequence.getTimeScale();
    const auto within = [this, scale] (const BeatSequence::NoteEvent& e)
    {
        const auto on = e.noteOnPPQ * scale, off = e.noteOffPPQ * scale;
        return (on >= view->viewStart && on <= view->viewEnd) || (off >= view->viewStart && off <= view->viewEnd);
    };
    for (int i = boxes.size(); --i >= 0;)
    {
        auto* box = boxes[i];
        // A box under the pointer is left as it is, since deleting it would cut off its own mouse
        // handling; a later rebuild deals with it.
        if (box->isMouseOverOrDragging())
            continue;
        if (sequence.indexOf (box->event.get()) < 0 || box->event->note.initialNote != note)
        {
            box->removeMouseListener (this);
            boxes.remove (i);
            continue;
        }
        box->setVisible (range && within (*box->event));
    }
    if (range)
    {
        for (int i = 0; i < sequence.getNumNotes(); ++i)
        {
            auto event = sequence.getNoteEvent (i);
            if (event == nullptr || ! within (*event))
                continue;
            StepBox* shown = nullptr;
            for (auto* b : boxes)
                if (b->event == event)
                    shown = b;
            if (shown == nullptr)
            {
                shown = boxes.add (new StepBox (event));
                addAndMakeVisible (shown);
                // The row hears its boxes' mouse events this way, which is why its own handlers
                // compare eventComponent with this.
                shown->addMouseListener (this, false);
            }
            place (*shown);
        }
    }
    repaint();
}

void StepSeqRow::setVisibleRange (float start, float end)
{
    if (start == view->viewStart && end == view->viewEnd)
        return;
    view->viewStart = start;
    view->viewEnd = end;
    rebuildSteps();
}

// Drops the event's box itself, since rebuildSteps would spare it while the pointer is over it.
void StepSeqRow::removeNote (BeatSequence::NoteEvent* event)
{
    sequence.removeNote (sequence.indexOf (event));
    for (int i = boxes.size(); --i >= 0;)
        if (boxes[i]->event.get() == event)
        {
            boxes[i]->removeMouseListener (this);
            boxes.remove (i);
        }
    rebuildSteps();
}

void StepSeqRow::addNoteAt (float x)
{
    if (! hasRange() || getWidth() <= 0)
        return;
    const auto t = snappedTimeAt (x);
    for (auto* b : boxes)
        if (t >= b->event->noteOnPPQ && t <= b->event->noteOffPPQ)
            return;
    // A new step is about a sixteenth of the view, rounded to 0.125 times a power of two. At time
    // scale 1, a view of 10 beats gives 0.625 and so 0.5; one of 12 gives 0.75, a tie, and so 1.
    const auto b = (view->viewEnd - view->viewStart) / (timeScale() * 16.0f);
    auto o = 0.125f;
    while (b >= 2.0f * o)
        o *= 2.0f;
    // The nearer of o and 2o (ties go up).
    const auto length = juce::jmax (0.125f, (b - o < 2.0f * o - b) ? o : 2.0f * o);
    sequence.addNote (new BeatSequence::NoteEvent (t, t + length, note, 1.0f));
    rebuildSteps();
}

void StepSeqRow::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        addNoteAt ((float) e.x);
}

void StepSeqRow::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        return;
    view->cursor = snappedTimeAt ((float) e.x);
    bandActive = true;
    bandStart = e.getPosition();
    band = { bandStart.x, bandStart.y, 0, 0 };
    if (! e.mods.isShiftDown())
        view->selection.clear();
    repaint();
}

void StepSeqRow::mouseDrag (const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        return;
    if (! bandActive)
    {
        rebuildSteps();
        return;
    }
    const auto now = juce::Point<int> (juce::jmax (0, e.x), juce::jmax (0, e.y));
    // Smaller coordinates and absolute differences let the band run left or up too: from (50, 10)
    // to (20, 15) it is 30 by 5 at (20, 10).
    band = juce::Rectangle<int> (juce::jmin (bandStart.x, now.x), juce::jmin (bandStart.y, now.y),
                                 std::abs (now.x - bandStart.x), std::abs (now.y - bandStart.y));
    view->selection.clear();
    if (band.getWidth() > 0 && band.getHeight() > 0)
        for (auto* b : boxes)
            if (b->isVisible() && b->getWidth() > 0 && b->getHeight() > 0 && b->getBounds().intersects (band))
                view->selection.addIfNotAlreadyThere (b->event.get());
    repaint();
}

void StepSeqRow::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        return;
    if (bandActive)
    {
        bandActive = false;
        repaint();
    }
    else if (! e.mods.isPopupMenu())
    {
        view->selection.clear();
    }
}

bool StepSeqRow::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto code = key.getKeyCode();
    if (key.getModifiers().isCommandDown() && (code == 'C' || code == 'c'))
    {
        view->clipboard.clear();
        for (auto* s : view->selection)
            view->clipboard.add (new BeatSequence::NoteEvent (*s));
    }
    else if (key.getModifiers().isCommandDown() && (code == 'V' || code == 'v') && ! view->clipboard.isEmpty())
    {
        const auto p = StepSeqRowLocal::snap (juce::jmax (view->cursor, 0.0f), getSnapGrid());
        auto lo = view->clipboard.getFirst()->noteOnPPQ, hi = view->clipboard.getFirst()->noteOffPPQ;
        for (auto* c : view->clipboard)
        {
            lo = juce::jmin (lo, c->noteOnPPQ);
            hi = juce::jmax (hi, c->noteOffPPQ);
        }
        // Clears the span the paste will cover, backwards because a removal shifts later indices.
        // Both comparisons are strict, so neighbours stay: a block of length 1 pasted at 5 keeps
        // notes at 4 to 5 and 6 to 7.
        for (int i = sequence.getNumNotes(); --i >= 0;)
        {
            const auto existing = sequence.getNote (i);
            if (existing.noteOnPPQ < hi - lo + p && existing.noteOffPPQ > p)
                sequence.removeNote (i);
        }
        for (auto* c : view->clipboard)
        {
            // Distances from the block's earliest start are kept, and each pasted note takes this
            // row's note number.
            const auto start = c->noteOnPPQ - lo + p;
            sequence.addNote (new BeatSequence::NoteEvent (start, c->noteOffPPQ - c->noteOnPPQ + start, note, 1.0f));
        }
        rebuildSteps();
    }
    else if (key == juce::KeyPress::deleteKey || key == juce::KeyPress::backspaceKey)
    {
        auto selected = view->selection;
        for (auto* s : selected)
            removeNote (s);
        view->selection.clear();
    }
    return true;
}

void StepSeqRow::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    const auto base = findColour (10034);
    keepOpaqueWith (*this, base);
    // Filled before the early returns, as an opaque component must cover its whole area itself.
    g.fillAll (withMultipliedLightnessKeepingAlpha (base, StepSeqRowLocal::isBlackKey (note) ? 0.9f : 1.1f));
    if (! hasRange() || view->gridPerBeat <= 0.0f)
        return;
    // One column per grid step: 8 beats at 4 per beat make 32. Within a beat the brightness factor
    // falls from 1.3 through 1.225 and 1.15 to 1.075.
    const auto n = (int) ((view->viewEnd - view->viewStart) * view->gridPerBeat);
    if (n <= 0)
        return;
    const auto cw = (float) getWidth() / (float) n;
    for (int c = 0; c < n; ++c)
    {
        const auto x = (float) c * cw;
        g.setColour (base.withMultipliedBrightness ((1.0f - std::fmod ((float) c, view->gridPerBeat) / view->gridPerBeat) * 0.3f + 1.0f));
        g.fillRect (x, 0.0f, cw, (float) getHeight());
        if ((int) ((float) c + view->viewStart) % 4 == 0)
            g.setColour (base.withBrightness (0.6f));
        else
            g.setColour (base.withBrightness (0.4f).withAlpha (0.66f));
        g.drawVerticalLine ((int) x, 0.0f, (float) getHeight());
    }
    if (bandActive && band.getWidth() > 3 && band.getHeight() > 3)
    {
        g.setColour (findColour (10005).withAlpha (0.12f));
        g.fillRect (band);
        g.setColour (findColour (10005).withAlpha (0.5f));
        g.drawRect (band);
    }
}
