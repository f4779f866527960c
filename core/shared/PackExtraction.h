#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The installation of pack archives into the user data root: the library's downloaded packs,
    and the start-up extraction of downloaded packs (`extractDownloadedPacks`), in a safe form.

    A pack holds content and nothing else: every entry must lie in one of the content folders
    ("Presets", "Samples", "Downloads") and, unless it is a folder, be a preset, an audio file or
    a picture. An entry that would land anywhere else (outside the root, through a symbolic link,
    in the settings, the library's index, the updates, or beside the sign-in token), that is a
    symbolic link itself, whose stored name holds a NUL or is not UTF-8, or that declares more
    bytes than the cap, refuses the whole archive before a byte is written.

    Sizes that an archive declares may lie: the bytes actually written are counted, per entry
    against the size it declared and in total against the cap, and the extraction stops as soon
    as either is passed. The archive is written into a staging folder of the root first and
    moved into place only when every entry came out whole, so a refused archive leaves nothing
    behind and replaces nothing.
*/
namespace PackExtraction
{
/** The largest archive, and the largest total of its entries, that is installed by default. */
constexpr juce::int64 defaultMaxBytes = 512 * 1024 * 1024;

struct Report
{
    int archivesOpened = 0;
    int entriesExtracted = 0;
    juce::StringArray refusedEntries;
    juce::StringArray failedArchives;

    /** True when every archive tried was installed whole. */
    bool installedAll() const { return failedArchives.isEmpty() && refusedEntries.isEmpty() && archivesOpened > 0; }
};

/** Told the share done (0..1) as the bytes come out; returning false stops the extraction,
    which then removes what it wrote. */
using Progress = std::function<bool (float)>;

/** The top-level folders of the root that packs may write into. */
const juce::StringArray& contentFolders();
/** The file types a pack's files may have: presets, audio and pictures. */
const juce::StringArray& contentFileTypes();

/** Extracts every root-level zip of `root` into `root`, each whole or not at all, and keeps
    them; then empties `root`/"Updates" and removes staging folders an earlier run left. */
Report extractDownloadedPacks (const juce::File& root, juce::int64 maxBytes = defaultMaxBytes);

/** Extracts one archive into `root` under the same rules, whole or not at all, and keeps it.
    With maxBytes of 0 or more, an archive file larger than that, an entry that declares or
    writes more than that, or entries whose bytes together pass it, refuse the archive. */
Report extractArchive (const juce::File& archive, const juce::File& root, juce::int64 maxBytes, const Progress& progress = {});

/** The decision for one entry name of an archive extracted into `root`: true when it
    may be written. `isSymbolicLink` is the entry's own flag. */
bool isEntryAllowed (const juce::String& entryName, bool isSymbolicLink, const juce::File& root);

/** The entry names exactly as an archive stores them, in the order the framework lists its
    entries; none when its directory cannot be read. */
juce::Array<juce::MemoryBlock> readStoredNames (const juce::File& archive);
} // namespace PackExtraction
