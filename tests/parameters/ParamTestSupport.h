#pragma once

#include "core/shared/Notices.h"
#include "parameters/AutoMod.h"
#include "parameters/MidiParam.h"
#include "support/MessagePump.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <initializer_list>
#include <vector>

namespace tamberlo::test
{
// A consumer state that the modulator holds (and frees), as a processor's list gives one.
inline AutoMod::ModState& addConsumerState (AutoMod& mod)
{
    AutoMod::ModState::Ptr state (new AutoMod::ModState());
    mod.addState (state.get());
    return *state;
}

// A block of MIDI with one message per sample position, in the order given.
inline juce::MidiBuffer midiBlock (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer buffer;
    int position = 0;
    for (const auto& m : messages)
        buffer.addEvent (m, position++);
    return buffer;
}

// Hands one block to a parameter the way the processor does, with its current value.
inline bool feedMidi (MidiParam& param, std::initializer_list<juce::MidiMessage> messages, const juce::String& device = {})
{
    juce::MidiBuffer out;
    return param.handleMidiBuffer (midiBlock (messages), out, device, param.getValue());
}

// Learned messages become mappings on the message thread: pumps until the learner holds n.
inline bool pumpUntilMapped (const MidiLearner& learner, int n)
{
    return pumpUntil ([&] { return learner.getMappings().size() == n; });
}

struct CountingValueObjectListener : ParameterValueObject::Listener
{
    void valueObjectChanged (ParameterValueObject*) override { ++calls; }
    int calls = 0;
};

// Records what a host would hear from a parameter.
struct RecordingParameterListener : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float newValue) override { values.push_back (newValue); }
    void parameterGestureChanged (int, bool starting) override { gestures.push_back (starting); }

    std::vector<float> values;
    std::vector<bool> gestures;
};
} // namespace tamberlo::test
