#pragma once

#include <cstdint>
#include <cstring>

namespace tamberlo
{
/** a where choose holds, else b, chosen through the bits: both are worked out first, so a loop
    of these keeps no branch (the compiler would not run a float step it may skip). */
inline float pick (bool choose, float a, float b) noexcept
{
    std::uint32_t x, y;
    std::memcpy (&x, &a, sizeof (x));
    std::memcpy (&y, &b, sizeof (y));
    const std::uint32_t mask = 0u - (std::uint32_t) choose;
    const std::uint32_t r = (x & mask) | (y & ~mask);
    float result;
    std::memcpy (&result, &r, sizeof (result));
    return result;
}
} // namespace tamberlo
