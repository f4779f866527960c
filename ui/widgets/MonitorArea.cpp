/*
 * Finds the usable area of the display under a component, or its top-level component's bounds
 * without one.
 */
#include "ui/widgets/MonitorArea.h"

juce::Rectangle<int> getMonitorAreaOf (const juce::Component& component)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();

    if (auto* display = displays.getDisplayForRect (component.getScreenBounds()))
        return display->userArea;

    return component.getTopLevelComponent()->getBounds();
}
