#pragma once

#include <juce_core/juce_core.h>

/** The start-up extraction of downloaded packs (`extractDownloadedPacks`),
    in a safe form.

    Every "*.zip" lying directly in the user data root is extracted into that root,
    overwriting, and is kept; then every file directly in the root's "Updates" folder is
    deleted. Unlike a plain "extract everything", an entry is skipped when it would land
    outside the root (an absolute path, a ".." step, a symbolic link in the way), when it
    is itself a symbolic link, or when it would replace a file that decides what the
    program trusts: "plugins.xml" (which names the native binaries that get loaded),
    "user", or anything in the "Settings" folder. The rest of the archive still lands.
*/
namespace PackExtraction
{
struct Report
{
    int archivesOpened = 0;
    int entriesExtracted = 0;
    juce::StringArray refusedEntries;
    juce::StringArray failedArchives;
};

/** Extracts every root-level zip of `root` into `root`, then empties `root`/"Updates". */
Report extractDownloadedPacks (const juce::File& root);

/** Extracts one archive into `root` under the same entry rules, and keeps it. With maxBytes
    of 0 or more, an archive file larger than that fails as a whole, and an entry larger than
    that, or one that would take the entries' total past it, is refused. */
Report extractArchive (const juce::File& archive, const juce::File& root, juce::int64 maxBytes);

/** The decision for one entry name of an archive extracted into `root`: true when it
    may be written. `isSymbolicLink` is the entry's own flag. */
bool isEntryAllowed (const juce::String& entryName, bool isSymbolicLink, const juce::File& root);
} // namespace PackExtraction
