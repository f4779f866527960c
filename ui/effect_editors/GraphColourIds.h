#pragma once

#include <juce_core/juce_core.h>

/** The palette ids the graphs and scopes draw with. */
namespace GraphColourIds
{
constexpr juce::uint32 base = 10000;
constexpr juce::uint32 fill = 10001;
constexpr juce::uint32 glow = 10005;
constexpr juce::uint32 text = 10006;
constexpr juce::uint32 panel = 10020;
constexpr juce::uint32 background = 10034;
constexpr juce::uint32 curve = 10035;
} // namespace GraphColourIds
