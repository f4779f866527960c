/*
 * Puts the system's MIDI devices behind the ControllerMidiPorts interface and decides which ports
 * callers get. getInstance hands out the replacement if one is set, else a single system object
 * shared by the process.
 */
#include "turntable/ControllerMidiPorts.h"

#include "core/shared/MySharedData.h"

namespace
{
class SystemControllerOutput : public ControllerOutput
{
public:
    explicit SystemControllerOutput (std::unique_ptr<juce::MidiOutput> opened)
        : device (std::move (opened))
    {
    }

    void sendMessageNow (const juce::MidiMessage& message) override { device->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> device;
};

class SystemMidiPorts : public ControllerMidiPorts
{
public:
    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override { return juce::MidiOutput::getAvailableDevices(); }

    std::unique_ptr<ControllerOutput> openOutput (const juce::String& identifier) override
    {
        // A device that does not open comes back as null and is passed on as null, so a
        // SystemControllerOutput always has a device to send to.
        if (auto device = juce::MidiOutput::openDevice (identifier))
            return std::make_unique<SystemControllerOutput> (std::move (device));
        return nullptr;
    }

    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override { return juce::MidiInput::getAvailableDevices(); }

    void setInputEnabled (const juce::String& identifier, bool enabled) override
    {
        // Without shared state there is no device manager to change, and the call does nothing.
        if (auto shared = MySharedData::getExisting())
            shared->getAudioDeviceManager().setMidiInputDeviceEnabled (identifier, enabled);
    }
};

// Guards replacementPorts, which one thread may set while another builds a deck.
juce::SpinLock portsLock;
std::shared_ptr<ControllerMidiPorts> replacementPorts;
} // namespace

std::shared_ptr<ControllerMidiPorts> ControllerMidiPorts::getInstance()
{
    {
        const juce::SpinLock::ScopedLockType sl (portsLock);
        // The copy is made under the lock, so the caller's ports stay alive even if they are
        // replaced right after.
        if (replacementPorts != nullptr)
            return replacementPorts;
    }
    // Built on first use; the language makes this initialisation thread-safe, so it needs no lock.
    static const auto system = std::make_shared<SystemMidiPorts>();
    return system;
}

void ControllerMidiPorts::setInstance (std::shared_ptr<ControllerMidiPorts> replacement)
{
    const juce::SpinLock::ScopedLockType sl (portsLock);
    // Callers that already hold the earlier ports keep them through their own pointer.
    replacementPorts = std::move (replacement);
}
