#pragma once

#include "ui/widgets/BW_Button.h"
#include "ui/widgets/DisplayTicker.h"
#include "ui/widgets/PixelLayer.h"
#include "ui/widgets/SyncRepaintComponent.h"

#include <functional>

/** A two-part button of the instrument editor: the left part works the parameter like a
    BW_Button, the right part selects the row the button stands for. The owner's two
    predicates draw the selected and armed states; the shared display tick repaints when
    they change while the button shows. Message thread only.
*/
class TriggerButton : public BW_Button,
                      private DisplayTicker::Client
{
public:
    explicit TriggerButton (MidiParam* param);
    ~TriggerButton() override;

    /** Recolours the body from the parameter's colour, the selection and the armed state. */
    void updateColours (bool on);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    bool isRepaintTimerRunning() const { return isTicking(); }

    juce::Path triggerPath;
    float leftProportion = 0.4f;
    std::function<bool()> isSelected;
    std::function<bool()> isArmed;

    static constexpr int selectionColourId = 10005;
    static constexpr int triggerIconIndex = 8;

private:
    bool displayTick() override;
    void followShowing();
    bool selected() const { return isSelected != nullptr && isSelected(); }
    bool armed() const { return isArmed != nullptr && isArmed(); }
    void paintFace (juce::Graphics& g, bool isSel, bool isArm, bool hovered, bool leftHovered);

    FrameInputs shownState;
    PixelLayer face;
    juce::Path drawnPath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TriggerButton)
};
