#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** An empty named panel, for effects whose editor is not built yet. */
inline juce::Component* createPlaceholderPanel (const juce::String& name)
{
    auto* panel = new juce::Component (name);
    panel->setSize (150, 150);
    return panel;
}
