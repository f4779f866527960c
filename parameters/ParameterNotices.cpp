/*
 * Forwards notices to two installed function pointers, one for strings and one for literals; the
 * overload of show picks which.
 */
#include "parameters/ParameterNotices.h"

#include <atomic>

namespace
{
// Constant-initialised, so a poster installed while other files are initialised stays.
std::atomic<ParameterNotices::TextPoster> textPoster { nullptr };
std::atomic<ParameterNotices::LiteralPoster> literalPoster { nullptr };
} // namespace

namespace ParameterNotices
{
void install (TextPoster text, LiteralPoster literal) noexcept
{
    textPoster.store (text, std::memory_order_release);
    literalPoster.store (literal, std::memory_order_release);
}

void show (const juce::String& text)
{
    // Read once into a local, so the pointer tested is the pointer called even if install runs
    // meanwhile.
    if (auto* post = textPoster.load (std::memory_order_acquire))
        post (text);
}

void show (const char* text)
{
    if (auto* post = literalPoster.load (std::memory_order_acquire))
        post (text);
}
} // namespace ParameterNotices
