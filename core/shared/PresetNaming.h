#pragma once

#include "core/shared/NormalisePath.h"

#include <juce_core/juce_core.h>

/** Identifier-like text as display words: "myCoolPreset_v2" -> "My Cool Preset V2".
    Every name used as a preset key passes through it. */
juce::String toDisplayName (const juce::String& text);

/** Names from files and web answers made safe to use as paths. */
namespace PresetNaming
{
/** One legal file-name component: separators and reserved characters dropped, escapes
    decoded first, no leading dots or blanks; empty when nothing usable is left. */
juce::String toFileNameComponent (const juce::String& name);

/** root / each component, every one made a single component; an invalid file when one is
    empty or the result would not lie inside root. */
juce::File childWithin (const juce::File& root, const juce::StringArray& components);

/** True when the file lies inside the user or the shared "Presets" folder. */
bool isInsidePresetRoots (const juce::File& file);

/** Deletes the file only when it lies inside a preset root. */
bool deleteInsidePresetRoots (const juce::File& file);
} // namespace PresetNaming
