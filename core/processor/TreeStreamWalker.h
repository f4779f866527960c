/*
 * Checks that a block of bytes can be read as a binary value tree, without building anything. walk
 * starts at the root, and the read methods move one shared position forward, each returning false
 * as soon as the data does not fit. A walker is good for one pass, since the position is never
 * reset.
 */
#pragma once

#include <juce_core/juce_core.h>

// Walks a binary value-tree stream the way the framework reads one, with every count and
// length checked against the bytes left. The framework trusts those numbers: a damaged
// blob can make it reserve gigabytes, loop for billions of steps or recurse off the stack.
class TreeStreamWalker
{
public:
    TreeStreamWalker (const void* bytes, size_t numBytes) noexcept
        : data (static_cast<const juce::uint8*> (bytes)), size (numBytes) {}

    // True means one whole tree was read; bytes after it are not looked at.
    bool walk() noexcept { return data != nullptr && readTree (0); }

private:
    static constexpr int maxDepth = 64;

    // pos never passes size, so the subtraction cannot wrap.
    size_t left() const noexcept { return size - pos; }

    bool skip (size_t count) noexcept
    {
        if (count > left())
            return false;
        pos += count;
        return true;
    }

    bool readByte (juce::uint8& byte) noexcept
    {
        if (left() == 0)
            return false;
        byte = data[pos++];
        return true;
    }

    // The low seven bits of the first byte give the number of bytes that follow, lowest first, and
    // the top bit is the sign. The bytes 02 2C 01 give 0x012C, which is 300; a single 00 gives 0.
    bool readCount (int& count) noexcept
    {
        juce::uint8 sizeByte = 0;
        if (! readByte (sizeByte))
            return false;

        const int numBytes = sizeByte & 0x7f;
        if (numBytes > 4 || (size_t) numBytes > left())
            return false;

        juce::uint32 value = 0;
        for (int i = 0; i < numBytes; ++i)
            value |= (juce::uint32) data[pos++] << (8 * i);

        // Counts and lengths are never negative, and each item takes at least one byte.
        if ((sizeByte & 0x80) != 0 && value != 0)
            return false;
        if (value > (juce::uint32) std::numeric_limits<int>::max())
            return false;
        count = (int) value;
        return true;
    }

    bool readName (bool& isEmpty) noexcept
    {
        const auto start = pos;
        while (pos < size && data[pos] != 0)
            ++pos;
        // The name ran to the end without its closing zero.
        if (pos >= size)
            return false;
        isEmpty = pos == start;
        ++pos;
        return true;
    }

    bool readValue (int depth) noexcept
    {
        int numBytes = 0;
        if (depth > maxDepth || ! readCount (numBytes))
            return false;
        // A length of 0 is a value without even a marker byte.
        if (numBytes == 0)
            return true;

        juce::uint8 marker = 0;
        if (! readByte (marker))
            return false;

        // The length counts the marker. Fixed-size values advance by their own size whatever
        // length was announced; the default case relies on the length, which is at least 1 here,
        // so the subtraction cannot wrap.
        switch (marker)
        {
            case 1:  return skip (4);
            case 2:
            case 3:  return true;
            case 4:
            case 6:  return skip (8);
            case 7:
            {
                int count = 0;
                if (! readCount (count) || (size_t) count > left())
                    return false;
                for (int i = 0; i < count; ++i)
                    if (! readValue (depth + 1))
                        return false;
                return true;
            }
            default: return skip ((size_t) numBytes - 1);
        }
    }

    bool readTree (int depth) noexcept
    {
        bool isEmpty = true;
        // The root has depth 0, so depths 0 to 64 pass and 65 fails. Arrays inside a property
        // count on from their tree's depth.
        if (depth > maxDepth || ! readName (isEmpty) || isEmpty)
            return false;

        int numProperties = 0;
        if (! readCount (numProperties) || (size_t) numProperties > left())
            return false;
        for (int i = 0; i < numProperties; ++i)
            if (! readName (isEmpty) || isEmpty || ! readValue (depth))
                return false;

        int numChildren = 0;
        if (! readCount (numChildren) || (size_t) numChildren > left())
            return false;
        for (int i = 0; i < numChildren; ++i)
            if (! readTree (depth + 1))
                return false;
        return true;
    }

    const juce::uint8* data;
    size_t size;
    size_t pos = 0;
};
