/*
 * Does the library's slow work on background threads: reading index files, scanning folders for
 * audio, fetching a pack from the service and installing pack archives. Each worker holds a
 * reference to one LibraryManager and passes what it finds through that object's calls, so the
 * library must outlive its workers. The scan holds back until the library no longer reports
 * reading. Run loops poll threadShouldExit between steps, and each destructor joins its thread
 * before the members go.
 */
#include "online/LibraryWorkers.h"

#include "core/processor/TreeStreamWalker.h"
#include "core/shared/Notices.h"
#include "core/shared/PackExtraction.h"
#include "core/shared/SharedConstants.h"
#include "online/LibraryManager.h"

namespace
{
// Works on the caller's tree although the node is passed by value, since a ValueTree is a handle
// to shared data. An invalid node has no property and no children, so a missing branch costs
// nothing.
void clearCheckedServer (juce::ValueTree node)
{
    node.removeProperty ("checkedServer", nullptr);
    for (auto child : node)
        clearCheckedServer (child);
}
} // namespace

//==============================================================================
LibraryReader::LibraryReader (juce::ValueTree libraryRoot, LibraryManager& owner)
    : juce::Thread ("Library Reader")
    , root (std::move (libraryRoot))
    , library (owner)
{
}

LibraryReader::~LibraryReader()
{
    // Waits without limit, as the run still uses root and library.
    stopThread (-1);
}

juce::ValueTree LibraryReader::readIndexTree (const juce::MemoryBlock& bytes)
{
    // The framework's reader trusts the counts in the stream: they are checked first.
    if (bytes.isEmpty() || ! TreeStreamWalker (bytes.getData(), bytes.getSize()).walk())
        return {};
    return juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
}

// Each name ends in one of three ways: a missing file is reported with an empty tree, one that
// cannot be read is not reported at all, and one with unsound contents is deleted and reported as
// invalid.
void LibraryReader::run()
{
    const auto folder = SharedConstants::libraryFolder();
    const auto& names = LibraryManager::indexNames();
    for (size_t i = 0; i < names.size(); ++i)
    {
        if (threadShouldExit())
            return;

        const auto file = folder.getChildFile (names[i]);
        if (! file.exists())
        {
            library.indexFileRead ((int) i, {});
            continue;
        }
        // Something that is no file, or a file that does not open (another process holding
        // it, no permission), is left alone and not written over at the end.
        if (file.isDirectory())
            continue;
        juce::MemoryBlock bytes;
        {
            // The stream lives in its own block so the file is closed before it may be deleted
            // below; Windows refuses to delete a file held open this way.
            juce::FileInputStream in (file);
            if (! in.openedOk())
                continue;
            in.readIntoMemoryBlock (bytes);
            // A read that broke off leaves partial bytes. Going on would make a sound file look
            // damaged and delete it.
            if (in.getStatus().failed())
                continue;
        }

        const auto tree = readIndexTree (bytes);
        if (! tree.isValid())
            file.deleteFile();
        library.indexFileRead ((int) i, tree);
    }

    {
        // Both branches are edited in place, so the lock is held across the two walks.
        const juce::ScopedLock sl (library.getLock());
        clearCheckedServer (root.getChildWithName ("Packs"));
        clearCheckedServer (root.getChildWithName ("AudioPacks"));
    }
    // Set before the message goes out, so a listener that looks finds it true. A run told to stop
    // returns earlier and does neither.
    library.loaded = true;
    library.sendChangeMessage();
}

//==============================================================================
AudioScanner::AudioScanner (LibraryManager& owner, const juce::StringArray& foldersToWalk)
    : juce::Thread ("Audio Scanner")
    , library (owner)
    , folders (foldersToWalk)
    , patterns (juce::StringArray::fromTokens (owner.getFormatManager().getWildcardForAllFormats(), ";", {}))
{
    // Trimming comes first so that blank tokens turn empty and are dropped: "*.wav; ;*.flac"
    // leaves two patterns.
    patterns.trim();
    patterns.removeEmptyStrings();
}

AudioScanner::~AudioScanner()
{
    stopThread (-1);
}

void AudioScanner::run()
{
    // The reader replaces whole trees: entries stored before it took them over would be lost.
    while (library.isReading())
    {
        if (threadShouldExit())
            return;
        // A stop request wakes this wait early, so the pause does not delay shutdown.
        wait (10);
    }

    for (const auto& path : folders)
    {
        if (threadShouldExit())
            return;
        // Relative paths are skipped, because juce::File expects an absolute one.
        if (juce::File::isAbsolutePath (path))
            scanFolder (juce::File (path), 0);
    }
}

// Goes depth first. The starting folder has depth 0, so folders at depth 64 are still read and
// those at 65 are not, which bounds the recursion.
void AudioScanner::scanFolder (const juce::File& folder, int depth)
{
    constexpr int maxDepth = 64;
    if (depth > maxDepth || ! folder.isDirectory())
        return;

    // The iterator itself does not recurse; descending by hand is what lets the link and depth
    // checks apply.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        if (threadShouldExit())
            return;
        const auto file = entry.getFile();
        if (entry.isDirectory())
        {
            // A linked folder may lead back up the tree.
            if (! file.isSymbolicLink())
                scanFolder (file, depth + 1);
        }
        else if (std::any_of (patterns.begin(), patterns.end(), [&file] (const juce::String& pattern)
                              { return file.getFileName().matchesWildcard (pattern, true); }))
            scanFile (file);
    }
}

void AudioScanner::scanFile (const juce::File& file)
{
    // Tests the direct parent only: files in subfolders of such a folder are still scanned.
    if (file.getParentDirectory().getFileName() == "Marlowan")
        return;
    // The match is case-sensitive: "kick_p.wav" is skipped, "kick_P.wav" is not.
    if (file.getFileNameWithoutExtension().endsWith ("_p"))
        return;

    double seconds = 0.0;
    {
        const std::unique_ptr<juce::AudioFormatReader> reader (library.getFormatManager().createReaderFor (file));
        // A rate of zero would make the division below meaningless.
        if (reader == nullptr || reader->sampleRate <= 0.0)
            return;
        seconds = (double) reader->lengthInSamples / reader->sampleRate;
    }

    // 2646000 samples at 44100 Hz give exactly 60 s and make a track; one sample fewer truncates
    // to 59 and makes a sample.
    if ((int) seconds < trackSeconds)
        library.addSampleFile (file);
    else
        library.addTrackFile (file);
}

//==============================================================================
PackDownloader::PackDownloader (LibraryManager& owner)
    : juce::Thread ("Pack Downloader")
    , library (owner)
{
    client.addChangeListener (this);
}

PackDownloader::~PackDownloader()
{
    // Unhooked before the join, so no change callback starts work on the client during teardown.
    client.removeChangeListener (this);
    stop();
}

// Keeps the id apart in an atomic, so other threads can ask for it without touching the tree the
// run reads. A pack without an id gives -1.
void PackDownloader::setPack (const juce::ValueTree& packCopy)
{
    pack = packCopy;
    packId = (int) pack.getProperty ("id", -1);
}

// Must not be called from the run itself, which would then wait for its own end.
void PackDownloader::stop()
{
    signalThreadShouldExit();
    // A blocking request may have started just after the cut: cut again until the run is over.
    while (isThreadRunning())
    {
        client.cancelBlockingRequests();
        // Wakes a run that is sleeping in pauseWhile.
        notify();
        waitForThreadToExit (20);
    }
    stopThread (-1);
}

int PackDownloader::pending() const
{
    return client.getNumWaitingRequests() + client.getNumRunningDownloads();
}

// Sleeps on the calling thread and tests again at least every 100 ms. False means a stop was asked
// for, even if the condition cleared at the same moment, so callers abandon their work on it.
bool PackDownloader::pauseWhile (const std::function<bool()>& condition)
{
    while (condition())
    {
        if (threadShouldExit())
            return false;
        wait (100);
    }
    return ! threadShouldExit();
}

juce::ValueTree PackDownloader::fetchPresetList (const juce::String& product, int id)
{
    // The library may know the pack by id only: its presets come with the pack's own answer.
    if (id == -1 || product.isEmpty())
        return {};
    const auto answer = client.sendRequest (API_Adaptor::serviceUrl ("presets/get_pack/").withParameter ("id", juce::String (id)), true);
    client.removeResponse (answer);
    // An answer without an id reads as -1, which cannot match because -1 was turned away above.
    if (threadShouldExit() || (int) answer.tree.getProperty ("id", -1) != id)
        return {};
    library.updatePresetPack (product, answer.tree);
    const juce::ScopedLock sl (library.getLock());
    // Copied under the lock, as the caller walks the list long after it is released.
    return library.getPackById (product, id).getChildWithName ("presets").createCopy();
}

juce::Array<juce::ValueTree> PackDownloader::fetchClipList (int id)
{
    juce::Array<juce::ValueTree> clips;
    if (id == -1)
        return clips;
    // The page count starts at 1 and is then taken from each answer: 3 pages are all asked for, 80
    // stop after 50. An answer without pagination ends the loop.
    for (int page = 1, pages = 1; page <= juce::jmin (pages, maxClipPages) && clips.size() < maxClips; ++page)
    {
        auto url = API_Adaptor::serviceUrl ("audioclip/search_audio/")
                       .withParameter ("pack", juce::String (id))
                       .withParameter ("search", {})
                       .withParameter ("page", juce::String (page));
        if (const auto email = API_Adaptor::getUserTree().getProperty ("email").toString(); email.isNotEmpty())
            url = url.withParameter ("email", email);
        const auto answer = client.sendRequest (url, true);
        client.removeResponse (answer);
        if (threadShouldExit())
            return {};
        const auto list = answer.tree.getChildWithName ("clips");
        if (list.getNumChildren() == 0)
            break;
        // The limit is tested again here because one page may cross it midway.
        for (const auto& clip : list)
            if ((int) clip.getProperty ("id", -1) > 0 && clips.size() < maxClips)
                clips.add (clip.createCopy());
        pages = (int) answer.tree.getChildWithName ("pagination").getProperty ("pages", 1);
    }
    return clips;
}

// Works in three steps: list the clips, queue the missing ones, then index them once the queue has
// drained. A stop at any point before indexing clears the client and adds nothing to the library.
void PackDownloader::runClipPack (int id)
{
    const auto packName = pack.getProperty ("name", pack.getProperty ("pack_name")).toString();
    const bool owned = pack.getProperty ("owned", false);
    const auto clips = fetchClipList (id);
    // Holds what indexing needs later; the file may not have arrived when the entry is made.
    struct Fetched
    {
        juce::File file;
        int clipId;
        juce::String title;
    };
    juce::Array<Fetched> fetched;
    for (int k = 0; k < clips.size(); ++k)
    {
        progress = (float) k / (float) clips.size();
        if (threadShouldExit())
            return client.clearAll();
        const auto& clip = clips.getReference (k);
        const int clipId = clip.getProperty ("id");
        const auto title = clip.getProperty ("title", clip.getProperty ("name")).toString();
        // One already on disk is not fetched again.
        if (const auto known = library.findClipFile (clip); known.existsAsFile())
        {
            // Still listed, so a clip already present is indexed under this pack too.
            fetched.add ({ known, clipId, title });
            continue;
        }
        const auto link = client.requestClipLink (clipId, packName, owned);
        const auto file = API_Adaptor::serviceMediaFile (link);
        if (file == juce::File() || ! SharedConstants::audioFileExtensions().contains (file.getFileExtension(), true))
            continue;
        client.downloadToCache (link);
        fetched.add ({ file, clipId, title });
        // Keeps the queue short: with more than 10 pending it pauses until 10 or fewer remain.
        if (! pauseWhile ([this]
                          { return pending() > maxPending; }))
            return client.clearAll();
    }
    if (! pauseWhile ([this]
                      { return client.isDownloading() || pending() > 0; }))
        return client.clearAll();
    for (const auto& f : fetched)
        library.addPackClip (f.file, f.clipId, packName, f.title);
    library.sendChangeMessage();
}

void PackDownloader::run()
{
    if (! pack.isValid())
        return;

    const auto product = pack.getProperty ("plugin").toString();
    const int id = pack.getProperty ("id", -1);
    progress = 0.0f;
    // A pack with a "producer" is treated as a clip pack whatever its product says.
    if (product == LibraryManager::clipProduct() || pack.hasProperty ("producer"))
        return runClipPack (id);

    auto list = pack.getChildWithName ("presets").createCopy();
    if (list.getNumChildren() == 0)
        list = fetchPresetList (product, id);
    const int count = list.getNumChildren();

    const auto abandon = [this]
    {
        client.clearAll();
    };

    for (int k = 0; k < count; ++k)
    {
        progress = (float) k / (float) count;
        if (threadShouldExit())
            return abandon();

        const auto name = list.getChild (k).getProperty ("name").toString();
        const auto answer = client.getPresetByName (name, product, true);
        // The lookup blocks and a stop cuts it short, so its answer is not used before this check.
        if (threadShouldExit())
            return abandon();

        const auto record = answer.tree.getChild (0);
        // The lookup goes by name, so a record from another pack may come back; its pack id must
        // match.
        if ((int) record.getProperty ("pack_id", 0) == id)
        {
            client.downloadPreset (name, product, record.getProperty ("pack").toString());
            if (const int assetId = record.getProperty ("asset_id", -1); assetId != -1)
                client.downloadClip (assetId, {}, false);
        }

        if (! pauseWhile ([this]
                          { return pending() > maxPending; }))
            return abandon();
    }

    if (! pauseWhile ([this]
                      { return client.isDownloading() || pending() > maxPending; }))
        return abandon();
    library.sendChangeMessage();
}

void PackDownloader::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The client stores a download under its name with blanks for underscores.
    static const juce::String sampleSuffix { " sample.flac" };
    const auto answers = client.getResponses();
    for (int i = answers.size(); --i >= 0;)
    {
        const auto& answer = answers.getReference (i);
        const auto fileName = juce::File (answer.text).getFileName();
        if (answer.url.toString (false).startsWith ("file") && fileName.endsWith (sampleSuffix))
        {
            // "Warm Pad sample.flac" loses its last 12 characters and asks for the preset "Warm
            // Pad".
            client.downloadPreset (fileName.dropLastCharacters (sampleSuffix.length()), "SFZ", "User");
            // Removed so that the next callback does not ask for the same preset again.
            client.removeResponse (answer);
        }
    }
}

//==============================================================================
PackInstaller::PackInstaller (LibraryManager& owner)
    : juce::Thread ("Pack Installer")
    , library (owner)
{
}

PackInstaller::~PackInstaller()
{
    stop();
}

// The running flag changes hands under the lock: either the present run still sees the new
// archive, or it has already cleared the flag and a new run starts here.
void PackInstaller::add (const juce::File& archive)
{
    bool start = false;
    {
        const juce::ScopedLock sl (lock);
        waiting.addIfNotAlreadyThere (archive);
        start = ! running;
        running = true;
    }
    if (start)
    {
        // A run that found nothing left may still be on its way out.
        stopThread (-1);
        startThread();
    }
}

void PackInstaller::stop()
{
    signalThreadShouldExit();
    // Joined before the lock is taken: the run needs that lock to finish, so holding it here would
    // deadlock.
    stopThread (-1);
    const juce::ScopedLock sl (lock);
    // Archives never tried are deleted from disk as well, not just forgotten.
    for (const auto& archive : waiting)
        archive.deleteFile();
    waiting.clear();
    running = false;
}

bool PackInstaller::isInstalling (const juce::File& archive) const
{
    const juce::ScopedLock sl (lock);
    // The flag is already true between add and the thread's first pass, when current is still
    // empty.
    if (archive == juce::File())
        return running;
    return current == archive || waiting.contains (archive);
}

void PackInstaller::run()
{
    for (;;)
    {
        {
            const juce::ScopedLock sl (lock);
            current = juce::File();
            if (waiting.isEmpty() || threadShouldExit())
            {
                running = false;
                return;
            }
            current = waiting.removeAndReturn (0);
        }
        progress = 0.0f;
        // Extraction runs outside the lock, so add and isInstalling are not held up by it.
        const auto report = PackExtraction::extractArchive (current, SharedConstants::userDataRoot(), library.getMaxPackBytes(),
                                                            [this] (float done)
                                                            {
                                                                progress = done;
                                                                return ! threadShouldExit();
                                                            });
        current.deleteFile();
        // Goes back to the top rather than returning, because the exit branch there clears current
        // and running under the lock.
        if (threadShouldExit())
            continue;
        progress = 1.0f;
        showDisplayWindow (report.installedAll() ? "New Presets Installed" : "Install Failed");
        // The clips it brought are in the load menus and the library at once, not after a restart.
        if (const auto samples = SharedConstants::userDataRoot().getChildFile ("Samples"); report.installedAll() && samples.isDirectory())
            library.rescanFolders (samples.getFullPathName());
        library.sendChangeMessage();
    }
}
