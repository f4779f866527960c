#pragma once

#include "core/chain/PluginReferencer.h"
#include "ui/widgets/ColorShiftingComponent.h"

/** The effect chooser of an effect panel: shows the slot's effect name ("<load>" for an
    empty slot) and, on a click, the plug-in menu, whatever the slot holds. Message thread
    only.
*/
class EffectSelector : public ColorShiftingComponent,
                       public juce::ChangeListener,
                       public juce::AsyncUpdater
{
public:
    explicit EffectSelector (PluginReferencer::Ptr slot);
    ~EffectSelector() override;

    /** The text the selector shows. */
    juce::String getShownText() const;

    void changeListenerCallback (juce::ChangeBroadcaster*) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override { repaint(); }
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    PluginReferencer::Ptr slot;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectSelector)
};
