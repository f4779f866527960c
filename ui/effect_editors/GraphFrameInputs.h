#pragma once

#include <juce_core/juce_core.h>

class CompressorProcessor;
class ObjectWithParamArray;

/** Appends what a graph may draw of each of a processor's parameters (its value, its host
    value, its shown modulation and whether a gesture or modulation makes it active), so that
    FrameInputs sees a parameter move whichever thread moved it. */
void collectParamValues (ObjectWithParamArray& params, juce::Array<double>& into);

/** Appends the compressor's law as its graphs draw it: the parameters, the mode (which is no
    parameter) and the gain change at levels across the shown range. */
void collectCompressorLaw (CompressorProcessor& compressor, juce::Array<double>& into);
