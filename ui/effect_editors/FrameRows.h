#pragma once

#include <juce_graphics/juce_graphics.h>

/** Loops over rows of premultiplied ARGB pixels (their native 32-bit values) for the graphs that
    compose their frames themselves; the results are the framework's blends, bit for bit. */
namespace FrameRows
{
/** row = over on under. */
void blend (const juce::uint32* under, const juce::uint32* over, juce::uint32* row, int width) noexcept;

/** row = over on (under on base). */
void blendOnColour (juce::uint32 base, const juce::uint32* under, const juce::uint32* over, juce::uint32* row, int width) noexcept;

/** Each pixel's components times (multiplier + 1) / 256, as PixelARGB::multiplyAlpha (int). */
void multiplyAlphas (juce::uint32* row, int width, int multiplier) noexcept;

/** The red, green and blue bytes of each pixel into an RGB image row of that pixel stride. */
void writeRgb (const juce::uint32* row, juce::uint8* out, int width, int outStride) noexcept;
} // namespace FrameRows
