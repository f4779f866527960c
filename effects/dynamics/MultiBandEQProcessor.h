#pragma once

#include "effects/PassThroughEffect.h"

/** The crossover equaliser. Passes its input through until its processing is written. */
class MultiBandEQProcessor : public PassThroughEffect
{
public:
    static constexpr int typeId = 5;

    MultiBandEQProcessor();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiBandEQProcessor)
};
