#pragma once

#include "core/chain/EffectsReferencer.h"
#include "ui/widgets/ColorShiftingComponent.h"

#include <functional>
#include <memory>

class EffectsHost;

/** The base of every rack row: a resizable panel bound, through a reference-counted
    EffectsReferencer, to the chain (or other object) it controls, which it never owns.

    Delete or Backspace on the row asks its owner to remove it: the owner (a rack list, a
    page column) sets onDeleteRequested and removes and deletes the row, once, after the key
    callback has returned. A row without an owner's handler stays. Message thread only.
*/
class DynamicControl : public ColorShiftingComponent,
                       public juce::ChangeBroadcaster,
                       public juce::TooltipClient,
                       public juce::KeyListener
{
public:
    /** A free row with a referencer of its own, pointed at nothing. */
    explicit DynamicControl (const juce::String& name);
    /** A row on a chain. */
    DynamicControl (const juce::String& name, EffectsHost* host);
    ~DynamicControl() override;

    /** What the row controls; null once it is gone. Here the referencer's chain. */
    virtual juce::ChangeBroadcaster* getTarget() const;
    EffectsHost* getHost() const;
    EffectsReferencer& getReferencer() const noexcept { return *referencer; }

    /** Posts the owner's removal (after the current callback); nothing without a handler. */
    void requestDeletion();

    juce::String getTooltip() override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseUp (const juce::MouseEvent&) override { repaint(); }
    void paint (juce::Graphics&) override;
    void resized() override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }

    /** Set by the owner: removes and deletes the row. */
    std::function<void (DynamicControl&)> onDeleteRequested;

    static bool isDeleteKey (const juce::KeyPress& key);

    EffectsReferencer::Ptr referencer;
    int rememberedWidth = 400;
    int rememberedHeight = 200;
    juce::ComponentBoundsConstrainer constrainer;
    juce::ResizableCornerComponent resizer { this, &constrainer };
    /** Placed at the top-left corner when a subclass sets it. */
    std::unique_ptr<juce::Component> cornerButton;

    static constexpr int minimumRememberedSize = 50;
    static constexpr int resizerSize = 12;

protected:
    /** Steps 1 to 3 of resized: remembered size, resizer, corner button. */
    void layOutFrame();

private:
    void setUpCommon (const juce::String& name);

    JUCE_DECLARE_WEAK_REFERENCEABLE (DynamicControl)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicControl)
};
