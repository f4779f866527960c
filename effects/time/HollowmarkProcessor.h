#pragma once

#include "effects/PassThroughEffect.h"

/** The impulse-response echo. Passes its input through until its processing is written. */
class HollowmarkProcessor : public PassThroughEffect
{
public:
    static constexpr int typeId = 39;

    HollowmarkProcessor();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HollowmarkProcessor)
};
