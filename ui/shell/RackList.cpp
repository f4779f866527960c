/*
 * Builds the strip of effect rows and keeps it laid out. rebuild takes the components that the
 * chain makes, then those of the decks and sample players, and addRows moves them into rows, which
 * owns them; the strip only shows them. A change of a row's bounds comes back through the strip to
 * layOutRows, so a row that resizes itself pushes the later ones along.
 */
#include "ui/shell/RackList.h"

#include "core/instrument/TamberloProcessor.h"
#include "sampler/SamplePlayer.h"
#include "sampler/SamplePlayerEffectsHost.h"
#include "turntable/Turntable.h"
#include "turntable/TurntableEffectsHost.h"
#include "ui/shell/DynamicControl.h"
#include "ui/shell/EffectRowUI.h"

RackList::RackList (InternalPlugin* processorToShow)
    : processor (processorToShow)
{
    setName ("Effects Rack");
    viewport.setViewedComponent (&strip, false);
    viewport.setScrollBarsShown (true, true, false, false);
    viewport.setScrollBarThickness (8);
    addAndMakeVisible (viewport);
}

RackList::~RackList()
{
    clear();
}

void RackList::clear()
{
    for (auto* row : rows)
        strip.removeChildComponent (row);
    rows.clear();
}

void RackList::rebuild()
{
    clear();
    if (processor == nullptr)
        return;

    if (auto* chain = processor->getEffectsHost())
    {
        juce::OwnedArray<juce::Component> list;
        chain->createUI (list);
        juce::Array<juce::Component*> kept;
        int slotRows = 0;
        while (! list.isEmpty())
        {
            auto* item = list.removeAndReturn (0);
            // Only slot rows count towards the limit: the thirteenth and later are deleted, while
            // other components pass whatever their number.
            if (dynamic_cast<EffectRowUI*> (item) != nullptr && ++slotRows > maxSlotRows)
                delete item;
            else
                kept.add (item);
        }
        addRows (kept);
    }

    if (auto* instrument = dynamic_cast<TamberloProcessor*> (processor))
    {
        auto& decks = instrument->getTurntableManager();
        for (int i = 0; i < decks.getNumTurntables(); ++i)
            if (auto* deck = decks.getTurntable (i))
                addRows (deck->getTurntableEffectsHost().createDefaultControls());
        for (int i = 0; i < instrument->getNumSamplePlayers(); ++i)
            if (auto* player = instrument->getSamplePlayer (i))
                addRows (player->getPlayerEffectsHost().createDefaultControls());
    }
    layOutRows();
}

void RackList::addRows (juce::Array<juce::Component*> made)
{
    for (auto* row : made)
    {
        rows.add (row);
        if (auto* control = dynamic_cast<DynamicControl*> (row))
        {
            // The row is deleted inside its own callback, so the caller must not use it
            // afterwards.
            control->onDeleteRequested = [this] (DynamicControl& r)
            { removeRow (r); };
            // A new row starts narrow (its name drawn upright, no buttons): it opens at the
            // width it remembers.
            if (control->getWidth() < control->rememberedWidth)
                control->setSize (control->rememberedWidth, control->getHeight());
        }
        // Joins the strip only after it is sized, so the resize above starts no layout.
        strip.addAndMakeVisible (row);
    }
}

void RackList::removeRow (juce::Component& row)
{
    strip.removeChildComponent (&row);
    rows.removeObject (&row);
    layOutRows();
}

void RackList::layOutRows()
{
    // Rows size themselves (a loaded effect's row takes its panel's size): only their places
    // are set here.
    if (layingOut)
        return;
    // Moving a row makes the strip call layOutRows again; the flag ends that inner call at once.
    const juce::ScopedValueSetter<bool> guard (layingOut, true);
    // Rows 100 and 200 wide stand at 4 and 108, in a strip 312 wide.
    int x = rowGap, height = 0;
    for (auto* row : rows)
    {
        row->setTopLeftPosition (x, 0);
        x += row->getWidth() + rowGap;
        height = juce::jmax (height, row->getHeight());
    }
    strip.setSize (x, height);
}

void RackList::resized()
{
    viewport.setBounds (getLocalBounds());
}

void RackList::visibilityChanged()
{
    // Rows that rebuild made before the rack was shown are kept.
    if (! isVisible())
        clear();
    else if (rows.isEmpty())
        rebuild();
}
