#pragma once

#include "effects/PassThroughEffect.h"

/** The stereo widener. Passes its input through until its processing is written. */
class StereoizerProcessor : public PassThroughEffect
{
public:
    static constexpr int typeId = 54;

    StereoizerProcessor();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoizerProcessor)
};
