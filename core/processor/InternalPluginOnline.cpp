/*
 * Takes the answers of the online client and merges them into the plugin's pack, preset and asset
 * data. handleApiResponses drains the queue, and handleAnswer picks the action from the address:
 * downloads are filed and perhaps loaded, other answers update trees, balance or ownership. The
 * asset methods keep the sample's description in metaTree and its ownership in step with the
 * library. presetLock is only tried here, so an update may be skipped, while nameLock guards the
 * requested preset name and the last refreshed clip key.
 */
#include "core/processor/InternalPlugin.h"
#include "core/processor/PresetKeys.h"

#include "core/shared/MySharedData.h"
#include "core/shared/Notices.h"
#include "core/shared/PresetNaming.h"
#include "core/shared/SharedConstants.h"
#include "online/LibraryManager.h"

namespace
{
constexpr int answersBeforePurge = 9;


// The path must open the address or follow a slash: "presets/get_pack/7" and
// "v2/presets/get_pack/7" match, "mypresets/get_pack/7" does not.
bool isPath (const juce::String& address, const char* path)
{
    return address.startsWith (path) || address.contains (juce::String ("/") + path);
}
} // namespace

//==============================================================================
void InternalPlugin::handleApiResponses()
{
    if (apiClient.getResponses().size() > answersBeforePurge)
        apiClient.purgeOldResponses();

    // Works on a local copy, so removeResponse does not disturb the loop. Answers with an error
    // message are removed without being handled.
    const auto answers = apiClient.getResponses();
    for (int i = answers.size(); --i >= 0;)
    {
        const auto& answer = answers.getReference (i);
        if (! answer.tree.hasProperty ("error_message"))
            handleAnswer (answer);
        apiClient.removeResponse (answer);
    }
}

void InternalPlugin::handleAnswer (const API_Adaptor::Response& answer)
{
    const auto address = answer.getAddress();
    const auto& tree = answer.tree;

    if (address.startsWith ("file"))
    {
        handleFinishedDownload (answer);
        handleDownloadResponse (answer);
        return;
    }

    if (isPath (address, "presets/get_pack/"))
    {
        const auto packName = tree.getProperty (PresetKeys::name).toString();
        if (packName.isNotEmpty())
        {
            auto pack = packsTree.getOrCreateChildWithName (packName, nullptr);
            // An answer without a usable id only marks the pack with -1 and leaves its other
            // properties alone. Otherwise the properties are taken over, and the children are
            // copied because a tree node can have only one parent.
            if ((int) tree.getProperty (PresetKeys::id, -1) == -1)
                pack.setProperty (PresetKeys::id, -1, nullptr);
            else
                for (int p = 0; p < tree.getNumProperties(); ++p)
                    pack.setProperty (tree.getPropertyName (p), tree.getProperty (tree.getPropertyName (p)), nullptr);
            if ((int) tree.getProperty (PresetKeys::id, -1) != -1)
                for (const auto& child : tree)
                    pack.appendChild (child.createCopy(), nullptr);
        }
        handleAssetResponse (answer);
    }
    else if (isPath (address, "presets/get_preset/"))
    {
        auto description = tree.getChild (0);
        if (description.isValid() && description.getProperty (PresetKeys::name).toString().isNotEmpty() && description.hasProperty (PresetKeys::id))
        {
            mergePresetInfo (description.createCopy(), true);
            handleAssetResponse (answer);
        }
    }
    else if (isPath (address, "clip/get_audio_info/"))
    {
        if (tree.isValid())
        {
            // The asset may have changed since the request: if 12 is current and the answer
            // describes 15, the asset stays as it is.
            if ((int) tree.getProperty (PresetKeys::id, -1) == getAssetId())
                setAssetInfo (tree, false);
            handleAssetResponse (answer);
        }
    }
    else if (isPath (address, "presets/purchase/") || isPath (address, "clip/purchase/"))
    {
        if (tree.hasProperty ("balance"))
            sharedData->setBalance (tree.getProperty ("balance"));
        if (tree.hasProperty ("clip_id") && (int) tree.getProperty ("clip_id") == getAssetId())
            setAssetState (true);
        // Ownership of the preset sits on metaTree itself, that of the sample on its asset child,
        // hence the two setters.
        if (isPath (address, "presets/purchase/"))
            setOwned (true);
        handleAssetResponse (answer);
    }
    else if (isPath (address, "presets/update/") || isPath (address, "presets/upload_preset/"))
    {
        auto description = tree.getChild (0);
        if (description.isValid() && description.hasProperty (PresetKeys::id))
        {
            mergePresetInfo (description.createCopy(), true);
            showDisplayWindow ("Preset Saved");
        }
    }
}

void InternalPlugin::handleFinishedDownload (const API_Adaptor::Response& answer)
{
    auto file = juce::File::createFileWithoutCheckingPath (answer.text);
    if (! juce::File::isAbsolutePath (answer.text))
        return;
    const auto ext = file.getFileExtension();
    if (ext != ".fx" && ext != ".tmp")
        return;

    // The name is kept without its extension, so "Bass.tmp" is filed as "Bass.fx" once a pack is
    // known.
    const auto name = file.getFileNameWithoutExtension();
    juce::String pack;
    if (const auto xml = juce::XmlDocument::parse (file))
        pack = xml->getStringAttribute (PresetKeys::pack);

    // A pack name from the file cannot take the file anywhere but its own pack folder.
    if (pack.isNotEmpty())
    {
        const auto folder = PresetNaming::childWithin (SharedConstants::userPresetsFolder(), { getName(), pack });
        const auto target = folder == juce::File() ? juce::File() : PresetNaming::childWithin (folder, { name + ".fx" });
        // An empty target means the name was refused, and a file already in its folder stays put.
        // If the move fails, file keeps the old path and the steps below go on with that.
        if (target != juce::File() && file.getParentDirectory() != folder && folder.createDirectory() && file.moveFileTo (target))
            file = target;
    }

    // The preset is already loaded, so its list entry is renewed and nothing is loaded again.
    if (name == getLoadedPresetName())
    {
        const auto found = findPresetFile (getName(), name);
        if (found.existsAsFile())
        {
            addPresetFileToList (found);
            sendChangeMessage();
        }
        return;
    }

    bool requested = false;
    {
        // The request is compared and cleared in one locked step, so it can start only one load.
        // The load itself runs after the lock is released.
        const juce::ScopedLock sl (nameLock);
        if (name.isNotEmpty() && name == requestedPresetName)
        {
            requestedPresetName = {};
            requested = true;
        }
    }
    if (requested && file.existsAsFile())
        loadPresetFile (name, true);
}

//==============================================================================
void InternalPlugin::setAssetInfo (juce::ValueTree description, bool force)
{
    // Gives up instead of waiting when the lock is busy, and then the library does not receive the
    // description either.
    const juce::ScopedTryLock sl (presetLock);
    if (! sl.isLocked())
        return;

    sharedData->getLibraryManager().storeSample (description.createCopy());
    if (! description.hasProperty (PresetKeys::id))
        return;

    auto asset = metaTree.getOrCreateChildWithName (PresetKeys::asset, nullptr);
    const int newId = description.getProperty (PresetKeys::id, -1);
    const int oldId = asset.getProperty (PresetKeys::id, -1);
    // Without force, an asset that has an id accepts only the same id: 15 is taken when the old id
    // is -1 or 15, but not when it is 12.
    if (newId == -1 || ! (force || oldId == -1 || newId == oldId))
        return;

    const bool editable = canEditPreset();
    for (int i = 0; i < description.getNumProperties(); ++i)
    {
        const auto key = description.getPropertyName (i);
        // The flag can only be raised here. A description that says not owned leaves an earlier
        // true in place.
        if (key == PresetKeys::owned)
        {
            if ((bool) description.getProperty (key) || editable)
                asset.setProperty (PresetKeys::owned, true, nullptr);
            continue;
        }
        asset.setProperty (key, description.getProperty (key), nullptr);
    }

    // Read after the copy loop, so the address comes from the new properties. The download starts
    // only if no local file exists yet.
    const auto url = getAssetUrl();
    const auto local = url.isEmpty() ? juce::File() : API_Adaptor::urlToLocalFile (url, false);
    if (url.isNotEmpty() && ! local.existsAsFile())
        apiClient.downloadToCache (url);

    sendChangeMessage();
}

bool InternalPlugin::hasOwnedAsset()
{
    const int id = getAssetId();
    if (id == -1)
        return true;

    // Either record is enough to prove ownership, and the one that lacks it is then brought up to
    // date. If setAssetState finds the lock busy, the result is still true and a later call
    // repeats the attempt.
    auto& library = sharedData->getLibraryManager();
    const bool assetOwned = metaTree.getChildWithName (PresetKeys::asset).getProperty (PresetKeys::owned, false);
    const bool libraryOwned = library.isSampleOwned (id);
    if (! assetOwned && ! libraryOwned)
        return false;

    if (! assetOwned)
        setAssetState (true);
    else if (! libraryOwned)
        if (auto sample = library.getSampleById (id); sample.isValid())
            sample.setProperty (PresetKeys::owned, true, nullptr);
    return true;
}

void InternalPlugin::setAssetState (bool owned)
{
    // The loader holds the lock while it reads or replaces the meta; it writes the asset itself.
    const juce::ScopedTryLock sl (presetLock);
    if (! sl.isLocked())
        return;

    auto asset = metaTree.getOrCreateChildWithName (PresetKeys::asset, nullptr);
    if ((bool) asset.getProperty (PresetKeys::owned, false) != owned)
        asset.setProperty (PresetKeys::owned, owned, nullptr);
}

void InternalPlugin::setOwned (bool owned)
{
    if ((bool) metaTree.getProperty (PresetKeys::owned, false) != owned)
        metaTree.setProperty (PresetKeys::owned, owned, nullptr);
}

int InternalPlugin::getAssetId()
{
    // Reads only: asked from any thread while a loader may read the same meta.
    const auto asset = metaTree.getChildWithName (PresetKeys::asset);
    // The asset child comes first, then asset_id, then asset_clip, and -1 means none. With no id
    // on the asset and an asset_id of 42, the result is 42.
    int id = asset.getProperty (PresetKeys::id, -1);
    if (id == -1)
        id = metaTree.getProperty ("asset_id", -1);
    if (id == -1)
        id = metaTree.getProperty ("asset_clip", -1);
    return id;
}

juce::String InternalPlugin::getAssetUrl()
{
    const auto asset = metaTree.getChildWithName (PresetKeys::asset);
    // The first property that exists wins: download_link, then audio_link, then preview_link.
    auto url = asset.getProperty ("download_link", asset.getProperty ("audio_link", asset.getProperty ("preview_link", juce::String()))).toString();
    url = url.replace ("/API/Media/5462/", "/API/Media/1/");

    if (url.contains ("vidiz-uderar"))
    {
        // An answer that carries such an address again must not ask again: once per clip and load.
        const auto key = juce::String (getAssetId());
        bool refresh = false;
        {
            const juce::ScopedLock sl (nameLock);
            if (refreshedClipKey != key)
            {
                refreshedClipKey = key;
                refresh = true;
            }
        }
        // Called after nameLock is released, so the lock is not held during a request. The caller
        // still gets the address read above, not a renewed one.
        if (refresh)
            refreshAssetInfo (false);
    }
    return url;
}

juce::String InternalPlugin::getAssetUrlText()
{
    const auto url = getAssetUrl();
    return url.isEmpty() ? juce::String() : API_Adaptor::urlToLocalFile (url, false).getFullPathName();
}

void InternalPlugin::refreshAssetInfo (bool wait)
{
    if (! metaTree.isValid())
        return;

    const int id = getAssetId();
    // Without an id on the asset child, the sample is looked up by asset_id or else by file name,
    // so a bank name of "Kick" asks for "Kick_sample.flac". Both lookups use their answer at once,
    // whatever wait says.
    if ((int) metaTree.getChildWithName (PresetKeys::asset).getProperty (PresetKeys::id, -1) == -1)
    {
        if (metaTree.hasProperty ("asset_id"))
        {
            const auto answer = apiClient.requestAudioInfo (metaTree.getProperty ("asset_id"), true, false);
            if (answer.tree.getNumProperties() > 0)
                setAssetInfo (answer.tree, false);
        }
        else if (metaTree.hasProperty ("SampleBankName"))
        {
            const auto answer = apiClient.requestAudioInfoByFile (metaTree.getProperty ("SampleBankName").toString() + "_sample.flac", true, {});
            if (answer.isValid() && answer.getNumProperties() > 0)
                setAssetInfo (answer, false);
        }
        return;
    }

    metaTree.getChildWithName (PresetKeys::asset).removeAllChildren (nullptr);
    const auto answer = apiClient.requestAudioInfo (id, wait, canEditPreset());
    if (wait)
    {
        // A missing id reads as -2, which differs from the usual -1 for none, so an empty answer
        // is not taken for a match. Without wait, the returned answer is not looked at here.
        if ((int) answer.tree.getProperty (PresetKeys::id, -2) == id)
            setAssetInfo (answer.tree, false);
    }
}
