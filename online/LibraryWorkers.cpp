#include "online/LibraryWorkers.h"

#include "core/processor/TreeStreamWalker.h"
#include "core/shared/Notices.h"
#include "core/shared/PackExtraction.h"
#include "core/shared/SharedConstants.h"
#include "online/LibraryManager.h"

namespace
{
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
    stopThread (-1);
}

juce::ValueTree LibraryReader::readIndexTree (const juce::MemoryBlock& bytes)
{
    // The framework's reader trusts the counts in the stream: they are checked first.
    if (bytes.isEmpty() || ! TreeStreamWalker (bytes.getData(), bytes.getSize()).walk())
        return {};
    return juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
}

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
            juce::FileInputStream in (file);
            if (! in.openedOk())
                continue;
            in.readIntoMemoryBlock (bytes);
            if (in.getStatus().failed())
                continue;
        }

        const auto tree = readIndexTree (bytes);
        if (! tree.isValid())
            file.deleteFile();
        library.indexFileRead ((int) i, tree);
    }

    {
        const juce::ScopedLock sl (library.getLock());
        clearCheckedServer (root.getChildWithName ("Packs"));
        clearCheckedServer (root.getChildWithName ("AudioPacks"));
    }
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
        wait (10);
    }

    for (const auto& path : folders)
    {
        if (threadShouldExit())
            return;
        if (juce::File::isAbsolutePath (path))
            scanFolder (juce::File (path), 0);
    }
}

void AudioScanner::scanFolder (const juce::File& folder, int depth)
{
    constexpr int maxDepth = 64;
    if (depth > maxDepth || ! folder.isDirectory())
        return;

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
    if (file.getParentDirectory().getFileName() == "Marlowan")
        return;
    if (file.getFileNameWithoutExtension().endsWith ("_p"))
        return;

    double seconds = 0.0;
    {
        const std::unique_ptr<juce::AudioFormatReader> reader (library.getFormatManager().createReaderFor (file));
        if (reader == nullptr || reader->sampleRate <= 0.0)
            return;
        seconds = (double) reader->lengthInSamples / reader->sampleRate;
    }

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
    client.removeChangeListener (this);
    stop();
}

void PackDownloader::setPack (const juce::ValueTree& packCopy)
{
    pack = packCopy;
    packId = (int) pack.getProperty ("id", -1);
}

void PackDownloader::stop()
{
    signalThreadShouldExit();
    // A blocking request may have started just after the cut: cut again until the run is over.
    while (isThreadRunning())
    {
        client.cancelBlockingRequests();
        notify();
        waitForThreadToExit (20);
    }
    stopThread (-1);
}

int PackDownloader::pending() const
{
    return client.getNumWaitingRequests() + client.getNumRunningDownloads();
}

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

void PackDownloader::run()
{
    if (! pack.isValid())
        return;

    const auto product = pack.getProperty ("plugin").toString();
    const int id = pack.getProperty ("id", -1);
    progress = 0.0f;
    const auto list = pack.getChildWithName ("presets").createCopy();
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
        if (threadShouldExit())
            return abandon();

        const auto record = answer.tree.getChild (0);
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
            client.downloadPreset (fileName.dropLastCharacters (sampleSuffix.length()), "SFZ", "User");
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
    stopThread (-1);
    const juce::ScopedLock sl (lock);
    for (const auto& archive : waiting)
        archive.deleteFile();
    waiting.clear();
    running = false;
}

bool PackInstaller::isInstalling (const juce::File& archive) const
{
    const juce::ScopedLock sl (lock);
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
        const auto report = PackExtraction::extractArchive (current, SharedConstants::userDataRoot(), library.getMaxPackBytes(),
                                                            [this] (float done)
                                                            {
                                                                progress = done;
                                                                return ! threadShouldExit();
                                                            });
        current.deleteFile();
        if (threadShouldExit())
            continue;
        progress = 1.0f;
        showDisplayWindow (report.installedAll() ? "New Presets Installed" : "Install Failed");
        library.sendChangeMessage();
    }
}
