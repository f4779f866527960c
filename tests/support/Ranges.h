/*
 * Makes linear, unstepped float ranges for tests.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tamberlo::test
{
// JUCE asserts that end is above start.
inline juce::NormalisableRange<float> range (float start, float end) { return { start, end }; }
inline juce::NormalisableRange<float> unitRange() { return range (0.0f, 1.0f); }
} // namespace tamberlo::test
