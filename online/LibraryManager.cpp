#include "online/LibraryManager.h"

#include "core/shared/PresetNaming.h"
#include "core/shared/SharedConstants.h"

namespace
{
const juce::String samplePlayerProduct { "Sample Player" };
} // namespace

LibraryManager::LibraryManager() = default;
LibraryManager::~LibraryManager() = default;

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
