#include "sampler/ScannerPresetUploader.h"

#include "core/processor/PresetKeys.h"
#include "core/shared/MySharedData.h"
#include "core/shared/Notices.h"
#include "core/shared/PresetNaming.h"
#include "core/shared/SharedConstants.h"
#include "sampler/SamplePlayer.h"

#include <algorithm>

namespace
{
const juce::String scannerPresetExtension { ".fx" };
const juce::String scannerLoopMark { "loop" };

// The player's product folder of the user presets: where its saves go and are found again.
juce::File productPresetsFolder (const SamplePlayer& player)
{
    return PresetNaming::childWithin (SharedConstants::userPresetsFolder(), { player.getName() });
}
} // namespace

// One hand-over to the message thread. The lock makes "cancelled" final: once the tool has
// given up, the work never starts, and while it runs the tool waits for it to end.
struct ScannerPresetUploader::PendingCall
{
    juce::CriticalSection lock;
    bool cancelled = false;
    juce::WaitableEvent done { true };
    std::function<void()> work;
};

ScannerPresetUploader::ScannerPresetUploader (SamplePlayer& playerToUse, Settings settingsToUse)
    : juce::Thread ("SP Scanner"),
      sharedData (MySharedData::getInstance()),
      player (playerToUse),
      settings (std::move (settingsToUse))
{
    if (settings.desktop == juce::File())
        settings.desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    if (settings.notify == nullptr)
        settings.notify = [] (const juce::String& text) { showDisplayWindow (text); };
    if (settings.loadTimeLimitMs <= 0)
        settings.loadTimeLimitMs = defaultLoadTimeLimitMs;
    startThread();
}

ScannerPresetUploader::~ScannerPresetUploader()
{
    // Joined without a limit: every wait of the batch ends at a stop request.
    stopThread (-1);
}

//==============================================================================
juce::String ScannerPresetUploader::presetNameFor (const juce::File& clipFile)
{
    const auto name = juce::File::createLegalFileName (clipFile.getFileNameWithoutExtension());
    // The name and its file name must come through the presets' own naming unchanged (one
    // component, no leading dot or blank), or the file written would be another one than
    // the one found again, or lie elsewhere.
    const auto fileName = name + scannerPresetExtension;
    if (name.isEmpty() || PresetNaming::toFileNameComponent (name) != name || PresetNaming::toFileNameComponent (fileName) != fileName)
        return {};
    return name;
}

juce::String ScannerPresetUploader::findPresetFile (const SamplePlayer& player, const juce::String& presetName)
{
    const auto folder = productPresetsFolder (player);
    const auto fileName = presetName + scannerPresetExtension;
    if (folder == juce::File() || presetName.isEmpty() || PresetNaming::toFileNameComponent (fileName) != fileName)
        return {};
    const auto found = player.findPresetFileInUserFolder (presetName);
    return found.existsAsFile() && found.isAChildOf (folder) ? found.getFullPathName() : juce::String();
}

//==============================================================================
void ScannerPresetUploader::notify (const juce::String& text)
{
    settings.notify (text);
}

bool ScannerPresetUploader::callOnMessageThread (std::function<void()> work)
{
    if (threadShouldExit())
        return false;

    auto call = std::make_shared<PendingCall>();
    call->work = std::move (work);
    const bool posted = juce::MessageManager::callAsync ([call]
                                                         {
                                                             const juce::ScopedLock sl (call->lock);
                                                             if (! call->cancelled)
                                                                 call->work();
                                                             call->done.signal();
                                                         });
    if (! posted)
        return false;

    while (! call->done.wait (busyPollMs))
    {
        if (threadShouldExit())
        {
            const juce::ScopedLock sl (call->lock);
            call->cancelled = true;
            return false;
        }
    }
    return true;
}

bool ScannerPresetUploader::waitWhilePlayerBusy()
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (;;)
    {
        bool busy = true;
        if (! callOnMessageThread ([this, &busy] { busy = player.skipProcessing(); }))
            return false;
        if (! busy)
            return true;
        if (juce::Time::getMillisecondCounterHiRes() - start >= (double) settings.loadTimeLimitMs)
            return false;
        // A stop request wakes this wait at once.
        wait (busyPollMs);
        if (threadShouldExit())
            return false;
    }
}

//==============================================================================
void ScannerPresetUploader::run()
{
    // The account is asked where the user data lives; the menu's test may be stale by now.
    bool administrator = false;
    if (! callOnMessageThread ([this, &administrator] { administrator = sharedData->isDeveloperAccount(); }))
        return;
    if (! administrator)
    {
        notify ("Not Logged in");
        return;
    }

    const auto scanFolder = settings.desktop.getChildFile (scanFolderName);
    if (! scanFolder.isDirectory())
    {
        notify ("NO SCAN DIR");
        return;
    }

    // Walked once and sorted, so the batch has one order whatever the file system gives;
    // linked folders are followed only where they make no cycle.
    juce::Array<juce::File> files;
    for (const auto& entry : juce::RangedDirectoryIterator (scanFolder, true, audioWildcards, juce::File::findFiles,
                                                            juce::File::FollowSymlinks::noCycles))
    {
        if (threadShouldExit())
            return;
        files.add (entry.getFile());
    }
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compare (b.getFullPathName()) < 0; });

    for (const auto& file : files)
    {
        if (threadShouldExit())
            return;
        scanFile (file, scanFolder);
    }

    if (! threadShouldExit())
        sendChangeMessage();
}

void ScannerPresetUploader::scanFile (const juce::File& file, const juce::File& scanFolder)
{
    const auto title = file.getFileNameWithoutExtension();
    const auto name = presetNameFor (file);
    if (name.isEmpty())
    {
        notify ("FAILED " + title);
        return;
    }

    if (! callOnMessageThread ([this, &file] { player.loadFile (file.getFullPathName()); }))
        return;
    const bool settled = waitWhilePlayerBusy();
    if (threadShouldExit())
        return;

    // A file that could not be read leaves the previous clip in place: the clip must be this one.
    bool loaded = false;
    if (settled && ! callOnMessageThread ([this, &file, &loaded]
                                          { loaded = ! player.isClipLoading() && player.getClipLength() > 0
                                                     && juce::File (player.getClip().getPath()) == file; }))
        return;
    if (! loaded)
    {
        notify ("FAILED to load");
        return;
    }

    // Only the part below the scan folder tells: a "loop" in the desktop's own path would
    // make every clip a loop.
    const bool loop = file.getRelativePathFrom (scanFolder).contains (scannerLoopMark);
    if (loop)
        notify ("LOOP FOUND ");
    if (! callOnMessageThread ([this, loop] { player.setLoopMode (loop); }))
        return;

    notify ("Uploading " + title);
    const auto answer = webClient.uploadClip (file, clipPack, true);
    if (threadShouldExit())
        return;
    if (! answer.hasProperty (PresetKeys::id) || (int) answer.getProperty (PresetKeys::id) <= 0)
    {
        notify ("FAILED " + title);
        return;
    }

    bool saved = false;
    if (! callOnMessageThread ([this, &name, &answer, &saved] { saved = saveAndUploadPreset (name, answer.getProperty (PresetKeys::id)); }))
        return;
    if (! saved)
    {
        notify ("FAILED " + title);
        return;
    }

    // The preset load may restore the player: the next file waits for it.
    waitWhilePlayerBusy();
}

bool ScannerPresetUploader::saveAndUploadPreset (const juce::String& name, const juce::var& clipId)
{
    // A save while the player is busy writes nothing.
    if (player.skipProcessing())
        return false;

    auto description = player.getPresetMeta().createCopy();
    description.setProperty (PresetKeys::name, name, nullptr);
    description.setProperty ("preset_name", name, nullptr);
    description.setProperty (PresetKeys::id, clipId, nullptr);
    description.setProperty ("tags", "clean", nullptr);
    description.setProperty ("preset_group", "default", nullptr);
    description.setProperty ("product_name", player.getName(), nullptr);
    description.setProperty ("product_version", juce::String (player.getVersionNumber(), 2), nullptr);

    // The meta takes the description in place, with no change message of its own.
    player.getPresetMeta().copyPropertiesFrom (description, nullptr);
    player.savePresetFile();

    const auto found = findPresetFile (player, name);
    if (found.isEmpty())
        return false;

    player.getWebClient().uploadPreset (player.getPresetMeta().createCopy(), juce::File (found), false);
    player.loadPackPresets (juce::File (found));
    player.triggerPresetSearch();
    player.loadPresetFile (name, false);
    return true;
}
