#pragma once

#include "online/API_Adaptor.h"
#include "online/AudioPlayer.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The process's content library, as a stand-in until subsystem 12's own work.

    Created by the shared data; it holds its web client and the library trees, reads no
    index file and sends no request of its own except through its web client, which
    records it.
*/
class LibraryManager
{
public:
    LibraryManager();
    ~LibraryManager();

    API_Adaptor& getWebClient() noexcept { return webClient; }
    /** The basic formats: the preview player reads with them. */
    juce::AudioFormatManager& getFormatManager() noexcept { return formatManager; }
    /** The one preview player of the process, which the master mixes into its output. */
    AudioPlayer& getPreviewPlayer() noexcept { return *previewPlayer; }
    juce::CriticalSection& getLock() noexcept { return lock; }

    /** The ".fx" files directly in the shared presets folder / product / pack. */
    juce::Array<juce::File> listPresetFiles (const juce::String& productName, const juce::String& packName) const;
    /** The folder names directly inside the shared presets folder / product. */
    juce::StringArray listFolderFiles (const juce::String& productName) const;

    juce::ValueTree getPackByName (const juce::String& productName, const juce::String& packName);
    juce::ValueTree findPack (const juce::String& productName, const juce::String& name);
    juce::ValueTree getPresetsTree (const juce::String& productName);

    void storeSample (const juce::ValueTree& description);
    bool isSampleOwned (int clipId);
    juce::ValueTree getSampleById (int clipId);

    //==============================================================================
    // Samples and tracks of the load menus
    /** Menu item ids: a sample's is its index in "Samples" plus the first, a track's its
        index in "Tracks" plus its own first, far from every other item id of the menus. */
    static constexpr int firstSampleItemId = 100000;
    static constexpr int firstTrackItemId = 10000000;

    /** The first entry (tracks before samples) whose "path" is the path, else whose
        "audioFile" is; an invalid tree when none. */
    juce::ValueTree findSampleByPath (const juce::String& path);
    /** The entry at an index; an invalid tree outside the list. */
    juce::ValueTree getSampleAt (int index);
    juce::ValueTree getTrackAt (int index);
    /** The samples, or tracks, as sub-menus per "artist" with items by "title". */
    juce::PopupMenu getSampleArtists();
    juce::PopupMenu getTrackArtists();

    /** Opens the "Scan for Audio" window: the window belongs to the UI, which sets the hook. */
    void showScanForAudioWindow();
    std::function<void()> onShowScanForAudioWindow;

    /** Downloads a website address into the cache and keeps it in the search results. */
    void downloadURL (const juce::String& address);
    /** Watches the folder too, then rescans every watched folder. */
    void rescanFolders (const juce::String& folder);

    //==============================================================================
    // The stand-in's own controls: the library trees, and the folders the last rescan got.
    juce::ValueTree getSamplesTree() const { return samples; }
    juce::ValueTree getTracksTree() const { return tracks; }
    juce::ValueTree getDirectoriesTree() const { return directories; }
    juce::ValueTree getSearchResults() const { return searchResults; }
    juce::StringArray getLastScanFolders() const;

private:
    juce::File productFolder (const juce::String& productName) const;
    juce::PopupMenu artistMenu (juce::ValueTree list, int firstItemId, juce::Colour textColour);

    API_Adaptor webClient;
    juce::CriticalSection lock;
    juce::ValueTree samples { "Samples" }, presets { "Presets" }, packs { "Packs" }, audioPacks { "AudioPacks" };
    juce::ValueTree tracks { "Tracks" }, directories { "directories" }, searchResults { "searchResults" };
    juce::StringArray lastScanFolders;

    // The player reads with the format manager: it goes first.
    juce::AudioFormatManager formatManager;
    std::unique_ptr<AudioPlayer> previewPlayer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryManager)
};
