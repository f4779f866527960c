#pragma once

#include "effects/PassThroughEffect.h"

/** The ring-modulation combination. Passes its input through until its processing is written. */
class RingModProcessor : public PassThroughEffect
{
public:
    static constexpr int typeId = 35;

    RingModProcessor();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RingModProcessor)
};
