#pragma once

#include "effects/PassThroughEffect.h"

/** The chorus. Passes its input through until its processing is written. */
class ChorusProcessor : public PassThroughEffect
{
public:
    static constexpr int typeId = 15;

    ChorusProcessor();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChorusProcessor)
};
