#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The background of the modulation panels: a rounded fill from the top colour (the
    component's 10020 when transparent black) down to its 10000, with a lit edge. */
void drawModPanelBackground (juce::Graphics& g, juce::Component& component, juce::Colour topColour);

/** The same background for a panel that paints often: the rounded fill is kept in an image
    made again when the size or a colour changes; the lit edge follows the screen and is drawn
    at every paint. */
class ModPanelBackground
{
public:
    void draw (juce::Graphics& g, juce::Component& component, juce::Colour topColour);

private:
    juce::Image fill;
    juce::Colour top, bottom;
};
