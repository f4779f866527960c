#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstring>

/** Premultiplied ARGB pixels (their native 32-bit values) drawn over others with the arithmetic
    of juce::PixelARGB::blend, for the graphs' own loops over image rows where the context's
    generic fills cost most of a frame. */
namespace PixelOver
{
/** `over` drawn over `under`. */
inline juce::uint32 one (juce::uint32 over, juce::uint32 under) noexcept
{
    const auto keep = 256 - (over >> 24);
    const auto rb = (over & 0x00ff00ffu) + ((((under & 0x00ff00ffu) * keep) >> 8) & 0x00ff00ffu);
    const auto ag = ((over >> 8) & 0x00ff00ffu) + (((((under >> 8) & 0x00ff00ffu) * keep) >> 8) & 0x00ff00ffu);
    return rb | (ag << 8);
}

/** over0 over under0 into dest[0], over1 over under1 into dest[1]. */
inline void pair (juce::uint32* dest, juce::uint32 over0, juce::uint32 over1, juce::uint32 under0, juce::uint32 under1) noexcept
{
#if defined(__GNUC__)
    // Both pixels' channels in 16-bit lanes at once.
    using Bytes = juce::uint8 __attribute__ ((vector_size (8)));
    using Wide = juce::uint16 __attribute__ ((vector_size (16)));
    using Lanes = juce::uint64 __attribute__ ((vector_size (16)));
    const juce::uint32 overs[2] = { over0, over1 }, unders[2] = { under0, under1 };
    Bytes ob, ub;
    std::memcpy (&ob, overs, sizeof (ob));
    std::memcpy (&ub, unders, sizeof (ub));
    const auto v = __builtin_convertvector(ob, Wide);
    const auto b = __builtin_convertvector(ub, Wide);
    // Each pixel's alpha (its top 16 bits) in all four of its lanes, with plain shifts.
    const auto a = (Lanes) v >> 48;
    const auto keep = (Wide) (256 - (Wide) (a | (a << 16) | (a << 32) | (a << 48)));
    const auto sum = __builtin_convertvector((Wide) (v + ((b * keep) >> 8)), Bytes);
    std::memcpy (dest, &sum, sizeof (sum));
#else
    dest[0] = one (over0, under0);
    dest[1] = one (over1, under1);
#endif
}

/** A pixel at an extra opacity of extraAlpha / 256, as PixelARGB::blend (src, extraAlpha) takes it. */
inline juce::uint32 scaled (juce::uint32 p, juce::uint32 extraAlpha) noexcept
{
    const auto rb = ((p & 0x00ff00ffu) * extraAlpha >> 8) & 0x00ff00ffu;
    const auto ag = (((p >> 8) & 0x00ff00ffu) * extraAlpha >> 8) & 0x00ff00ffu;
    return rb | (ag << 8);
}
} // namespace PixelOver
