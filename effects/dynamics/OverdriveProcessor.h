#pragma once

#include "effects/PassThroughEffect.h"

/** The multi-stage distortion. Passes its input through until its processing is written. */
class OverdriveProcessor : public PassThroughEffect
{
public:
    static constexpr int typeId = 18;

    OverdriveProcessor();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverdriveProcessor)
};
