#pragma once

#include <juce_graphics/juce_graphics.h>

// Loops of pixels built for AVX2 too, picked at load where the processor has it. Not under
// ThreadSanitizer: the loader runs the picker before the sanitizer's runtime is up.
#if defined(__SANITIZE_THREAD__)
#define PIXEL_LOOP_CLONES
#else
#define PIXEL_LOOP_CLONES __attribute__ ((target_clones ("avx2", "default")))
#endif

/** The framework's blend of premultiplied ARGB pixels (PixelARGB::blend), on packed words and
    without branches, so that loops of them vectorise; the results are the framework's, bit for bit. */
namespace PixelBlend
{
constexpr juce::uint32 evenBytes = 0x00ff00ffu;

inline juce::uint32 clampComponents (juce::uint32 x) noexcept
{
    return (x | (0x01000100u - ((x >> 8) & evenBytes))) & evenBytes;
}

/** `over` on `under`. */
inline juce::uint32 over (juce::uint32 under, juce::uint32 top) noexcept
{
    const auto a = 256u - (top >> 24);
    const auto rb = (top & evenBytes) + ((((under & evenBytes) * a) >> 8) & evenBytes);
    const auto ag = ((top >> 8) & evenBytes) + (((((under >> 8) & evenBytes) * a) >> 8) & evenBytes);
    return clampComponents (rb) | (clampComponents (ag) << 8);
}

/** `over` at extraAlpha / 256 (0..256) on `under`. */
inline juce::uint32 overWithAlpha (juce::uint32 under, juce::uint32 top, juce::uint32 extraAlpha) noexcept
{
    auto ag = ((extraAlpha * ((top >> 8) & evenBytes)) >> 8) & evenBytes;
    const auto a = 256u - (ag >> 16);
    ag += ((((under >> 8) & evenBytes) * a) >> 8) & evenBytes;
    const auto rb = (((extraAlpha * (top & evenBytes)) >> 8) & evenBytes) + ((((under & evenBytes) * a) >> 8) & evenBytes);
    return clampComponents (rb) | (clampComponents (ag) << 8);
}
} // namespace PixelBlend
