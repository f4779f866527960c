#pragma once

#include <juce_core/juce_core.h>

class ObjectWithParamArray;

/** Appends what a graph may draw of each of a processor's parameters (its value, its host
    value, its shown modulation and whether a gesture or modulation makes it active), so that
    FrameInputs sees a parameter move whichever thread moved it. */
void collectParamValues (ObjectWithParamArray& params, juce::Array<double>& into);
