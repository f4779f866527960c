/*
 * Keeps clips, tracks, presets and packs as value trees under one root, and fills them from index
 * files, folder scans and answers of the web service. Lookups return live nodes; some of them, on
 * a miss, also ask the web client, whose answers come back through handleApiResponse() and are
 * merged into the same trees. One lock guards the trees and the scan folders, scannerLock guards
 * the scan thread. Web requests, opening audio files and joining threads happen without the tree
 * lock. The destructor writes the lists back once the workers have ended.
 */
#include "online/LibraryManager.h"

#include "core/shared/Notices.h"
#include "core/shared/PackExtraction.h"
#include "core/shared/PresetNaming.h"
#include "core/shared/SettingsFiles.h"
#include "core/shared/SharedConstants.h"
#include "online/LibraryWorkers.h"
#include "online/WebCacheFiles.h"

namespace
{
const juce::String samplePlayerProduct { "Sample Player" };
const juce::Identifier idKey { "id" }, nameKey { "name" }, pathKey { "path" }, checkedServerKey { "checkedServer" };
const juce::Identifier presetsKey { "presets" }, presetKey { "preset" }, packKey { "pack" };

// Holds the one opener of the process. As a local static it is built on first use, so it can be
// set before a library exists; until then it is empty.
std::function<void (LibraryManager&)>& scanWindowOpener()
{
    static std::function<void (LibraryManager&)> opener;
    return opener;
}

// Looks at the node itself, then at the whole subtree of each child in order, and returns the
// first hit. An invalid tree means there was none.
juce::ValueTree depthFirst (const juce::ValueTree& node, const juce::Identifier& name, const juce::var& value)
{
    // A missing property reads as a void value, so without the first test a search for a void
    // value would match nodes that lack the property.
    if (node.hasProperty (name) && node.getProperty (name) == value)
        return node;
    for (const auto& child : node)
        if (auto found = depthFirst (child, name, value); found.isValid())
            return found;
    return {};
}

juce::String naturalText (const juce::ValueTree& tree, const juce::Identifier& name)
{
    return tree.getProperty (name).toString();
}

struct NaturalFileOrder
{
    static int compareElements (const juce::File& a, const juce::File& b)
    {
        // Natural order compares digits as numbers, so "Pad 2" comes before "Pad 10"; false means
        // that case is ignored.
        return a.getFileNameWithoutExtension().compareNatural (b.getFileNameWithoutExtension(), false);
    }
};

void sortNatural (juce::StringArray& names)
{
    std::sort (names.begin(), names.end(), [] (const juce::String& a, const juce::String& b)
               { return a.compareNatural (b, false) < 0; });
}

// The two "Presets" folders of a product (shared first), as far as the names stay inside them.
juce::Array<juce::File> presetFolders (const juce::StringArray& components)
{
    juce::Array<juce::File> folders;
    // A folder that does not exist is left out, so the result holds none, one or two folders.
    // listPresetFiles() relies on the shared one being first.
    for (const auto& root : { SharedConstants::sharedPresetsFolder(), SharedConstants::userPresetsFolder() })
        if (const auto folder = PresetNaming::childWithin (root, components); folder.isDirectory())
            folders.add (folder);
    return folders;
}
} // namespace

//==============================================================================
int PropertyComparator::compareElements (const juce::ValueTree& a, const juce::ValueTree& b) const
{
    // Returns equal when there is nothing to compare: an invalid entry, no primary key, or a first
    // entry without properties.
    if (! a.isValid() || ! b.isValid() || primary.isNull() || a.getNumProperties() == 0)
        return 0;
    // With "artist" and "title" as keys, two entries by one artist are ordered by title. Without a
    // second key the first one decides alone.
    const auto first = naturalText (a, primary).compareNatural (naturalText (b, primary), false);
    if (first != 0 || secondary.isNull())
        return first;
    return naturalText (a, secondary).compareNatural (naturalText (b, secondary), false);
}

//==============================================================================
const std::array<const char*, 5>& LibraryManager::indexNames()
{
    // A position in this array is the index that indexFileRead() and indexReadable use. The name
    // is both the type of the tree under the root and the name of its file on disk.
    static const std::array<const char*, 5> names { "Samples", "Tracks", "Presets", "Packs", "AudioPacks" };
    return names;
}

// The order matters: the flags are cleared and the trees hang under libraryRoot before the reader
// thread starts. Otherwise indexFileRead() could create nodes of its own, which the members would
// not refer to. The formats are registered before the preview player is made, and the first scan
// starts last.
LibraryManager::LibraryManager()
{
    for (auto& flag : indexReadable)
        flag = false;

    packDownloader = std::make_unique<PackDownloader> (*this);
    packInstaller = std::make_unique<PackInstaller> (*this);

    SharedConstants::userDataRoot().getChildFile ("Samples").getChildFile ("Downloads").createDirectory();

    // A ValueTree is a handle to a shared node, so samples and the root's child are the same list.
    // A search over the whole root meets the tracks first, then the samples, in the order given
    // here.
    for (auto* tree : { &tracks, &samples, &presets, &packs, &audioPacks })
        libraryRoot.appendChild (*tree, nullptr);

    formatManager.registerBasicFormats();
    previewPlayer = std::make_unique<AudioPlayer> (formatManager);

    reader = std::make_unique<LibraryReader> (libraryRoot, *this);
    reader->startThread();

    const auto settingsFile = SharedConstants::libraryFolder().getChildFile ("Settings");
    // Leaves a settings file to open on a first start. When it yields no valid tree, the scan
    // folders just stay empty.
    if (! settingsFile.exists())
    {
        settingsFile.getParentDirectory().createDirectory();
        settingsFile.create();
    }
    if (juce::FileInputStream in (settingsFile); in.openedOk())
    {
        juce::MemoryBlock bytes;
        in.readIntoMemoryBlock (bytes);
        if (const auto settings = LibraryReader::readIndexTree (bytes); settings.isValid())
            loadScanFolders (settings);
    }

    webClient.addChangeListener (this);
    rescanFolders (SharedConstants::userDataRoot().getChildFile ("Samples").getChildFile ("Downloads").getFullPathName());
}

LibraryManager::~LibraryManager()
{
    // Every worker is asked to end and joined before anything is written; a preview read
    // is cut short first.
    previewPlayer.reset();
    reader->signalThreadShouldExit();
    reader->stopThread (-1);
    // Removed before the installer is stopped, so that no further answer makes handleApiResponse()
    // hand it another archive.
    webClient.removeChangeListener (this);
    {
        const juce::ScopedLock sl (scannerLock);
        if (scanner != nullptr)
            scanner->stopThread (-1);
    }
    packDownloader->stop();
    packInstaller->stop();

    writeIndexFiles();

    const juce::ScopedLock sl (scannerLock);
    scanner.reset();
    reader.reset();
    packDownloader.reset();
    packInstaller.reset();
}

void LibraryManager::writeIndexFiles()
{
    const auto folder = SharedConstants::libraryFolder();
    // A plain file with the folder's name would keep the folder from being created.
    if (folder.existsAsFile())
        folder.deleteFile();
    folder.createDirectory();

    // The copies are taken under the lock and written after it is released, so a slow disk does
    // not hold up other threads and the files show the library at one moment.
    std::array<juce::ValueTree, 5> copies;
    juce::ValueTree settings ("settings");
    {
        const juce::ScopedLock sl (lock);
        for (size_t i = 0; i < copies.size(); ++i)
            copies[i] = libraryRoot.getChildWithName (indexNames()[i]).createCopy();
        saveScanFolders (settings);
    }

    // A tree that was never read in (its file unreadable, the reader stopped early) would
    // replace the file with less than it holds: such a file stays as it is.
    for (size_t i = 0; i < copies.size(); ++i)
        if (indexReadable[i])
            SettingsFiles::writeTree (copies[i], folder.getChildFile (indexNames()[i]));
    SettingsFiles::writeTree (settings, folder.getChildFile ("Settings"));
}

// Takes over one index file; index must be a position in indexNames(), 0 to 4. An invalid tree
// changes nothing in the list but still marks it as readable, which lets writeIndexFiles() write
// it. A file that could not be read must therefore not be reported here.
void LibraryManager::indexFileRead (int index, const juce::ValueTree& tree)
{
    if (tree.isValid())
    {
        const juce::ScopedLock sl (lock);
        // The node stays the same and its content is replaced as a whole. The members still refer
        // to it, and whatever the list held before is gone.
        libraryRoot.getOrCreateChildWithName (indexNames()[(size_t) index], nullptr).copyPropertiesAndChildrenFrom (tree, nullptr);
    }
    indexReadable[(size_t) index] = true;
}

//==============================================================================
void LibraryManager::storeSample (const juce::ValueTree& description)
{
    // A description without an id cannot be matched to an entry later, so it is dropped.
    const int id = description.getProperty (idKey, -1);
    if (id == -1)
        return;
    const juce::ScopedLock sl (lock);
    auto entry = samples.getChildWithProperty (idKey, id);
    if (! entry.isValid())
    {
        // Identifiers are case-sensitive: this "sample" is another type than the "Sample" made by
        // addSampleFile(). setScanFolders() removes the latter and leaves this one.
        entry = juce::ValueTree ("sample");
        entry.setProperty (idKey, id, nullptr);
        samples.appendChild (entry, nullptr);
    }
    // Merged, not replaced: a clip's file on disk keeps its path, title and pack.
    for (int i = 0; i < description.getNumProperties(); ++i)
        entry.setProperty (description.getPropertyName (i), description.getProperty (description.getPropertyName (i)), nullptr);
    if (description.getNumChildren() > 0)
    {
        // The children are replaced as a set, and just when the description brings some. They are
        // copied because a node can have one parent at a time.
        entry.removeAllChildren (nullptr);
        for (const auto& child : description)
            entry.appendChild (child.createCopy(), nullptr);
    }
}

// Adds what the entry lacks and changes nothing it has, so a value set before this call stays and
// one set after it wins. An entry without a usable path, or with a file that cannot be opened, is
// left as it is.
void LibraryManager::readAudioTags (juce::ValueTree& entry)
{
    const juce::File file (normalisePath (entry.getProperty (pathKey).toString()));
    if (! juce::File::isAbsolutePath (file.getFullPathName()) || ! file.existsAsFile())
        return;
    const std::unique_ptr<juce::AudioFormatReader> audio (formatManager.createReaderFor (file));
    if (audio == nullptr || audio->sampleRate <= 0.0)
        return;

    const auto setMissing = [&entry] (const juce::Identifier& key, const juce::var& value)
    {
        if (! entry.hasProperty (key))
            entry.setProperty (key, value, nullptr);
    };
    // 441000 samples at 44100 Hz give 10 seconds. The rate was tested above, so this does not
    // divide by 0.
    const auto seconds = (double) ((float) audio->lengthInSamples / (float) audio->sampleRate);
    setMissing ("filename", file.getFileNameWithoutExtension());
    setMissing ("name", file.getFileNameWithoutExtension());
    setMissing ("title", file.getFileNameWithoutExtension());
    setMissing ("source", file.getFullPathName());
    setMissing ("length", seconds);
    setMissing ("duration", seconds);
    setMissing ("artist", file.getParentDirectory().getFileName());
}

namespace
{
// The fresh entry's properties into the stored one: the given keys always, the tags where missing.
void mergeEntry (juce::ValueTree& stored, const juce::ValueTree& fresh, std::initializer_list<const char*> alwaysKeys)
{
    // Properties the fresh entry lacks are not touched. With "Kick" stored as title and "kick_01"
    // in the fresh entry, "kick_01" replaces it just when "title" is among the given keys.
    for (int i = 0; i < fresh.getNumProperties(); ++i)
    {
        const auto key = fresh.getPropertyName (i);
        const bool always = std::any_of (alwaysKeys.begin(), alwaysKeys.end(), [&key] (const char* k)
                                         { return key.toString() == k; });
        if (always || ! stored.hasProperty (key))
            stored.setProperty (key, fresh.getProperty (key), nullptr);
    }
}
} // namespace

// Entries are matched by full path, so adding a file again updates its entry instead of making a
// second one. The result is the live node, to be changed under the lock, or an invalid tree when
// the file does not exist.
juce::ValueTree LibraryManager::addSampleFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    // Read before the lock: opening the file may take long.
    const auto path = file.getFullPathName();
    juce::ValueTree fresh ("Sample");
    const auto title = juce::File::createLegalFileName (file.getFileNameWithoutExtension());
    fresh.setProperty ("title", title, nullptr);
    fresh.setProperty ("filename", title, nullptr);
    fresh.setProperty (pathKey, path, nullptr);
    fresh.setProperty ("source", path, nullptr);
    fresh.setProperty ("originalFile", path, nullptr);
    fresh.setProperty ("artist", file.getParentDirectory().getFileName(), nullptr);
    // A pack installed into "Samples" keeps its clips in a folder named after it.
    const auto samplesFolder = SharedConstants::userDataRoot().getChildFile ("Samples");
    // For "Samples/Drums/Kick.wav" the top folder is "Drums", which becomes the pack. For
    // "Samples/Kick.wav" the relative path has no separator, so top equals the file's name and no
    // pack is set.
    if (file.isAChildOf (samplesFolder))
        if (const auto top = file.getRelativePathFrom (samplesFolder).upToFirstOccurrenceOf (juce::File::getSeparatorString(), false, false);
            top.isNotEmpty() && top != "Downloads" && top != file.getFileName())
            fresh.setProperty (packKey, top, nullptr);
    // Called after the names are set, so what it can still add is the name, the length and the
    // duration.
    readAudioTags (fresh);

    juce::ValueTree entry;
    {
        const juce::ScopedLock sl (lock);
        entry = samples.getChildWithProperty (pathKey, path);
        // A clip the service described (it has an id) keeps the title and artist it was given.
        if (entry.isValid() && entry.hasProperty (idKey))
            mergeEntry (entry, fresh, { "path", "source", "originalFile" });
        else if (entry.isValid())
            mergeEntry (entry, fresh, { "title", "filename", "path", "source", "originalFile", "artist" });
        else
        {
            entry = fresh.createCopy();
            samples.appendChild (entry, nullptr);
        }
    }
    sendChangeMessage();
    return entry;
}

juce::ValueTree LibraryManager::addTrackFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};
    // A file that no registered format can open makes no track, while addSampleFile() stores such
    // a file without a length.
    if (std::unique_ptr<juce::AudioFormatReader> audio (formatManager.createReaderFor (file)); audio == nullptr)
        return {};

    const auto path = file.getFullPathName();
    juce::ValueTree fresh ("Track");
    fresh.setProperty (pathKey, path, nullptr);
    fresh.setProperty ("originalFile", path, nullptr);
    readAudioTags (fresh);
    // The folder names a track's artist, whatever the tags say.
    fresh.setProperty ("artist", file.getParentDirectory().getFileName(), nullptr);

    const juce::ScopedLock sl (lock);
    auto entry = tracks.getChildWithProperty (pathKey, path);
    if (entry.isValid())
        mergeEntry (entry, fresh, { "path", "originalFile", "artist" });
    else
    {
        entry = fresh.createCopy();
        tracks.appendChild (entry, nullptr);
    }
    return entry;
}

//==============================================================================
juce::ValueTree LibraryManager::getSampleById (int clipId)
{
    // storeSample() takes -1 for a missing id, so there is nothing to look for and no request is
    // sent.
    if (clipId == -1)
        return {};
    {
        const juce::ScopedLock sl (lock);
        if (auto sample = samples.getChildWithProperty (idKey, clipId); sample.isValid())
            return sample;
    }
    // The answer comes later: the caller gets an invalid tree now and has to look again. The lock
    // is already released when the request goes out.
    webClient.requestAudioInfo (clipId, false, false);
    return {};
}

// An index out of range gives an invalid tree. An index taken from a menu item fits only until the
// list is sorted or changed again.
juce::ValueTree LibraryManager::getSampleAt (int index)
{
    const juce::ScopedLock sl (lock);
    return samples.getChild (index);
}

juce::ValueTree LibraryManager::getTrackAt (int index)
{
    const juce::ScopedLock sl (lock);
    return tracks.getChild (index);
}

// A clip the library does not hold counts as not owned, and looking it up asks the service for it.
// The property is set when the answer to a purchase arrives in handleApiResponse().
bool LibraryManager::isSampleOwned (int clipId)
{
    const auto sample = getSampleById (clipId);
    const juce::ScopedLock sl (lock);
    return (bool) sample.getProperty ("owned", false);
}

juce::ValueTree LibraryManager::findChildWithProperty (const juce::Identifier& name, const juce::var& value)
{
    const juce::ScopedLock sl (lock);
    return depthFirst (libraryRoot, name, value);
}

// Searches every list under the root, so the result may be a track. "path" is tried on the whole
// library before "audioFile" is tried at all. An empty path is refused because it would match an
// entry whose path is empty.
juce::ValueTree LibraryManager::findSampleByPath (const juce::String& path)
{
    if (path.isEmpty())
        return {};
    if (auto found = findChildWithProperty (pathKey, path); found.isValid())
        return found;
    return findChildWithProperty ("audioFile", path);
}

//==============================================================================
juce::ValueTree LibraryManager::packListFor (const juce::String& productName)
{
    // May add the product's node to the tree, so the caller has to hold the lock.
    return packs.getOrCreateChildWithName (productName, nullptr);
}

juce::ValueTree LibraryManager::presetListFor (const juce::String& productName)
{
    // For the sample player the clips take the place of presets, so its list is samples itself.
    // Another product gets a node under presets, made when it is missing; the caller holds the
    // lock for that.
    return productName == samplePlayerProduct ? samples : presets.getOrCreateChildWithName (productName, nullptr);
}

const juce::String& LibraryManager::clipProduct()
{
    return samplePlayerProduct;
}

// Tries three sources in turn: the item's own path, a stored sample with the same id, and the
// local place of one of the item's links. A candidate counts when its file exists on disk; an
// empty File means that none does.
juce::File LibraryManager::findClipFile (const juce::ValueTree& item)
{
    if (const juce::File file (normalisePath (item.getProperty (pathKey).toString())); juce::File::isAbsolutePath (file.getFullPathName()) && file.existsAsFile())
        return file;
    if (const int id = item.getProperty (idKey, -1); id > 0)
    {
        const juce::ScopedLock sl (lock);
        // Goes on past an entry whose file is gone, as another one with the same id may still have
        // its file.
        for (const auto& entry : samples)
            if ((int) entry.getProperty (idKey, -1) == id)
                if (const juce::File file (entry.getProperty (pathKey).toString()); juce::File::isAbsolutePath (file.getFullPathName()) && file.existsAsFile())
                    return file;
    }
    for (const auto& link : { item.getProperty ("download_link").toString(), item.getProperty ("preview_link").toString(), getItemLink (item).toString (true) })
        if (link.isNotEmpty())
            if (const auto file = API_Adaptor::urlToLocalFile (link, false); file.existsAsFile())
                return file;
    return {};
}

// Adds the file like a scanned one, then gives its entry the id, pack and title that came with the
// pack. Empty texts leave the values taken from the file in place.
juce::ValueTree LibraryManager::addPackClip (const juce::File& file, int clipId, const juce::String& packName, const juce::String& title)
{
    auto entry = addSampleFile (file);
    if (! entry.isValid())
        return {};
    const juce::ScopedLock sl (lock);
    // A description stored for the id before its file arrived gives way to the file's entry.
    for (int i = samples.getNumChildren(); --i >= 0;)
        if (const auto other = samples.getChild (i); other != entry && (int) other.getProperty (idKey, -1) == clipId && ! other.hasProperty (pathKey))
        {
            // The file's own values win, and the description adds what is missing. It is then
            // removed, so that a lookup by id does not meet it before the file's entry. The list
            // is walked from its end, so a removal does not shift the entries still to come.
            for (int p = 0; p < other.getNumProperties(); ++p)
                if (! entry.hasProperty (other.getPropertyName (p)))
                    entry.setProperty (other.getPropertyName (p), other.getProperty (other.getPropertyName (p)), nullptr);
            samples.removeChild (i, nullptr);
        }
    // Names from the service, kept to what a menu shows.
    constexpr int longestName = 256;
    // 0 and below are not stored as ids, which agrees with findClipFile(), where an id counts from
    // 1.
    if (clipId > 0)
        entry.setProperty (idKey, clipId, nullptr);
    if (packName.isNotEmpty())
    {
        // The pack's name also becomes the artist, by which the sample menu groups its entries.
        entry.setProperty (packKey, packName.substring (0, longestName), nullptr);
        entry.setProperty ("artist", packName.substring (0, longestName), nullptr);
    }
    if (title.isNotEmpty())
        entry.setProperty ("title", title.substring (0, longestName), nullptr);
    return entry;
}

// A miss returns a pack with just its id and asks the service for the rest. The answer reaches
// mergePack(), which finds a listed pack by its id and fills that same node, so a tree the caller
// still holds gets its details later.
juce::ValueTree LibraryManager::getAudioPackById (int id)
{
    {
        const juce::ScopedLock sl (lock);
        if (auto pack = audioPacks.getChildWithProperty (idKey, id); pack.isValid())
            return pack;
    }
    juce::ValueTree pack (packKey);
    pack.setProperty (idKey, id, nullptr);
    pack.setProperty (checkedServerKey, true, nullptr);
    // While the library is not loaded the pack stays out of the list, because indexFileRead()
    // replaces the list's whole content. The caller then holds a tree that no answer will fill.
    if (isLoaded())
    {
        const juce::ScopedLock sl (lock);
        audioPacks.appendChild (pack, nullptr);
    }
    webClient.requestClipPackInfo (id);
    return pack;
}

// Finds or makes the pack and reports through ask whether the service should be asked about it.
// The caller sends the request itself, after the lock taken here has been released.
juce::ValueTree LibraryManager::packNamed (juce::ValueTree list, const juce::String& name, bool& ask)
{
    const auto display = toDisplayName (name);
    const juce::ScopedLock sl (lock);
    // An entry may be stored under the given name or under its display form. Either way it ends up
    // with the display form, and a later search with the given name still finds it through the
    // second lookup.
    auto pack = list.getChildWithProperty (nameKey, name);
    if (! pack.isValid())
        pack = list.getChildWithProperty (nameKey, display);
    if (! pack.isValid())
    {
        pack = juce::ValueTree (packKey);
        pack.setProperty (nameKey, display, nullptr);
        if (isLoaded())
            list.appendChild (pack, nullptr);
    }
    if (name != display)
        pack.setProperty (nameKey, display, nullptr);
    // An id means the pack is already described. The mark set below keeps repeated calls from
    // asking again while the answer is on its way.
    ask = ! pack.hasProperty (idKey) && ! pack.hasProperty (checkedServerKey);
    if (ask)
        pack.setProperty (checkedServerKey, true, nullptr);
    return pack;
}

juce::ValueTree LibraryManager::getAudioPackByName (const juce::String& name)
{
    bool ask = false;
    const auto pack = packNamed (audioPacks, name, ask);
    if (ask)
        webClient.requestClipPackInfoByName (name);
    return pack;
}

juce::ValueTree LibraryManager::getPackByName (const juce::String& productName, const juce::String& packName)
{
    if (productName == samplePlayerProduct)
        return getAudioPackByName (packName);

    juce::ValueTree list;
    {
        const juce::ScopedLock sl (lock);
        // Making the product's list needs the lock; packNamed() then takes the lock again for its
        // own search.
        list = packListFor (productName);
    }
    bool ask = false;
    const auto pack = packNamed (list, packName, ask);
    if (ask)
        webClient.requestPresetPackByName (productName, packName);
    return pack;
}

juce::ValueTree LibraryManager::getPackById (const juce::String& productName, int id)
{
    if (productName == samplePlayerProduct)
        return getAudioPackById (id);

    juce::ValueTree pack;
    {
        const juce::ScopedLock sl (lock);
        auto list = packListFor (productName);
        pack = list.getChildWithProperty (idKey, id);
        // An id of -1 ends here without a new entry or a request, and so does a pack that was
        // already asked for. An invalid tree has no properties, so an unknown id goes on.
        if (id == -1 || pack.hasProperty (checkedServerKey))
            return pack;
        if (! pack.isValid())
        {
            pack = juce::ValueTree (packKey);
            pack.setProperty (idKey, id, nullptr);
            list.appendChild (pack, nullptr);
        }
        pack.setProperty (checkedServerKey, true, nullptr);
    }
    webClient.requestPresetPack (id);
    return pack;
}

juce::ValueTree LibraryManager::findPack (const juce::String& productName, const juce::String& name)
{
    const juce::ScopedLock sl (lock);
    return presetListFor (productName).getChildWithProperty (nameKey, name);
}

juce::ValueTree LibraryManager::getPresetsTree (const juce::String& productName)
{
    const juce::ScopedLock sl (lock);
    return presetListFor (productName);
}

//==============================================================================
juce::ValueTree LibraryManager::mergePack (juce::ValueTree list, const juce::ValueTree& answer)
{
    // Runs under the caller's lock. The id decides which entry is updated; the name serves to find
    // the entries made before an id was known.
    auto entry = list.getChildWithProperty (idKey, answer.getProperty (idKey));
    // The entries made while only the name was known give way to the answer's.
    for (int i = list.getNumChildren(); --i >= 0;)
        if (const auto other = list.getChild (i); other != entry && ! other.hasProperty (idKey) && other.getProperty (nameKey) == answer.getProperty (nameKey))
            list.removeChild (i, nullptr);
    // A tree handed out earlier for one of the entries removed above no longer belongs to the
    // list, so its holder has to look the pack up again.
    if (! entry.isValid())
    {
        entry = juce::ValueTree (packKey);
        list.appendChild (entry, nullptr);
    }
    // Replaces the properties as a whole, so none that the answer dropped stays behind. The
    // children stay, and the presets are added to below.
    entry.removeAllProperties (nullptr);
    for (int i = 0; i < answer.getNumProperties(); ++i)
        entry.setProperty (answer.getPropertyName (i), answer.getProperty (answer.getPropertyName (i)), nullptr);

    auto entryPresets = entry.getOrCreateChildWithName (presetsKey, nullptr);
    const auto answerPresets = answer.getChildWithName (presetsKey);
    // The answer carries the preset names as property values, whatever the properties are called.
    // With the values "Pad" and "Lead" and "Pad" already stored, just "Lead" is added; a stored
    // preset that the answer lacks is kept.
    for (int i = 0; i < answerPresets.getNumProperties(); ++i)
    {
        const auto name = answerPresets.getProperty (answerPresets.getPropertyName (i));
        if (! entryPresets.getChildWithProperty (nameKey, name).isValid())
        {
            juce::ValueTree preset (presetKey);
            preset.setProperty (nameKey, name, nullptr);
            entryPresets.appendChild (preset, nullptr);
        }
    }
    return entry;
}

void LibraryManager::updateAudioPack (const juce::ValueTree& answer)
{
    // The clip-pack answers name the pack by "pack_name".
    auto named = answer;
    // The name is added to a copy, because named and answer are two handles to one node and the
    // caller's answer would change with it.
    if (! named.hasProperty (nameKey) && named.hasProperty ("pack_name"))
    {
        named = answer.createCopy();
        named.setProperty (nameKey, answer.getProperty ("pack_name"), nullptr);
    }
    // mergePack() matches by id and by name, so an answer lacking either is dropped.
    if (! named.hasProperty (idKey) || ! named.hasProperty (nameKey))
        return;
    const juce::ScopedLock sl (lock);
    mergePack (audioPacks, named);
}

void LibraryManager::updatePresetPack (const juce::String& productName, const juce::ValueTree& answer)
{
    if (productName == samplePlayerProduct)
        return updateAudioPack (answer);
    // The product's name becomes the type of its list, so it cannot be empty.
    if (! answer.hasProperty (idKey) || ! answer.hasProperty (nameKey) || productName.isEmpty())
        return;
    const juce::ScopedLock sl (lock);
    mergePack (packListFor (productName), answer);
}

//==============================================================================
juce::PopupMenu LibraryManager::artistMenu (juce::ValueTree list, int firstItemId, juce::Colour textColour, bool waitForLock)
{
    // Sorted in place, so an item's index is the entry's. The samples' menu does not wait for a
    // busy library to sort; it then shows them in the order they are.
    juce::ValueTree copy;
    {
        // The copy is taken under the same lock as the sort, so its order is that of the live
        // list. The menu is then built from the copy without holding up other threads.
        const juce::ScopedTryLock tryLock (lock);
        if (tryLock.isLocked())
        {
            PropertyComparator order ("artist", "title");
            list.sort (order, nullptr, false);
            copy = list.createCopy();
        }
    }
    if (! copy.isValid())
    {
        const juce::ScopedLock sl (lock);
        // Reached when the lock was busy. It is waited for in either case, to take the copy;
        // waitForLock decides whether the list is sorted as well.
        if (waitForLock)
        {
            PropertyComparator order ("artist", "title");
            list.sort (order, nullptr, false);
        }
        copy = list.createCopy();
    }

    juce::PopupMenu result, artist;
    juce::String currentArtist;
    const auto addArtist = [&]
    {
        // Closes the group collected so far. An empty group adds nothing, so the first entry does
        // not put an empty submenu in front.
        if (artist.getNumItems() > 0)
            result.addSubMenu (currentArtist, artist);
        artist = {};
    };
    // A description from the web service may lack the artist or the title the files have.
    const auto firstOf = [] (const juce::ValueTree& entry, std::initializer_list<const char*> keys, const juce::String& fallback)
    {
        for (const auto* key : keys)
            if (const auto text = entry.getProperty (key).toString().trim(); text.isNotEmpty())
                return text;
        return fallback;
    };
    for (int i = 0; i < copy.getNumChildren(); ++i)
    {
        const auto entry = copy.getChild (i);
        const auto name = firstOf (entry, { "artist", "pack", "producer" }, "Unknown");
        // A group is a run of neighbouring entries with the same name, which is why the list is
        // sorted by artist. In an unsorted list one artist can appear in several submenus.
        if (name != currentArtist)
            addArtist();
        currentArtist = name;

        const auto path = entry.getProperty (pathKey).toString();
        juce::PopupMenu::Item item (firstOf (entry, { "title", "name", "filename" }, juce::File (normalisePath (path)).getFileNameWithoutExtension()));
        // Reached when the entry has neither a title nor a path to take one from; the clip with id
        // 42 then shows as "Clip 42".
        if (item.text.isEmpty())
            item.text = "Clip " + entry.getProperty (idKey).toString();
        // The third entry gets firstItemId + 2. Taking firstItemId off again gives the index for
        // getSampleAt() or getTrackAt().
        item.itemID = firstItemId + i;
        // Each entry moves the hue by a thousandth of the colour circle: entry 250 is a quarter
        // turn away from the base colour, and after 1000 entries the colours repeat.
        item.colour = textColour.withRotatedHue ((float) i / 1000.0f);
        artist.addItem (item);
    }
    // The last group has no following entry that would close it.
    addArtist();
    return result;
}

juce::PopupMenu LibraryManager::getSampleArtists()
{
    return artistMenu (samples, firstSampleItemId, juce::Colour (0xffadd8e6), false);
}

juce::PopupMenu LibraryManager::getTrackArtists()
{
    return artistMenu (tracks, firstTrackItemId, juce::Colour (0xff20b2aa), true);
}

//==============================================================================
juce::StringArray LibraryManager::listFolderFiles (const juce::String& productName) const
{
    juce::StringArray names;
    // Lists the folders directly inside the product's preset folders. A name found in both the
    // shared and the user's folder appears once.
    for (const auto& folder : presetFolders ({ productName }))
        for (const auto& f : folder.findChildFiles (juce::File::findDirectories, false))
            names.addIfNotAlreadyThere (f.getFileNameWithoutExtension());
    sortNatural (names);
    return names;
}

juce::Array<juce::File> LibraryManager::listPresetFiles (const juce::String& productName, const juce::String& packName) const
{
    juce::Array<juce::File> files;
    juce::StringArray names;
    // Without a pack name the files lying directly in the product's folder are listed, with one
    // those in the pack's folder inside it. Deeper folders are not searched.
    const auto components = packName.isEmpty() ? juce::StringArray { productName } : juce::StringArray { productName, packName };
    for (const auto& folder : presetFolders (components))
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.fx"))
            if (! names.contains (f.getFileNameWithoutExtension()))
            {
                // The first file of a name wins, so a shared preset hides the user's preset of the
                // same name.
                names.add (f.getFileNameWithoutExtension());
                files.add (f);
            }
    NaturalFileOrder order;
    files.sort (order);
    return files;
}

//==============================================================================
void LibraryManager::handleApiResponse (juce::ChangeBroadcaster* source)
{
    // A change from another source brings no web answers; it is just passed on to the listeners of
    // the library.
    if (source != &webClient)
    {
        sendChangeMessage();
        return;
    }

    // Only the archives this library asked for itself get unzipped, on the installer, once whole
    // (whether or not their answer is still there); one whose download ended without it says so.
    for (auto it = packTargets.begin(); it != packTargets.end();)
    {
        const juce::File archive (*it);
        // Still to be waited for: the archive is being downloaded, or it is not on disk yet while
        // some request has no answer, which may be its own.
        if (webClient.isDownloading (*it) || (! archive.existsAsFile() && webClient.hasUnansweredRequests()))
        {
            ++it;
            continue;
        }
        if (archive.existsAsFile())
        {
            // Handed over before the entry is erased below, so the archive is not missing from
            // both places that getArchiveState() looks in.
            packInstaller->add (archive);
            if (const auto answer = webClient.getResponseFor (juce::URL (archive)); answer.text == archive.getFullPathName())
                webClient.removeResponse (answer);
        }
        else
            showDisplayWindow ("Install Failed");
        // erase() returns the next element, which is why the loop's header does not advance the
        // iterator itself.
        it = packTargets.erase (it);
    }

    const auto base = API_Adaptor::getServiceAddress();
    const auto answers = webClient.getResponses();
    bool sawFile = false;
    for (int i = answers.size(); --i >= 0;)
    {
        const auto& answer = answers.getReference (i);
        const auto address = answer.url.toString (false);
        const auto& tree = answer.tree;

        if (address.startsWith ("file"))
            sawFile = true;
        else if (address == base + "clip/get_pack_info/")
            updateAudioPack (tree);
        else if (address == base + "presets/get_pack/")
        {
            // The answer names its product in "plugin"; without it there is no telling which list
            // the pack belongs to.
            if (tree.hasProperty ("plugin"))
                updatePresetPack (tree.getProperty ("plugin").toString(), tree);
        }
        else if (address == base + "presets/list_packs/")
        {
            const auto names = answer.url.getParameterNames();
            // The product is taken from the parameters of the request, as the packs in the answer
            // are stored under the product that was asked for.
            const auto product = names.contains ("product") ? answer.url.getParameterValues()[names.indexOf ("product")] : juce::String();
            if (product.isEmpty())
                return;
            for (const auto& pack : tree.getChildWithName ("packs"))
                updatePresetPack (product, pack);
        }
        else if (address == base + "clip/purchase/")
        {
            // For a clip the library does not hold, getSampleById() sends a request and returns an
            // invalid tree, so nothing is marked here.
            if (tree.hasProperty ("clip_id"))
                if (auto sample = getSampleById ((int) tree.getProperty ("clip_id")); sample.isValid())
                {
                    const juce::ScopedLock sl (lock);
                    sample.setProperty ("owned", 1, nullptr);
                }
        }
    }
    if (sawFile)
        webClient.purgeOldResponses();
    sendChangeMessage();
}

void LibraryManager::downloadURL (const juce::String& address)
{
    // The link is judged without its parameters, while the local file and the download go by the
    // whole address.
    const auto withoutParameters = address.upToFirstOccurrenceOf ("?", false, false);
    if (! juce::URL::isProbablyAWebsiteURL (withoutParameters) || ! API_Adaptor::isAllowedLink (withoutParameters))
        return;
    const auto target = API_Adaptor::urlToLocalFile (address, false);
    if (target == juce::File())
        return;
    if (target.hasFileExtension ("zip"))
    {
        // Packs are installed from the service's own host only.
        if (! API_Adaptor::isServiceLink (withoutParameters) || getArchiveState (address) != ArchiveState::none)
            return;
        target.deleteFile(); // one left from before would keep the download from happening
        // Recorded before the download starts: handleApiResponse() installs what is in this set,
        // and installPack() learns from it that the link was accepted.
        packTargets.insert (target.getFullPathName());
    }
    webClient.downloadToCache (address);
}

LibraryManager::ArchiveState LibraryManager::getArchiveState (const juce::String& address) const
{
    const auto target = API_Adaptor::urlToLocalFile (address, false);
    if (target == juce::File())
        return ArchiveState::none;
    if (packTargets.count (target.getFullPathName()) > 0)
        return ArchiveState::downloading;
    return packInstaller->isInstalling (target) ? ArchiveState::installing : ArchiveState::none;
}

juce::String LibraryManager::archiveLinkOf (const juce::ValueTree& pack)
{
    // The link may be in any text property, whatever its name. The parameters are cut off for the
    // test alone, so "drums.zip?v=2" passes and is returned whole.
    for (int i = 0; i < pack.getNumProperties(); ++i)
        if (const auto& value = pack.getProperty (pack.getPropertyName (i)); value.isString())
            if (const auto link = value.toString(); link.upToFirstOccurrenceOf ("?", false, false).endsWith (".zip"))
                return link;
    return {};
}

void LibraryManager::installPack (const juce::String& productName, int packId, const juce::String& knownName, const juce::String& archiveLink)
{
    // The downloader handles one pack at a time, so a running download ends here before another
    // can be set. With an empty product name this is all that happens.
    packDownloader->stop();
    if (productName.isEmpty())
        return;
    const auto pack = getPackById (productName, packId);
    juce::ValueTree copy;
    {
        const juce::ScopedLock sl (lock);
        // The downloader works on a copy, because an answer may change the live node meanwhile.
        // The name and "plugin" set below also stay out of the library this way.
        copy = pack.createCopy();
    }

    // A pack that comes as one archive is fetched once, whole; one the library will not fetch
    // (off the service's host) comes item by item.
    auto archive = archiveLinkOf (copy);
    if (archive.isEmpty())
        archive = archiveLink;
    if (archive.isNotEmpty())
    {
        // downloadURL() returns nothing, so the state is asked once more afterwards. If it is
        // still none, the link was refused and the pack is fetched item by item below.
        if (getArchiveState (archive) == ArchiveState::none)
            downloadURL (archive);
        if (getArchiveState (archive) != ArchiveState::none)
        {
            packArchives[packId] = archive;
            return;
        }
    }
    if (copy.isValid() && copy.getProperty (nameKey).toString().isEmpty() && knownName.isNotEmpty())
        copy.setProperty (nameKey, knownName, nullptr);
    // A pack known by its id only is asked for by id (getPackById), never by an empty name.
    if (const auto name = copy.getProperty (nameKey).toString(); name.isNotEmpty() && productName != samplePlayerProduct)
        webClient.requestPresetPackByName (productName, name);
    if (copy.isValid())
    {
        if (! copy.hasProperty ("plugin"))
            copy.setProperty ("plugin", productName, nullptr);
        // Set while the downloader is stopped, so that its thread finds the pack when it starts.
        packDownloader->setPack (copy);
        packDownloader->startThread();
    }
}

void LibraryManager::stopPackDownload()
{
    packDownloader->stop();
}

bool LibraryManager::isDownloadingPack (int packId) const
{
    // packArchives keeps its entry after an install, so the archive's present state has to be
    // asked as well.
    if (const auto archive = packArchives.find (packId); archive != packArchives.end() && getArchiveState (archive->second) != ArchiveState::none)
        return true;
    return packDownloader->isThreadRunning() && packDownloader->getPackId() == packId;
}

float LibraryManager::getDownloadProgress() const
{
    // There is one figure for both steps; while something is being installed it is the
    // installer's.
    return packInstaller->isInstalling() ? packInstaller->getProgress() : packDownloader->getProgress();
}

//==============================================================================
void LibraryManager::loadScanFolders (juce::ValueTree settings)
{
    // settings is a handle passed by value, so the node is made in the caller's tree.
    settings.getOrCreateChildWithName ("Library", nullptr);
    const juce::ScopedLock sl (lock);
    for (const auto& child : settings.getChildWithName ("PathList"))
    {
        const auto path = child.getProperty (pathKey).toString();
        // A path is taken when it is absolute and exists at this moment; one already in the list
        // is not added twice.
        if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).exists())
            scanFolders.addIfNotAlreadyThere (juce::File (path));
    }
}

void LibraryManager::saveScanFolders (juce::ValueTree settings) const
{
    settings.getOrCreateChildWithName ("Library", nullptr);
    // Writes the form that loadScanFolders() reads: one child for each folder, with its full name
    // under "path". The nodes go into the caller's tree, as the parameter is a handle to it.
    auto list = settings.getOrCreateChildWithName ("PathList", nullptr);
    const juce::ScopedLock sl (lock);
    for (int i = 0; i < scanFolders.getNumPaths(); ++i)
    {
        juce::ValueTree path ("pathType");
        path.setProperty (pathKey, scanFolders[i].getFullPathName(), nullptr);
        list.appendChild (path, nullptr);
    }
}

juce::StringArray LibraryManager::getScanFolders() const
{
    juce::StringArray folders;
    const juce::ScopedLock sl (lock);
    for (int i = 0; i < scanFolders.getNumPaths(); ++i)
        folders.add (scanFolders[i].getFullPathName());
    return folders;
}

void LibraryManager::setScanFolders (const juce::StringArray& folders)
{
    juce::StringArray paths;
    {
        const juce::ScopedLock sl (lock);
        // The given folders replace the old ones as a whole, and a path that is not absolute is
        // dropped.
        scanFolders = juce::FileSearchPath();
        for (const auto& folder : folders)
            if (juce::File::isAbsolutePath (folder))
                scanFolders.add (juce::File (folder));

        // Only what scans found goes: the stored assets and what was bought stay.
        for (auto* list : { &samples, &tracks })
            for (int i = list->getNumChildren(); --i >= 0;)
                if (const auto type = list->getChild (i).getType(); type == juce::Identifier ("Sample") || type == juce::Identifier ("Track"))
                    list->removeChild (i, nullptr);

        // This list is not among indexNames(), so it is not written to disk. rescanFolders() goes
        // through it, and folders added earlier stay in it.
        auto directories = libraryRoot.getOrCreateChildWithName ("directories", nullptr);
        for (int i = 0; i < scanFolders.getNumPaths(); ++i)
        {
            const auto path = scanFolders[i].getFullPathName();
            if (! directories.getChildWithProperty (pathKey, path).isValid())
            {
                juce::ValueTree dir ("dir");
                dir.setProperty (pathKey, path, nullptr);
                directories.appendChild (dir, nullptr);
            }
            paths.addIfNotAlreadyThere (path);
        }
    }
    // Called after the tree lock is released: it joins the old scan, and a scan that is storing a
    // file through addSampleFile() needs that lock to finish.
    startScanner (paths);
}

void LibraryManager::rescanFolders (const juce::String& folder)
{
    juce::StringArray paths;
    {
        const juce::ScopedLock sl (lock);
        auto directories = libraryRoot.getOrCreateChildWithName ("directories", nullptr);
        // An empty folder name adds nothing, so the call scans the folders known so far once more.
        if (folder.isNotEmpty() && ! directories.getChildWithProperty (pathKey, folder).isValid())
        {
            juce::ValueTree dir ("dir");
            dir.setProperty (pathKey, folder, nullptr);
            directories.appendChild (dir, nullptr);
        }
        // A folder that is not there at the moment is passed over but keeps its entry, so a later
        // scan takes it in once it is back.
        for (const auto& dir : directories)
            if (const auto path = dir.getProperty (pathKey).toString(); juce::File::isAbsolutePath (path) && juce::File (path).isDirectory())
                paths.add (path);
    }
    if (SharedConstants::userDownloadsFolder().isDirectory())
        paths.add (SharedConstants::userDownloadsFolder().getFullPathName());
    startScanner (paths);
}

void LibraryManager::startScanner (const juce::StringArray& folders)
{
    // Held during the join as well, so two callers cannot replace the scan at the same time and
    // isScanning() waits until the new one is in place.
    const juce::ScopedLock sl (scannerLock);
    scanner.reset(); // asks the old scan to end and joins it
    scanner = std::make_unique<AudioScanner> (*this, folders);
    scanner->startThread();
}

bool LibraryManager::isScanning() const
{
    const juce::ScopedLock sl (scannerLock);
    return scanner != nullptr && scanner->isThreadRunning();
}

bool LibraryManager::waitForScan (int limitMs) const
{
    // Looks again every 2 ms. Without a running scan it returns true at once; false means the
    // limit has passed, and the scan itself goes on.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
    while (isScanning())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}

void LibraryManager::showScanForAudioWindow()
{
    // While no opener has been set, the call does nothing.
    if (scanWindowOpener() != nullptr)
        scanWindowOpener() (*this);
}

void LibraryManager::setScanWindowOpener (std::function<void (LibraryManager&)> opener)
{
    // Counts for every library of the process and replaces the opener set before; an empty
    // function takes it away.
    scanWindowOpener() = std::move (opener);
}
