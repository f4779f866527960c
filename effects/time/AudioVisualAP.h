#pragma once

#include "effects/PassThroughEffect.h"

/** The pass-through visualiser. Passes its input through until its processing is written. */
class AudioVisualAP : public PassThroughEffect
{
public:
    static constexpr int typeId = 21;

    AudioVisualAP();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioVisualAP)
};
