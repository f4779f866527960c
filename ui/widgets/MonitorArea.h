#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The area of the monitor a component is shown on. Without a display (headless painting, a
    host that gives none) the framework's own lookup dereferences a missing display; this one
    answers with the top-level component's bounds instead. */
juce::Rectangle<int> getMonitorAreaOf (const juce::Component& component);
