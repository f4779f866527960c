/*
 * Keeps the plugin's preset names and its library entries in step with the preset files on disk,
 * working on a background thread. A timer on the master processor starts the library refresh and
 * stops itself once that has finished; another mode rebuilds the name list from the preset
 * folders. The refresh fills entries that have no id from their files, then drops unusable and
 * repeated ones. The owner is held weakly and checked before use, and nameLock guards the name
 * lists.
 */
#include "core/processor/InternalPlugin.h"
#include "core/processor/PresetKeys.h"

#include "core/shared/MySharedData.h"
#include "core/shared/PresetNaming.h"
#include "core/shared/SharedConstants.h"
#include "online/LibraryManager.h"

#include <set>

namespace
{
constexpr int timerIntervalMs = 400;

const juce::Identifier pathKey { "path" };

// The first of "name", "name 2", "name 3", ... that no other file beside the preset has in any
// case: two presets whose names differ only in case or in "_" against " " both stay.
juce::File freeSiblingFor (const juce::File& file, const juce::String& display)
{
    const auto folder = file.getParentDirectory();
    const auto taken = [&] (const juce::String& name)
    {
        // The preset's own file is passed over, so its present name never blocks a rename that
        // changes only the case. Folders count as taken names too.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            if (entry.getFile() != file && entry.getFile().getFileName().equalsIgnoreCase (name + ".fx"))
                return true;
        return false;
    };

    auto name = display;
    // With "Lead" and "Lead 2" taken, n goes from 2 to 3 and the result is "Lead 3".
    for (int n = 2; taken (name); ++n)
        name = display + " " + juce::String (n);
    return folder.getChildFile (name + ".fx");
}
} // namespace

InternalPlugin::PresetSearcher::PresetSearcher (InternalPlugin& ownerToUse)
    : juce::Thread ("Preset Searching"), owner (&ownerToUse), shared (ownerToUse.getSharedData())
{
    startTimer (timerIntervalMs);
}

InternalPlugin::PresetSearcher::~PresetSearcher()
{
    // The timer goes first, as a later callback could start the thread again after it was stopped.
    stopTimer();
    stopThread (-1);
}

void InternalPlugin::PresetSearcher::timerCallback()
{
    auto* o = owner.get();
    if (o == nullptr)
        return;
    if (! o->isMasterProcessor() || libraryRefreshed)
    {
        stopTimer();
        return;
    }
    // The mode is written only while no run is active. A refresh cut short in its first pass
    // leaves libraryRefreshed unset, so a later tick starts it again from the beginning.
    if (! isThreadRunning())
    {
        mode = 2;
        startThread (juce::Thread::Priority::low);
    }
}

void InternalPlugin::PresetSearcher::run()
{
    // Any other mode, such as the 3 left behind by a finished rebuild, makes the run end at once.
    if (mode == 1)
        rebuildPresetNames();
    else if (mode == 2)
        refreshLibraryEntries();
}

void InternalPlugin::PresetSearcher::rebuildPresetNames()
{
    auto* o = owner.get();
    if (o == nullptr)
        return;

    const auto product = o->getName();
    auto tree = shared->getLibraryManager().getPresetsTree (product);

    if (! threadShouldExit())
    {
        // A plain file in the place of the folder would make createDirectory fail, so it is
        // removed first.
        const auto root = SharedConstants::userPresetsFolder();
        if (root.existsAsFile())
            root.deleteFile();
        root.createDirectory();
    }

    // Both folders feed one list. Where they hold the same name in different case, the spelling
    // found first stays.
    for (const auto& root : { SharedConstants::sharedPresetsFolder(), SharedConstants::userPresetsFolder() })
    {
        const auto folder = PresetNaming::childWithin (root, { product });
        if (folder != juce::File() && folder.isDirectory())
            collectFolder (folder);
    }

    {
        const juce::ScopedLock sl (o->nameLock);
        o->packNames.sort (true);
        o->presetNames.sort (true);
    }

    // The message thread reads the tree without a lock: it changes hands there.
    juce::WeakReference<InternalPlugin> weakOwner (o);
    // The tree handle is captured by value and the owner weakly, so the call does nothing if the
    // processor has gone before it runs.
    juce::MessageManager::callAsync ([weakOwner, tree]
                                     {
                                         if (auto* p = weakOwner.get())
                                             p->presetsTree = tree;
                                     });
    mode = 3;
}

void InternalPlugin::PresetSearcher::collectFolder (const juce::File& folder)
{
    auto* o = owner.get();
    if (o == nullptr)
        return;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.fx", juce::File::findFiles))
    {
        if (threadShouldExit())
            return;
        const auto file = entry.getFile();
        // Files are renamed while the iterator is still walking, so an entry may no longer exist
        // under its listed name.
        if (! file.existsAsFile())
            continue;

        auto display = PresetNaming::toFileNameComponent (toDisplayName (file.getFileNameWithoutExtension()));
        if (display.isEmpty())
            continue;
        // The file is renamed to match its display name, so that the listed name is also the
        // file's name.
        if (display != file.getFileNameWithoutExtension())
        {
            // A user's preset is never deleted: one that cannot move keeps its own name.
            const auto target = freeSiblingFor (file, display);
            display = file.moveFileTo (target) ? target.getFileNameWithoutExtension() : file.getFileNameWithoutExtension();
        }

        // Taken for each file after the move, so other users of the lists do not wait for disk
        // work.
        const juce::ScopedLock sl (o->nameLock);
        if (! o->presetNames.contains (display, true))
            o->presetNames.add (display);
    }
}

void InternalPlugin::PresetSearcher::refreshLibraryEntries()
{
    auto* o = owner.get();
    if (o == nullptr)
        return;

    const auto product = o->getName();
    auto& library = shared->getLibraryManager();
    auto tree = library.getPresetsTree (product);

    for (auto child : tree)
    {
        if (threadShouldExit())
            return;
        // Only entries without an id are filled from disk; the others keep what they have.
        if (child.hasProperty (PresetKeys::id))
            continue;
        const auto name = child.getProperty (PresetKeys::name).toString();
        if (name.isEmpty())
            continue;
        const auto file = o->findPresetFile (product, name);
        const auto xml = file.existsAsFile() ? juce::XmlDocument::parse (file) : nullptr;
        if (xml == nullptr)
            continue;

        auto fileTree = juce::ValueTree::fromXml (*xml);
        // Set before the copy below, so the folder's name replaces any pack written in the file.
        fileTree.setProperty (PresetKeys::pack, file.getParentDirectory().getFileName(), nullptr);
        child.removeProperty (PresetKeys::state, nullptr);
        for (int i = 0; i < fileTree.getNumProperties() && ! threadShouldExit(); ++i)
        {
            const auto key = fileTree.getPropertyName (i);
            // The preset's state stays out of the library entry, and an ownership value in the
            // file cannot overwrite the entry's own.
            if (key != PresetKeys::state && key != PresetKeys::owned)
                child.setProperty (key, fileTree.getProperty (key), nullptr);
        }
        // Gives the entry an asset node even when the file has none.
        child.getOrCreateChildWithName (PresetKeys::asset, nullptr);
        auto asset = fileTree.getChildWithName (PresetKeys::asset);
        if (asset.isValid())
        {
            asset.removeProperty (PresetKeys::owned, nullptr);
            o->setAssetInfo (asset, false);
        }
    }

    {
        const juce::ScopedLock sl (library.getLock());
        std::set<juce::String> seen;
        // Walks backwards because a removal shifts only the entries behind it, which have been
        // visited already.
        for (int i = tree.getNumChildren(); --i >= 0 && ! threadShouldExit();)
        {
            auto child = tree.getChild (i);
            const auto display = toDisplayName (child.getProperty (PresetKeys::name).toString());
            bool removed = false;
            // More than one test below can match the same entry; the flag lets only the first one
            // remove it.
            auto remove = [&]
            {
                if (! removed)
                    tree.removeChild (child, nullptr);
                removed = true;
            };

            if (display.isEmpty())
                remove();
            child.removeProperty (PresetKeys::state, nullptr);
            // The pack comes from the parent folder's name, so a preset lying directly in the
            // product's folder carries the product's name here.
            if (child.getProperty (PresetKeys::pack).toString().equalsIgnoreCase (product))
            {
                remove();
                PresetNaming::deleteInsidePresetRoots (juce::File::createFileWithoutCheckingPath (child.getProperty (pathKey).toString()));
            }
            if (! child.hasProperty (PresetKeys::id) && ! child.hasProperty (pathKey))
                remove();
            // Name and pack together make a repeat, so equal names in different packs both stay.
            // Of entries 1 and 4 with the same key, 4 is visited first and kept, and 1 is removed.
            const auto key = display + child.getProperty (PresetKeys::pack).toString();
            if (seen.count (key) > 0)
                remove();
            else
                seen.insert (key);
        }
    }

    // Only now may the timer stop; its next tick sees the flag.
    libraryRefreshed = true;
    o->sendChangeMessage();
}
