#include "ui/shell/DisplayWindow.h"

DisplayWindow::DisplayWindow (const juce::String& textToShow)
    : message (textToShow)
{
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    toFront (true);
    setAlwaysOnTop (true);
    centreWithSize (getWidthForText (message), heightPx);
    setVisible (true);
    startTimer (tickMs);
}

DisplayWindow::~DisplayWindow()
{
    stopTimer();
    animator.cancelAllAnimations (false);
}

void DisplayWindow::timerCallback()
{
    if (! isOnDesktop())
    {
        addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIsSemiTransparent
                      | juce::ComponentPeer::windowIgnoresMouseClicks);
        const auto b = getBounds();
        animator.animateComponent (this, { b.getX() + b.getWidth() / 4, b.getY() + b.getHeight() / 4, b.getWidth() / 2, b.getHeight() / 2 },
                                   0.0f, fadeOutMs, false, 0.1, 1.0);
        return;
    }

    ticks += 1.0f;
    if (! animator.isAnimating (this))
    {
        delete this;
        return;
    }
    // A window raised after the notice (an overlay that becomes a window of its own, say)
    // would hide it: the notice stays in front while it lasts.
    auto& desktop = juce::Desktop::getInstance();
    if (desktop.getNumComponents() > 0 && desktop.getComponent (desktop.getNumComponents() - 1) != this)
        toFront (false);
}

void DisplayWindow::paint (juce::Graphics& g)
{
    // Below zero brightness the colours are black: the notice darkens while it shrinks.
    const auto t = 1.0f - ticks / darkeningTicks;
    const auto h = t * 0.2f;
    const auto w = (float) getWidth();
    const auto ht = (float) getHeight();

    const auto base = findColour (10020).withRotatedHue (h);
    juce::ColourGradient fill (base.withMultipliedBrightness (juce::jmax (0.0f, t * 0.8f)), w / 3.0f, ht / 3.0f,
                               base.withMultipliedBrightness (juce::jmax (0.0f, t * 0.5f)), w, ht, true);
    g.setGradientFill (fill);
    g.fillAll();

    const auto edge = findColour (10002).withRotatedHue (h);
    fill.clearColours();
    fill.addColour (0.0, edge);
    fill.addColour (1.0, edge.withMultipliedBrightness (1.6f));
    g.setGradientFill (fill);
    g.drawRect (getLocalBounds(), 1);

    g.setColour (findColour (10006).withRotatedHue (h));
    g.setFont (juce::Font (ht / 2.0f, juce::Font::bold));
    g.drawFittedText (message, getLocalBounds(), juce::Justification::centred, 1, 0.1f);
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
