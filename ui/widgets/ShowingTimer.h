#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Runs a component's display timer only while the component is showing: call from
    visibilityChanged and parentHierarchyChanged (and the timer itself). */
inline void runTimerWhileShowing (const juce::Component& component, juce::Timer& timer, int intervalMs)
{
    if (component.isShowing())
    {
        if (! timer.isTimerRunning())
            timer.startTimer (intervalMs);
    }
    else
    {
        timer.stopTimer();
    }
}
