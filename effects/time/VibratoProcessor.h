#pragma once

#include "effects/PassThroughEffect.h"

/** The vibrato. Passes its input through until its processing is written. */
class VibratoProcessor : public PassThroughEffect
{
public:
    static constexpr int typeId = 38;

    VibratoProcessor();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VibratoProcessor)
};
