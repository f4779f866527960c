/*
 * Runs long jobs over the plugin's presets on a low-priority background thread: requesting preset
 * details again and saving the result, loading the presets of one pack, or copying packs into an
 * installer folder on the desktop and zipping them. rescanContent chooses the job by number and
 * starts the thread; run carries out that one job and ends. The jobs share the owner's loaded
 * preset, so a job that needs a preset's contents first loads it and waits for the processor to
 * settle.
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
constexpr int pollsBeforeGivingUp = 30;
constexpr int settledPolls = 25;
constexpr int busyPollMs = 30;
constexpr int zipCompressionLevel = 9;
constexpr size_t zipBufferBytes = 16384;

using PresetKeys::userPack;
} // namespace

InternalPlugin::Preset_Scanner::Preset_Scanner (InternalPlugin& ownerToUse)
    : juce::Thread ("BW Content RESCANNER"), owner (&ownerToUse)
{
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    installerFolder = desktop.getChildFile ("pack_installers");

    const auto brokenClips = desktop.getChildFile ("broken clip list.txt");
    // Deleted and created again, so the list starts empty with each new scanner.
    brokenClips.deleteFile();
    brokenClips.create();
}

InternalPlugin::Preset_Scanner::~Preset_Scanner()
{
    // A negative timeout waits without limit, so run has returned before the members it uses are
    // destroyed.
    stopThread (-1);
}

juce::File InternalPlugin::Preset_Scanner::productInstallerFolder() const
{
    // A product called "My Synth" goes into toFileNameComponent as "My_Synth".
    return installerFolder.getChildFile (PresetNaming::toFileNameComponent (owner->getName().replaceCharacter (' ', '_')));
}

void InternalPlugin::Preset_Scanner::waitWhileBusy (int ms)
{
    // A stop request ends the wait too, so returning from here does not prove that the processor
    // is idle.
    while (owner->isBusy() && ! threadShouldExit())
        sleep (ms);
}

bool InternalPlugin::Preset_Scanner::loadPresetAndWait (const juce::String& name)
{
    owner->loadPresetFile (name, false);

    // A load that starts late must not be taken for one that is over: until the preset's name
    // is the loaded one, only a busy processor shows that its load has begun.
    const auto wanted = toDisplayName (name);
    const auto loaded = [this, &wanted]
    {
        const juce::ScopedLock sl (owner->presetLock);
        return owner->getLoadedPresetName().equalsIgnoreCase (wanted);
    };
    int polls = 0;
    // Ends as soon as the processor is busy or the wanted name is loaded. After 30 sleeps with
    // neither, the load counts as failed.
    while (! owner->isBusy() && ! loaded())
    {
        if (++polls > pollsBeforeGivingUp || threadShouldExit())
            return false;
        sleep (pollMs);
    }
    waitWhileBusy (pollMs);

    int idle = 0;
    // One idle poll does not count as the end: processor and web client must both stay quiet for a
    // row of polls. Activity puts the count back to 1, so 24 more quiet polls must follow it.
    while (idle < settledPolls)
    {
        sleep (pollMs);
        if (owner->isBusy() || owner->getWebClient().isDownloading())
        {
            if (threadShouldExit())
                return false;
            idle = 1;
        }
        else
        {
            ++idle;
        }
    }
    // Asked again, because another preset may have been loaded during the wait.
    return loaded();
}

void InternalPlugin::Preset_Scanner::savePresetAndUpload (bool upload)
{
    if (upload)
        owner->onPresetLoaded();

    // Outside the preset lock: the hook may wait on the network.
    owner->beforePresetSave (upload);

    // Held from the save to the end, so the file that is looked up and the metadata sent with it
    // belong to the preset just saved, as far as other code changes the loaded preset under this
    // lock.
    const juce::ScopedLock sl (owner->presetLock);
    owner->savePresetFile();
    const auto file = owner->findPresetFileInUserFolder (owner->getLoadedPresetName());
    if (upload)
        owner->getWebClient().uploadPreset (owner->getPresetMeta(), file, true);
}

void InternalPlugin::Preset_Scanner::run()
{
    // Read once per run. The cases 0 to 4 match the range that rescanContent lets through.
    switch (mode.load())
    {
        case 0:
            owner->requestLoadedPresetInfo (true);
            owner->refreshAssetInfo (true);
            break;
        case 1: refreshAllPresets(); break;
        case 2: downloadPackPresets(); break;
        case 3: exportPreset (owner->getLoadedPresetName()); break;
        case 4: exportAllPacks(); break;
        default: break;
    }
}

void InternalPlugin::Preset_Scanner::refreshAllPresets()
{
    const auto names = owner->getPresetNames();
    juce::String last;
    int count = 0;
    for (const auto& name : names)
    {
        if (threadShouldExit())
            return;
        ++count;
        showDisplayWindow ("REFRESH - " + name + " " + juce::String (count * 100.0 / names.size(), 1));
        // Only neighbouring repeats are caught, so this relies on equal names standing next to
        // each other. A name is remembered before its load, so a repeat of one that failed is not
        // tried again.
        if (name.isEmpty() || name == last)
            continue;
        last = name;
        // The calls below act on whatever preset is loaded; going on after a failed load would
        // save the wrong one.
        if (! loadPresetAndWait (name))
            continue;
        owner->requestLoadedPresetInfo (true);
        owner->refreshAssetInfo (true);
        savePresetAndUpload (true);
    }
}

void InternalPlugin::Preset_Scanner::downloadPackPresets()
{
    const auto pack = owner->getMetaTree().getProperty (PresetKeys::pack).toString();
    juce::StringPairArray fields;
    fields.set ("product_name", owner->getName());
    fields.set ("pack_name", pack);
    const auto answer = webClient.sendRequest ("presets/get_pack/", fields, true);

    // The preset names are the values of this node's properties; the property names are not used.
    // If the node is missing, the tree is invalid and has no properties, so the loop does not run.
    const auto presets = answer.tree.getChildWithName ("presets");
    for (int i = 0; i < presets.getNumProperties() && ! threadShouldExit(); ++i)
    {
        const auto name = presets.getProperty (presets.getPropertyName (i)).toString();
        waitWhileBusy (busyPollMs);
        loadPresetAndWait (name);
        waitWhileBusy (busyPollMs);
        owner->requestLoadedPresetInfo (true);
        owner->refreshAssetInfo (true);
        waitWhileBusy (busyPollMs);
    }
}

void InternalPlugin::Preset_Scanner::exportPreset (const juce::String& name)
{
    auto entry = owner->getPresetEntry (name);
    const auto asset = entry.getOrCreateChildWithName ("asset", nullptr);

    const auto file = owner->findPresetFile (owner->getName(), name);
    // The folder that holds the file decides the pack. Files lying directly in the product's
    // folder and the user's own presets are not exported.
    const auto packFolder = file == juce::File() ? juce::String() : file.getParentDirectory().getFileName();
    if (packFolder.isEmpty() || packFolder == owner->getName() || packFolder == userPack)
        return;

    const auto dataRoot = SharedConstants::userDataRoot();
    const auto packInstaller = productInstallerFolder().getChildFile (packFolder);
    // The path below the data root is repeated inside the pack's folder: root/A/Pack/x.fx becomes
    // Pack/A/Pack/x.fx. A file outside the root gives a path with "..", which the child test below
    // rejects. A target that exists already ends the export, its asset included.
    const auto target = packInstaller.getChildFile (file.getRelativePathFrom (dataRoot));
    if (! target.isAChildOf (packInstaller) || target.existsAsFile())
        return;

    const auto entryPack = entry.getProperty (PresetKeys::pack, userPack).toString();
    // A differing library entry alone does not cause a save. The preset is loaded and its own
    // metadata compared, and only if that names another pack as well is it corrected and saved,
    // without an upload.
    if (entryPack.isEmpty() || entryPack != packFolder)
    {
        if (! loadPresetAndWait (name))
            return;
        auto meta = owner->getPresetMeta();
        const auto metaPack = meta.getProperty (PresetKeys::pack, userPack).toString();
        if (metaPack.isEmpty() || metaPack != packFolder)
        {
            meta.setProperty (PresetKeys::pack, packFolder, nullptr);
            savePresetAndUpload (false);
        }
    }

    target.getParentDirectory().createDirectory();
    file.copyFileTo (target);

    const auto link = asset.getProperty ("download_link").toString();
    if (link.isEmpty())
        return;
    auto local = API_Adaptor::urlToLocalFile (link, false);
    if (local == juce::File())
        return;
    if (! local.existsAsFile())
        owner->getWebClient().downloadClip (asset.getProperty ("id", -1), {}, false);
    // Tested afresh after the download request, so an asset that did not arrive is left out while
    // the preset stays exported.
    if (local.existsAsFile())
    {
        const auto assetTarget = packInstaller.getChildFile (local.getRelativePathFrom (dataRoot));
        // Presets of one pack may share an asset; the first export copies it and later ones find
        // it there.
        if (assetTarget.isAChildOf (packInstaller) && ! assetTarget.existsAsFile() && assetTarget.getParentDirectory().createDirectory())
            local.copyFileTo (assetTarget);
    }
}

void InternalPlugin::Preset_Scanner::exportAllPacks()
{
    auto& library = owner->getSharedData()->getLibraryManager();
    const auto packs = owner->preparePackNodes();
    for (const auto& packNode : packs)
    {
        const auto pack = packNode.getProperty ("name").toString();
        if (pack == userPack)
            continue;
        const auto files = library.listPresetFiles (owner->getName(), pack);
        for (int k = 0; k < files.size() && ! threadShouldExit(); ++k)
        {
            showDisplayWindow ("EXPORT - " + pack + " : " + files[k].getFullPathName() + " "
                               + juce::String (k * 100.0 / files.size(), 1) + "%");
            exportPreset (files[k].getFileNameWithoutExtension());
        }
    }
    // Comes last because it packs whatever folders are on disk by then, including those from
    // earlier runs.
    zipPackFolders();
}

void InternalPlugin::Preset_Scanner::zipPackFolders()
{
    const auto productFolder = productInstallerFolder();
    productFolder.createDirectory();

    for (const auto& folder : productFolder.findChildFiles (juce::File::findDirectories, false))
    {
        juce::ZipFile::Builder builder;
        // Paths are stored relative to the pack folder, so the archive does not contain that
        // folder itself.
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, true))
            builder.addFile (f, zipCompressionLevel, f.getRelativePathFrom (folder));

        const auto zip = productFolder.getChildFile (folder.getFileName() + ".zip");
        // FileOutputStream opens an existing file at its end, so without the deletion the new
        // archive would be appended to the old one.
        zip.deleteFile();
        juce::FileOutputStream out (zip, zipBufferBytes);
        if (out.openedOk())
            builder.writeToStream (out, nullptr);
    }
}

//==============================================================================
void InternalPlugin::rescanContent (int newMode)
{
    if (! sharedData->isDeveloperAccount() || ! juce::isPositiveAndBelow (newMode, 5))
        return;
    if (contentRescanner == nullptr)
        contentRescanner = std::make_unique<Preset_Scanner> (*this);
    // The old run must be over before the mode changes, since startThread does nothing for a
    // running thread. The caller blocks until then.
    if (contentRescanner->isThreadRunning())
        contentRescanner->stopThread (-1);
    contentRescanner->setMode (newMode);
    contentRescanner->startThread (juce::Thread::Priority::low);
}
