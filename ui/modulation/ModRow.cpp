/*
 * Keeps one slot per non-MIDI modulator in step with the processor's list and lays the slots out
 * between the meta panel on the left and the MIDI panel on the right. A change message, or a timer
 * tick on which isRebuildDue finds a mismatch, leads to rebuildRows, which pairs slots with
 * modulators by index and ends in resized, where slots slide to their places. The arrow buttons
 * only set scrollTarget; the timer then moves the view towards it. containerLock guards the slot
 * array, while pointers from getContainer are used after it is released, so slots may be removed
 * on the message thread only.
 */
#include "ui/modulation/ModRow.h"

#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "ui/modulation/MetaModPanel.h"
#include "ui/modulation/MidiModPanel.h"

namespace
{
constexpr int slotGap = 2;
constexpr int addButtonWidth = 20;
constexpr int stripMargin = 20;
constexpr int animationMs = 333;

void makeSquareAlwaysOn (juce::TextButton& b)
{
    b.getProperties().set ("square", true);
    b.getProperties().set ("alwaysOn", true);
}
} // namespace

ModRow::ModRow (InternalPlugin* processorToShow)
    : processor (processorToShow)
{
    metaPanel = std::make_unique<MetaModPanel> (processor);
    midiPanel = std::make_unique<MidiModPanel> (processor);
    metaPanel->setCollapsed (true);
    midiPanel->setCollapsed (true);
    addAndMakeVisible (*metaPanel);
    addAndMakeVisible (*midiPanel);

    addAndMakeVisible (viewport);
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (false, true, false, false);

    content.addAndMakeVisible (addButton);
    addButton.onClick = [this]
    { addClicked(); };
    addButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    addAndMakeVisible (nextButton);
    nextButton.onClick = [this]
    { nextClicked(); };
    addAndMakeVisible (previousButton);
    previousButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    previousButton.onClick = [this]
    { previousClicked(); };
    for (auto* b : { &addButton, &nextButton, &previousButton })
        makeSquareAlwaysOn (*b);

    // Listening to nested children too lets mouseDown hear presses that land on a slot or on the
    // controls inside it.
    addMouseListener (this, true);

    // The first rebuild waits for the message loop, and the row may be gone by then, hence the
    // weak reference.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<ModRow> (this)]
                                     {
                                         if (auto* row = weak.get())
                                             row->rebuildRows(); });

    // This runs resized at once, which dereferences both panels, so they must have been made by
    // now.
    setSize (430, 210);
    if (processor != nullptr)
        processor->getModulatorBroadcaster().addChangeListener (this);
    sharedData->addChangeListener (this);

    startTimer (timerMs);
    refreshContainers();
    updateScrollButtons();
}

// Timer and listeners go first so that no callback reaches a half-destroyed row. Animations are
// cancelled before the slots are deleted; false leaves each slot where it is instead of jumping to
// its destination.
ModRow::~ModRow()
{
    stopTimer();
    removeMouseListener (this);
    if (processor != nullptr)
        processor->getModulatorBroadcaster().removeChangeListener (this);
    sharedData->removeChangeListener (this);
    for (auto* c : containers)
        juce::Desktop::getInstance().getAnimator().cancelAnimation (c, false);
    midiPanel.reset();
    metaPanel.reset();
    const juce::ScopedLock sl (containerLock);
    containers.clear();
}

int ModRow::getNumContainers() const
{
    const juce::ScopedLock sl (containerLock);
    return containers.size();
}

// An index out of range gives null, which rebuildRows relies on to tell that a slot has yet to be
// made.
ModRow::ModContainer* ModRow::getContainer (int index) const
{
    const juce::ScopedLock sl (containerLock);
    return containers[index];
}

// Drops null and MIDI entries and keeps the order of the rest, so slot and list indices can
// differ: a list of A, MIDI, B gives A, B, and B belongs to slot 1 though it is entry 2.
juce::ReferenceCountedArray<AutoMod> ModRow::slotModulators (const juce::ReferenceCountedArray<AutoMod>& list)
{
    juce::ReferenceCountedArray<AutoMod> result;
    for (auto* mod : list)
        if (mod != nullptr && mod->getType() != AutoMod::midi)
            result.add (mod);
    return result;
}

// Rebinds just the slots whose modulator differs and trims the surplus from the end. If B is
// removed from A, B, C, slot 0 is kept, slot 1 is given C and slot 2 is deleted.
void ModRow::rebuildRows()
{
    if (processor == nullptr)
        return;

    // Slots pair with the modulators other than MIDI ones, in list order, here and in the
    // timer's check alike; pairing by list position would rebuild on every tick.
    const auto mods = slotModulators (processor->getModulators());

    for (int i = 0; i < mods.size(); ++i)
    {
        auto* mod = mods[i].get();
        auto* existing = getContainer (i);
        if (existing != nullptr && existing->getModulator() == mod)
            continue;

        if (existing == nullptr)
        {
            existing = new ModContainer (mod);
            {
                const juce::ScopedLock sl (containerLock);
                // Earlier passes have filled the indices below i, so appending puts the new slot
                // at exactly i.
                containers.add (existing);
            }
            content.addAndMakeVisible (existing);
        }
        existing->setModulator (mod);
        existing->restyle (ModContainer::seedColourFor (mod->colour), 1.0f);
    }

    for (int i = getNumContainers(); --i >= mods.size();)
    {
        // Owning the slot here delays its deletion to the end of the pass: after the lock is
        // released, the animation cancelled and the slot taken out of the content.
        std::unique_ptr<ModContainer> gone;
        {
            const juce::ScopedLock sl (containerLock);
            gone.reset (containers.removeAndReturn (i));
        }
        juce::Desktop::getInstance().getAnimator().cancelAnimation (gone.get(), false);
        content.removeChildComponent (gone.get());
    }

    {
        // Covers the slots skipped above as well, since a modulator's colour can change while its
        // pairing stays the same.
        const juce::ScopedLock sl (containerLock);
        for (auto* c : containers)
            if (auto* mod = c->getModulator())
            {
                c->setColour (juce::TextButton::buttonColourId, mod->colour);
                c->setColour (10021, mod->colour);
            }
    }

    // An empty meta list is filled before the layout, because resized hides the meta panel while
    // that list has no entries.
    if (processor->getMetaModulators().isEmpty())
    {
        const auto count = (processor->effectTypeId == 33 || processor->effectTypeId == 34) ? 4 : 2;
        for (int i = 0; i < count; ++i)
            processor->addMetaModulator();
    }

    metaPanel->rebuild();
    midiPanel->rebuild();
    resized();
    repaint();
    updateScrollButtons();
}

void ModRow::refreshContainers()
{
    if (! isReadyToPaint())
        return;

    for (int i = 0; i < getNumContainers(); ++i)
        getContainer (i)->setVisible (true);
    addButton.setVisible (true);

    if (processor != nullptr)
    {
        const auto mods = processor->getModulators();
        if (auto* c = getContainer (lastAddedIndex); c != nullptr && mods[lastAddedIndex].get() != nullptr)
            c->restyle (mods[lastAddedIndex]->colour, 1.0f);
    }
    for (int i = 0; i < getNumContainers(); ++i)
    {
        auto* c = getContainer (i);
        if (auto* mod = c->getModulator())
        {
            c->setColour (juce::TextButton::buttonColourId, mod->colour);
            c->setColour (10021, mod->colour);
        }
        c->repaint();
    }
    resized();
    repaint();
}

void ModRow::updateScrollButtons()
{
    const auto viewX = viewport.getViewPositionX();
    const bool wider = content.getWidth() > viewport.getWidth();
    previousButton.setVisible (viewX > 0 && wider);

    bool beyond = false;
    if (getNumContainers() > 0 && content.getNumChildComponents() > 0)
    {
        // The "+" button entered the content before any slot, so with at least one slot present
        // the last child is a slot and not the button.
        auto* last = content.getChildComponent (content.getNumChildComponents() - 1);
        beyond = last->getRight() > viewX + viewport.getWidth();
    }
    nextButton.setVisible (getNumContainers() > 0 && beyond && wider);
}

void ModRow::paint (juce::Graphics& g)
{
    // A vertical gradient is one colour a row: filled row by row it skips the per-pixel
    // gradient lookup across the whole row's width.
    const auto c = findColour (10001);
    const auto gradient = juce::ColourGradient::vertical (c.withAlpha (0.0f), 0.0f, c, (float) getHeight());
    // Under a slot the gradient is never seen: the slot's opaque fill covers all but its
    // rounded corners, so those parts are left out.
    const auto view = viewport.getBounds();
    const juce::ScopedLock sl (containerLock);
    // Only slots that are opaque in both fill colours may be cut out; behind a translucent one the
    // gradient would show as missing.
    for (auto* c : containers)
        if (c->isVisible() && c->getWidth() > 10 && c->getHeight() > 10 && c->findColour (10020).isOpaque() && c->findColour (10000).isOpaque())
        {
            const auto area = getLocalArea (c, c->getLocalBounds());
            // Two overlapping rectangles form a cross that spares the corners. For a 100 by 200
            // slot they are 98 by 190 and 90 by 198. Intersecting with the view keeps the gradient
            // where a slot is scrolled out of the viewport and so covers nothing.
            g.excludeClipRegion (area.reduced (1, 5).getIntersection (view));
            g.excludeClipRegion (area.reduced (5, 1).getIntersection (view));
        }
    const auto clip = g.getClipBounds();
    for (int y = clip.getY(); y < clip.getBottom(); ++y)
    {
        g.setColour (gradient.getColourAtPosition (((double) y + 0.5) / (double) juce::jmax (1, getHeight())));
        g.fillRect (clip.getX(), y, clip.getWidth(), 1);
    }
}

// Gives the panels their widths at the two ends, the viewport the rest less a 4 pixel gap on each
// side, and centres the strip in it. One wide and one narrow slot make a total of 20 + 252 + 102 =
// 374; in a 400 pixel view the slots start at 13 and 265, and "+" fills 367 to 387, the 20 pixels
// the total began with.
void ModRow::resized()
{
    const auto w = getWidth(), h = getHeight();
    int a = 0, b = 0;
    if (processor != nullptr && processor->getMetaModulators().size() > 0)
    {
        a = metaPanel->isCollapsed() ? MetaModPanel::collapsedWidth : MetaModPanel::expandedWidth;
        metaPanel->setBounds (0, 0, a, h);
        metaPanel->setVisible (true);
    }
    else
    {
        metaPanel->setVisible (false);
    }
    if (processor != nullptr && processor->getMidiModulators().size() > 0)
    {
        b = midiPanel->isCollapsed() ? MidiModPanel::collapsedWidth : MidiModPanel::expandedWidth;
        midiPanel->setBounds (w - b, 0, b, h);
        midiPanel->setVisible (true);
    }
    else
    {
        midiPanel->setVisible (false);
    }

    viewport.setBounds (a + 4, 0, w - b - a - 8, h);

    const auto n = getNumContainers();
    int total = stripMargin;
    for (int i = 0; i < n; ++i)
    {
        auto* c = getContainer (i);
        total += ((c->isSelected() || c->isPinned()) ? wideWidth : narrowWidth) + slotGap;
    }

    const auto vw = viewport.getWidth(), vh = viewport.getHeight();
    content.setSize (juce::jmax (vw, total), vh);
    // A strip wider than the view brings up the horizontal scroll bar, so the slots are shortened
    // to stay clear of it.
    const auto rowHeight = total > vw ? vh - viewport.getScrollBarThickness() : vh;

    auto x = (double) content.getWidth() / 2.0 - (double) total / 2.0;
    auto& animator = juce::Desktop::getInstance().getAnimator();
    for (int i = 0; i < n; ++i)
    {
        auto* c = getContainer (i);
        const auto width = (c->isSelected() || c->isPinned()) ? wideWidth : narrowWidth;
        const juce::Rectangle<int> target ((int) x, 0, width, rowHeight);
        x += width + slotGap;

        // A slot already in place or on its way there is left alone; otherwise each layout pass
        // during a slide would start the animation afresh.
        if (c->getBounds() == target || animator.getComponentDestination (c) == target)
            continue;
        // A new slot has no size yet and is placed directly, while one with a size slides from
        // where it stands.
        if (c->getWidth() > 0 && c->getHeight() > 0)
        {
            animator.animateComponent (c, target, 1.0f, animationMs, false, 1.0, 0.5);
        }
        else
        {
            c->setBounds (target);
            c->resized();
        }
    }

    addButton.setBounds ((int) x, 0, addButtonWidth, rowHeight);
    previousButton.setBounds (viewport.getX() - 1, viewport.getY(), 20, rowHeight);
    nextButton.setBounds (viewport.getRight() - 19, viewport.getY(), 20, rowHeight);
    // The arrows overlap the viewport's edges, so they must lie above it to be seen and clicked.
    previousButton.toFront (false);
    nextButton.toFront (false);
    updateScrollButtons();
}

// Climbs from the pressed component to the slot that holds it. A press that is in no slot leaves
// the selection as it was.
void ModRow::mouseDown (const juce::MouseEvent& e)
{
    for (auto* c = e.eventComponent; c != nullptr && c != this; c = c->getParentComponent())
        if (auto* container = dynamic_cast<ModContainer*> (c))
        {
            sharedData->setSelectedModulator (container->getModulator());
            return;
        }
}

// Only the processor's broadcaster calls for new pairings; a change in the shared data just
// repaints the row.
void ModRow::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (processor != nullptr && source == &processor->getModulatorBroadcaster())
        rebuildRows();
    else
        repaint();
}

// Expects a non-null processor, which timerCallback checks. If tryGetModulators yields no list,
// the slots go unchecked until a later tick and only the meta panel is asked.
bool ModRow::isRebuildDue()
{
    juce::ReferenceCountedArray<AutoMod> list;
    if (! processor->tryGetModulators (list))
        return metaPanel->needsRebuild();

    const auto mods = slotModulators (list);
    if (mods.size() != getNumContainers())
        return true;

    auto& animator = juce::Desktop::getInstance().getAnimator();
    for (int i = 0; i < mods.size(); ++i)
    {
        auto* c = getContainer (i);
        if (c->getModulator() != mods[i].get() || c->getEditor() == nullptr)
            return true;
        if (c->isSelected() || c->isPinned())
        {
            auto* ed = c->getEditor();
            // A wide slot settles at 250, so one under 240 that is not moving has missed its
            // layout. Without the animation test, a growing slot would cause a rebuild on each
            // tick.
            if ((c->getWidth() < 240 && ! animator.isAnimating (c)) || ! ed->isVisible() || ed->getWidth() == 0
                || ed->getHeight() == 0 || ed->getAlpha() < 0.1f)
                return true;
        }
    }
    return metaPanel->needsRebuild();
}

void ModRow::timerCallback()
{
    if (processor == nullptr)
        return;

    // Rebuilding comes first so that the scroll target below is limited by the content's current
    // width.
    if (isRebuildDue())
        rebuildRows();

    if (scrollTarget != -1)
    {
        // A target past the end of the strip could never be reached: the view stops there.
        scrollTarget = juce::jmin (scrollTarget, juce::jmax (0, content.getWidth() - viewport.getMaximumVisibleWidth()));
        const auto viewX = viewport.getViewPositionX();
        // The view is not where the last tick left it, so something else, such as the scroll bar,
        // has moved it and the automatic scroll gives way.
        if (lastScrollPosition != -1 && std::abs (viewX - lastScrollPosition) > 2)
        {
            scrollTarget = lastScrollPosition = -1;
        }
        else if (std::abs (viewX - scrollTarget) < 2)
        {
            viewport.setViewPosition (scrollTarget, 0);
            scrollTarget = lastScrollPosition = -1;
        }
        else
        {
            // At least a pixel a tick: 30 % of a 2 or 3 pixel gap truncates to nothing.
            auto step = (int) ((double) (scrollTarget - viewX) * 0.3);
            if (step == 0)
                step = scrollTarget > viewX ? 1 : -1;
            const auto next = viewX + step;
            viewport.setViewPosition (next, 0);
            // Read back rather than taken from next, since the viewport may limit the position and
            // the next tick would mistake the difference for a move by the user.
            lastScrollPosition = viewport.getViewPositionX();
        }
    }
    updateScrollButtons();
}

// No slot is made here: that is left to rebuildRows, once the broadcaster or the timer calls it.
void ModRow::addClicked()
{
    if (processor == nullptr)
        return;
    processor->addModulator (AutoMod::none);
    lastAddedIndex = processor->getModulators().size() - 1;
    refreshContainers();
}

void ModRow::previousClicked()
{
    if (! isVisible())
        return;
    const auto viewX = viewport.getViewPositionX();
    // Slots are stored left to right, so counting down finds the nearest one that starts left of
    // the view. It is brought in beside the arrow button with 4 pixels to spare.
    for (int i = content.getNumChildComponents(); --i >= 0;)
    {
        auto* child = content.getChildComponent (i);
        if (child->getX() < viewX)
        {
            scrollTarget = juce::jmax (0, child->getX() - previousButton.getWidth() - 4);
            break;
        }
    }
    updateScrollButtons();
}

// Scrolls to the slot after the last one that fits whole. With narrow slots at 0, 102, 204 and on,
// and a 250 pixel view at 0, the slot at 102 is the last to fit, so the target is 204 - 20 - 4 =
// 180.
void ModRow::nextClicked()
{
    if (! isVisible())
        return;
    const auto viewX = viewport.getViewPositionX();
    const auto viewRight = viewX + viewport.getWidth();
    const auto numChildren = content.getNumChildComponents();

    int firstInside = -1, lastWhollyInside = -1;
    for (int i = 0; i < numChildren; ++i)
    {
        auto* child = content.getChildComponent (i);
        if (firstInside < 0 && child->getX() >= viewX && child->getX() <= viewRight)
            firstInside = i;
        if (child->getX() >= viewX && child->getRight() <= viewRight)
            lastWhollyInside = i;
    }

    if (firstInside <= 0 && lastWhollyInside < 0)
    {
        updateScrollButtons();
        return;
    }
    // When nothing fits whole, this makes found + 1 the first child that starts inside the view,
    // which is then moved to its left edge.
    const auto found = lastWhollyInside >= 0 ? lastWhollyInside : firstInside - 1;
    if (found + 1 >= numChildren)
        return;
    auto* next = content.getChildComponent (found + 1);
    scrollTarget = juce::jmax (0, next->getX() - previousButton.getWidth() - 4);
    updateScrollButtons();
}
