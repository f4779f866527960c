#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A popup row with an icon, a text and a "selected" mark, shared by the choice boxes and the
    editors' menus. */
class CustomMenuItem : public juce::PopupMenu::CustomComponent
{
public:
    CustomMenuItem (const juce::DrawablePath& source, const juce::String& text, bool selected);

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void paint (juce::Graphics&) override;

    juce::DrawablePath icon;
    juce::String text;
    bool selected = false;

    static constexpr int idealWidth = 100;
    static constexpr int idealHeight = 25;
};
