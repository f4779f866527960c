#pragma once

#include "effects/PassThroughEffect.h"

/** The envelope-follower effect. Passes its input through until its processing is written. */
class EnvFollowerProcessor : public PassThroughEffect
{
public:
    static constexpr int typeId = 1;

    EnvFollowerProcessor();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollowerProcessor)
};
