#pragma once

#include "effects/PassThroughEffect.h"

/** The chance gate. Passes its input through until its processing is written. */
class GaterProcessor : public PassThroughEffect
{
public:
    static constexpr int typeId = 32;

    GaterProcessor();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GaterProcessor)
};
