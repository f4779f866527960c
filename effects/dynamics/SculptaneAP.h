#pragma once

#include "effects/PassThroughEffect.h"

/** The transfer-curve dynamics effect. Passes its input through until its processing is written. */
class SculptaneAP : public PassThroughEffect
{
public:
    static constexpr int typeId = 19;

    SculptaneAP();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SculptaneAP)
};
