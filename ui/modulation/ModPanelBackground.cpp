#include "ui/modulation/ModPanelBackground.h"

#include "ui/widgets/ColorShiftingComponent.h"

void drawModPanelBackground (juce::Graphics& g, juce::Component& component, juce::Colour topColour)
{
    if (topColour == juce::Colours::transparentBlack)
        topColour = component.findColour (10020);
    const auto h = (float) component.getHeight();
    g.setGradientFill (juce::ColourGradient::vertical (topColour, 0.0f, component.findColour (10000), h));
    g.fillRoundedRectangle (1.0f, 1.0f, (float) component.getWidth() - 2.0f, h - 2.0f, 4.0f);
    auto area = component.getLocalBounds().toFloat();
    drawLightEdge (g, component, area, 4.0f, 1.0f, true);
}
