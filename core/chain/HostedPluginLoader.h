#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class MySharedData;

/** Creates the hosted plug-in instance for one slot load. It has a format manager of its
    own, made for that one load and gone after it, so a slow or failing plug-in never touches
    the shared state's formats. */
class HostedPluginLoader
{
public:
    HostedPluginLoader (std::shared_ptr<MySharedData> sharedData, double sampleRate, int blockSize);
    ~HostedPluginLoader();

    /** Creates the instance synchronously on the calling thread; null with the format's
        message in the error text on failure. Never throws. */
    std::unique_ptr<juce::AudioPluginInstance> createHostedPluginInstance (const juce::PluginDescription& description,
                                                                          juce::String& error);

private:
    juce::AudioPluginFormatManager formatManager;
    std::shared_ptr<MySharedData> sharedData;
    double sampleRate;
    int blockSize;

    JUCE_DECLARE_NON_COPYABLE (HostedPluginLoader)
};
