#pragma once

#include "core/chain/PluginReferencer.h"
#include "ui/shell/DynamicControl.h"

/** A rack row bound to one effect slot. It follows the slot's change messages and refreshes
    itself on the next message-loop turn. Message thread only.
*/
class PluginRow : public DynamicControl,
                  public juce::ChangeListener,
                  public juce::AsyncUpdater
{
public:
    PluginRow (const juce::String& name, PluginReferencer::Ptr slot);
    ~PluginRow() override;

    /** The slot's processing wrapper while it holds a processor; null for an empty slot. */
    juce::ChangeBroadcaster* getTarget() const override;
    /** Brings the row in step with the slot; nothing here. */
    virtual void refreshRow() { }

    PluginReferencer* getSlot() const noexcept { return slot.get(); }
    juce::AudioPluginInstance* getSlotProcessor() const;

    juce::String getTooltip() override { return "Plugin Row"; }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override { refreshRow(); }
    void paint (juce::Graphics&) override;

    juce::String rowName;

protected:
    PluginReferencer::Ptr slot;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginRow)
};
