#pragma once

#include "effects/PassThroughEffect.h"

/** The ten-band stereo parametric equaliser. Passes its input through until its processing is written. */
class AmbivoEQAP : public PassThroughEffect
{
public:
    static constexpr int typeId = 6;

    AmbivoEQAP();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmbivoEQAP)
};
