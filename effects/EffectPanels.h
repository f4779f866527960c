#pragma once

#include "core/processor/EditorRegistry.h"
#include "core/processor/InternalPlugin.h"
#include "parameters/ProgramLook.h"

/** Editor framing shared by the built-in effects. */
namespace EffectPanels
{
/** Seeds the default look-and-feel's palette with the effect's accent (brightness 0.1,
    contrast 1), then frames the effect's panel (no editor without the UI). */
juce::AudioProcessorEditor* createSeededEditor (InternalPlugin& effect, juce::Colour accent);
} // namespace EffectPanels
