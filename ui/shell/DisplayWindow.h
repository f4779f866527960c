#pragma once

#include "core/shared/Notices.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A transient notice: a small window at the centre of the screen that shows one line of
    text, fades out over two seconds and deletes itself. Create it on the message thread;
    from anywhere else use showDisplayWindow (core/shared/Notices.h). */
class DisplayWindow : public juce::Component,
                      private juce::Timer
{
public:
    static constexpr int fadeOutMs = 2000;
    static constexpr int heightPx = 60;

    explicit DisplayWindow (const juce::String& text);
    ~DisplayWindow() override;

    static int getWidthForText (const juce::String& text) noexcept { return text.length() * 15 + 80; }

    const juce::String& getText() const noexcept { return text; }

    /** Message thread: every notice from now on opens a window (a message box for an
        alert) when there is a display to show it on. */
    static void installNoticeSink();

    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override;

    juce::String text;
    juce::uint32 startTime;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayWindow)
};
