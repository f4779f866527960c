#include "ui/shell/PluginWindow.h"

void PluginWindow::closeWindowsFor (juce::AudioProcessor*) {}

void PluginWindow::showFor (juce::AudioProcessor*, bool) {}

void PluginWindow::closeAllWindows() {}
