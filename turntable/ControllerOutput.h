#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A DJ controller's MIDI output, as the decks see it: one message at a time, sent at once.
    The system's device stands behind it in the program, a recording fake in tests. Called
    only from the sending thread of a ControllerOutputSender, never from the audio thread. */
class ControllerOutput
{
public:
    virtual ~ControllerOutput() = default;

    /** The message's time stamp is its sample position in the block that queued it. */
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
};
