#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Whether the window that shows the component can be seen: false while that window or one of
    its parent windows is unmapped (minimised, hidden or closed by a host that keeps it) or
    while the window is entirely covered. A component on no window counts as seen, and so does
    every window when there is no X display. Answered from the display's events, which a
    connection of its own receives: asking costs no round trip to the server. */
bool isWindowViewable (const juce::Component& component);

/** The same for a window peer. */
bool isPeerViewable (juce::ComponentPeer& peer);

/** Hands the window's events to the event loop when a round trip on the framework's display
    connection (the framework asks the display where the pointer is for its tooltips, for
    instance) has already read them: the loop reads the connection only when it has unread data,
    so a close or a key read that way would wait for the next event to arrive, and a window at
    rest gets none. Sends the window an event the framework ignores, which wakes the loop. Call
    it on the message thread, at the window's blanks. */
void wakeForQueuedWindowEvents (juce::ComponentPeer& peer);

/** Told on the message thread when a window that a component asked about goes out of sight or
    comes back into it. */
class WindowSightListener
{
public:
    virtual ~WindowSightListener() = default;
    virtual void windowSightChanged() = 0;
};

void addWindowSightListener (WindowSightListener& listener);
void removeWindowSightListener (WindowSightListener& listener);
