/*
 * Wraps JUCE's synchronous plug-in creation so that a failure reaches the caller as a null
 * instance with an error text, and no exception gets out.
 */
#include "core/chain/HostedPluginLoader.h"

#include "core/shared/MySharedData.h"

HostedPluginLoader::HostedPluginLoader (std::shared_ptr<MySharedData> shared, double rate, int block)
    : sharedData (std::move (shared)), sampleRate (rate), blockSize (block)
{
    // VST hosting is not built (no VST2 SDK), so VST3 is the one hosted format.
    formatManager.addFormat (new juce::VST3PluginFormat());
}

HostedPluginLoader::~HostedPluginLoader() = default;

std::unique_ptr<juce::AudioPluginInstance> HostedPluginLoader::createHostedPluginInstance (const juce::PluginDescription& description,
                                                                                          juce::String& error)
{
    // PluginEffect::loadHostedPlugin takes a non-empty text as a failure even when it gets an
    // instance, so text left from an earlier call must not survive.
    error.clear();

    try
    {
        auto instance = formatManager.createPluginInstance (description, sampleRate, blockSize, error);
        if (instance == nullptr && error.isEmpty())
            error = "The plug-in could not be created.";
        return instance;
    }
    catch (const std::exception& e)
    {
        error = e.what();
    }
    catch (...)
    {
        error = "The plug-in failed while it was created.";
    }

    return {};
}
