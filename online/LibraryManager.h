#pragma once

#include "online/API_Adaptor.h"

#include <juce_data_structures/juce_data_structures.h>

/** The process's content library, as a stand-in until subsystem 12's own work.

    Created by the shared data; it holds its web client and empty library trees, reads no
    index file and sends no request.
*/
class LibraryManager
{
public:
    LibraryManager();
    ~LibraryManager();

    API_Adaptor& getWebClient() noexcept { return webClient; }

private:
    API_Adaptor webClient;
    juce::ValueTree samples { "Samples" }, presets { "Presets" }, packs { "Packs" }, audioPacks { "AudioPacks" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryManager)
};
