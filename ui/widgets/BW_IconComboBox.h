#pragma once

#include "ui/widgets/ColorShiftingComponent.h"

#include <functional>

/** A compact choice box that shows the chosen item's icon (and its name when wide enough) and
    opens a popup of icon rows. Items are addressed by index from 0; the selection changes only
    through setSelectedId and the popup, and both notify alike. Message thread only.
*/
class BW_IconComboBox : public ColorShiftingComponent,
                        public juce::SettableTooltipClient,
                        public juce::ChangeBroadcaster
{
public:
    explicit BW_IconComboBox (const juce::String& name);
    ~BW_IconComboBox() override;

    /** Appends an item; an id of -1 stands for the new item count, so such ids run from 1. */
    void addItem (const juce::Drawable& icon, int id, const juce::String& name);
    /** Selects an item by index; nothing happens for the index already shown. */
    void setSelectedId (int index);
    int getNumItems() const { return names.size(); }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    int selectedIndex = 0;
    juce::OwnedArray<juce::DrawablePath> icons;
    juce::Array<int> ids;
    juce::StringArray names;
    std::function<void()> onChange;

    static constexpr int itemTitleMinHeight = 20;
    static constexpr int itemTitleMaxHeight = 30;

private:
    void choose (int result);
    void select (int index);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BW_IconComboBox)
};

/** The background of the choice boxes and the preset selector: the display colour and a light edge. */
void drawChoiceBackground (juce::Graphics& g, juce::Component& component);
