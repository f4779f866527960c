#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Hands a component the mouse presses it acts on: those on it or its children always, and the
    presses anywhere in the process only while asked (a mode that acts on a press elsewhere, as
    linking does). A global mouse listener of the framework would hear every press, but while
    any is registered the desktop polls the pointer on a timer of its own, wherever the pointer
    is and whether or not a window can be seen. Message thread only. */
class PressWatch : private juce::MouseListener
{
public:
    PressWatch (juce::Component& c, std::function<void (const juce::MouseEvent&)> onPressToCall)
        : component (c)
        , onPress (std::move (onPressToCall))
    {
        component.addMouseListener (this, true);
    }

    ~PressWatch() override
    {
        component.removeMouseListener (this);
        juce::Desktop::getInstance().removeGlobalMouseListener (this);
    }

    /** Hears the presses anywhere (true) or only those on the component (false). */
    void watchEverywhere (bool shouldWatchEverywhere)
    {
        if (shouldWatchEverywhere == everywhere)
            return;
        everywhere = shouldWatchEverywhere;
        if (everywhere)
        {
            component.removeMouseListener (this);
            juce::Desktop::getInstance().addGlobalMouseListener (this);
        }
        else
        {
            juce::Desktop::getInstance().removeGlobalMouseListener (this);
            component.addMouseListener (this, true);
        }
    }

    bool isWatchingEverywhere() const noexcept { return everywhere; }

private:
    void mouseDown (const juce::MouseEvent& e) override
    {
        // A switch back from everywhere inside one press would hand the same press over twice:
        // the desktop's listeners hear it before the component's.
        if (e.eventTime == lastPressTime && e.originalComponent == lastPressed)
            return;
        lastPressTime = e.eventTime;
        lastPressed = e.originalComponent;
        if (onPress != nullptr)
            onPress (e);
    }

    juce::Component& component;
    std::function<void (const juce::MouseEvent&)> onPress;
    bool everywhere = false;
    juce::Time lastPressTime;
    juce::Component* lastPressed = nullptr;

    JUCE_DECLARE_NON_COPYABLE (PressWatch)
};
