#pragma once

#include "effects/PassThroughEffect.h"

/** The compressor, equaliser and soft-clip tone effect. Passes its input through until its processing is written. */
class ZestoraProcessor : public PassThroughEffect
{
public:
    static constexpr int typeId = 41;

    ZestoraProcessor();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZestoraProcessor)
};
