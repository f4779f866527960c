#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

/** The web address of a store item: its own "preview_link", else its "asset" child's
    "download_link" or "preview_link"; empty when it has none. */
juce::URL getItemLink (const juce::ValueTree& item);

/** True for names ending (ignoring case) in one of the audio extensions the store serves. */
bool isAudioFileName (const juce::String& text);

/** False for a PNG or JPEG whose end marker is missing (a download cut short), or for a
    file that is missing, empty or unreadable; any other kind of file counts as complete. */
bool isImageFileComplete (const juce::File& file);
