#pragma once

#include "core/shared/Notices.h"
#include "parameters/PacedTimer.h"
#include "ui/widgets/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A transient notice: one line of text in the middle of the screen that goes on the desktop
    at its first tick, shrinks towards its centre and fades out over two seconds, then
    deletes itself. Create it with new on the message thread and forget it; from anywhere
    else use showDisplayWindow (core/shared/Notices.h), which the installed sink turns into
    one of these.
*/
class DisplayWindow : public ColorShiftingComponent,
                      private PacedTimer,
                      public juce::DeletedAtShutdown
{
public:
    static constexpr int tickMs = 50;
    static constexpr int fadeOutMs = 2000;
    static constexpr int heightPx = 60;
    /** Ticks after which the colours have darkened to black. */
    static constexpr float darkeningTicks = 15.0f;

    explicit DisplayWindow (const juce::String& message);
    ~DisplayWindow() override;

    static int getWidthForText (const juce::String& text) noexcept { return text.length() * 15 + 80; }

    const juce::String& getText() const noexcept { return message; }
    float getTicks() const noexcept { return ticks; }
    bool isAnimating() const { return animator.isAnimating (const_cast<DisplayWindow*> (this)); }

    /** Message thread: every notice from now on opens a window (a message box for an
        alert) when there is a display to show it on. */
    static void installNoticeSink();

    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override;

    float ticks = 0.0f;
    juce::String message;
    juce::ComponentAnimator animator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayWindow)
};
