#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A transient notice: a small window at the centre of the screen that shows one line of
    text, fades out over two seconds and deletes itself. Create it on the message thread;
    from anywhere else use showDisplayWindow. */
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
    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override;

    juce::String text;
    juce::uint32 startTime;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayWindow)
};

/** Shows a notice from any thread, the audio thread included: it never blocks nor takes the
    message-manager lock, but posts to the message thread, which opens the window when there
    is a display to show it on. */
void showDisplayWindow (const juce::String& text);

/** The text of the latest notice that reached the message thread (shown or not). */
juce::String getLastDisplayWindowText();
