#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Where the pointer was last seen over a component, from the component's own mouse events.
    For what runs at every blank: asking the display where the pointer is (the framework's
    getMouseXYRelative) is a round trip on the window's connection, which takes the window's
    pending events (a close, a key) out of the event loop's sight until something else arrives,
    so a window at rest could ignore its close button. */
class PointerWatch : private juce::MouseListener
{
public:
    explicit PointerWatch (juce::Component& c)
        : component (c)
    {
        component.addMouseListener (this, true);
    }

    ~PointerWatch() override { component.removeMouseListener (this); }

    /** In the component's coordinates. */
    juce::Point<int> getPosition() const noexcept { return position; }
    /** Whether the pointer is over the component or a child of it, without asking the display
        (the framework's isMouseOver asks it where the pointer is while it is over). */
    bool isOver() const noexcept { return over; }

private:
    void note (const juce::MouseEvent& e) { position = e.getEventRelativeTo (&component).getPosition(); }
    void mouseEnter (const juce::MouseEvent& e) override
    {
        over = true;
        note (e);
    }
    void mouseMove (const juce::MouseEvent& e) override { note (e); }
    void mouseDrag (const juce::MouseEvent& e) override { note (e); }
    void mouseDown (const juce::MouseEvent& e) override { note (e); }
    void mouseUp (const juce::MouseEvent& e) override { note (e); }
    void mouseExit (const juce::MouseEvent& e) override
    {
        note (e);
        over = component.getLocalBounds().contains (position);
    }

    juce::Component& component;
    juce::Point<int> position;
    bool over = false;

    JUCE_DECLARE_NON_COPYABLE (PointerWatch)
};
