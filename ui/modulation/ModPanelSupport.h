#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What the meta and MIDI panels share: their collapse button, their link button's images
    and their title. */
namespace ModPanelSupport
{
void setUpCollapseButton (juce::TextButton& button);
/** Shows the collapse button in the given state with its arrow text, then lays out the panel
    and the modulator row around it. */
void showCollapsed (juce::Component& panel, juce::TextButton& button, bool collapsed, const juce::String& arrow);
void setLinkImages (juce::DrawableButton& button);
juce::Font titleFont();
/** The title of a collapsed strip, reading upwards. */
void drawCollapsedTitle (juce::Graphics& g, juce::Component& panel, const juce::String& title);
bool hasModifier (juce::ModifierKeys mods);
} // namespace ModPanelSupport
