#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace tamberlo::test
{
/** One entry of a test archive: its stored name and its bytes, or a symbolic link. */
struct ArchiveEntry
{
    juce::String name;
    std::string bytes;
    juce::File linkTo; // stored as a symbolic link to this
};

/** The bytes of a zip archive of the entries, compressed as the service's packs are. */
inline std::string makeArchive (const std::vector<ArchiveEntry>& entries)
{
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tamberlo-archive-scratch");
    scratch.deleteRecursively();
    scratch.createDirectory();
    juce::ZipFile::Builder builder;
    int n = 0;
    for (const auto& e : entries)
    {
        const auto file = scratch.getChildFile ("f" + juce::String (n++));
        if (e.linkTo != juce::File())
            e.linkTo.createSymbolicLink (file, true);
        else if (e.bytes.empty())
            file.create();
        else
            file.replaceWithData (e.bytes.data(), e.bytes.size());
        builder.addFile (file, 9, e.name);
    }
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    scratch.deleteRecursively();
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}

namespace archive_detail
{
inline juce::uint32 read (const std::string& s, size_t at, int bytes)
{
    juce::uint32 v = 0;
    for (int i = bytes; --i >= 0;)
        v = (v << 8) | (juce::uint8) s[at + (size_t) i];
    return v;
}

inline void write (std::string& s, size_t at, juce::uint32 v, int bytes)
{
    for (int i = 0; i < bytes; ++i, v >>= 8)
        s[at + (size_t) i] = (char) (v & 0xff);
}

// The offsets of entry `index`'s central and local headers.
inline std::pair<size_t, size_t> headersOf (const std::string& zip, int index)
{
    const auto end = zip.rfind (std::string ("PK\x05\x06", 4));
    auto central = (size_t) read (zip, end + 16, 4);
    for (int i = 0; i < index; ++i)
        central += 46 + read (zip, central + 28, 2) + read (zip, central + 30, 2) + read (zip, central + 32, 2);
    return { central, (size_t) read (zip, central + 42, 4) };
}
} // namespace archive_detail

/** The archive with entry `index` stating `size` uncompressed bytes, in both of its headers:
    an entry that lies about what it inflates to. */
inline std::string withDeclaredSize (std::string zip, int index, juce::uint32 size)
{
    const auto [central, local] = archive_detail::headersOf (zip, index);
    archive_detail::write (zip, central + 24, size, 4);
    archive_detail::write (zip, local + 22, size, 4);
    return zip;
}

/** The archive with byte `at` of entry `index`'s stored name replaced, in both headers. */
inline std::string withNameByte (std::string zip, int index, size_t at, char byte)
{
    const auto [central, local] = archive_detail::headersOf (zip, index);
    zip[central + 46 + at] = byte;
    zip[local + 30 + at] = byte;
    return zip;
}

inline bool writeArchive (const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    return file.replaceWithData (bytes.data(), bytes.size());
}
} // namespace tamberlo::test
