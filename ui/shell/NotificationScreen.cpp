/*
 * Covers its parent with a status box whose dots move while the processor is busy. Nothing here
 * stops the timer while the overlay is hidden, because a tick is what shows it again; a tick sets
 * the visibility, repaints and advances the dots. paint takes its words from getText and its
 * geometry from getBox, getTextArea and getBarFill, and draws nothing when the text is empty.
 */
#include "ui/shell/NotificationScreen.h"

#include "core/processor/InternalPlugin.h"

NotificationScreen::NotificationScreen (InternalPlugin* processorToWatch)
    : processor (processorToWatch)
{
    startTimer (tickMs);
    toFront (false);
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (false, false);
    // There is no parent yet, so resized leaves this size alone; parentHierarchyChanged fits the
    // overlay once it is added.
    setSize (10, 10);
}

NotificationScreen::~NotificationScreen()
{
    stopTimer();
}

void NotificationScreen::resized()
{
    if (auto* parent = getParentComponent())
        if (getBounds() != parent->getLocalBounds())
            setBounds (parent->getLocalBounds());
}

void NotificationScreen::parentSizeChanged()
{
    resized();
}

void NotificationScreen::parentHierarchyChanged()
{
    resized();
}

void NotificationScreen::timerCallback()
{
    auto* p = processor.get();
    if (p == nullptr)
        return;

    if (p->getWebClient().isDownloading() || p->skipProcessing())
        setVisible (true);
    else if (p->getStatusText().isEmpty())
    {
        // Returning here also leaves the dots where they are until the overlay shows again.
        setVisible (false);
        return;
    }
    else
        setVisible (true);

    repaint();
    dots = (dots + 1) % 4;
}

juce::String NotificationScreen::getText() const
{
    auto* p = processor.get();
    if (p == nullptr || p->getWebClient().isDownloading())
        return {};

    const auto d = juce::String::repeatedString (".", dots + 1);
    // The order matters: an upload is named even while processing is skipped, but saving and
    // status text are not. With dots at 2, a status "Scanning" reads "... Scanning ...".
    if (p->isUploading())
        return d + " Uploading " + d;
    if (p->skipProcessing())
        return {};
    if (p->isSaving())
        return d + " Saving " + d;
    if (const auto status = p->getStatusText(); status.isNotEmpty())
        return d + " " + status + " " + d;
    return {};
}

juce::Rectangle<int> NotificationScreen::getBox() const
{
    const auto bw = juce::jmin (maxBoxWidth, getWidth() / 2);
    const auto bh = juce::jmin (maxBoxHeight, getHeight() / 2);
    return getLocalBounds().withSizeKeepingCentre (bw, bh);
}

juce::Rectangle<int> NotificationScreen::getTextArea (float progressPercent) const
{
    const auto bw = getBox().getWidth();
    const auto y = getHeight() / 2 - 10 - (progressPercent != 0.0f ? textLiftForBar : 0);
    return { getWidth() / 2 - bw / 2, y, bw, 20 };
}

juce::Rectangle<float> NotificationScreen::getBarFill (float progressPercent) const
{
    const auto bw = getBox().getWidth();
    const juce::Rectangle<int> frame (getWidth() / 2 - bw / 2 + 10, getHeight() / 2 + 13, bw - 20, 20);
    // In a 600 by 200 overlay the box is 210 wide, the frame 190 from x 205, and the fill starts 4
    // further in: 50 percent fills 91 of 182.
    return { (float) frame.getX() + 4.0f, (float) frame.getY() + 4.0f, progressPercent / 100.0f * (float) (bw - 28), 12.0f };
}

void NotificationScreen::paint (juce::Graphics& g)
{
    auto* p = processor.get();
    if (p == nullptr)
        return;

    shiftColoursFromParent();
    const auto text = getText();
    if (text.isEmpty())
        return;

    g.fillAll (findColour (10000).withAlpha (0.5f));
    const auto box = getBox();
    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (box);
        auto top = findColour (10001);
        if (top == juce::Colours::transparentBlack)
            top = findColour (10020);
        g.setGradientFill (juce::ColourGradient::vertical (top, (float) box.getY(), findColour (10000), (float) box.getBottom()));
        g.fillRect (box);
    }

    const auto progress = p->getStatusProgress();
    g.setColour (findColour (10006));
    g.drawText (text, getTextArea (progress), juce::Justification::centred, true);

    if (progress != 0.0f)
    {
        g.setColour (findColour (10006).interpolatedWith (findColour (10005), progress / 100.0f));
        const auto fill = getBarFill (progress);
        // This undoes the inset of 4 that getBarFill adds to get back to the frame, so the two
        // must change together.
        g.drawRect (fill.getX() - 4.0f, fill.getY() - 4.0f, (float) (box.getWidth() - 20), 20.0f, 2.0f);
        g.fillRect (fill);
    }
}
