/*
 * Shows the framework's plug-in list component, fed with the shared state's format manager and
 * known list, in a small always-on-top window. The constructor sizes the window around the
 * component, then applies the current look's colours; closing deletes the whole window.
 */
#include "core/scanner/PluginListWindow.h"

#include "core/scanner/CustomPluginScanner.h"
#include "core/shared/MySharedData.h"

namespace
{
constexpr int windowBackgroundColourId = 10000;
constexpr int titleTextColourId = 10005;
} // namespace

PluginListWindow::PluginListWindow (MySharedData& shared)
    : juce::DocumentWindow ("Available Plugins",
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true)
{
    setContentOwned (new juce::PluginListComponent (shared.getFormatManager(), shared.getKnownPlugins(),
                                                    CustomPluginScanner::getRecentlyCrashedPluginsFile(), nullptr, true),
                     true);
    setVisible (true);
    setAlwaysOnTop (true);
    // The content has already set the window's size, so this adds 20 pixels each way around it.
    centreWithSize (getWidth() + 20, getHeight() + 20);
    setTitleBarHeight (20);
    setTitleBarButtonsRequired (juce::DocumentWindow::closeButton, false);
    auto& look = getLookAndFeel();
    setBackgroundColour (look.findColour (windowBackgroundColourId));
    setColour (juce::DocumentWindow::textColourId, look.findColour (titleTextColourId));
}

PluginListWindow::~PluginListWindow()
{
    clearContentComponent();
}

void PluginListWindow::closeButtonPressed()
{
    // No member may be touched after this line.
    delete this;
}
