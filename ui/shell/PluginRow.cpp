/*
 * Ties a rack row to its effect slot: a change message only triggers an async update, so several
 * in one turn end in a single refreshRow.
 */
#include "ui/shell/PluginRow.h"

PluginRow::PluginRow (const juce::String& name, PluginReferencer::Ptr slotToUse)
    : DynamicControl (name)
    , rowName (name)
    , slot (std::move (slotToUse))
{
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    setSize (20, 150);
    setShift (-0.02f, 1.0f);
    if (slot != nullptr)
        slot->addChangeListener (this);
}

PluginRow::~PluginRow()
{
    // Dropped first, so no refresh is left waiting for a row that is going.
    cancelPendingUpdate();
    if (slot != nullptr)
        slot->removeChangeListener (this);
    slot = nullptr;
}

juce::ChangeBroadcaster* PluginRow::getTarget() const
{
    return slot != nullptr && slot->hasEffect() ? slot->getEffect() : nullptr;
}

juce::AudioPluginInstance* PluginRow::getSlotProcessor() const
{
    return slot != nullptr ? slot->getEffect()->getProcessor() : nullptr;
}

void PluginRow::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    // An instrument gets a flat fill and a light edge in place of DynamicControl's painting.
    if (auto* p = getSlotProcessor(); p != nullptr && p->getPluginDescription().isInstrument)
    {
        g.fillAll (findColour (10000));
        juce::Rectangle<float> edge;
        drawLightEdge (g, *this, edge, 4.0f, 1.0f, false);
        return;
    }
    DynamicControl::paint (g);
}
