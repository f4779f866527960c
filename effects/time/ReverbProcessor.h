#pragma once

#include "effects/PassThroughEffect.h"

/** The reverb. Passes its input through until its processing is written. */
class ReverbProcessor : public PassThroughEffect
{
public:
    static constexpr int typeId = 10;

    ReverbProcessor();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbProcessor)
};
