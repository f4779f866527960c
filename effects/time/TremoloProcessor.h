#pragma once

#include "effects/PassThroughEffect.h"

/** The tremolo. Passes its input through until its processing is written. */
class TremoloProcessor : public PassThroughEffect
{
public:
    static constexpr int typeId = 37;

    TremoloProcessor();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TremoloProcessor)
};
