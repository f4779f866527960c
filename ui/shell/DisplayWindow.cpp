#include "ui/shell/DisplayWindow.h"

namespace
{
constexpr int fadeTimerHz = 30;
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

void DisplayWindow::installNoticeSink()
{
    Notices::setSink ([] (NoticeKind kind, const juce::String& text)
                      {
                          if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
                              return;
                          if (kind == NoticeKind::alert)
                              juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Error", text);
                          else
                              new DisplayWindow (text); });
}
