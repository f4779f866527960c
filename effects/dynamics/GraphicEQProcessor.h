#pragma once

#include "effects/PassThroughEffect.h"

/** The graphic equaliser with a given number of bands. Passes its input through until its
    processing is written. */
class GraphicEQProcessor : public PassThroughEffect
{
public:
    static constexpr int typeId = 42;

    explicit GraphicEQProcessor (int numBands);

    int getNumBands() const noexcept { return numBands; }

private:
    const int numBands;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphicEQProcessor)
};
