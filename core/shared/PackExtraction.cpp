#include "core/shared/PackExtraction.h"

namespace PackExtraction
{
namespace
{
// Names compared without case: on case-insensitive file systems "SETTINGS/x" is Settings.
bool isProtectedTopLevelName (const juce::String& name)
{
    return name.equalsIgnoreCase ("plugins.xml") || name.equalsIgnoreCase ("user")
           || name.equalsIgnoreCase ("Settings");
}

void extractInto (const juce::File& archive, const juce::File& root, juce::int64 maxBytes, Report& report)
{
    if (maxBytes >= 0 && archive.getSize() > maxBytes)
    {
        report.failedArchives.add (archive.getFileName());
        return;
    }

    juce::ZipFile zip (archive);

    if (zip.getNumEntries() == 0)
    {
        report.failedArchives.add (archive.getFileName());
        return;
    }

    ++report.archivesOpened;
    juce::int64 total = 0;

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);

        if (entry == nullptr)
            continue;

        // Sizes as the archive declares them: an entry, or the whole, past the cap stays out.
        const bool tooLarge = maxBytes >= 0 && (entry->uncompressedSize > maxBytes || total + entry->uncompressedSize > maxBytes);

        if (tooLarge || !isEntryAllowed (entry->filename, entry->isSymbolicLink, root))
        {
            report.refusedEntries.add (entry->filename);
            continue;
        }
        total += entry->uncompressedSize;

        // The framework checks again that the target lies inside the root and refuses a
        // path through a symbolic link already on disk.
        const auto result = zip.uncompressEntry (i, root, juce::ZipFile::OverwriteFiles::yes,
                                                 juce::ZipFile::FollowSymlinks::no);

        if (result.wasOk())
            ++report.entriesExtracted;
        else
            report.refusedEntries.add (entry->filename);
    }
}
} // namespace

bool isEntryAllowed (const juce::String& entryName, bool isSymbolicLink, const juce::File& root)
{
    if (isSymbolicLink)
        return false;

    // The framework reads backslashes as separators on every platform; so do the checks.
    const auto name = entryName.replaceCharacter ('\\', '/');

    if (name.isEmpty() || name.startsWithChar ('/') || name.startsWithChar ('~'))
        return false;

    // A drive letter ("C:") or any other colon has no place in a pack's relative path.
    if (name.containsChar (':'))
        return false;

    juce::StringArray parts;
    parts.addTokens (name, "/", {});
    parts.removeEmptyStrings();
    parts.removeString (".");

    if (parts.isEmpty())
        return false;

    for (auto& part : parts)
        if (part == "..")
            return false;

    const auto target = root.getChildFile (parts.joinIntoString ("/"));

    if (!target.isAChildOf (root))
        return false;

    // Judge where the entry resolves to, not how it is spelt.
    const auto relative = target.getRelativePathFrom (root).replaceCharacter ('\\', '/');
    return !isProtectedTopLevelName (relative.upToFirstOccurrenceOf ("/", false, false));
}

Report extractArchive (const juce::File& archive, const juce::File& root, juce::int64 maxBytes)
{
    Report report;
    if (archive.existsAsFile())
        extractInto (archive, root, maxBytes, report);
    else
        report.failedArchives.add (archive.getFileName());
    return report;
}

Report extractDownloadedPacks (const juce::File& root)
{
    Report report;

    if (root.isDirectory())
    {
        for (const auto& archive : root.findChildFiles (juce::File::findFiles, false, "*.zip"))
            if (archive.hasFileExtension (".zip") && archive.existsAsFile())
                extractInto (archive, root, -1, report);
    }

    const auto updates = root.getChildFile ("Updates");

    if (updates.isDirectory())
        for (const auto& file : updates.findChildFiles (juce::File::findFiles, false))
            file.deleteFile();

    return report;
}
} // namespace PackExtraction
