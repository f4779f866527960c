#pragma once

#include <juce_core/juce_core.h>

namespace tamberlo::test
{
// The shared presets root is one for the whole machine, not one per test home: fixtures that
// write or clear it take turns with it across the test programs running side by side.
class SharedPresetsTurn : public juce::InterProcessLock
{
public:
    SharedPresetsTurn()
        : juce::InterProcessLock ("tamberlo-shared-presets")
    {
    }
};
} // namespace tamberlo::test
