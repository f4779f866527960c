#pragma once

#include "core/processor/EditorRegistry.h"
#include "core/processor/InternalPlugin.h"
#include "parameters/ProgramLook.h"

/** Editor framing shared by the built-in effects. */
namespace EffectPanels
{
/** Seeds the default look-and-feel's palette with the effect's accent (brightness 0.1,
    contrast 1), then frames the effect's panel (no editor without the UI). */
juce::AudioProcessorEditor* createSeededEditor (InternalPlugin& effect, juce::Colour accent,
                                                const EditorRegistry::FrameSteps& steps = {});

/** Seeds the default look-and-feel's palette as it is given (contrast 1); nothing without the UI. */
void seedPalette (juce::Colour seed);

/** Seeds the palette as given, builds the panel at a size of its own, then frames it. */
juce::AudioProcessorEditor* createSizedEditor (InternalPlugin& effect, juce::Colour seed, int width, int height,
                                               const EditorRegistry::FrameSteps& steps = {});
} // namespace EffectPanels
