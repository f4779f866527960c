#pragma once

#include <juce_core/juce_core.h>

/** Keys of the preset and asset trees that the processor's loading, saving, online answers and
    preset searching all read and write. */
namespace PresetKeys
{
inline const juce::Identifier asset { "asset" };
inline const juce::Identifier name { "name" };
inline const juce::Identifier pack { "pack" };
inline const juce::Identifier state { "state" };
inline const juce::Identifier owned { "owned" };
inline const juce::Identifier id { "id" };
/** The pack of the user's own presets. */
inline const juce::String userPack { "User" };
} // namespace PresetKeys
