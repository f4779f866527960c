#pragma once

#include "effects/PassThroughEffect.h"

/** The glitch effect. Passes its input through until its processing is written. */
class GlitchProcessor : public PassThroughEffect
{
public:
    static constexpr int typeId = 11;

    GlitchProcessor();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlitchProcessor)
};
