/*
 * Loads clips into the player and keeps the facts about them in metaTree. Menu picks, dialog
 * choices and finished downloads go through loadFile, which notes a pending load and starts the
 * clip reading. The clip's change message then leads through handleAsyncUpdate to
 * handleClipMessage and onClipLoaded, which fill in tags, tempo and asset data. Messages and meta
 * changes only set flags, and the work is done later in handleAsyncUpdate. Answers from the
 * service are checked against the media cache before their links or files are used.
 */
#include "sampler/SamplePlayer.h"

#include "core/processor/PresetKeys.h"
#include "core/shared/MySharedData.h"
#include "core/shared/NormalisePath.h"
#include "core/shared/SharedConstants.h"
#include "online/LibraryManager.h"

#include <cmath>
#include <utility>

namespace
{
const juce::String clipInfoPath { "clip/get_audio_info/" };
// Everything else is dropped, including spaces, dots and hyphens, so "My Loop-1" becomes
// "MyLoop1". The underscore has to stay, because the "_p" ending marks a preview.
const juce::String clipNameCharacters { "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_" };
// Holds the reduced file name of the loaded clip. buildClipInfo writes it and loadFile compares it
// with the next file to tell whether the asset changes.
const juce::Identifier clipFileNameKey { "filename" };
const juce::Identifier clipLoopStartKey { "loop_start" };
// Full versions of a preview, in the order they are looked for; the last found wins.
const char* const fullClipExtensions[] = { ".wav", ".aif", ".aiff", ".flac" };
const char* const clipLinkKeys[] = { "download_link", "audio_link", "preview_link" };
// Counted in UTF-8 bytes for one step of a path, not in characters or for the whole path.
constexpr int longestClipNameBytes = 255;
// A tempo guess walks at most this many doublings or halvings.
constexpr int loopGuessSteps = 64;

// Guards loadMenuOwner, which getLoadMenu writes and getLoadMenuOwner reads.
juce::CriticalSection loadMenuLock;
// Held weakly, so a player deleted while its menu is open reads back as null.
juce::WeakReference<InternalPlugin> loadMenuOwner;

juce::String reducedClipName (const juce::String& text)
{
    return text.retainCharacters (clipNameCharacters);
}

// The preview and its full version are one asset.
juce::String assetStem (const juce::String& name)
{
    // "Kick 01_p" and "Kick 01" both give "Kick01", so swapping a preview for its full version
    // does not count as changing the asset.
    const auto reduced = reducedClipName (name);
    return reduced.endsWith ("_p") ? reduced.dropLastCharacters (2) : reduced;
}

bool isPreviewName (const juce::File& file)
{
    // The file name alone decides this; neither the content nor the ownership is looked at.
    return file.getFileNameWithoutExtension().endsWith ("_p");
}

// A local path that stays where it says: absolute, no "." or ".." steps, no link, names a
// file system takes.
bool isPlainLocalFile (const juce::String& text)
{
    // The text is tested before a File is built from it, so the steps below are seen as they were
    // written.
    if (text.isEmpty() || ! juce::File::isAbsolutePath (text) || text.containsAnyOf ("\r\n"))
        return false;
    // Both kinds of slash split the text, whatever the platform. "/a/../b.wav" gives an empty
    // step, "a", ".." and "b.wav", and is refused for the third; empty steps pass.
    for (const auto& step : juce::StringArray::fromTokens (text, "/\\", {}))
        if (step == "." || step == ".." || step.getNumBytesAsUTF8() > (size_t) longestClipNameBytes)
            return false;
    const juce::File file (text);
    return file.existsAsFile() && ! file.isSymbolicLink();
}

// Every link an answer carries leads to the service's media cache.
bool linksStayInCache (const juce::ValueTree& tree)
{
    // A missing or empty link passes, so a tree without links is accepted. One filled link that
    // serviceMediaFile cannot map to a file refuses the whole tree.
    for (const auto* key : clipLinkKeys)
        if (tree.hasProperty (key) && tree.getProperty (key).toString().isNotEmpty()
            && API_Adaptor::serviceMediaFile (tree.getProperty (key).toString()) == juce::File())
            return false;
    return true;
}
} // namespace

// Shared by all players, so the player that asked is passed in. It may be left empty;
// handleLoadMenuResult tests it before the call.
std::function<void (SamplePlayer&)> SamplePlayer::onBrowseOnline;

//==============================================================================
void SamplePlayer::attachClipListeners()
{
    // The library's client broadcasts on the message thread: listening starts under its lock.
    const juce::MessageManagerLock lock;
    // These three registrations are undone one for one in detachClipListeners, so a listener added
    // here must be removed there too.
    clip.addChangeListener (this);
    sharedData->getLibraryManager().getWebClient().addChangeListener (this);
    metaTree.addListener (this);
}

void SamplePlayer::detachClipListeners()
{
    // Holding the message thread's lock keeps a change callback from running while the listeners
    // are being taken away.
    const juce::MessageManagerLock lock;
    metaTree.removeListener (this);
    sharedData->getLibraryManager().getWebClient().removeChangeListener (this);
    clip.removeChangeListener (this);
}

void SamplePlayer::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // One flag per source: a later message of another source must not hide this one.
    if (source == &clip)
        clipChanged = true;
    else if (source == &sharedData->getLibraryManager().getWebClient())
        libraryChanged = true;
    else if (source == effectsHost.get())
        hostChanged = true;
    InternalPlugin::changeListenerCallback (source);
}

void SamplePlayer::handleAsyncUpdate()
{
    // Each flag is cleared before its work starts, so a message that comes in during the work sets
    // it again and is not lost.
    if (clipChanged.exchange (false))
        handleClipMessage();

    // Ownership last: asking it may ask the service about the asset.
    if (libraryChanged.exchange (false) && isPreviewClip() && hasAudio() && hasOwnedAsset())
        apiClient.downloadClip (getAssetId(), {}, false);

    if (assetChanged.exchange (false))
        handleAssetChange();

    if (hostChanged.exchange (false))
        sendChangeMessage();
}

void SamplePlayer::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Any thread may write the meta: the work waits for the message thread.
    if (tree.getType() != PresetKeys::asset || tree.getParent() != metaTree)
        return;
    // Set before assetChanged, because handleAsyncUpdate takes assetChanged first and then looks
    // at this flag. The other way round, the handler could run between the two writes and miss
    // that ownership changed.
    if (property == PresetKeys::owned)
        ownedChanged = true;
    assetChanged = true;
    triggerAsyncUpdate();
}

void SamplePlayer::handleAssetChange()
{
    // Taken before the id is checked, so a change to an asset without an id does not linger and
    // count for a later one.
    const bool owned = ownedChanged.exchange (false);
    // A missing asset child gives an invalid tree, which answers with the default, so "no asset"
    // and "no id" both end here.
    if ((int) metaTree.getChildWithName (PresetKeys::asset).getProperty (PresetKeys::id, -1) == -1)
        return;
    if (owned)
        downloadFullClip();
    // The asset's link only fills an empty player; a clip that is already there stays.
    if (hasAudio() || skipProcessing())
        return;

    // There are three outcomes: a file already in the cache is loaded, a link that maps to a file
    // not there yet is downloaded, and a link that maps to nothing is ignored.
    const auto link = getAssetUrl();
    const auto local = API_Adaptor::serviceMediaFile (link);
    if (local.existsAsFile())
        loadFile (local.getFullPathName());
    else if (local != juce::File())
        apiClient.downloadToCache (link);
}

//==============================================================================
void SamplePlayer::loadFile (const juce::String& path)
{
    // A cancelled file dialog arrives here as an empty path and must leave the clip alone.
    if (path.isEmpty())
        return;
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        // The player may be deleted before the posted call runs, so the call holds a weak
        // reference and does nothing if it has gone.
        juce::WeakReference<InternalPlugin> weak (this);
        juce::MessageManager::callAsync ([weak, path]
                                         {
                                             if (auto* player = dynamic_cast<SamplePlayer*> (weak.get()))
                                                 player->loadFile (path);
                                         });
        return;
    }
    if (! juce::File::isAbsolutePath (path))
        return;

    // The full version of a preview lies beside it; looked for first, so that loading the
    // preview of the loaded clip is loading the loaded clip.
    auto file = juce::File (path);
    // Set when the full version is found on disk, which is taken as a sign that the asset is
    // owned.
    bool markOwned = false;
    if (isPreviewName (file))
    {
        // "Kick_p.mp3" gives "Kick", so Kick.wav, Kick.aif, Kick.aiff and Kick.flac are looked for
        // in the same folder. If both Kick.wav and Kick.flac exist, the flac is loaded.
        const auto base = file.getFileNameWithoutExtension().dropLastCharacters (2);
        for (const auto* extension : fullClipExtensions)
            if (const auto full = file.getSiblingFile (base + extension); full.existsAsFile())
            {
                file = full;
                markOwned = true;
            }
    }

    // The length counts as well as the path: a clip that has the path but no audio is tried again.
    if (file == juce::File (clip.getPath()) && clip.getLength() > 0)
        return;
    if (! file.existsAsFile())
        return;
    // Sent after all the early returns, so a call that loads nothing announces nothing.
    sendPresetChange();

    // Read before the load starts, since buildClipInfo later overwrites this property with the new
    // file's name. Without it, the name in the asset's link stands in.
    auto name = metaTree.getProperty (clipFileNameKey).toString();
    if (name.isEmpty())
        name = juce::File::createFileWithoutCheckingPath (getAssetUrlText()).getFileNameWithoutExtension();
    // With "Kick_p" stored, loading Kick.wav keeps the asset and loading Snare.wav replaces it. If
    // no name is known, nothing is cleared.
    const bool otherAsset = name.isNotEmpty() && assetStem (name) != assetStem (file.getFileNameWithoutExtension());

    // Must be in place before clip.loadFile, because handleClipMessage needs it to tell a new clip
    // from a restored one.
    pendingLoad = PendingLoad { file, otherAsset, markOwned };
    loadPending = true;
    clip.loadFile (file, false);
    // If the clip is already done when the call returns, the load is completed here without
    // waiting for a message.
    if (! clip.loading.load() && ! clip.isThreadRunning())
        handleClipMessage();
}

void SamplePlayer::handleClipMessage()
{
    // A load still reading sends its own message; a finished one waits for its thread and
    // for a state load in progress.
    if (clip.loading.load())
        return;
    if (clip.isThreadRunning() || getLoader().isThreadRunning())
    {
        // pendingLoad is left untouched, so a later call can still complete the load.
        clipMessagePending = true;
        return;
    }

    if (pendingLoad.has_value())
    {
        // Copied and reset before the work, so another clip message cannot apply the same load
        // twice.
        const auto load = *pendingLoad;
        pendingLoad.reset();
        // False if loadPending was cleared in the meantime. The new-clip steps are then skipped,
        // but onClipLoaded still runs for whatever audio there is.
        const bool wanted = loadPending.exchange (false);
        // A file that could not be read changes nothing: the clip is the one there was.
        if (wanted && (juce::File (clip.getPath()) != load.file || clip.getLength() <= 0))
            return;
        if (wanted)
        {
            // The file is in: now the player takes it as a new clip.
            if (load.clearFirst)
                clearPlayer (true);
            // Comes after clearPlayer, so the mark belongs to the new clip and not to the one
            // being cleared.
            if (load.markOwned)
                setOwned (true);
            // A newly loaded clip starts enabled, centred, without cues and with the slice trigger
            // off. A restored clip does not pass here and keeps its saved settings.
            enabledParam.setRealValue (1.0f);
            inNode.getPan().setRealValue (0.0f);
            cues.resetCues();
            ownParams[sliceTriggerIndex]->setRealValue (0.0f);
            reset();
            // Tells the onClipLoaded call below that it may guess a loop length.
            freshClip = true;
        }
    }
    loadPending = false;

    if (hasAudio())
        onClipLoaded();
}

void SamplePlayer::onClipLoaded()
{
    // Taken before the early return, so a stale value cannot make a later restored clip look new.
    const bool fresh = std::exchange (freshClip, false);
    if (isClipLoading() || clip.getLength() <= 0 || recording.load())
        return;

    // A clip without a path skips the tags, the loop guess, the sync lock and the launch, but is
    // still looked up in the library.
    const bool fromFile = getClipPath().isNotEmpty();
    if (fromFile)
    {
        buildClipInfo();

        // A new clip in Loop mode is taken as one to a few bars near 120 bpm; a restored one
        // keeps the length and loop points it was saved with.
        const auto seconds = (double) clip.getLength() / (double) (int) clipSampleRate();
        if (fresh && playMode.load() == loopMode && seconds > 0.0)
        {
            // The tempo if the clip were one bar of four beats, 4 * 60 / seconds. A clip of 8 s
            // gives 30, doubled to 60 and 120, so factor is 4 bars. A clip of 0.5 s gives 480,
            // halved to 240 and 120, so factor is 0.25.
            auto bpm = 240.0 / seconds;
            double factor = 1.0;
            // Doubling a value below 80 stays below 160, so the halving loop never undoes what
            // this one did.
            for (int step = 0; step < loopGuessSteps && bpm < 80.0; ++step)
            {
                bpm *= 2.0;
                factor *= 2.0;
            }
            for (int step = 0; step < loopGuessSteps && bpm > 180.0; ++step)
            {
                bpm /= 2.0;
                factor /= 2.0;
            }
            ownParams[measureLengthBaseIndex]->setRealValue ((float) std::pow (2.0, std::round (std::log2 (factor))));
            // The guess counts the whole clip, so the loop has to span all of it.
            loopIn.setRealValue (0.0f);
            loopOut.setRealValue (1.0f);
        }
    }

    // The library's entry is applied before the service is asked, because requestClipInfo asks by
    // id if the meta holds one by then.
    const auto entry = sharedData->getLibraryManager().findSampleByPath (clip.getPath());
    if (entry.isValid())
        setAssetInfo (entry, false);

    requestClipInfo (false);

    if (! fromFile)
        return;
    // A long clip loses the sync lock in every mode. A shorter one gains it in Loop mode and
    // otherwise keeps the setting it had.
    if (isLongClip())
        ownParams[syncLockIndex]->setRealValue (0.0f);
    else if (playMode.load() == loopMode)
        ownParams[syncLockIndex]->setRealValue (1.0f);
    updatePlayMode();
    // Clearing the flag as it is read makes the request good for one launch, so later messages
    // about the same clip do not start it again.
    if (launchOnLoad.exchange (false))
        launch (-1, 1.0f, false);
    downloadFullClip();
    sendChangeMessage();
}

void SamplePlayer::buildClipInfo()
{
    const auto path = getClipPath();
    if (path.isEmpty())
        return;
    const juce::File file (path);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // A file that no basic format can read leaves the meta as it was.
    if (reader == nullptr)
        return;

    const auto name = reducedClipName (file.getFileNameWithoutExtension());
    // These values stand for a file without tags. If there are tags, the title still falls back to
    // the name, while a missing artist or album becomes "unknown".
    juce::String title = name, artist = "Unknown", album;
    const auto& tags = reader->metadataValues;
    if (tags.size() > 0)
    {
        title = tags.getValue ("TIT2", name);
        artist = tags.getValue ("TPE1", "unknown");
        album = tags.getValue ("TALB", "unknown");
        // Keys are reduced to characters fit for a property name, and one with nothing left is
        // skipped. This runs before the fixed properties are set, so a tag called "title" or "bpm"
        // is overwritten further down.
        for (const auto& key : tags.getAllKeys())
            if (const auto reduced = reducedClipName (key); reduced.isNotEmpty())
                metaTree.setProperty (reduced, tags[key], nullptr);
    }

    // Has to come before the properties below, since after them the tree is never empty. A clip
    // whose meta already holds something gets no name here.
    if (metaTree.getNumProperties() == 0)
        metaTree.setProperty (PresetKeys::name, name.isNotEmpty() ? name : juce::String ("Preset"), nullptr);

    // The length in seconds of the file itself, whatever rate the player runs at.
    const auto seconds = reader->sampleRate > 0.0 ? (double) reader->lengthInSamples / reader->sampleRate : 0.0;
    metaTree.setProperty (clipFileNameKey, name, nullptr);
    metaTree.setProperty ("path", path, nullptr);
    metaTree.setProperty ("title", title, nullptr);
    metaTree.setProperty ("artist", artist, nullptr);
    metaTree.setProperty ("album", album, nullptr);
    metaTree.setProperty ("duration", seconds, nullptr);
    metaTree.setProperty ("length", seconds, nullptr);

    // Loop points already in the meta win over those in the file, so saved ones survive a reload.
    // Start and end are written together, on the start's test alone.
    if (tags.containsKey ("Loop0Start") && ! metaTree.hasProperty (clipLoopStartKey))
    {
        metaTree.setProperty (clipLoopStartKey, tags["Loop0Start"], nullptr);
        metaTree.setProperty ("loop_end", tags["Loop0End"], nullptr);
    }

    const auto bpm = estimateClipBpm();
    metaTree.setProperty ("bpm", bpm, nullptr);
    metaTree.setProperty ("tempo", bpm, nullptr);
}

//==============================================================================
void SamplePlayer::loadOnlineClip (const juce::ValueTree& entry)
{
    juce::String path;
    // Files on disk come first, which avoids a download. The first key that names an existing file
    // is used.
    for (const auto* key : { "audioFile", "path" })
    {
        const auto text = entry.getProperty (key).toString();
        if (juce::File::isAbsolutePath (text) && juce::File (text).existsAsFile())
        {
            path = text;
            break;
        }
    }

    // A link is fetched only from the service, into the media cache.
    if (path.isEmpty())
        for (const auto* key : { "download_link", "preview_link" })
        {
            // The first of the two keys that the entry has decides, whatever its link leads to, so
            // preview_link is read only if download_link is absent.
            if (! entry.hasProperty (key))
                continue;
            const auto link = entry.getProperty (key).toString();
            const auto local = API_Adaptor::serviceMediaFile (link);
            if (local.existsAsFile())
                path = local.getFullPathName();
            else if (local != juce::File())
                apiClient.downloadToCache (link);
            break;
        }

    // Otherwise the clip arrives later as a finished download.
    if (path.isNotEmpty())
        loadFile (path);
}

juce::String SamplePlayer::getLoadDialogPatterns()
{
    juce::StringArray patterns;
    // The "*" goes straight before each extension: ".wav" and ".flac" give "*.wav;*.flac".
    for (const auto& extension : SharedConstants::audioFileExtensions())
        patterns.add ("*" + extension);
    return patterns.joinIntoString (";");
}

void SamplePlayer::getLoadMenu (juce::PopupMenu& menu)
{
    {
        // Building the menu makes this player the owner, so the last player to build one is the
        // one getLoadMenuOwner returns.
        const juce::ScopedLock sl (loadMenuLock);
        loadMenuOwner = this;
    }
    auto& library = sharedData->getLibraryManager();
    menu.addSubMenu ("Samples", library.getSampleArtists());
    menu.addSubMenu ("Tracks", library.getTrackArtists());
    menu.addSeparator();
    menu.addItem (loadFileItemId, "Load File");
    menu.addItem (scanForAudioItemId, "Scan for Audio");
    menu.addItem (browseOnlineItemId, "Browse Online");
    if (sharedData->isDeveloperAccount())
        menu.addItem (administratorToolItemId, "Scan and Upload Clips");
}

SamplePlayer* SamplePlayer::getLoadMenuOwner()
{
    const juce::ScopedLock sl (loadMenuLock);
    return dynamic_cast<SamplePlayer*> (loadMenuOwner.get());
}

void SamplePlayer::handleLoadMenuResult (int itemId)
{
    // JUCE menus report 0 when they are closed without a choice.
    if (itemId <= 0)
        return;
    auto& library = sharedData->getLibraryManager();
    // The fixed commands return from inside the switch, and other ids go on to the ranges below.
    // Tracks are tested first because their ids also exceed firstSampleItemId. The offset becomes
    // the index: firstTrackItemId + 3 asks for getTrackAt (3).
    switch (itemId)
    {
        case loadFileItemId: triggerLoadDialog(); return;
        case scanForAudioItemId: library.showScanForAudioWindow(); return;
        case browseOnlineItemId:
            if (onBrowseOnline)
                onBrowseOnline (*this);
            return;
        case administratorToolItemId:
            if (sharedData->isDeveloperAccount())
                startClipScan();
            return;
        default: break;
    }

    // Tracks have their own range, beyond the samples', and load like them.
    if (itemId >= LibraryManager::firstTrackItemId)
        loadOnlineClip (library.getTrackAt (itemId - LibraryManager::firstTrackItemId));
    else if (itemId >= LibraryManager::firstSampleItemId)
        loadOnlineClip (library.getSampleAt (itemId - LibraryManager::firstSampleItemId));
}

void SamplePlayer::startClipScan()
{
    // One scan at a time: asking again while one runs does nothing.
    if (clipScanner != nullptr && clipScanner->isThreadRunning())
        return;
    // The finished scanner is destroyed before the new one is built; assigning directly would have
    // both alive at once.
    clipScanner.reset();
    clipScanner = std::make_unique<ScannerPresetUploader> (*this, clipScanSettings);
}

void SamplePlayer::triggerLoadDialog()
{
    // The dialog can outlast the player, so its callback holds a weak reference.
    juce::WeakReference<InternalPlugin> weak (this);
    loadDialog = EditorRegistry::chooseFileToOpen ("Load Audio", getLoadDialogPatterns(), true,
                                                   [weak] (const juce::File& chosen)
                                                   {
                                                       // A cancelled dialog returns an empty File, passed
                                                       // on as an empty path that loadFile ignores.
                                                       if (auto* player = dynamic_cast<SamplePlayer*> (weak.get()))
                                                           player->loadFile (chosen == juce::File() ? juce::String()
                                                                                                    : chosen.getFullPathName());
                                                   });
}

//==============================================================================
bool SamplePlayer::isPreviewClip() const
{
    const auto path = clip.getPath();
    return path.isNotEmpty() && isPreviewName (juce::File::createFileWithoutCheckingPath (path));
}

bool SamplePlayer::canEditPreset()
{
    // A preview cannot be edited even if its asset is owned, until the full version takes its
    // place.
    return ! isPreviewClip();
}

void SamplePlayer::setOwned (bool owned)
{
    // The base class takes the new value first, so downloadFullClip decides on the current state.
    InternalPlugin::setOwned (owned);
    downloadFullClip();
}

void SamplePlayer::downloadFullClip()
{
    // The base class is asked by name on purpose: this class's canEditPreset is false for every
    // preview, so calling it here would mean that no full version is ever fetched.
    if (! hasAudio() || ! isPreviewClip() || ! InternalPlugin::canEditPreset())
        return;
    const int id = metaTree.getChildWithName (PresetKeys::asset).getProperty (PresetKeys::id, -1);
    if (id != -1)
        apiClient.downloadClip (id, {}, true);
}

void SamplePlayer::purchaseClip()
{
    sharedData->getLibraryManager().getWebClient().purchaseClip (getAssetId());
}

void SamplePlayer::requestClipInfo (bool wait)
{
    // Entitlement is the service's, from the signed-in session: the player never claims it.
    const auto asset = metaTree.getChildWithName (PresetKeys::asset);
    // An asset with an id is asked for by it; otherwise the file name without its folders is sent.
    // The wait argument applies to the first case only.
    if (asset.hasProperty (PresetKeys::id))
        apiClient.requestAudioInfo ((int) asset.getProperty (PresetKeys::id), wait, false);
    else if (const auto path = clip.getPath(); path.isNotEmpty())
        apiClient.requestAudioInfoByFile (juce::File::createFileWithoutCheckingPath (path).getFileName(), false, {});
}

void SamplePlayer::beforePresetSave (bool)
{
    const auto path = getClipPath();
    const auto asset = metaTree.getChildWithName (PresetKeys::asset);
    // A clip whose asset already has an id is known to the service and is not uploaded again on
    // each save.
    if (path.isEmpty() || (int) asset.getProperty (PresetKeys::id, -1) != -1)
        return;

    // The asset's own pack comes first, then the one in the meta, then "User".
    auto pack = asset.getProperty (PresetKeys::pack).toString();
    if (pack.isEmpty())
        pack = metaTree.getProperty (PresetKeys::pack, "User").toString();
    // Holds a plain pointer to the player, so the background callback must test its weak reference
    // before calling this. An answer without an id, or with a link outside the cache, changes
    // nothing.
    const auto take = [this] (const juce::ValueTree& answer)
    {
        if (answer.hasProperty (PresetKeys::id) && linksStayInCache (answer))
            setAssetInfo (answer, false);
    };
    // The message thread never waits on the upload: its answer comes back there.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        juce::WeakReference<InternalPlugin> weakThis (this);
        apiClient.uploadClipInBackground (juce::File (path), pack, [weakThis, take] (const juce::ValueTree& answer)
                                          {
                                              if (weakThis != nullptr)
                                                  take (answer);
                                          });
        return;
    }
    // Other threads can wait, so here the answer is applied before the method returns.
    take (apiClient.uploadClip (juce::File (path), pack, true));
}

//==============================================================================
bool SamplePlayer::isAcceptableAnswer (const API_Adaptor::Response& answer)
{
    // For these answers the text is a local path, not content from the service.
    if (answer.getAddress().startsWith ("file"))
    {
        if (! isPlainLocalFile (answer.text))
            return false;
        const juce::File file (answer.text);
        // Media must lie in the cache folder. A preset with the "fx" extension may also lie in the
        // user's presets folder.
        return file.isAChildOf (SharedConstants::mediaCacheFolder())
            || (file.hasFileExtension ("fx") && file.isAChildOf (SharedConstants::userPresetsFolder()));
    }
    if (answer.getAddress().contains (clipInfoPath))
        return linksStayInCache (answer.tree);
    return true;
}

void SamplePlayer::handleApiResponses()
{
    // Runs before the base class handles the responses, so it does not see the refused ones.
    for (const auto& answer : apiClient.getResponses())
        if (! isAcceptableAnswer (answer))
            apiClient.removeResponse (answer);
    InternalPlugin::handleApiResponses();
}

void SamplePlayer::handleApiResponse (const API_Adaptor::Response& answer)
{
    // An answer without properties is passed over, so it cannot replace the asset data already
    // held.
    if (answer.getAddress().contains (clipInfoPath) && answer.tree.getNumProperties() > 0 && linksStayInCache (answer.tree))
        setAssetInfo (answer.tree, false);
}

void SamplePlayer::handleDownloadedFile (const API_Adaptor::Response& answer)
{
    if (! answer.getAddress().startsWith ("file") || ! isAcceptableAnswer (answer))
        return;
    const juce::File file (answer.text);
    // Presets are loaded by name, anything else as a clip. Going through loadFile means that a
    // preview with its full version beside it loads the full one.
    if (file.hasFileExtension ("fx"))
        loadPresetFile (file.getFileNameWithoutExtension(), false);
    else
        loadFile (file.getFullPathName());
}

//==============================================================================
void SamplePlayer::restoreClipAsset (const juce::ValueTree& child)
{
    // Read without making an empty asset: a state without one saves as it was loaded.
    const bool hasAsset = metaTree.getChildWithName (PresetKeys::asset).isValid();
    // If there is no asset child, the "asset_id" and "asset_clip" properties of the meta are
    // tried. A value other than -1 in either counts as a known asset, and the service is not asked
    // by name.
    const bool storeAsset = hasAsset ? getAssetId() != -1
                                     : (int) metaTree.getProperty ("asset_id", -1) != -1 || (int) metaTree.getProperty ("asset_clip", -1) != -1;
    if (! storeAsset)
    {
        // Folders may differ between machines, so the last part alone is used: "/Sounds/Kick.wav"
        // asks for "Kick.wav".
        const auto name = normalisePath (child.getProperty ("path").toString()).fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false);
        if (name.isNotEmpty())
        {
            const auto answer = apiClient.requestAudioInfoByFile (name, true, {});
            if (answer.isValid() && answer.getNumProperties() > 0 && linksStayInCache (answer))
                setAssetInfo (answer, false);
        }
    }

    // Tested afresh, because setAssetInfo above may have supplied the asset in the meantime.
    if (! metaTree.getChildWithName (PresetKeys::asset).isValid())
        return;
    const auto link = getAssetUrl();
    const auto local = API_Adaptor::serviceMediaFile (link);
    if (local == juce::File())
        return;
    // The clip is loaded directly, not through this class's loadFile, so no pending load is noted.
    // handleClipMessage then treats it as restored and leaves the pan, cues and loop points alone.
    if (! local.existsAsFile())
        apiClient.downloadToCache (link);
    else if (! hasAudio() && ! isClipLoading())
        clip.loadFile (local, false);
}

void SamplePlayer::copyStateToLibraryEntry (const juce::ValueTree& child)
{
    auto& library = sharedData->getLibraryManager();
    auto entry = library.findSampleByPath (clip.getPath());
    if (! entry.isValid())
        return;
    // Held across the whole copy, so code that takes the library's lock does not see a
    // half-updated entry. Properties the entry has beyond those in child are kept, and child's own
    // children are not copied.
    const juce::ScopedLock sl (library.getLock());
    for (int i = 0; i < child.getNumProperties(); ++i)
        entry.setProperty (child.getPropertyName (i), child.getProperty (child.getPropertyName (i)), nullptr);
}
