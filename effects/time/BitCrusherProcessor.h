#pragma once

#include "effects/PassThroughEffect.h"

/** The bit crusher. Passes its input through until its processing is written. */
class BitCrusherProcessor : public PassThroughEffect
{
public:
    static constexpr int typeId = 17;

    BitCrusherProcessor();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BitCrusherProcessor)
};
