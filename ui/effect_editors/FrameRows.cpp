/*
 * Blends rows of premultiplied 32-bit pixels and unpacks a finished row into image bytes. Each
 * result depends only on the inputs at the same index, so the compiler can handle several pixels a
 * step.
 */
#include "ui/effect_editors/FrameRows.h"

#include "ui/effect_editors/PixelBlend.h"

#include <cstring>

namespace FrameRows
{
// With AVX2 where the processor has it (eight pixels a step), else SSE2.
PIXEL_LOOP_CLONES void blend (const juce::uint32* under, const juce::uint32* over, juce::uint32* row,
                              int width) noexcept
{
    for (int x = 0; x < width; ++x)
        row[x] = PixelBlend::over (under[x], over[x]);
}

PIXEL_LOOP_CLONES void blendOnColour (juce::uint32 base, const juce::uint32* under, const juce::uint32* over,
                                      juce::uint32* row, int width) noexcept
{
    for (int x = 0; x < width; ++x)
        row[x] = PixelBlend::over (PixelBlend::over (base, under[x]), over[x]);
}

PIXEL_LOOP_CLONES void multiplyAlphas (juce::uint32* row, int width, int multiplier) noexcept
{
    // Adding 1 makes 255 leave a pixel unchanged (256 / 256), while 127 turns a component of 200
    // into 128 * 200 / 256 = 100.
    const auto m = (juce::uint32) multiplier + 1;
    for (int x = 0; x < width; ++x)
    {
        const auto p = row[x];
        row[x] = ((m * ((p >> 8) & PixelBlend::evenBytes)) & 0xff00ff00u) | (((m * (p & PixelBlend::evenBytes)) >> 8) & PixelBlend::evenBytes);
    }
}

void writeRgb (const juce::uint32* row, juce::uint8* out, int width, int outStride) noexcept
{
    int x = 0;
    if (outStride == 3)
    {
        // Four bytes a pixel, each write's last byte overwritten by the next pixel's.
        for (; x < width - 1; ++x, out += 3)
            std::memcpy (out, row + x, 4);
    }
    // Takes the last packed pixel, where a four-byte copy would run one byte past the row, or the
    // whole row at other strides.
    for (; x < width; ++x, out += outStride)
    {
        const auto p = row[x];
        out[0] = (juce::uint8) p;
        out[1] = (juce::uint8) (p >> 8);
        out[2] = (juce::uint8) (p >> 16);
    }
}
} // namespace FrameRows
