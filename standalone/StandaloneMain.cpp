#include "standalone/BW_PluginStandaloneApp.h"

// The framework's standalone entry point asks for the application here, in place of its own.
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new BW_PluginStandaloneApp();
}
