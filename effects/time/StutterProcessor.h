#pragma once

#include "effects/PassThroughEffect.h"

/** The stutter effect. Passes its input through until its processing is written. */
class StutterProcessor : public PassThroughEffect
{
public:
    static constexpr int typeId = 52;

    StutterProcessor();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterProcessor)
};
