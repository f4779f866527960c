/*
 * Dims the desktop behind one hosted window and ties its own life to that window's. The
 * constructor takes the window in, sizes and centres it, then puts the backdrop on the desktop;
 * after that a click beside the window or a callback about it leads to delete this. Where the
 * window must survive, forgetWindow gives up ownership first, so the destructor finds no window to
 * delete and passes null to onClose.
 */
#include "ui/shell/Screen.h"

#include "ui/shell/SettingsWindow.h"

Screen::Screen (SettingsWindow* windowToHost, std::function<void (SettingsWindow*)> closeCallback)
    : onClose (std::move (closeCallback))
    , window (windowToHost)
{
    setName ("Screen");

    if (window != nullptr)
    {
        addAndMakeVisible (*window);
        window->addComponentListener (this);
        if (window->getWidth() == 0)
            window->setSize (defaultWidth, defaultHeight);
        window->centreWithSize (window->getWidth(), window->getHeight());
        window->setRepaintsOnMouseActivity (true);
        window->setVisible (true);
    }

    setVisible (true);
    setOpaque (false);
    setAlwaysOnTop (true);
    toFront (false);
    setInterceptsMouseClicks (true, true);
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        setBounds (display->userArea);
    addToDesktop (juce::ComponentPeer::windowIsTemporary);

    if (window != nullptr)
    {
        window->toFront (true);
        window->setAlwaysOnTop (true);
        window->centreWithSize (window->getWidth(), window->getHeight());
    }
    repaint();
}

Screen::~Screen()
{
    if (onClose)
        onClose (window.get());
    if (window != nullptr)
        window->removeComponentListener (this);
    window.reset();
}

void Screen::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (backdropAlpha));
}

void Screen::resized()
{
    if (window != nullptr)
        window->centreWithSize (window->getWidth(), window->getHeight());
    repaint();
}

void Screen::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        delete this;
}

void Screen::forgetWindow()
{
    if (window != nullptr)
        window->removeComponentListener (this);
    window.release();
}

void Screen::releaseWindow()
{
    auto* leaving = window.get();
    // Forgetting comes before the removal: removeChildComponent leads to childrenChanged, which
    // would otherwise find a window with another parent and delete the screen ahead of the delete
    // below.
    forgetWindow();
    if (leaving != nullptr)
        removeChildComponent (leaving);
    delete this;
}

void Screen::childrenChanged()
{
    if (window != nullptr && window->getParentComponent() != this)
    {
        forgetWindow();
        delete this;
    }
}

void Screen::componentVisibilityChanged (juce::Component& component)
{
    if (&component == window.get() && ! component.isVisible())
        delete this;
}

void Screen::componentBeingDeleted (juce::Component& component)
{
    if (&component != window.get())
        return;
    // The window is already in its destructor here, so the unique_ptr must let go of it or it
    // would be deleted twice.
    forgetWindow();
    delete this;
}
