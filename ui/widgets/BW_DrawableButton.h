#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** An icon button whose eight state images come from the look-and-feel's icon table by index.
    The icons carry the palette's colours, so every look-and-feel change rebuilds them, once
    per burst of changes, on the next message-loop turn. Tooltips come with the framework's
    button. Message thread only.
*/
class BW_DrawableButton : public juce::DrawableButton,
                          public juce::AsyncUpdater
{
public:
    BW_DrawableButton (const juce::String& name, juce::DrawableButton::ButtonStyle style);
    ~BW_DrawableButton() override;

    /** Icon-table indexes (-1: no image) of normal, over, down, disabled and the four "on" states. */
    void setIcons (int normal, int over, int down, int disabled, int normalOn, int overOn, int downOn, int disabledOn);
    /** The same, but the indexes address the table's icons themselves rather than the few
        that are kept as records. */
    void setTableIcons (int normal, int over, int down, int disabled, int normalOn, int overOn, int downOn, int disabledOn);

    void lookAndFeelChanged() override;
    /** Builds the eight images afresh from the table; the button keeps copies. */
    void handleAsyncUpdate() override;

    std::array<int, 8> iconIndex {};
    bool iconsSet = false;
    bool fromIconTable = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BW_DrawableButton)
};
