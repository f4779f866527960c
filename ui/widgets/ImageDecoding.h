#pragma once

#include <juce_graphics/juce_graphics.h>

/** The one way the program turns image files into pictures. Pictures come from outside (the
    web service, packs, the user's files), so only decoders that survive any bytes are used:
    PNG through libpng's guarded reader and JPEG through libjpeg with its errors caught, the
    kind chosen by the file's signature, never by its name. Anything else (GIF included, whose
    framework decoder writes out of bounds on damaged data) gives no picture. The sizes a
    header states are checked before a pixel is decoded, and a picture whose data ends early,
    or that its decoder refuses, gives no picture either.
*/
namespace ImageDecoding
{
/** Largest side, and largest pixel count, a picture may state. */
constexpr int maxSide = 8192;
constexpr juce::int64 maxPixels = 6000 * 4000;
/** Files above this size are not read. */
constexpr juce::int64 maxFileBytes = 32 * 1024 * 1024;

enum class Kind
{
    none,
    png,
    jpeg
};

/** The kind the first bytes announce. */
Kind kindOf (const void* data, size_t size);

/** The width and height a PNG or JPEG header states, read without decoding; {} when the bytes
    are neither or the header is damaged. */
juce::Point<int> statedSize (const void* data, size_t size);
juce::Point<int> statedSize (const juce::File& file);

/** True when a stated size may be decoded. */
bool isAllowedSize (juce::Point<int> size);

/** The picture the bytes hold; none when they are not a whole, sound PNG or JPEG within the
    limits. */
juce::Image decode (const void* data, size_t size);

/** The picture a file holds; none for a folder, a missing, empty or oversized file, or one
    that does not decode. */
juce::Image readFile (const juce::File& file);

/** As readFile, for a file of the web cache: one that does not decode is deleted, so a bad
    download is neither kept nor read again at the next start. */
juce::Image readCachedFile (const juce::File& file);

/** True for a file inside the web cache (the user's "Downloads" folder). */
bool isInWebCache (const juce::File& file);
} // namespace ImageDecoding
