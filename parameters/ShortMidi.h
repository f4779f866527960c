#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Everything the block roads act on (notes, controllers, program changes, the pitch wheel)
// has at most three bytes. A juce::MidiMessage made from a longer event (a SysEx) lives on
// the heap, so the roads look at an event's byte count before they make a message of it.
inline bool isShortMidiEvent (const juce::MidiMessageMetadata& event) noexcept
{
    return event.numBytes <= 3;
}
