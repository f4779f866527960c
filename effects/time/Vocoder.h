#pragma once

#include "effects/PassThroughEffect.h"

/** The vocoder. Passes its input through until its processing is written. */
class Vocoder : public PassThroughEffect
{
public:
    static constexpr int typeId = 31;

    Vocoder();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Vocoder)
};
