#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

/** The settings files on disk: where they lie, and the one way every
    settings file, the "user" file and "plugins.xml" are written.

    A write goes to a temporary file beside the target through a 16384-byte buffered
    stream, is flushed, and only a complete temporary file replaces the target by a
    rename; any failure leaves the previous file as it was and no temporary file behind.
*/
namespace SettingsFiles
{
inline constexpr int writeBufferSize = 16384;
inline constexpr const char* settingsExtension = ".settings";

/** The settings file of an application name in the settings folder, or a non-existent
    file for an empty name. The name is made a legal file name first, so that no name
    (a processor's, or a "pluginName" read from a file) reaches outside that folder. */
juce::File settingsFileFor (const juce::String& applicationName);

/** Writes through a temporary file; the writer returns false to abandon the write.
    Creates the target's folder when missing. */
bool writeSafely (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writer);

/** The framework's binary value-tree stream, written safely. */
bool writeTree (const juce::ValueTree& tree, const juce::File& target);

/** Reads a binary value-tree stream; an invalid tree when the file is missing or unreadable. */
juce::ValueTree readTree (const juce::File& source);

/** XML text, written safely. */
bool writeXml (const juce::XmlElement& xml, const juce::File& target);
} // namespace SettingsFiles
