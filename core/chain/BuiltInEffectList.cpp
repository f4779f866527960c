/*
 * Holds two fixed tables of built-in effects, registered and unlisted, and turns their rows into
 * plug-in descriptions that can sit beside hosted plug-ins in one menu. The type id goes out as
 * the description's uniqueId, and the category marks the entry as built in.
 */
#include "core/chain/BuiltInEffectList.h"

#include "core/shared/SharedConstants.h"

namespace BuiltInEffectList
{
const std::array<Entry, numRegisteredEffects>& getEntries()
{
    // Built on the first call and kept until the program ends, so the pointers findEntry returns
    // stay valid.
    static const std::array<Entry, numRegisteredEffects> entries { {
        { 2, "Flowfilter" },
        { 5, "Multi Band EQ" },
        { 40, "Compressor" },
        { 10, "Reverb" },
        { 8, "Flanger" },
        { 37, "Tremolo" },
        { 38, "Vibrato" },
        { 17, "BitCrusher" },
        { 15, "Chorus" },
        { 16, "Limiter" },
        { 4, "Delay" },
        { 11, "Glitch Machine" },
        { 35, "RingMod" },
        { 18, "Overdrive 5" },
        { 43, "Gain" },
        { 42, "Graphic Equalizer" },
        { 6, "Ambivo EQ" },
        { 41, "Zestora" },
        { 52, "Stutter" },
        { 54, "Stereoizer" },
    } };
    return entries;
}

juce::PluginDescription createDescription (const Entry& entry)
{
    juce::PluginDescription description;
    description.name = entry.listName;
    description.descriptiveName = entry.listName;
    description.fileOrIdentifier = entry.listName;
    description.pluginFormatName = formatName;
    description.category = category;
    description.manufacturerName = SharedConstants::manufacturerName;
    description.version = {};
    description.lastFileModTime = {};
    description.lastInfoUpdateTime = {};
    description.deprecatedUid = 0;
    // This carries the effect's identity; the names above are only the listed text.
    description.uniqueId = entry.typeId;
    description.isInstrument = false;
    description.numInputChannels = 2;
    description.numOutputChannels = 2;
    description.hasSharedContainer = false;
    description.hasARAExtension = false;
    return description;
}

bool isBuiltIn (const juce::PluginDescription& description)
{
    // Only the category is compared, so an unlisted effect's description passes as well.
    return description.category == category;
}

const Entry* findEntry (int typeId)
{
    // Searches the registered rows alone: 43 finds "Gain", while 12, an unlisted id, gives null.
    for (auto& entry : getEntries())
        if (entry.typeId == typeId)
            return &entry;

    return nullptr;
}

const std::array<Entry, 8>& getUnlistedEntries()
{
    static const std::array<Entry, 8> entries { {
        { 1, "Envelope Follower" },
        { 3, "Multiband Compressor" },
        { 12, "FFT Processor" },
        { 19, "Sculptane" },
        { 21, "AudioVisual" },
        { 31, "Vocoder" },
        { 32, "Chance Gate" },
        { 39, "Hollowmark" },
    } };
    return entries;
}

juce::Array<juce::PluginDescription> getMenuTypes (const juce::KnownPluginList& list)
{
    // getTypes returns a copy, so the rows added below never reach the known list itself. With 23
    // types in the list, the unlisted effects take indexes 23 to 30.
    auto types = list.getTypes();
    for (const auto& entry : getUnlistedEntries())
        types.add (createDescription (entry));
    return types;
}
} // namespace BuiltInEffectList
