/*
 * Frames a content component at a scale and carries that frame from its host to the desktop. The
 * frame's size is worked out from the content's, in the constructor and again when the content
 * resizes, and placeContentAndButtons lays out the inside after each resize. The desktop button, a
 * press on the title strip and the timer's foreground check lead to detachToDesktop. Two file-wide
 * lists hold the living windows and the detached ones; the destructor takes a window out of both.
 */
#include "ui/shell/SettingsWindow.h"

#include "core/processor/InternalPlugin.h"
#include "ui/shell/Screen.h"
#include "ui/shell/WindowLists.h"

namespace
{
// Every window made and not deleted, and those of them put on the desktop.
juce::Array<SettingsWindow*> allWindows, detachedWindows;
} // namespace

std::function<bool()> SettingsWindow::isProgramInFront = &SettingsWindow::defaultIsProgramInFront;

bool SettingsWindow::defaultIsProgramInFront()
{
    return juce::Process::isForegroundProcess() && juce::Component::getCurrentlyFocusedComponent() != nullptr;
}

SettingsWindow::SettingsWindow (const juce::String& titleToShow, juce::Component* contentToOwn, float scaleFactor,
                                InternalPlugin* worksOn)
    : title (titleToShow)
    , content (contentToOwn)
    , processor (worksOn)
{
    allWindows.add (this);
    scale = scaleFactor * juce::Desktop::getInstance().getGlobalScaleFactor();

    if (content != nullptr)
    {
        addAndMakeVisible (*content);
        content->addComponentListener (this);
    }

    closeButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    closeButton.onClick = [this]
    { delete this; };
    addAndMakeVisible (closeButton);

    desktopButton.setIcons (desktopIcon, -1, -1, -1, -1, -1, -1, -1);
    desktopButton.onClick = [this]
    { detachToDesktop(); };
    addAndMakeVisible (desktopButton);

    setName ("Settings Window");
    setOpaque (false);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    juce::Desktop::getInstance().addFocusChangeListener (this);

    const auto size = windowSizeForContent();
    setSize (size.x, size.y);
    placeContentAndButtons();
    setVisible (true);
    startTimer (detachCheckMs);
}

SettingsWindow::~SettingsWindow()
{
    stopTimer();
    WindowLists::remove (detachedWindows, this);
    WindowLists::remove (allWindows, this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    // The listener goes before the content does, so a visibility change during the content's
    // destruction cannot reach componentVisibilityChanged, which would delete this window again.
    if (content != nullptr)
        content->removeComponentListener (this);
    content.reset();
}

const juce::Array<SettingsWindow*>& SettingsWindow::getDetachedWindows() noexcept
{
    return detachedWindows;
}

InternalPlugin* SettingsWindow::getProcessor() const
{
    return processor.get();
}

juce::Point<int> SettingsWindow::windowSizeForContent() const
{
    if (content == nullptr)
        return { 2 * contentX, contentY + contentX };
    // Content of 200 x 100 at scale 1.5 gives 300 + 8 = 308 by 150 + 28 + 4 = 182: contentX is the
    // margin left, right and below, contentY the room above for the title strip.
    return { juce::roundToInt ((float) content->getWidth() * scale) + 2 * contentX,
             juce::roundToInt ((float) content->getHeight() * scale) + contentY + contentX };
}

void SettingsWindow::placeContentAndButtons()
{
    if (content != nullptr)
    {
        // The content keeps its own size; the transform draws it scaled, below the title strip.
        content->setTopLeftPosition (0, 0);
        content->setTransform (juce::AffineTransform::scale (scale).translated ((float) contentX, (float) contentY));
    }
    closeButton.setBounds (getWidth() - buttonSize - 2, 2, buttonSize, buttonSize);
    desktopButton.setBounds (closeButton.getX() - buttonSize - 2, 2, buttonSize, buttonSize);
    desktopButton.setVisible (! isOnDesktop());
}

void SettingsWindow::resized()
{
    placeContentAndButtons();
}

void SettingsWindow::childBoundsChanged (juce::Component* child)
{
    if (child == nullptr || child != content.get())
        return;
    // A new content size re-centres the window; a move of the transform alone does not.
    const auto size = windowSizeForContent();
    // placeContentAndButtons moves and transforms the content and so comes back here through its
    // parent's callback. The size then already fits, and this comparison ends the round instead of
    // resizing once more.
    if (size != juce::Point<int> (getWidth(), getHeight()))
        centreWithSize (size.x, size.y);
}

void SettingsWindow::componentVisibilityChanged (juce::Component& component)
{
    if (&component == content.get() && ! component.isVisible())
        delete this;
}

void SettingsWindow::detachToDesktop()
{
    if (isOnDesktop())
        return;

    // The screen position is read while the window still has its parent; once it is taken out, its
    // bounds no longer relate to the place where it was shown. releaseWindow also deletes the
    // Screen, so the pointer is not used after that call.
    const auto screenBounds = getScreenBounds();
    if (auto* screen = dynamic_cast<Screen*> (getParentComponent()))
        screen->releaseWindow();
    else if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);

    setBounds (screenBounds);
    addToDesktop (juce::ComponentPeer::windowIsTemporary);
    detachedWindows.addIfNotAlreadyThere (this);
    desktopButton.setVisible (false);
    setVisible (true);
    toFront (true);
}

void SettingsWindow::removeAllFromDesktop()
{
    for (auto* window : juce::Array<SettingsWindow*> (detachedWindows))
    {
        window->stopTimer();
        window->removeFromDesktop();
    }
}

void SettingsWindow::deleteWindowsFor (const InternalPlugin* processor)
{
    if (processor == nullptr)
        return;
    // The loop walks a copy because each deletion takes a window out of allWindows. The contains
    // test skips one that went along with an earlier deletion, before its stale pointer is read.
    for (auto* window : juce::Array<SettingsWindow*> (allWindows))
        if (allWindows.contains (window) && window->processor.get() == processor)
            delete window;
}

void SettingsWindow::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent != this || e.y >= dragStripHeight)
        return;
    // The window leaves its host before the drag starts, so the dragger moves a desktop window
    // from the first step on; mouseDrag ignores a window that is still embedded.
    detachToDesktop();
    dragger.startDraggingComponent (this, e);
}

void SettingsWindow::mouseDrag (const juce::MouseEvent& e)
{
    if (isOnDesktop())
        dragger.dragComponent (this, e, nullptr);
}

void SettingsWindow::timerCallback()
{
    // An empty isProgramInFront counts as not in front, so the window detaches at the next tick. A
    // window detached by a click or a drag keeps its timer, which then returns here each time.
    if (isOnDesktop() || (isProgramInFront && isProgramInFront()))
        return;
    // A panel left behind when the user goes to the host or another program becomes a
    // window of its own.
    detachToDesktop();
    stopTimer();
}

void SettingsWindow::paint (juce::Graphics& g)
{
    shiftColoursFromParent();
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    auto top = findColour (10000);
    if (top == juce::Colours::transparentBlack)
        top = findColour (10020);
    g.setGradientFill (juce::ColourGradient::vertical (top, 0.0f, findColour (10000), height));
    g.fillRoundedRectangle (1.0f, 1.0f, width - 2.0f, height - 2.0f, 4.0f);
    juce::Rectangle<float> edge;
    drawLightEdge (g, *this, edge, 4.0f, 1.0f, false);

    const auto strip = findColour (10020);
    g.setGradientFill (juce::ColourGradient::vertical (strip.withAlpha (0.6f), 0.0f, strip.withAlpha (0.33f),
                                                       (float) titleStripHeight));
    g.fillRoundedRectangle (0.0f, 0.0f, width, (float) titleStripHeight, 4.0f);
    g.setColour (findColour (10006));
    g.setFont (juce::Font (15.0f));
    g.drawText (title, juce::Rectangle<int> (0, 0, getWidth(), titleStripHeight), juce::Justification::centred, true);

    g.setColour (strip);
    g.drawRect (getLocalBounds(), 1);
}
