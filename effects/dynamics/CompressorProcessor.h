#pragma once

#include "effects/PassThroughEffect.h"

/** The compressor. Passes its input through until its processing is written. */
class CompressorProcessor : public PassThroughEffect
{
public:
    static constexpr int typeId = 40;

    CompressorProcessor();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorProcessor)
};
