#pragma once

#include "effects/PassThroughEffect.h"

/** The flanger. Passes its input through until its processing is written. */
class FlangerProcessor : public PassThroughEffect
{
public:
    static constexpr int typeId = 8;

    FlangerProcessor();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlangerProcessor)
};
