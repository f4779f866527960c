#include "ui/shell/DisplayWindow.h"

namespace
{
constexpr int fadeTimerHz = 30;

juce::CriticalSection lastTextLock;
juce::String lastText;

void setLastText (const juce::String& text)
{
    const juce::ScopedLock sl (lastTextLock);
    lastText = text;
}
} // namespace

DisplayWindow::DisplayWindow (const juce::String& textToShow)
    : text (textToShow)
    , startTime (juce::Time::getMillisecondCounter())
{
    setOpaque (false);
    setInterceptsMouseClicks (false, false);
    setAlwaysOnTop (true);
    centreWithSize (getWidthForText (text), heightPx);
    addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks);
    setVisible (true);
    startTimerHz (fadeTimerHz);
}

DisplayWindow::~DisplayWindow() = default;

void DisplayWindow::paint (juce::Graphics& g)
{
    auto& lf = getLookAndFeel();
    const auto bounds = getLocalBounds().toFloat().reduced (1.0f);

    g.setColour (lf.findColour (juce::ResizableWindow::backgroundColourId).withAlpha (0.9f));
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (lf.findColour (juce::Label::textColourId));
    g.drawRoundedRectangle (bounds, 6.0f, 1.0f);
    g.setFont (juce::Font (20.0f));
    g.drawFittedText (text, getLocalBounds().reduced (8), juce::Justification::centred, 1);
}

void DisplayWindow::timerCallback()
{
    const auto elapsed = (int) (juce::Time::getMillisecondCounter() - startTime);

    if (elapsed >= fadeOutMs)
    {
        stopTimer();
        delete this;
        return;
    }

    setAlpha (1.0f - (float) elapsed / (float) fadeOutMs);
}

void showDisplayWindow (const juce::String& text)
{
    juce::MessageManager::callAsync ([text]
                                     {
                                         setLastText (text);

                                         if (juce::Desktop::getInstance().getDisplays().displays.size() > 0)
                                             new DisplayWindow (text); });
}

juce::String getLastDisplayWindowText()
{
    const juce::ScopedLock sl (lastTextLock);
    return lastText;
}
