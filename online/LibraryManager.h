#pragma once

#include "core/shared/PackExtraction.h"
#include "online/API_Adaptor.h"
#include "online/AudioPlayer.h"
#include "online/LibraryWorkers.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>

/** Orders value trees by one property, then another, as text in natural order ignoring case. */
struct PropertyComparator
{
    PropertyComparator (const juce::Identifier& primaryName, const juce::Identifier& secondaryName = {})
        : primary (primaryName)
        , secondary (secondaryName)
    {
    }

    int compareElements (const juce::ValueTree& a, const juce::ValueTree& b) const;

    juce::Identifier primary, secondary;
};

/** The process's content library: the index of the user's samples and tracks, the presets and
    packs known per product and the sample player's clip packs, read from the "Library" folder
    at start and written back at the end.

    Its workers (the index reader, the folder scanner and the pack downloader) write the trees
    under the library lock, one file or one entry at a time; every access to the trees goes
    under that lock too. The library asks the web service about packs and clips through its
    own client, installs the ".zip" packs it downloaded itself, and owns the preview player.
*/
class LibraryManager : public juce::ChangeBroadcaster,
                       public juce::ChangeListener,
                       public juce::ValueTree::Listener
{
public:
    LibraryManager();
    ~LibraryManager() override;

    /** The index files, in the order the reader reads them. */
    static const std::array<const char*, 5>& indexNames();

    API_Adaptor& getWebClient() noexcept { return webClient; }
    /** The basic formats: the scanner, the tag reader and the preview player read with them. */
    juce::AudioFormatManager& getFormatManager() noexcept { return formatManager; }
    /** The one preview player of the process, which the master mixes into its output. */
    AudioPlayer& getPreviewPlayer() noexcept { return *previewPlayer; }
    juce::AudioThumbnailCache& getThumbnailCache() noexcept { return thumbnailCache; }
    juce::CriticalSection& getLock() noexcept { return lock; }
    /** "Library": the five index trees and, once a scan started, "directories". Walk it under the lock. */
    juce::ValueTree getLibraryRoot() const { return libraryRoot; }
    /** True once the reader has read every index file. */
    bool isLoaded() const noexcept { return loaded.load(); }

    //==============================================================================
    void storeSample (const juce::ValueTree& description);
    /** Index one audio file (the scanner's calls); the entry, or an invalid tree. */
    juce::ValueTree addSampleFile (const juce::File& file);
    juce::ValueTree addTrackFile (const juce::File& file);
    /** Fills the entry's missing file properties from its "path"; reads the file. */
    void readAudioTags (juce::ValueTree& entry);

    juce::ValueTree getSampleById (int clipId);
    juce::ValueTree getSampleAt (int index);
    juce::ValueTree getTrackAt (int index);
    bool isSampleOwned (int clipId);
    /** The first entry (tracks before samples) whose "path" is the path, else whose
        "audioFile" is; an invalid tree when none. */
    juce::ValueTree findSampleByPath (const juce::String& path);
    /** Depth first over the library root, each node before its children. */
    juce::ValueTree findChildWithProperty (const juce::Identifier& name, const juce::var& value);

    /** The product whose packs are the clip packs. */
    static const juce::String& clipProduct();
    /** The file on disk of a clip item (a web answer's or the library's own): its "path", the
        library's entry of its "id", or the cached file of its link; invalid when none exists. */
    juce::File findClipFile (const juce::ValueTree& item);
    /** Indexes a fetched clip of a pack as a sample with its id, pack and title. */
    juce::ValueTree addPackClip (const juce::File& file, int clipId, const juce::String& packName, const juce::String& title);

    juce::ValueTree getAudioPackById (int id);
    juce::ValueTree getAudioPackByName (const juce::String& name);
    juce::ValueTree getPackById (const juce::String& productName, int id);
    juce::ValueTree getPackByName (const juce::String& productName, const juce::String& packName);
    juce::ValueTree findPack (const juce::String& productName, const juce::String& name);
    juce::ValueTree getPresetsTree (const juce::String& productName);

    //==============================================================================
    // Samples and tracks of the load menus
    /** Menu item ids: a sample's is its index in "Samples" plus the first, a track's its
        index in "Tracks" plus its own first, far from every other item id of the menus. */
    static constexpr int firstSampleItemId = 100000;
    static constexpr int firstTrackItemId = 10000000;
    juce::PopupMenu getSampleArtists();
    juce::PopupMenu getTrackArtists();

    /** The pack folder names in the shared and the user "Presets"/product, sorted. */
    juce::StringArray listFolderFiles (const juce::String& productName) const;
    /** The ".fx" files in the shared and the user "Presets"/product/pack, one per name, sorted by name;
        with an empty pack name the files of "Presets"/product itself, outside every pack. */
    juce::Array<juce::File> listPresetFiles (const juce::String& productName, const juce::String& packName) const;

    //==============================================================================
    void updateAudioPack (const juce::ValueTree& answer);
    void updatePresetPack (const juce::String& productName, const juce::ValueTree& answer);
    void handleApiResponse (juce::ChangeBroadcaster* source);

    /** Downloads a website address into the cache; a ".zip" that the library downloaded
        this way is installed when it arrives, off the message thread. Archives come from the
        service's own host only: a ".zip" anywhere else is not fetched. */
    void downloadURL (const juce::String& address);
    enum class ArchiveState
    {
        none,
        downloading,
        installing
    };
    /** Message thread: where an archive asked for through downloadURL has got to. */
    ArchiveState getArchiveState (const juce::String& address) const;
    /** Fetches and installs the pack; `knownName` names it while the library knows only its id.
        A pack whose answer carries a ".zip" link (or that is given one) comes down as that one
        archive, installed as downloadURL installs it, instead of item by item. */
    void installPack (const juce::String& productName, int packId, const juce::String& knownName = {}, const juce::String& archiveLink = {});
    /** The first ".zip" address among the pack's properties; empty when it has none. */
    static juce::String archiveLinkOf (const juce::ValueTree& pack);
    void stopPackDownload();
    bool isDownloadingPack (int packId) const;
    /** The pack download's share done, or the running archive installation's. */
    float getDownloadProgress() const;
    /** The largest pack archive, and the largest total of its entries, that gets installed. */
    void setMaxPackBytes (juce::int64 bytes) noexcept { maxPackBytes = bytes; }
    juce::int64 getMaxPackBytes() const noexcept { return maxPackBytes.load(); }

    //==============================================================================
    void loadScanFolders (juce::ValueTree settings);
    void saveScanFolders (juce::ValueTree settings) const;
    juce::StringArray getScanFolders() const;
    void setScanFolders (const juce::StringArray& folders);
    void rescanFolders (const juce::String& folder);
    /** True while a scan runs. */
    bool isScanning() const;
    /** Waits (a failure bound) until the running scan has ended; for callers that must see its result. */
    bool waitForScan (int limitMs) const;

    /** Opens the "Scan for Audio" window: the window belongs to the UI, which installs the opener. */
    void showScanForAudioWindow();
    static void setScanWindowOpener (std::function<void (LibraryManager&)> opener);

    //==============================================================================
    void changeListenerCallback (juce::ChangeBroadcaster* source) override { handleApiResponse (source); }
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { sendChangeMessage(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { sendChangeMessage(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { sendChangeMessage(); }
    void valueTreeParentChanged (juce::ValueTree&) override { sendChangeMessage(); }

private:
    friend class LibraryReader;
    friend class AudioScanner;

    bool isReading() const { return reader != nullptr && reader->isThreadRunning(); }

    juce::ValueTree packListFor (const juce::String& productName);
    juce::ValueTree presetListFor (const juce::String& productName);
    juce::ValueTree packNamed (juce::ValueTree list, const juce::String& name, bool& ask);
    juce::ValueTree mergePack (juce::ValueTree list, const juce::ValueTree& answer);
    juce::PopupMenu artistMenu (juce::ValueTree list, int firstItemId, juce::Colour textColour, bool waitForLock);
    void startScanner (const juce::StringArray& folders);
    void writeIndexFiles();
    /** The reader: one index file taken over (or found missing or damaged). */
    void indexFileRead (int index, const juce::ValueTree& tree);

    mutable juce::CriticalSection lock;
    juce::ValueTree libraryRoot { "Library" };
    juce::ValueTree samples { "Samples" }, tracks { "Tracks" }, presets { "Presets" }, packs { "Packs" }, audioPacks { "AudioPacks" };
    juce::FileSearchPath scanFolders;
    std::atomic<bool> loaded { false };
    // Per index file: read (or missing, or damaged and deleted), so it may be written back.
    std::array<std::atomic<bool>, 5> indexReadable {};
    std::atomic<juce::int64> maxPackBytes { PackExtraction::defaultMaxBytes };

    juce::AudioFormatManager formatManager;
    std::unique_ptr<AudioPlayer> previewPlayer;
    juce::AudioThumbnailCache thumbnailCache { 40 };
    API_Adaptor webClient;
    // The ".zip" targets of this library's own downloads (message thread).
    std::set<juce::String> packTargets;
    // The archive each pack asked for by installPack comes down as (message thread).
    std::map<int, juce::String> packArchives;

    std::unique_ptr<PackDownloader> packDownloader;
    std::unique_ptr<PackInstaller> packInstaller;
    std::unique_ptr<LibraryReader> reader;
    mutable juce::CriticalSection scannerLock;
    std::unique_ptr<AudioScanner> scanner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryManager)
};
