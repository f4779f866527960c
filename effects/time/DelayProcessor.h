#pragma once

#include "effects/PassThroughEffect.h"

/** The delay. Passes its input through until its processing is written. */
class DelayProcessor : public PassThroughEffect
{
public:
    static constexpr int typeId = 4;

    DelayProcessor();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayProcessor)
};
