#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class MySharedData;

/** The window of the known plug-in list, where the user scans for plug-ins: the framework's
    list component over the shared state's formats and list. It deletes itself when closed;
    the shared state deletes it before it goes, so it holds no owner of that state (one would
    keep the state alive as long as the window stays open). */
class PluginListWindow : public juce::DocumentWindow
{
public:
    explicit PluginListWindow (MySharedData& sharedData);
    ~PluginListWindow() override;

    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginListWindow)
};
