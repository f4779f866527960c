#pragma once

#include "ui/widgets/WindowVisibility.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The framework's tooltip window for a component's tips, there only while the pointer is over
    the component or a child of it: the window asks where the pointer is on a timer of its own
    and, through its global mouse listener, keeps the desktop's mouse poll running, wherever
    the pointer is and whether or not the window can be seen. It goes too when the window goes
    out of sight under the pointer. Message thread only. */
class HoverTooltips : private juce::MouseListener,
                      private WindowSightListener
{
public:
    HoverTooltips (juce::Component& c, int delayMs)
        : component (c)
        , delay (delayMs)
    {
        component.addMouseListener (this, true);
        addWindowSightListener (*this);
    }

    ~HoverTooltips() override
    {
        removeWindowSightListener (*this);
        component.removeMouseListener (this);
    }

    /** The tooltip window while the pointer is over the component, else null. */
    juce::TooltipWindow* getWindow() const noexcept { return window.get(); }

    void drop() { window.reset(); }

private:
    void mouseEnter (const juce::MouseEvent&) override { make(); }
    // A window back in sight under the pointer hands over no enter: the next move makes it.
    void mouseMove (const juce::MouseEvent&) override { make(); }

    void make()
    {
        // A window going out of sight under the pointer may still hand over an enter.
        if (window != nullptr || ! isWindowViewable (component))
            return;
        window = std::make_unique<juce::TooltipWindow> (nullptr, delay);
        window->setWantsKeyboardFocus (false);
        window->setOpaque (false);
    }

    void mouseExit (const juce::MouseEvent& e) override
    {
        // Between two children the pointer is still inside.
        if (! component.getLocalBounds().contains (e.getEventRelativeTo (&component).getPosition()))
            drop();
    }

    void windowSightChanged() override
    {
        if (window != nullptr && ! isWindowViewable (component))
            drop();
    }

    juce::Component& component;
    const int delay;
    std::unique_ptr<juce::TooltipWindow> window;

    JUCE_DECLARE_NON_COPYABLE (HoverTooltips)
};
