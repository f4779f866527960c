/*
 * Builds mapping entries from MIDI messages, compares them with incoming messages and converts
 * them to and from their saved trees. Two scales are in play: the value that drives a parameter is
 * a proportion for a controller, while the learned value kept in the entry is the raw 0..127. The
 * saved tree holds the learned value, and fromValueTree rebuilds a note's velocity and the wheel
 * position from it, so getLearnedValue, toValueTree and fromValueTree have to change together.
 */
#include "parameters/MidiMapEntry.h"

namespace
{
constexpr float pitchWheelScale = 16129.0f; // 127 * 127
constexpr int smallestDeviceControllerValue = 3;

// Gives 0 for a one-byte message. For notes, controllers and programs this byte is the number from
// which fromValueTree rebuilds the message.
int firstDataByte (const juce::MidiMessage& m) noexcept
{
    return m.getRawDataSize() >= 2 ? (int) m.getRawData()[1] : 0;
}
} // namespace

MidiMapEntry::MidiMapEntry (const juce::MidiMessage& m, const juce::String& deviceName)
    : device (deviceName)
    , message (m)
    , value (getLearnedValue (m))
{
}

MidiMapEntry::MidiMapEntry (const juce::MidiMessage& m, const juce::MidiInput& input)
    : MidiMapEntry (m, input.getName())
{
    // Only the stored value becomes 0; the message keeps its controller value, which toValueTree
    // saves separately.
    if (m.isController() && m.getControllerValue() <= smallestDeviceControllerValue)
        value = 0.0f;
}

float MidiMapEntry::getMessageValue (const juce::MidiMessage& m) noexcept
{
    if (m.isController())
        return (float) m.getControllerValue() / 127.0f;
    // With false, a note-on of velocity 0 does not count as a note-on and falls through to 0, as a
    // note-off does.
    if (m.isNoteOn (false))
        return (float) m.getVelocity() / 127.0f;
    if (m.isProgramChange())
        return (float) m.getProgramChangeNumber();
    // The centre, 8192, reads as about 0.508 and the top, 16383, as about 1.016, so a receiver has
    // to clamp.
    if (m.isPitchWheel())
        return (float) m.getPitchWheelValue() / pitchWheelScale;
    return 0.0f;
}

float MidiMapEntry::getLearnedValue (const juce::MidiMessage& m) noexcept
{
    if (m.isController())
        return (float) m.getControllerValue();
    if (m.isNoteOn (false))
        return m.getFloatVelocity();
    if (m.isProgramChange())
        return (float) m.getProgramChangeNumber();
    if (m.isPitchWheel())
        return (float) m.getPitchWheelValue() / pitchWheelScale;
    return 0.0f;
}

bool MidiMapEntry::messagesMatch (const juce::MidiMessage& learned, const juce::MidiMessage& incoming, bool compareAllBytes) noexcept
{
    const auto size = learned.getRawDataSize();
    // Equal lengths also keep the byte loop below inside both messages.
    if (size != incoming.getRawDataSize())
        return false;

    // On channel 1 a note-on starts with 0x90 and a note-off with 0x80, so the byte comparison
    // would never let a release reach its mapping.
    if (learned.isNoteOnOrOff() && incoming.isNoteOnOrOff())
        return learned.getChannel() == incoming.getChannel() && learned.getNoteNumber() == incoming.getNoteNumber();

    // Two bytes cover the status with its channel and the controller number: B0 07 40 matches B0
    // 07 7F, but not with compareAllBytes. The minimum covers one-byte messages.
    const auto bytesToCompare = compareAllBytes ? size : juce::jmin (2, size);
    const auto* a = learned.getRawData();
    const auto* b = incoming.getRawData();

    for (int i = 0; i < bytesToCompare; ++i)
        if (a[i] != b[i])
            return false;

    return true;
}

// The test is one-sided: a held entry without a device absorbs a restored one from any device, but
// a held entry with a device does not absorb one without.
bool MidiMapEntry::isSameMappingAs (const MidiMapEntry& restored) const noexcept
{
    return messagesMatch (message, restored.message, false) && (device.isEmpty() || device == restored.device);
}

juce::String MidiMapEntry::getTypeName (const juce::MidiMessage& m)
{
    if (m.isNoteOnOrOff())
        return "NoteOn";
    if (m.isController())
        return "Control";
    if (m.isProgramChange())
        return "Program";
    if (m.isPitchWheel())
        return "PitchWheel";
    return {};
}

juce::ValueTree MidiMapEntry::toValueTree() const
{
    juce::ValueTree tree ("mapEntry");
    tree.setProperty ("device", device, nullptr);
    tree.setProperty ("type", getTypeName (message), nullptr);
    tree.setProperty ("channel", message.getChannel(), nullptr);
    tree.setProperty ("number", firstDataByte (message), nullptr);
    tree.setProperty ("midiValueNormalized", value, nullptr);
    tree.setProperty ("deviceMode", deviceMode, nullptr);
    tree.setProperty ("fine", fine, nullptr);

    if (message.isController())
    {
        tree.setProperty ("controllerNumber", message.getControllerNumber(), nullptr);
        tree.setProperty ("controllerValue", message.getControllerValue(), nullptr);
    }

    return tree;
}

std::unique_ptr<MidiMapEntry> MidiMapEntry::fromValueTree (const juce::ValueTree& tree)
{
    const auto type = tree.getProperty ("type").toString();
    // Channel and number are clamped because the tree may hold anything, and the message factories
    // expect 1..16 and 0..127.
    const auto channel = juce::jlimit (1, 16, (int) tree.getProperty ("channel", 1));
    const auto number = juce::jlimit (0, 127, (int) tree.getProperty ("number", 0));
    const auto storedValue = (float) tree.getProperty ("midiValueNormalized", 0.0f);

    juce::MidiMessage rebuilt;

    if (type == "NoteOn")
        rebuilt = juce::MidiMessage::noteOn (channel, number, juce::jlimit (0.0f, 1.0f, storedValue));
    else if (type == "Control")
        rebuilt = juce::MidiMessage::controllerEvent (channel, number, juce::jlimit (0, 127, (int) tree.getProperty ("controllerValue", 0)));
    else if (type == "Program")
        rebuilt = juce::MidiMessage::programChange (channel, number);
    else if (type == "PitchWheel")
        rebuilt = juce::MidiMessage::pitchWheel (channel, juce::jlimit (0, 16383, juce::roundToInt (storedValue * pitchWheelScale)));
    else
        return nullptr;

    auto entry = std::make_unique<MidiMapEntry> (rebuilt, tree.getProperty ("device").toString());
    // Replaces the value the constructor took from the rebuilt message, as the saved one can
    // differ: a controller message of value 3 may have been stored with 0.
    entry->value = storedValue;
    entry->deviceMode = (int) tree.getProperty ("deviceMode", 0);
    return entry;
}
