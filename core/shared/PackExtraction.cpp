/*
 * Unpacks zip archives into a root folder in passes: read the stored names, judge the entries,
 * write to a staging folder, check the targets, move the files. Both public extraction calls end
 * in extractInto, which adds to the Report it is handed, so one report can cover several archives.
 * readStoredNames parses the archive's directory itself, and its list is compared by index with
 * the framework's, so the two must agree in count and order. Judging comes before the staging
 * folder exists, and moving starts only after the target check has seen the copied files.
 */
#include "core/shared/PackExtraction.h"

#include "core/shared/SharedConstants.h"

namespace PackExtractionImpl
{
// Shared by extractInto, which names its folder with it, and extractDownloadedPacks, which finds
// leftovers by it; both must use the same prefix.
constexpr const char* stagingPrefix = ".pack-staging-";
constexpr int copyChunkBytes = 64 * 1024;

// Goes from the last byte down, so the first byte ends up lowest: 0x2e, 0x01 gives 0x012e, or 302.
// At most four bytes fit the result.
juce::uint32 readLittleEndian (const juce::uint8* p, int bytes)
{
    juce::uint32 value = 0;
    for (int i = bytes; --i >= 0;)
        value = (value << 8) | p[i];
    return value;
}

// The same search for the end of the central directory as the framework's reader makes, so
// the names read here are the names of the entries it lists.
juce::int64 findCentralDirectory (juce::InputStream& input, int& numEntries)
{
    juce::BufferedInputStream in (input, 8192);
    in.setPosition (in.getTotalLength());
    auto pos = in.getPosition();
    // Only about the last megabyte is searched, or the whole file when it is shorter.
    const auto lowest = juce::jmax ((juce::int64) 0, pos - 1048576);
    juce::uint8 buffer[32] = {};

    while (pos > lowest)
    {
        in.setPosition (pos - 22);
        // Read back because the stream stops at 0 when pos - 22 is negative; pos must be the real
        // start of the window, and reaching 0 ends the loop.
        pos = in.getPosition();
        // The windows run backwards, so the first four bytes of the previous one follow directly
        // after this one. Keeping them lets a signature that straddles two windows match: one
        // starting at i = 20 takes bytes 22 and 23 from the copy.
        std::memcpy (buffer + 22, buffer, 4);
        if (in.read (buffer, 22) != 22)
            return 0;

        for (int i = 0; i < 22; ++i)
        {
            if (readLittleEndian (buffer + i, 4) != 0x06054b50)
                continue;
            in.setPosition (pos + i);
            in.read (buffer, 22);
            numEntries = (int) readLittleEndian (buffer + 10, 2);
            auto offset = (juce::int64) readLittleEndian (buffer + 16, 4);
            // The recorded offset is corrected when no entry header starts there but one starts
            // four bytes earlier: 1004 becomes 1000. Otherwise it is returned as recorded, so the
            // caller must check its range.
            if (offset >= 4)
            {
                in.setPosition (offset);
                if (in.readInt() != 0x02014b50)
                {
                    in.setPosition (offset - 4);
                    if (in.readInt() == 0x02014b50)
                        offset -= 4;
                }
            }
            return offset;
        }
    }
    // numEntries is left untouched here, so the caller has to start it at 0.
    return 0;
}

bool hasLinkBetween (const juce::File& root, const juce::File& file)
{
    // Climbs from the file towards the root and tests each step, but not the root itself. A file
    // outside the root gives false without a test, so callers check isAChildOf first.
    for (auto p = file; p != root && p.isAChildOf (root); p = p.getParentDirectory())
        if (p.isSymbolicLink())
            return true;
    return false;
}

// Backslashes count as separators, as the framework reads them on every platform.
juce::String pathOf (const juce::ZipFile::ZipEntry& entry)
{
    return entry.filename.replaceCharacter ('\\', '/');
}

bool isFolderEntry (const juce::ZipFile::ZipEntry& entry)
{
    return pathOf (entry).endsWithChar ('/');
}

// Copies one entry into its file, counting the bytes: more than it declared, or than the cap
// leaves, stops it. False when it did not come out whole.
bool copyEntry (juce::ZipFile& zip, int index, const juce::File& target, juce::int64 declared, juce::int64& written,
                juce::int64 maxBytes, juce::int64 totalDeclared, const PackExtraction::Progress& progress)
{
    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));
    if (in == nullptr || ! target.getParentDirectory().createDirectory())
        return false;
    juce::FileOutputStream out (target);
    if (! out.openedOk())
        return false;

    // One fixed chunk is reused, so memory use does not grow with the entry's size.
    juce::HeapBlock<char> chunk (copyChunkBytes);
    juce::int64 entryBytes = 0;
    for (;;)
    {
        const auto got = in->read (chunk, copyChunkBytes);
        if (got <= 0)
            break;
        entryBytes += got;
        written += got;
        // Tested before the write, so the excess bytes never reach the file. A negative cap
        // switches off the total limit but not the entry's own.
        if (entryBytes > declared || (maxBytes >= 0 && written > maxBytes))
            return false;
        if (! out.write (chunk, (size_t) got))
            return false;
        // An empty Progress is skipped, and a total of 0 reports 1 instead of dividing by it. A
        // false answer leaves through the same path as a damaged entry.
        if (progress != nullptr && ! progress (totalDeclared > 0 ? (float) written / (float) totalDeclared : 1.0f))
            return false;
    }
    out.flush();
    // Too few bytes fail as well: an entry declaring 100 that yields 80 is not whole.
    return entryBytes == declared && out.getStatus().wasOk();
}

void extractInto (const juce::File& archive, const juce::File& root, juce::int64 maxBytes, const PackExtraction::Progress& progress,
                  PackExtraction::Report& report)
{
    const auto fail = [&]
    { report.failedArchives.add (archive.getFileName()); };

    // Zero is a real cap here; only a negative maxBytes means none.
    if (maxBytes >= 0 && archive.getSize() > maxBytes)
        return fail();

    juce::ZipFile zip (archive);
    const auto stored = PackExtraction::readStoredNames (archive);
    // Differing counts mean that index i may not name the same entry in both lists, so the
    // comparison below would prove nothing.
    if (zip.getNumEntries() == 0 || stored.size() != zip.getNumEntries())
        return fail();
    // Counts archives whose directory could be read, including those refused later.
    ++report.archivesOpened;

    // Every entry is judged before anything is written.
    juce::int64 declaredTotal = 0;
    // The report may already hold refusals from earlier archives, so only growth past this count
    // speaks against this one.
    const int refusedBefore = report.refusedEntries.size();
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        if (entry == nullptr)
        {
            report.refusedEntries.add ("#" + juce::String (i));
            continue;
        }
        // A NUL ends the framework's reading of a name early ("a.fx<NUL>.sh" reads "a.fx"), and
        // bytes that are not UTF-8 read as other characters: the name must be what is stored.
        const auto& name = stored.getReference (i);
        // The stored "a.fx<NUL>.sh" has 8 bytes and the name read from it 4, so the sizes differ
        // and the entry is refused.
        const bool nameIntact = name.getSize() == entry->filename.getNumBytesAsUTF8() && std::memchr (name.getData(), 0, name.getSize()) == nullptr;
        declaredTotal += entry->uncompressedSize;
        // The running total catches what single sizes do not: with a cap of 100, two entries of 60
        // each pass alone, but the second brings the total to 120.
        const bool tooLarge = maxBytes >= 0 && (entry->uncompressedSize > maxBytes || declaredTotal > maxBytes);
        if (! nameIntact || tooLarge || ! PackExtraction::isEntryAllowed (entry->filename, entry->isSymbolicLink, root))
            report.refusedEntries.add (entry->filename);
    }
    if (report.refusedEntries.size() > refusedBefore)
        return fail();

    // Lies inside the root and has a random name, so it does not meet a folder left by another
    // run.
    const auto staging = root.getNonexistentChildFile (stagingPrefix + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()), {}, false);
    if (! staging.createDirectory())
        return fail();

    juce::int64 written = 0;
    bool whole = true;
    for (int i = 0; i < zip.getNumEntries() && whole; ++i)
    {
        const auto* entry = zip.getEntry (i);
        const auto target = staging.getChildFile (pathOf (*entry));
        if (isFolderEntry (*entry))
            whole = target.createDirectory().wasOk();
        else if (! copyEntry (zip, i, target, entry->uncompressedSize, written, maxBytes, declaredTotal, progress))
        {
            report.refusedEntries.add (entry->filename);
            whole = false;
        }
    }

    // Into place only when every entry came out whole, and only where no link leads elsewhere.
    juce::Array<juce::File> files;
    if (whole)
        for (const auto& f : staging.findChildFiles (juce::File::findFiles, true))
        {
            const auto target = root.getChildFile (f.getRelativePathFrom (staging));
            // Checked for the whole list before the first move. A link already in the root could
            // lead a valid path elsewhere, and a file must not take the place of a folder.
            whole = whole && target.isAChildOf (root) && ! hasLinkBetween (root, target.getParentDirectory()) && ! target.isDirectory();
            files.add (f);
        }
    if (whole)
    {
        // The file list from staging does not show empty folders, so folder entries are made here
        // by name.
        for (int i = 0; i < zip.getNumEntries(); ++i)
            if (isFolderEntry (*zip.getEntry (i)))
                root.getChildFile (pathOf (*zip.getEntry (i))).createDirectory();
        for (const auto& f : files)
        {
            const auto target = root.getChildFile (f.getRelativePathFrom (staging));
            // The parent is created because a pack may list "Samples/Kit/a.wav" without an entry
            // for "Samples/Kit/".
            if (target.getParentDirectory().createDirectory().wasOk() && f.moveFileTo (target))
                ++report.entriesExtracted;
            else
                whole = false;
        }
    }
    // Runs after success and failure alike; the files that were moved are no longer in it.
    staging.deleteRecursively();
    if (! whole)
        fail();
}
} // namespace PackExtractionImpl

namespace PackExtraction
{
const juce::StringArray& contentFolders()
{
    static const juce::StringArray folders { "Presets", "Samples", "Downloads" };
    return folders;
}

const juce::StringArray& contentFileTypes()
{
    // Built once on first use. The types carry their leading dot, because isEntryAllowed compares
    // them with getFileExtension, which includes it.
    static const juce::StringArray types = []
    {
        juce::StringArray t { ".fx" };
        t.addArray (SharedConstants::audioFileExtensions());
        t.addArray (SharedConstants::imageFileExtensions());
        return t;
    }();
    return types;
}

juce::Array<juce::MemoryBlock> readStoredNames (const juce::File& archive)
{
    juce::Array<juce::MemoryBlock> names;
    juce::FileInputStream in (archive);
    if (! in.openedOk())
        return names;

    int numEntries = 0;
    const auto position = PackExtractionImpl::findCentralDirectory (in, numEntries);
    // The offset comes from the archive itself, so it is checked before the size is computed from
    // it.
    if (position < 0 || position >= in.getTotalLength())
        return names;
    const auto size = (size_t) (in.getTotalLength() - position);
    in.setPosition (position);
    juce::MemoryBlock directory;
    if (in.readIntoMemoryBlock (directory, (ssize_t) size) != size)
        return names;

    const auto* data = static_cast<const juce::uint8*> (directory.getData());
    size_t pos = 0;
    for (int i = 0; i < numEntries; ++i)
    {
        // Each record is 46 fixed bytes followed by name, extra field and comment. The bounds are
        // tested before reading, and a directory cut short gives fewer names, which extractInto
        // refuses by the count.
        if (pos + 46 > size)
            break;
        const auto nameLength = PackExtractionImpl::readLittleEndian (data + pos + 28, 2);
        if (pos + 46 + nameLength > size)
            break;
        names.add (juce::MemoryBlock (data + pos + 46, nameLength));
        // With a 12-byte name, 36 extra bytes and no comment, the next record starts 46 + 12 + 36
        // = 94 bytes on.
        pos += 46 + nameLength + PackExtractionImpl::readLittleEndian (data + pos + 30, 2) + PackExtractionImpl::readLittleEndian (data + pos + 32, 2);
    }
    return names;
}

bool isEntryAllowed (const juce::String& entryName, bool isSymbolicLink, const juce::File& root)
{
    if (isSymbolicLink)
        return false;

    const auto name = entryName.replaceCharacter ('\\', '/');
    if (name.isEmpty() || name.startsWithChar ('/') || name.startsWithChar ('~'))
        return false;

    // A drive letter ("C:") or any other colon has no place in a pack's relative path; nor has
    // a control character.
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p == ':' || *p < 0x20 || *p == 0x7f)
            return false;

    juce::StringArray parts;
    parts.addTokens (name, "/", {});
    parts.removeEmptyStrings();
    // "." and empty parts are harmless spellings and are dropped, but ".." refuses the name even
    // where it would stay inside, as in "Presets/../Samples/a.wav".
    parts.removeString (".");
    if (parts.isEmpty() || parts.contains (".."))
        return false;

    const auto target = root.getChildFile (parts.joinIntoString ("/"));
    if (! target.isAChildOf (root))
        return false;

    // Judged by where the entry resolves to, not by how it is spelt.
    const auto relative = target.getRelativePathFrom (root).replaceCharacter ('\\', '/');
    // Without a slash the whole text is compared, so the folder entry "Presets/", now "Presets",
    // passes. The folder's case must match.
    if (! contentFolders().contains (relative.upToFirstOccurrenceOf ("/", false, false)))
        return false;
    if (name.endsWithChar ('/'))
        return true;
    // A file must lie below a content folder, not take its name; the extension is matched without
    // regard to case.
    return relative.containsChar ('/') && contentFileTypes().contains (target.getFileExtension(), true);
}

Report extractArchive (const juce::File& archive, const juce::File& root, juce::int64 maxBytes, const Progress& progress)
{
    Report report;
    if (archive.existsAsFile())
        PackExtractionImpl::extractInto (archive, root, maxBytes, progress, report);
    else
        report.failedArchives.add (archive.getFileName());
    return report;
}

Report extractDownloadedPacks (const juce::File& root, juce::int64 maxBytes)
{
    Report report;

    if (root.isDirectory())
    {
        // Done before extracting, so only folders from earlier runs can match the prefix.
        for (const auto& left : root.findChildFiles (juce::File::findDirectories, false, juce::String (PackExtractionImpl::stagingPrefix) + "*"))
            left.deleteRecursively();
        // One refused archive does not stop the others, but it makes installedAll false for the
        // shared report.
        for (const auto& archive : root.findChildFiles (juce::File::findFiles, false, "*.zip"))
            if (archive.hasFileExtension (".zip") && archive.existsAsFile())
                PackExtractionImpl::extractInto (archive, root, maxBytes, {}, report);
    }

    const auto updates = root.getChildFile ("Updates");

    if (updates.isDirectory())
        for (const auto& file : updates.findChildFiles (juce::File::findFiles, false))
            file.deleteFile();

    return report;
}
} // namespace PackExtraction
