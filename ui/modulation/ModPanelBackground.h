#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The background of the modulation panels: a rounded fill from the top colour (the
    component's 10020 when transparent black) down to its 10000, with a lit edge. */
void drawModPanelBackground (juce::Graphics& g, juce::Component& component, juce::Colour topColour);
