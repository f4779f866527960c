#pragma once

#include "online/API_Adaptor.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

class LibraryManager;

/** Reads the index files once at start. Each file is read and checked without the library
    lock; only taking a read tree over happens under it. */
class LibraryReader : public juce::Thread
{
public:
    LibraryReader (juce::ValueTree libraryRoot, LibraryManager& library);
    ~LibraryReader() override;

    void run() override;

    /** The tree of a file's bytes: invalid when they are not one whole, sound value tree. */
    static juce::ValueTree readIndexTree (const juce::MemoryBlock& bytes);

private:
    juce::ValueTree root;
    LibraryManager& library;
};

/** Walks folders for audio files and indexes them as samples (under 60 s) or tracks. Files
    are opened without the library lock; each entry is stored under it. Folder links are not
    followed, so a loop of them ends. */
class AudioScanner : public juce::Thread
{
public:
    AudioScanner (LibraryManager& library, const juce::StringArray& folders);
    ~AudioScanner() override;

    void run() override;

    static constexpr int trackSeconds = 60;

private:
    void scanFolder (const juce::File& folder, int depth);
    void scanFile (const juce::File& file);

    LibraryManager& library;
    const juce::StringArray folders;
    juce::StringArray patterns;
};

/** Fetches every preset of one pack, and each preset's clip, or every clip of a clip pack, through
    a web client of its own; a clip pack's clips are indexed in the library once all arrived.
    A stop cuts its blocking request short and joins it. */
class PackDownloader : public juce::Thread,
                       public juce::ChangeListener
{
public:
    explicit PackDownloader (LibraryManager& library);
    ~PackDownloader() override;

    /** Message thread, while stopped: the pack to fetch next (a copy the caller made). */
    void setPack (const juce::ValueTree& packCopy);
    /** Asks the run to end, cuts its request short and waits until it has. */
    void stop();

    int getPackId() const noexcept { return packId.load(); }
    float getProgress() const noexcept { return progress.load(); }
    API_Adaptor& getWebClient() noexcept { return client; }

    void run() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    static constexpr int maxPending = 10;
    /** A clip pack's list is read at most this many pages and clips far. */
    static constexpr int maxClipPages = 50;
    static constexpr int maxClips = 2000;

private:
    juce::ValueTree fetchPresetList (const juce::String& product, int id);
    juce::Array<juce::ValueTree> fetchClipList (int id);
    void runClipPack (int id);
    int pending() const;
    bool pauseWhile (const std::function<bool()>& condition);

    LibraryManager& library;
    API_Adaptor client;
    juce::ValueTree pack;
    std::atomic<int> packId { -1 };
    std::atomic<float> progress { 0.0f };
};

/** Installs the pack archives the library downloaded, one after another, on its own thread,
    so a large or hostile archive never holds up the message thread. Each archive is installed
    whole or not at all, tells the user which, and is deleted once tried. A stop cuts the
    running extraction short, which removes what it wrote. */
class PackInstaller : public juce::Thread
{
public:
    explicit PackInstaller (LibraryManager& library);
    ~PackInstaller() override;

    /** Message thread: installs the archive after those already waiting. */
    void add (const juce::File& archive);
    /** Asks the run to end, cuts the extraction short and waits until it has. */
    void stop();

    /** True while the archive waits or is being installed; with none, while any is. */
    bool isInstalling (const juce::File& archive = {}) const;
    /** The running installation's share done, 0..1. */
    float getProgress() const noexcept { return progress.load(); }

    void run() override;

private:
    LibraryManager& library;
    mutable juce::CriticalSection lock;
    juce::Array<juce::File> waiting;
    juce::File current;
    bool running = false;
    std::atomic<float> progress { 0.0f };
};
