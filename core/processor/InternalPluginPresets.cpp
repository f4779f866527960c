/*
 * Finds preset files on disk, loads and steps through them, keeps the list of known presets, and
 * writes new ones. A load runs from a name to a file to a value tree; the meta goes into metaTree
 * and the session goes through LoadStateNode to the loader thread. presetsTree holds one entry per
 * preset name, filled from files and merged with later data. presetLock guards the meta and
 * session work, nameLock the name list, and a process-wide lock the last download name. Files that
 * cannot be parsed or have no child elements are deleted when read.
 */
#include "core/processor/InternalPlugin.h"
#include "core/processor/PresetKeys.h"

#include "core/shared/MySharedData.h"
#include "core/shared/PresetNaming.h"
#include "core/shared/SharedConstants.h"
#include "online/LibraryManager.h"

namespace
{
// Step between looks at the fade level in waitForFadeOut; the total wait is capped there, at about
// 500 ms.
constexpr int loadFadeStepMs = 10;
// Also bounds how late a stop request is noticed: about one sleep of 5 ms.
constexpr int presetLockPollMs = 5;

/** Off the message thread, holds a lock that a loader may hold for a while, polled so that a
    thread asked to stop gives up. The message thread only tries: a loader may wait for it. */
class LoaderWaitingLock
{
public:
    explicit LoaderWaitingLock (juce::CriticalSection& lockToHold) : lock (lockToHold)
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            return;
        // The lock is re-entrant, so a thread that already holds it gets in at the first try and
        // the destructor undoes just that one entry.
        while (! lock.tryEnter())
        {
            // Leaves held false, so the destructor will not release a lock this thread never took.
            // The caller's code still runs on after such a give-up.
            if (juce::Thread::currentThreadShouldExit())
                return;
            juce::Thread::sleep (presetLockPollMs);
        }
        held = true;
    }
    ~LoaderWaitingLock()
    {
        if (held)
            lock.exit();
    }
    // A copy would release the same entry a second time.
    LoaderWaitingLock (const LoaderWaitingLock&) = delete;
    LoaderWaitingLock& operator= (const LoaderWaitingLock&) = delete;

private:
    juce::CriticalSection& lock;
    bool held = false;
};

const juce::Identifier presetType { "Preset" };
const juce::Identifier presetNameKey { "preset_name" };
const juce::Identifier productNameKey { "product_name" };
const juce::Identifier productVersionKey { "product_version" };
const juce::Identifier dirtyKey { "dirty" };
const juce::Identifier downloadLinkKey { "download_link" };
using PresetKeys::userPack;
const juce::String corePack { "Core" };
const juce::String presetExtension { ".fx" };

// A function-local static is built once, at first use, even with several threads arriving
// together. It is shared by all InternalPlugin objects in the process.
juce::CriticalSection& lastDownloadLock()
{
    static juce::CriticalSection lock;
    return lock;
}

// Hands out a reference to shared text, so lastDownloadLock must be held for as long as the
// reference is used.
juce::String& lastDownloadName()
{
    static juce::String name;
    return name;
}

// Ownership is granted by web answers only: a file on disk never carries it in.
void dropOwnership (juce::ValueTree& tree)
{
    tree.removeProperty (PresetKeys::owned, nullptr);
    // A child here is a handle to the shared node, so removing the property changes the tree
    // itself. Only direct asset children are visited, the same place isPresetEditable looks for
    // the flag.
    for (auto child : tree)
        if (child.hasType (PresetKeys::asset))
            child.removeProperty (PresetKeys::owned, nullptr);
}

// The newest of the matches below a folder; a later one wins only when strictly newer.
juce::File newestMatch (const juce::File& folder, const juce::String& fileName)
{
    juce::File best;
    if (! folder.isDirectory())
        return best;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, fileName, juce::File::findFiles))
    {
        const auto f = entry.getFile();
        // The directory search takes the name as a wildcard pattern, whose matching may be looser
        // than equality, for instance in letter case. Only the exact name counts.
        if (f.getFileName() != fileName)
            continue;
        if (best == juce::File() || f.getLastModificationTime() > best.getLastModificationTime())
            best = f;
    }
    return best;
}

std::unique_ptr<juce::XmlElement> parsePresetXml (const juce::File& file)
{
    return juce::XmlDocument::parse (file);
}
} // namespace

//==============================================================================
juce::String InternalPlugin::getLastDownloadName()
{
    // The name is copied out while the lock is held, so the caller never keeps a reference to the
    // shared text.
    const juce::ScopedLock sl (lastDownloadLock());
    return lastDownloadName();
}

juce::String InternalPlugin::getRequestedPresetName() const
{
    const juce::ScopedLock sl (nameLock);
    return requestedPresetName;
}

// Callers get their own copy and can index or search it without the lock while another thread adds
// names.
juce::StringArray InternalPlugin::copyPresetNames() const
{
    const juce::ScopedLock sl (nameLock);
    return presetNames;
}

// The user folder is searched first, and any match there wins even if the shared folder has a
// newer one. Time of change decides only between copies under the same root. Returns an empty File
// when nothing matches.
juce::File InternalPlugin::findPresetFile (const juce::String& productName, const juce::String& presetName) const
{
    const auto fileName = PresetNaming::toFileNameComponent (toDisplayName (presetName) + presetExtension);
    // A name that cleans down to nothing would leave just the extension, which is no preset.
    if (fileName.isEmpty() || fileName == presetExtension)
        return {};

    for (const auto& root : { SharedConstants::userPresetsFolder(), SharedConstants::sharedPresetsFolder() })
    {
        const auto product = PresetNaming::childWithin (root, { productName });
        if (product == juce::File())
            continue;
        const auto found = newestMatch (product, fileName);
        if (found != juce::File())
            return found;
    }
    return {};
}

juce::ValueTree InternalPlugin::readPresetFile (const juce::File& file) const
{
    const auto xml = parsePresetXml (file);
    if (xml == nullptr || xml->getNumChildElements() == 0)
    {
        // An empty or truncated download never survives a read.
        PresetNaming::deleteInsidePresetRoots (file);
        return {};
    }
    auto tree = juce::ValueTree::fromXml (*xml);
    dropOwnership (tree);
    return tree;
}

// Adopts the file's meta and passes its session to LoadStateNode, which only posts the loader's
// start, so the new session is not yet applied when this returns. Without force, a preset that is
// already loaded, whatever its letter case, is left alone. With no file on disk a download is
// requested and the current preset stays.
void InternalPlugin::loadPresetFile (const juce::String& presetName, bool force)
{
    // Set ahead of the early returns, so a request that ends in a download, or finds its preset
    // already loaded, counts too.
    presetLoadRequested = true;

    const auto name = toDisplayName (presetName);
    const auto file = findPresetFile (getName(), name);

    if (! force && getLoadedPresetName().equalsIgnoreCase (name))
        return;

    if (skipProcessing())
        stopLoaderThread();

    {
        const juce::ScopedLock sl (nameLock);
        requestedPresetName = name;
        refreshedClipKey = {};
    }

    if (apiClient.isDownloading (file == juce::File() ? juce::String() : file.getFullPathName()))
        return;

    if (! file.existsAsFile())
    {
        requestPresetDownload (name);
        return;
    }

    auto tree = readPresetFile (file);
    if (! tree.isValid())
        return;

    if (force)
    {
        // A forced load forgets the last download, so the version check below can ask for the same
        // name again instead of being swallowed by requestPresetDownload.
        const juce::ScopedLock sl (lastDownloadLock());
        lastDownloadName() = {};
    }

    // A newer copy at the web service is fetched, but the file at hand is loaded now.
    const double fileVersion = tree.hasProperty (productVersionKey) ? (double) tree.getProperty (productVersionKey) : -1.0;
    const auto libraryEntry = sharedData->getLibraryManager().findPack (getName(), name);
    if (libraryEntry.hasProperty (productVersionKey) && (double) libraryEntry.getProperty (productVersionKey) > fileVersion)
        requestPresetDownload (name);

    if (isMaster)
    {
        fadeOutRequested = true;
        // The predicate never stops the wait; it ends when the fade is done, the processor is
        // suspended or the time limit is reached.
        waitForFadeOut ([] { return false; }, loadFadeStepMs);
    }

    // A loader that took the lock since the stop above (a settings load posted meanwhile) is
    // waited for: a load that kept the previous preset's name would save that one under it.
    const LoaderWaitingLock held (presetLock);
    // adoptPresetMeta and mergePresetInfo each try presetLock themselves and skip their work if
    // another thread has it. Holding it here lets both through, as the lock is re-entrant.
    adoptPresetMeta (tree);
    mergePresetInfo (tree, false);

    // The previous session must not pass for this preset's.
    stateTree = juce::ValueTree (PresetKeys::state);
    LoadStateNode (tree);

    // LoadStateNode replaces stateTree only when the file carries a session. If it is still the
    // blank tree from above, the file had none: the trees are cleared and the name is kept in
    // fallbackPresetName so stepping can go on from here.
    if (stateTree.getNumChildren() == 0 && stateTree.getNumProperties() == 0)
    {
        fallbackPresetName = name;
        currentPresetIndex = copyPresetNames().indexOf (name, true);
        clearPresetTrees();
        // The fade requested above is ended here at once, as there is no session to wait for.
        fadeOutRequested = false;
    }
    else
    {
        fallbackPresetName = {};
        tree.removeProperty (PresetKeys::state, nullptr);
        mergePresetInfo (tree, false);
        sendChangeMessage();
    }
}

// Asks for a name once. A second request for the same name in a row is dropped and clears the
// memory, so a third goes out again: A is sent, A is dropped, A is sent. This keeps a load that
// still finds no suitable file from asking on every try.
void InternalPlugin::requestPresetDownload (const juce::String& name)
{
    {
        const juce::ScopedLock sl (lastDownloadLock());
        if (lastDownloadName() == name)
        {
            lastDownloadName() = {};
            return;
        }
        lastDownloadName() = name;
    }

    // Runs after the lock is released, so neither the lookup nor the web call holds up other users
    // of the name. An unlisted preset gets a new entry here, and its pack is then empty.
    const auto pack = getPresetEntry (name).getProperty (PresetKeys::pack).toString();
    apiClient.downloadPreset (name, getName(), pack);
}

void InternalPlugin::loadPresetByIndex (int index)
{
    const auto names = copyPresetNames();
    if (! juce::isPositiveAndBelow (index, names.size()))
        return;
    loadPresetByName (names[index]);
}

void InternalPlugin::loadPresetByName (const juce::String& name)
{
    // Becomes -1 for a name not in the list; stepToExistingPreset then works out the position from
    // the loaded or fallback name.
    currentPresetIndex = copyPresetNames().indexOf (name, true);
    loadPresetFile (name, true);
}

// Walks the list in one direction, wrapping at the ends, and loads the first preset that has a
// file on disk. Listed presets without a file are passed over, so stepping never starts a download
// for them. After one full lap without a hit nothing changes.
void InternalPlugin::stepToExistingPreset (int direction)
{
    const auto names = copyPresetNames();
    const int n = names.size();
    if (n == 0)
        return;

    int current = currentPresetIndex;
    if (current < 0)
        current = names.indexOf (getLoadedPresetName(), true);
    if (current < 0 && fallbackPresetName.isNotEmpty())
        current = names.indexOf (fallbackPresetName, true);

    // With 5 names, going forward from 4 gives 5 % 5 = 0, and going back from 0 gives (5 + 0 - 1)
    // % 5 = 4. Adding n keeps the backward step from turning negative.
    const int start = direction > 0 ? (current + 1) % n : (n + current - 1) % n;
    int index = juce::jmax (0, start);
    do
    {
        if (findPresetFile (getName(), names[index]).existsAsFile())
        {
            loadPresetByIndex (index);
            return;
        }
        // The same wrap for each further step: from 0 backward with 5 names, (0 - 1 + 5) % 5 = 4.
        index = (index + direction + n) % n;
    } while (index != juce::jmax (0, start));
}

void InternalPlugin::loadNextPreset()
{
    stepToExistingPreset (1);
}

void InternalPlugin::loadPreviousPreset()
{
    stepToExistingPreset (-1);
}

// Deletes the copy a load would pick and loads the name again. If another copy remains, in a
// different pack or the shared folder, that one is loaded; otherwise the load asks for a download.
void InternalPlugin::reloadCurrentPreset()
{
    // Taken before the trees are cleared, since the name is needed for both the delete and the
    // load.
    const auto name = getLoadedPresetName();
    if (name.isEmpty())
        return;
    deletePresetFile (name);
    clearPresetTrees();
    loadPresetFile (name, true);
}

// Never returns an invalid tree: an unknown name gets a new entry in presetsTree. The result is a
// handle to that entry, so what callers set on it changes the list directly.
juce::ValueTree InternalPlugin::getPresetEntry (const juce::String& presetName)
{
    auto name = toDisplayName (presetName);
    const auto loaded = getLoadedPresetName();
    // The lookup below is case-sensitive. Taking the loaded preset's spelling keeps "bass" from
    // getting a second entry beside a loaded "Bass".
    if (name != loaded && name.equalsIgnoreCase (loaded))
        name = loaded;

    auto entry = presetsTree.getChildWithProperty (PresetKeys::name, name);
    if (! entry.isValid())
    {
        entry = juce::ValueTree (presetType);
        entry.setProperty (PresetKeys::name, name, nullptr);
        presetsTree.appendChild (entry, nullptr);
    }
    return entry;
}

void InternalPlugin::addPresetFileToList (const juce::File& file)
{
    const auto xml = parsePresetXml (file);
    if (xml == nullptr)
    {
        // The name inside the file cannot be read, so the entry to remove is found by the file's
        // own name.
        auto entry = presetsTree.getChildWithProperty (PresetKeys::name, file.getFileNameWithoutExtension());
        if (entry.isValid())
            presetsTree.removeChild (entry, nullptr);
        PresetNaming::deleteInsidePresetRoots (file);
        return;
    }
    if (xml->getNumChildElements() == 0)
    {
        PresetNaming::deleteInsidePresetRoots (file);
        return;
    }

    auto tree = juce::ValueTree::fromXml (*xml);
    dropOwnership (tree);
    // A root element without properties names no preset. Unlike the two cases above, the file is
    // left on disk.
    if (tree.getNumProperties() == 0)
        return;

    const auto name = toDisplayName (tree.getProperty (PresetKeys::name).toString());
    if (PresetNaming::toFileNameComponent (name).isEmpty())
        return;

    auto entry = getPresetEntry (name);
    entry.copyPropertiesAndChildrenFrom (tree, nullptr);
    entry.removeProperty (PresetKeys::state, nullptr);
    // The copy above replaced the entry's properties, its name included, so the display form is
    // put back; getPresetEntry would not find the entry by another spelling.
    entry.setProperty (PresetKeys::name, name, nullptr);

    // A file from before pack folders moves into its pack.
    const auto productFolder = PresetNaming::childWithin (SharedConstants::userPresetsFolder(), { getName() });
    // Only a file lying directly in the product folder is moved; one already in a pack subfolder
    // has a different parent. Without a pack property it goes to the user pack.
    if (productFolder != juce::File() && file.getParentDirectory() == productFolder)
    {
        const auto target = PresetNaming::childWithin (productFolder, { tree.getProperty (PresetKeys::pack, userPack).toString(), file.getFileName() });
        if (target != juce::File() && target.getParentDirectory().createDirectory())
            file.moveFileTo (target);
    }

    // Taken only now, so readers of the names do not wait for the parsing and moving above.
    const juce::ScopedLock sl (nameLock);
    if (! presetNames.contains (name, true))
        presetNames.add (name);
    presetNames.sortNatural();
}

// Lists the presets lying beside the given file, without descending into subfolders.
void InternalPlugin::loadPackPresets (const juce::File& presetFile)
{
    // Checked before the scan because addPresetFileToList enters what it finds into the list; a
    // path outside the preset roots must not bring in its neighbours.
    if (! PresetNaming::isInsidePresetRoots (presetFile))
        return;
    for (const auto& entry : juce::RangedDirectoryIterator (presetFile.getParentDirectory(), false, "*" + presetExtension, juce::File::findFiles))
        addPresetFileToList (entry.getFile());
}

void InternalPlugin::clearPreset()
{
    clearPresetTrees();
    sendChangeMessage();
}

void InternalPlugin::triggerPresetSearch()
{
    // A request made while a search is running is dropped, not queued.
    if (! isMaster || presetSearcher == nullptr || presetSearcher->isThreadRunning())
        return;
    presetSearcher->setMode (1);
    presetSearcher->startThread();
}

juce::StringArray InternalPlugin::getPacks() const
{
    return sharedData->getLibraryManager().listFolderFiles (getName());
}

juce::Array<juce::File> InternalPlugin::getPresetsInPack (const juce::String& pack) const
{
    return sharedData->getLibraryManager().listPresetFiles (getName(), pack);
}

juce::StringArray InternalPlugin::getPresetNamesInPack (const juce::String& pack) const
{
    juce::StringArray names;
    for (const auto& file : getPresetsInPack (pack))
        names.add (file.getFileNameWithoutExtension());
    return names;
}

void InternalPlugin::addMissingPresetNames (const juce::StringArray& names)
{
    const juce::ScopedLock sl (nameLock);
    const auto before = presetNames.size();
    for (const auto& name : names)
        if (! presetNames.contains (name))
            presetNames.add (name);
    // Names are only ever added here, so a changed size is enough to tell that the order needs
    // restoring.
    if (presetNames.size() != before)
        presetNames.sortNatural();
}

// Removes one copy, the one findPresetFile prefers. Copies in other packs or in the shared folder
// stay and can be found by the next load.
void InternalPlugin::deletePresetFile (const juce::String& name)
{
    PresetNaming::deleteInsidePresetRoots (findPresetFile (getName(), name));
    triggerPresetSearch();
}

// Returns the first exact match in directory order, not the newest, and does not look in the
// shared folder. The name is used as given, without toDisplayName.
juce::File InternalPlugin::findPresetFileInUserFolder (const juce::String& name) const
{
    const auto folder = PresetNaming::childWithin (SharedConstants::userPresetsFolder(), { getName() });
    const auto fileName = PresetNaming::toFileNameComponent (name + presetExtension);
    if (folder == juce::File() || ! folder.isDirectory() || fileName.isEmpty())
        return {};
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, fileName, juce::File::findFiles))
        if (entry.getFile().getFileName() == fileName)
            return entry.getFile();
    return {};
}

juce::ValueTree InternalPlugin::preparePackNodes()
{
    auto& library = sharedData->getLibraryManager();
    // Asking for the child is what creates it, so the returned node is not needed.
    for (const auto& child : presetsTree)
        library.getPackByName (getName(), child.getProperty (PresetKeys::pack).toString()).getOrCreateChildWithName ("presets", nullptr);
    return packsTree;
}

//==============================================================================
void InternalPlugin::mergePresetInfo (juce::ValueTree tree, bool force)
{
    const juce::ScopedTryLock sl (presetLock);
    if (! sl.isLocked())
        return;

    const auto name = tree.getProperty (PresetKeys::name).toString();
    if (name.isEmpty())
        return;
    if (! tree.hasProperty (productNameKey) || tree.getProperty (productNameKey).toString() != getName())
        return;
    if (force && ! tree.hasProperty (PresetKeys::id))
        return;

    auto entry = getPresetEntry (name);
    // Equality of value trees means the same node, not the same content: there is nothing to merge
    // an entry into itself.
    if (entry == tree)
        return;

    const int entryId = entry.getProperty (PresetKeys::id, -1);
    const int treeId = tree.getProperty (PresetKeys::id, -1);
    // An id of -1 means none. With 12 in the entry and 40 in the tree, the entry is emptied and
    // refilled from the tree. With 12 against no id and no force, the merge goes on below and 12
    // is kept.
    if (entryId != -1 && entryId != treeId)
    {
        if (! entry.getProperty (PresetKeys::name).toString().equalsIgnoreCase (name))
            return;
        if (force || treeId != -1)
        {
            entry.removeAllProperties (nullptr);
            entry.removeAllChildren (nullptr);
            entry.copyPropertiesAndChildrenFrom (tree, nullptr);
            entry.removeProperty (PresetKeys::state, nullptr);
            return;
        }
    }

    // An asset tree may replace an entry above, but its properties are not mixed into an existing
    // one.
    if (tree.hasType (PresetKeys::asset))
        return;

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto key = tree.getPropertyName (i);
        const auto value = tree.getProperty (key);

        if (key == PresetKeys::state || key == dirtyKey)
            continue;
        if ((key == PresetKeys::name || key == presetNameKey) && value.toString().isEmpty())
            continue;
        if (key == PresetKeys::id)
        {
            // An id already present is kept unless force is set, and -1 never overwrites anything.
            if ((force || ! entry.hasProperty (PresetKeys::id) || (int) entry.getProperty (PresetKeys::id) == -1) && (int) value != -1)
                entry.setProperty (PresetKeys::id, (int) value, nullptr);
            continue;
        }
        if (key == PresetKeys::owned)
        {
            // Ownership can be gained in this loop but not lost: a false value in the tree leaves
            // a true one standing.
            if ((bool) value && ! (bool) entry.getProperty (PresetKeys::owned, false))
                entry.setProperty (PresetKeys::owned, true, nullptr);
            continue;
        }
        if (key == downloadLinkKey && value.toString().endsWith ("fx"))
            continue;
        // Compared as text, so a number 2 and the text "2" count as equal and the entry is not
        // touched.
        if (entry.getProperty (key).toString() != value.toString())
            entry.setProperty (key, value, nullptr);
    }

    // Done after the loop, because the loop may just have copied these keys in from the tree.
    for (auto dropped : { "presetGroup", "preset_group", "group", "userEmail", "pluginVersion", "crateyard_asset_id", "crateyard_producer_name" })
        entry.removeProperty (dropped, nullptr);
    sendChangeMessage();
}

// Replaces the whole set of meta properties, dropping those missing from the edited tree, but
// leaves children such as the asset alone. Waits for presetLock, which the loader holds for its
// whole run.
void InternalPlugin::savePresetMeta (const juce::ValueTree& edited)
{
    const juce::ScopedLock sl (presetLock);
    metaTree.copyPropertiesFrom (edited, nullptr);
}

// Builds the preset from the meta and the current session, writes it to its pack folder and
// returns the file. An empty File means nothing was saved: processing is skipped, the name is
// empty, or a folder or write failed.
juce::File InternalPlugin::savePresetFile()
{
    if (skipProcessing())
        return {};

    const juce::ScopedLock sl (presetLock);
    saving = true;
    // Clears the flag on each of the return paths below, the failed ones included.
    const juce::ScopeGuard savingEnds { [this]
                                        { saving = false; } };

    metaTree.setProperty (productNameKey, getName(), nullptr);
    metaTree.setProperty (productVersionKey, juce::String (getVersionNumber(), 2), nullptr);

    juce::ValueTree preset (presetType);
    const auto asset = metaTree.getOrCreateChildWithName (PresetKeys::asset, nullptr);
    // A node can have only one parent, so a copy goes into the preset and metaTree keeps its own
    // asset.
    preset.appendChild (asset.createCopy(), nullptr);

    for (int i = 0; i < metaTree.getNumProperties(); ++i)
    {
        const auto key = metaTree.getPropertyName (i);
        const auto value = metaTree.getProperty (key);
        if (key != PresetKeys::owned && key != PresetKeys::state && ! value.isVoid())
            preset.setProperty (key, value, nullptr);
    }

    // The session child, with the second copy of the asset the state builder puts first.
    juce::ValueTree withSession (presetType);
    saveState (withSession);
    if (! withSession.getChildWithName (PresetKeys::asset).isValid())
        withSession.addChild (asset.createCopy(), 0, nullptr);
    for (auto child : withSession)
        preset.appendChild (child.createCopy(), nullptr);
    preset.removeProperty (PresetKeys::owned, nullptr);
    // The asset copies bring their own flag with them, so it is removed from the children as well
    // as the root.
    for (auto child : preset)
        child.removeProperty (PresetKeys::owned, nullptr);

    auto name = preset.getProperty (PresetKeys::name).toString();
    if (name.isEmpty())
        name = preset.getProperty (presetNameKey).toString();
    if (name.isEmpty())
        return {};
    preset.setProperty (presetNameKey, name, nullptr);

    // Only a developer account can choose the pack, with Core as the default; any other save goes
    // to the user pack whatever the meta says.
    const auto pack = sharedData->isDeveloperAccount() ? preset.getProperty (PresetKeys::pack, corePack).toString() : userPack;
    const auto productFolder = PresetNaming::childWithin (SharedConstants::userPresetsFolder(), { getName() });
    const auto target = PresetNaming::childWithin (productFolder, { pack, name + presetExtension });
    if (productFolder == juce::File() || target == juce::File() || ! target.getParentDirectory().createDirectory())
        return {};

    // Written aside and swapped in, so a failed write keeps the old preset.
    const auto xml = preset.createXml();
    if (xml == nullptr)
        return {};
    {
        // The temporary file sits beside the target, and its destructor removes it when a write
        // fails. The block ends its life before the clean-up scan below.
        juce::TemporaryFile temp (target);
        if (! xml->writeTo (temp.getFile()) || ! temp.overwriteTargetFileWithTemporary())
            return {};
    }
    // newestMatch picks by this time, so the copy just saved must not look older than others.
    target.setLastModificationTime (juce::Time::getCurrentTime());

    // Older copies of the same name in the product folder or other packs go.
    const auto fileName = target.getFileName();
    // Reached only after the new file is in place, so a failed save costs no older copy.
    for (const auto& entry : juce::RangedDirectoryIterator (productFolder, true, fileName, juce::File::findFiles))
    {
        const auto f = entry.getFile();
        if (f != target && f.getFileName() == fileName)
            PresetNaming::deleteInsidePresetRoots (f);
    }

    sessionStateTree = stateTree.createCopy();
    sendChangeMessage();
    return target;
}

// Unchanged presets are editable when free or in the Core pack. Beyond that, the user must own the
// preset or be its producer.
bool InternalPlugin::isPresetEditable (const juce::ValueTree& meta, int userId)
{
    // A missing flag counts as dirty, so this shortcut needs an explicit false. Likewise a missing
    // price counts as 1, not as free: dirty false with price 0 passes, dirty false with no price
    // does not.
    if (! (bool) meta.getProperty (dirtyKey, true))
    {
        if ((int) meta.getProperty ("price", 1) == 0)
            return true;
        if (meta.getProperty (PresetKeys::pack).toString() == corePack)
            return true;
    }
    const auto asset = meta.getChildWithName (PresetKeys::asset);
    if ((bool) meta.getProperty (PresetKeys::owned, false) || (bool) asset.getProperty (PresetKeys::owned, false))
        return true;
    // Without a producer the id reads as -11, which matches no other user id.
    return (int) asset.getProperty ("producer_id", -11) == userId;
}

bool InternalPlugin::canEditPreset()
{
    return isPresetEditable (metaTree, sharedData->getUserId());
}

juce::String InternalPlugin::getPresetInfo()
{
    return metaTree.getProperty ("plugin_version").toString() + " "
           + metaTree.getChildWithName (PresetKeys::asset).getProperty ("plugin_version").toString();
}

// Asks by id when there is one and then by name as well, so one call can send two requests. It
// gives up at once if another thread has presetLock, for instance a loader applying a session.
void InternalPlugin::requestLoadedPresetInfo (bool wait)
{
    if (! isMaster || ! metaTree.isValid())
        return;
    const juce::ScopedTryLock sl (presetLock);
    if (! sl.isLocked())
        return;

    if (metaTree.hasProperty (PresetKeys::id))
        apiClient.requestPresetById (metaTree.getProperty (PresetKeys::id), wait);

    auto name = metaTree.getProperty (PresetKeys::name).toString();
    if (name.isEmpty())
        name = metaTree.getProperty (presetNameKey).toString();
    // After clearPresetTrees the meta is valid but has no properties, so this is where a call
    // without a preset ends.
    if (name.isEmpty())
        return;
    apiClient.getPresetByName (name, getName(), wait);
}
