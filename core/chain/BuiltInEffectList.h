#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

/** The built-in effects that the shared state registers in the known plug-in list
   : each one's built-in effect type id and the name it is listed under,
    in registration order.

    The id travels as the uniqueId of an ordinary plug-in description whose category is
    "Native" and whose plug-in format name is "custom"; that is how a built-in entry is
    told from a hosted plug-in everywhere in the program.
*/
namespace BuiltInEffectList
{
struct Entry
{
    int typeId;
    const char* listName;
};

inline constexpr int numRegisteredEffects = 20;
inline constexpr const char* formatName = "custom";
inline constexpr const char* category = "Native";

/** The 20 registered rows in registration order ("Flowfilter" first, "Stereoizer" last). */
const std::array<Entry, numRegisteredEffects>& getEntries();

/** The list entry of one row: name, descriptive name and file-or-identifier are the list
    name, format "custom", category "Native", manufacturer "Brasswick Software", two inputs
    and two outputs, not an instrument, uniqueId the type id, everything else empty or 0. */
juce::PluginDescription createDescription (const Entry& entry);

/** True for a description of a built-in effect: its category is "Native". */
bool isBuiltIn (const juce::PluginDescription& description);

/** True when the effect factory builds the effect of that id, listed or not. */
bool isMadeByFactory (int typeId);

/** The registered row with that type id, or null (ids 1, 3, 12, 19 ... are built but not listed). */
const Entry* findEntry (int typeId);

/** The effects the factory builds that have no registered row, each under its processor's name. */
const std::array<Entry, 8>& getUnlistedEntries();

/** What a plug-in menu offers and its results decode against: the list's types, then one entry
    per unlisted built-in, so that every effect the factory builds can be chosen while the list
    keeps only its registered rows (the menu ids of the list's own types stay as they were). */
juce::Array<juce::PluginDescription> getMenuTypes (const juce::KnownPluginList& list);
} // namespace BuiltInEffectList
