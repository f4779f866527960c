#pragma once

#include "core/processor/InternalPlugin.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Empty forms of the panels the bar opens that are still being built elsewhere: each keeps
    the name and constructor the bar uses, so the real class replaces it here and nowhere else. */

/** Panels that open from the bar, each on the processor. */
struct ProcessorPanelStandIn : juce::Component
{
    ProcessorPanelStandIn (InternalPlugin* processorToUse, int width, int height)
        : processor (processorToUse)
    {
        setSize (width, height);
    }
    InternalPlugin* processor;
};
