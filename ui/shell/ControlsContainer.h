#pragma once

#include "ui/shell/DynamicControl.h"
#include "ui/widgets/BW_DrawableButton.h"

#include <memory>

/** The page selector of one chain's owner: a button per control page the chain offers
    (a player's "Mixing", "Transport"...), and the page itself once one is chosen. Delete
    closes the page, or, with none shown, asks the owner to remove the row. Message thread
    only.
*/
class ControlsContainer : public DynamicControl,
                          public juce::Button::Listener,
                          public juce::ChangeListener,
                          public juce::AsyncUpdater
{
public:
    explicit ControlsContainer (EffectsHost* host);
    ~ControlsContainer() override;

    /** Shows the page (owned from now on), replacing the one shown; nothing for null. */
    void setControl (juce::Component* newPage);
    void clearControl();
    juce::Component* getPage() const noexcept { return page.get(); }

    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override { resized(); }
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    juce::String getTooltip() override;
    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;

    juce::OwnedArray<juce::TextButton> pageButtons;
    BW_DrawableButton loadButton { "load", juce::DrawableButton::ImageFitted };

    static constexpr int loadIcon = 24;
    static constexpr int buttonWidth = 70;

private:
    void layOutPageButtons();

    std::unique_ptr<juce::Component> page;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlsContainer)
};
