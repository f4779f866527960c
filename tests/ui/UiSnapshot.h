#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tamberlo::test
{
/** Writes an image as ui-snapshots/<name>.png in the build folder, for people to look at. */
void saveSnapshot (const juce::Image& image, const juce::String& name);

/** Paints a component and its children into an ARGB image of its size (no display needed)
    and writes it as a snapshot named `name`. */
juce::Image paintAndSnapshot (juce::Component& component, const juce::String& name);

/** Runs a drawing function on a cleared ARGB image of the given size and snapshots it. */
juce::Image drawAndSnapshot (int width, int height, const juce::String& name, const std::function<void (juce::Graphics&)>& draw);
} // namespace tamberlo::test
