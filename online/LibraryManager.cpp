#include "online/LibraryManager.h"

#include "core/shared/PresetNaming.h"
#include "core/shared/SharedConstants.h"

namespace
{
const juce::String samplePlayerProduct { "Sample Player" };

// Artist first, then title, as the menus list them.
struct ArtistTitleOrder
{
    static int compareElements (const juce::ValueTree& a, const juce::ValueTree& b)
    {
        const auto byArtist = a.getProperty ("artist").toString().compareNatural (b.getProperty ("artist").toString());
        return byArtist != 0 ? byArtist : a.getProperty ("title").toString().compareNatural (b.getProperty ("title").toString());
    }
};

juce::ValueTree firstWithProperty (const juce::ValueTree& list, const juce::Identifier& key, const juce::String& value)
{
    for (const auto& entry : list)
        if (entry.hasProperty (key) && entry.getProperty (key).toString() == value)
            return entry;
    return {};
}
} // namespace

LibraryManager::LibraryManager()
{
    formatManager.registerBasicFormats();
    previewPlayer = std::make_unique<AudioPlayer> (formatManager);
}

LibraryManager::~LibraryManager()
{
    // A preview read still running is cut short and joined here.
    previewPlayer.reset();
}

juce::File LibraryManager::productFolder (const juce::String& productName) const
{
    return PresetNaming::childWithin (SharedConstants::sharedPresetsFolder(), { productName });
}

juce::Array<juce::File> LibraryManager::listPresetFiles (const juce::String& productName, const juce::String& packName) const
{
    const auto folder = PresetNaming::childWithin (SharedConstants::sharedPresetsFolder(), { productName, packName });
    if (! folder.isDirectory())
        return {};
    return folder.findChildFiles (juce::File::findFiles, false, "*.fx");
}

juce::StringArray LibraryManager::listFolderFiles (const juce::String& productName) const
{
    juce::StringArray names;
    const auto folder = productFolder (productName);
    if (folder.isDirectory())
        for (const auto& f : folder.findChildFiles (juce::File::findDirectories, false))
            names.addIfNotAlreadyThere (f.getFileNameWithoutExtension());
    return names;
}

juce::ValueTree LibraryManager::getPackByName (const juce::String& productName, const juce::String& packName)
{
    juce::ValueTree pack;
    {
        const juce::ScopedLock sl (lock);
        auto parent = productName == samplePlayerProduct ? audioPacks : packs.getOrCreateChildWithName (productName, nullptr);
        pack = parent.getChildWithProperty ("name", packName);
        if (pack.isValid())
            return pack;
        pack = juce::ValueTree ("Pack");
        pack.setProperty ("name", packName, nullptr);
        parent.appendChild (pack, nullptr);
    }

    juce::StringPairArray fields;
    fields.set ("product_name", productName);
    fields.set ("pack_name", packName);
    webClient.sendRequest ("presets/get_pack/", fields, false);
    return pack;
}

juce::ValueTree LibraryManager::findPack (const juce::String& productName, const juce::String& name)
{
    const juce::ScopedLock sl (lock);
    const auto parent = productName == samplePlayerProduct ? audioPacks : presets.getChildWithName (productName);
    return parent.isValid() ? parent.getChildWithProperty ("name", name) : juce::ValueTree();
}

juce::ValueTree LibraryManager::getPresetsTree (const juce::String& productName)
{
    const juce::ScopedLock sl (lock);
    if (productName == samplePlayerProduct)
        return audioPacks;
    return presets.getOrCreateChildWithName (productName, nullptr);
}

void LibraryManager::storeSample (const juce::ValueTree& description)
{
    if (! description.hasProperty ("id"))
        return;
    const juce::ScopedLock sl (lock);
    const auto id = description.getProperty ("id");
    auto sample = samples.getChildWithProperty ("id", id);
    if (! sample.isValid())
    {
        sample = juce::ValueTree ("sample");
        samples.appendChild (sample, nullptr);
    }
    for (int i = 0; i < description.getNumProperties(); ++i)
        sample.setProperty (description.getPropertyName (i), description.getProperty (description.getPropertyName (i)), nullptr);
}

bool LibraryManager::isSampleOwned (int clipId)
{
    const juce::ScopedLock sl (lock);
    return (bool) samples.getChildWithProperty ("id", clipId).getProperty ("owned", false);
}

juce::ValueTree LibraryManager::getSampleById (int clipId)
{
    if (clipId == -1)
        return {};
    {
        const juce::ScopedLock sl (lock);
        auto sample = samples.getChildWithProperty ("id", clipId);
        if (sample.isValid())
            return sample;
    }
    webClient.requestAudioInfo (clipId, false, false);
    return {};
}

//==============================================================================
juce::ValueTree LibraryManager::findSampleByPath (const juce::String& path)
{
    if (path.isEmpty())
        return {};
    const juce::ScopedLock sl (lock);
    for (const auto* key : { "path", "audioFile" })
        for (const auto& list : { tracks, samples })
            if (auto found = firstWithProperty (list, key, path); found.isValid())
                return found;
    return {};
}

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

juce::PopupMenu LibraryManager::artistMenu (juce::ValueTree list, int firstItemId, juce::Colour textColour)
{
    // Sorted in place, so an item's index is the entry's; a busy library keeps its order.
    if (const juce::ScopedTryLock sl (lock); sl.isLocked())
    {
        ArtistTitleOrder order;
        list.sort (order, nullptr, false);
    }

    juce::PopupMenu result, artist;
    juce::String currentArtist;
    const auto addArtist = [&]
    {
        if (artist.getNumItems() > 0)
            result.addSubMenu (currentArtist, artist);
        artist = {};
    };
    for (int i = 0; i < list.getNumChildren(); ++i)
    {
        const auto entry = list.getChild (i);
        const auto name = entry.getProperty ("artist").toString();
        if (name != currentArtist)
            addArtist();
        currentArtist = name;

        juce::PopupMenu::Item item (entry.getProperty ("title").toString());
        item.itemID = firstItemId + i;
        item.colour = textColour.withRotatedHue ((float) i / 1000.0f);
        artist.addItem (item);
    }
    addArtist();
    return result;
}

juce::PopupMenu LibraryManager::getSampleArtists()
{
    return artistMenu (samples, firstSampleItemId, juce::Colour (0xffadd8e6));
}

juce::PopupMenu LibraryManager::getTrackArtists()
{
    return artistMenu (tracks, firstTrackItemId, juce::Colour (0xff20b2aa));
}

void LibraryManager::showScanForAudioWindow()
{
    if (onShowScanForAudioWindow)
        onShowScanForAudioWindow();
}

void LibraryManager::downloadURL (const juce::String& address)
{
    if (! juce::URL::isProbablyAWebsiteURL (address.upToFirstOccurrenceOf ("?", false, false)))
        return;
    {
        const juce::ScopedLock sl (lock);
        if (! firstWithProperty (searchResults, "path", address).isValid())
        {
            juce::ValueTree result ("result");
            result.setProperty ("path", address, nullptr);
            searchResults.appendChild (result, nullptr);
        }
    }
    webClient.downloadToCache (address);
}

void LibraryManager::rescanFolders (const juce::String& folder)
{
    const juce::ScopedLock sl (lock);
    if (folder.isNotEmpty() && ! firstWithProperty (directories, "path", folder).isValid())
    {
        juce::ValueTree dir ("dir");
        dir.setProperty ("path", folder, nullptr);
        directories.appendChild (dir, nullptr);
    }

    // What the audio scanner would walk: the watched folders that exist, then the downloads.
    lastScanFolders.clear();
    for (const auto& dir : directories)
        if (const auto path = dir.getProperty ("path").toString(); juce::File::isAbsolutePath (path) && juce::File (path).isDirectory())
            lastScanFolders.add (path);
    if (SharedConstants::userDownloadsFolder().isDirectory())
        lastScanFolders.add (SharedConstants::userDownloadsFolder().getFullPathName());
}

juce::StringArray LibraryManager::getLastScanFolders() const
{
    const juce::ScopedLock sl (lock);
    return lastScanFolders;
}
