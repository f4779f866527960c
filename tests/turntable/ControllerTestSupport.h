#pragma once

#include "turntable/ControllerMidiPorts.h"
#include "turntable/TurntableMidiAdaptor.h"

#include "TurntableDeckSupport.h"
#include "support/MessagePump.h"

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace tamberlo::test
{
/** What a controller output received, in order, from whatever thread sent it. */
struct SentMessages
{
    std::vector<juce::MidiMessage> messages;
    juce::CriticalSection lock;
    std::atomic<int> count { 0 };
    juce::Thread::ThreadID senderThread = nullptr;

    std::vector<juce::MidiMessage> copy()
    {
        const juce::ScopedLock sl (lock);
        return messages;
    }

    juce::Thread::ThreadID getSenderThread()
    {
        const juce::ScopedLock sl (lock);
        return senderThread;
    }
};

struct RecordingOutput : public ControllerOutput
{
    explicit RecordingOutput (std::shared_ptr<SentMessages> target)
        : sent (std::move (target))
    {
    }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        const juce::ScopedLock sl (sent->lock);
        sent->messages.push_back (message);
        sent->senderThread = juce::Thread::getCurrentThreadId();
        ++sent->count;
    }

    std::shared_ptr<SentMessages> sent;
};

/** System MIDI ports stood in for: a list of outputs (those whose identifier starts with
    "broken" do not open) and inputs that record being switched. */
struct FakeControllerPorts : public ControllerMidiPorts
{
    juce::Array<juce::MidiDeviceInfo> outputs, inputs;
    juce::StringArray opened;
    std::map<juce::String, bool> enabledInputs;
    std::shared_ptr<SentMessages> sent = std::make_shared<SentMessages>();

    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override { return outputs; }

    std::unique_ptr<ControllerOutput> openOutput (const juce::String& identifier) override
    {
        opened.add (identifier);
        if (identifier.startsWith ("broken"))
            return nullptr;
        return std::make_unique<RecordingOutput> (sent);
    }

    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override { return inputs; }
    void setInputEnabled (const juce::String& identifier, bool enabled) override { enabledInputs[identifier] = enabled; }
};

/** Fake ports and, optionally, a signed-in administrator, for the decks built while it lives. */
struct ControllerEnvironment
{
    explicit ControllerEnvironment (bool administrator)
    {
        ControllerMidiPorts::setInstance (ports);
        if (administrator)
        {
            shared->setAdministratorAccounts ({ "admin@brasswick.example" });
            shared->getUserData().setProperty ("email", "admin@brasswick.example", nullptr);
        }
    }

    ~ControllerEnvironment()
    {
        ControllerMidiPorts::setInstance (nullptr);
        shared->getUserData().removeProperty ("email", nullptr);
        shared->setAdministratorAccounts ({});
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    std::shared_ptr<FakeControllerPorts> ports = std::make_shared<FakeControllerPorts>();
};

/** One deck at a rate and block size, fed block by block with timed MIDI; the adaptor's output
    of every block is collected. "Play" on gives a motor speed of 1. */
struct ControllerRig
{
    ControllerRig (double rate, int blockSize)
        : rig (rate, blockSize, 1, 0)
        , blockSize (blockSize)
    {
    }

    Turntable& deck() { return *rig.deck(); }
    TurntableMidiAdaptor& adaptor() { return deck().getMidiAdaptor(); }
    MidiParam& param (int index) { return deck().getDeckParam (index); }

    /** Loads a controller state: mode and filter switch. */
    void setMode (int mode, bool useControl)
    {
        juce::ValueTree map ("turntable0");
        auto child = map.getOrCreateChildWithName ("TT_MIDIAdaptor", nullptr);
        child.setProperty ("midiTouchMode", mode, nullptr);
        child.setProperty ("useControl", useControl, nullptr);
        adaptor().loadState (map);
    }

    void map (int parameterIndex, const juce::MidiMessage& message)
    {
        param (parameterIndex).addMapping (MidiMapEntry (message, juce::String()));
    }

    /** One block with the messages at their positions; returns the adaptor's output. */
    std::vector<float> block (const std::vector<std::pair<int, juce::MidiMessage>>& messages = {})
    {
        rig.midi.clear();
        for (const auto& [position, message] : messages)
            rig.midi.addEvent (message, position);
        rig.block.clear();
        rig.manager.processBlock (rig.block, rig.midi);
        const auto n = adaptor().getNumOutputSamples();
        return std::vector<float> (adaptor().getOutput(), adaptor().getOutput() + n);
    }

    void emptyBlocks (int count)
    {
        for (int i = 0; i < count; ++i)
            block();
    }

    DeckRig rig;
    int blockSize;
};
} // namespace tamberlo::test
