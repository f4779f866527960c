#pragma once

#include "support/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tamberlo::test
{
/** Mouse events fed to a desktop window's peer, as the X server would hand them over: the
    framework finds the component under the pointer and sends it the press, drag or release. */
inline void sendMouse (juce::Component& onDesktop, juce::Point<int> screenPosition, bool buttonDown)
{
    auto* peer = onDesktop.getPeer();
    if (peer == nullptr)
        return;
    // The framework reads the pointer's live position during a drag: the pointer goes there too.
    juce::Desktop::setMousePosition (screenPosition);
    const auto mods = buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal (screenPosition.toFloat()),
                            mods, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::Time::currentTimeMillis());
}

inline void pressAt (juce::Component& onDesktop, juce::Point<int> screenPosition)
{
    sendMouse (onDesktop, screenPosition, false);
    sendMouse (onDesktop, screenPosition, true);
}

inline void releaseAt (juce::Component& onDesktop, juce::Point<int> screenPosition)
{
    sendMouse (onDesktop, screenPosition, false);
}

/** A click; a second click soon after would be taken for a double click, which these windows
    treat the same. */
inline void clickAt (juce::Component& onDesktop, juce::Point<int> screenPosition)
{
    // The press may delete the window; the release then goes nowhere.
    juce::Component::SafePointer<juce::Component> target (&onDesktop);
    pressAt (onDesktop, screenPosition);
    if (target != nullptr)
        releaseAt (*target, screenPosition);
}

/** Runs xdotool on the window of a component on the desktop ("windowunmap", "windowmap"). */
inline bool xdotool (const juce::String& command, juce::Component& window)
{
    const auto id = juce::String ((juce::pointer_sized_uint) window.getWindowHandle());
    juce::ChildProcess process;
    return process.start (juce::StringArray { "xdotool", command, id }) && process.waitForProcessToFinish (waitLimitMs)
           && process.getExitCode() == 0;
}
} // namespace tamberlo::test
