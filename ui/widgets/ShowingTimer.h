#pragma once

#include "parameters/PacedTimer.h"
#include "ui/widgets/DisplayTicker.h"
#include "ui/widgets/WindowVisibility.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Whether the component and its parents are visible and its top level is on the desktop.
    Unlike juce::Component::isShowing it does not ask whether the window is minimised: on X11
    that is a round trip to the server, and the framework drains the window's own events
    (a close, a key) only when its connection has unread data, which such replies use up.
    Asked by every control's timer each frame, it left a window that ignored its close button. */
inline bool isInShownWindow (const juce::Component& component)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
    {
        if (! c->isVisible())
            return false;
        if (c->getParentComponent() == nullptr)
            return c->getPeer() != nullptr;
    }
    return false;
}

/** Whether the component can be seen: shown in a window that is itself in sight (a minimised
    window, or one its host hides, is not). What a display does for its looks waits for this. */
inline bool isOnScreen (const juce::Component& component)
{
    return isInShownWindow (component) && isWindowViewable (component);
}

namespace showing_timer
{
template <typename TimerType>
void runWhileShowing (const juce::Component& component, TimerType& timer, int intervalMs)
{
    if (isInShownWindow (component))
    {
        if (! timer.isTimerRunning())
            timer.startTimer (intervalMs);
    }
    else
    {
        timer.stopTimer();
    }
}
} // namespace showing_timer

/** Runs a component's display timer only while the component is showing: call from
    visibilityChanged and parentHierarchyChanged (and the timer itself). While only its window
    is out of sight the timer keeps running, to see it come back; its ticks then do nothing. */
inline void runTimerWhileShowing (const juce::Component& component, juce::Timer& timer, int intervalMs)
{
    showing_timer::runWhileShowing (component, timer, intervalMs);
}

inline void runTimerWhileShowing (const juce::Component& component, PacedTimer& timer, int intervalMs)
{
    showing_timer::runWhileShowing (component, timer, intervalMs);
}

/** The same for a control's part in the shared display ticks. */
inline void tickWhileShowing (const juce::Component& component, DisplayTicker::Client& client)
{
    client.setTicking (isInShownWindow (component));
}
