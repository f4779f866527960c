#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/** One learned MIDI mapping of a parameter, saved as a "mapEntry" child of "midiMap". */
class MidiMapEntry
{
public:
    /** The form learning uses: the device is the name of the input the message came from. */
    MidiMapEntry (const juce::MidiMessage& message, const juce::String& deviceName);

    /** The form device adaptors use; a controller value of 3 or less is stored as 0. */
    MidiMapEntry (const juce::MidiMessage& message, const juce::MidiInput& input);

    /** The value a matching message drives its parameter with: a controller's value / 127,
        a sounding note's velocity / 127, a program number, a pitch-wheel position / 16129. */
    static float getMessageValue (const juce::MidiMessage& message) noexcept;

    /** The value kept with a learned mapping: a controller's raw value (0..127), a note-on's
        velocity as a proportion, a program number, a pitch-wheel position / 16129. */
    static float getLearnedValue (const juce::MidiMessage& message) noexcept;

    /** Notes match on channel and note number whatever their kind (a note-off matches a
        mapping learned from a note-on); anything else on its first two bytes, or on all of
        them with compareAllBytes. Messages of different lengths never match. */
    static bool messagesMatch (const juce::MidiMessage& learned, const juce::MidiMessage& incoming, bool compareAllBytes) noexcept;

    bool matches (const juce::MidiMessage& incoming, bool compareAllBytes) const noexcept
    {
        return messagesMatch (message, incoming, compareAllBytes);
    }

    /** True when a restored entry repeats this held one: same message by the rule of
        messagesMatch, and this entry's device empty or the same. */
    bool isSameMappingAs (const MidiMapEntry& restored) const noexcept;

    /** The saved form, a "mapEntry" tree. */
    juce::ValueTree toValueTree() const;

    /** Rebuilds an entry from its saved form; null for a type that cannot be rebuilt. */
    static std::unique_ptr<MidiMapEntry> fromValueTree (const juce::ValueTree& tree);

    static juce::String getTypeName (const juce::MidiMessage& message);

    juce::String device;
    juce::MidiMessage message;
    int deviceMode = 0;
    float value = 0.0f;
    float lastValue = -1.0f;
    bool fine = false;

private:
    JUCE_LEAK_DETECTOR (MidiMapEntry)
};
