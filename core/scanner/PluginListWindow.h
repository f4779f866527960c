#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class MySharedData;

/** The window of the known plug-in list, where the user scans for plug-ins: the framework's
    list component over the shared state's formats and list. It deletes itself when closed. */
class PluginListWindow : public juce::DocumentWindow
{
public:
    PluginListWindow();
    ~PluginListWindow() override;

    void closeButtonPressed() override;

private:
    std::shared_ptr<MySharedData> shared;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginListWindow)
};
