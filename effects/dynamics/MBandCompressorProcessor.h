#pragma once

#include "effects/PassThroughEffect.h"

/** The multiband compressor. Passes its input through until its processing is written. */
class MBandCompressorProcessor : public PassThroughEffect
{
public:
    static constexpr int typeId = 3;

    MBandCompressorProcessor();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MBandCompressorProcessor)
};
