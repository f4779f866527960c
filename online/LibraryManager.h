#pragma once

#include "online/API_Adaptor.h"

#include <juce_data_structures/juce_data_structures.h>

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

private:
    juce::File productFolder (const juce::String& productName) const;

    API_Adaptor webClient;
    juce::CriticalSection lock;
    juce::ValueTree samples { "Samples" }, presets { "Presets" }, packs { "Packs" }, audioPacks { "AudioPacks" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryManager)
};
