#pragma once

#include "core/processor/InternalPlugin.h"

/** Editor framing shared by the built-in effects. */
namespace EffectPanels
{
/** Seeds the default look-and-feel's palette with the effect's accent (brightness 0.1,
    contrast 1), then frames the effect's panel. */
juce::AudioProcessorEditor* createSeededEditor (InternalPlugin& effect, juce::Colour accent);

/** An empty named panel for an effect whose editor is not written yet. */
juce::Component* createPlaceholderPanel (const juce::String& name);
} // namespace EffectPanels
