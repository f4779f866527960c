#pragma once

#include "turntable/ControllerOutput.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** The system's MIDI ports as the controller input needs them: the outputs it may open for
    the controller's lights, and the inputs the shared device manager listens to. Tests put
    a fake in place of the system's ports with setInstance.

    Listing and opening run on the thread that builds a deck; the inputs change on the
    message thread. */
class ControllerMidiPorts
{
public:
    virtual ~ControllerMidiPorts() = default;

    virtual juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() = 0;
    /** Null when the device does not open. */
    virtual std::unique_ptr<ControllerOutput> openOutput (const juce::String& identifier) = 0;

    virtual juce::Array<juce::MidiDeviceInfo> getAvailableInputs() = 0;
    virtual void setInputEnabled (const juce::String& identifier, bool enabled) = 0;

    /** The ports in use: the system's unless a replacement was set. */
    static std::shared_ptr<ControllerMidiPorts> getInstance();
    /** Replaces the ports for decks built from now on; null returns to the system's. */
    static void setInstance (std::shared_ptr<ControllerMidiPorts> replacement);
};
