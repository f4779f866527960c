#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The shaded body of the program's buttons and of the framework buttons the look-and-feel
    draws: a vertical gradient from the component's text-button colour to its 10020, square
    when the component property "square" is set, rounded otherwise. Nothing below 10 x 10. */
void paintButtonBackground (juce::Graphics& g, juce::Component& component, bool isMouseOver, bool isMouseDown, bool isOn);
