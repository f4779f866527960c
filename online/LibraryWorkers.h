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

/** Fetches every preset of one pack, and each preset's clip, through a web client of its own.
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

private:
    int pending() const;
    bool pauseWhile (const std::function<bool()>& condition);

    LibraryManager& library;
    API_Adaptor client;
    juce::ValueTree pack;
    std::atomic<int> packId { -1 };
    std::atomic<float> progress { 0.0f };
};
