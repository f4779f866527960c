#pragma once

#include "core/processor/InternalPlugin.h"
#include "support/MessagePump.h"
#include "support/ProcessorWaits.h"

#include <functional>

namespace tamberlo::test
{
// Held in a base before the processor, so the parameters outlive the processor's own
// teardown (a master saves its parameters' settings while it is destroyed).
struct OwnParams
{
    juce::OwnedArray<MidiParam> own;
};

// A small processor for tests: stereo in and out, a number of unit-range parameters of its
// own ("Knob 0", "Knob 1", ...) and hooks a test fills in for the parts it watches.
class TestProcessor : public OwnParams,
                      public InternalPlugin
{
public:
    explicit TestProcessor (int numOwnParams = 0, const juce::String& processorName = "Test")
        : InternalPlugin (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
          name (processorName)
    {
        for (int i = 0; i < numOwnParams; ++i)
        {
            own.add (new MidiParam ("Knob " + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f)));
            addParam (own.getLast());
        }
        registerParameters();
    }

    ~TestProcessor() override { shutDownProcessor(); }

    const juce::String getName() const override { return name; }
    void prepare (double sampleRate, int blockSize) override
    {
        if (onPrepare)
            onPrepare (sampleRate, blockSize);
    }
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        if (onProcess)
            onProcess (buffer, midi);
    }
    juce::Component* createPanel() override { return nullptr; }
    void loadExtraState (juce::ValueTree tree) override
    {
        if (onLoadExtraState)
            onLoadExtraState (tree);
    }
    void saveExtraState (juce::ValueTree tree) override
    {
        if (onSaveExtraState)
            onSaveExtraState (tree);
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        getStateInformation (block);
        return block;
    }

    // Hands a saved state to the processor as a host would and waits until it is applied.
    void load (const juce::MemoryBlock& block)
    {
        startLoad (block);
        waitUntilLoaded();
    }

    void startLoad (const juce::MemoryBlock& block) { setStateInformation (block.getData(), (int) block.getSize()); }

    bool waitUntilLoaded() { return waitForStateLoad (*this); }

    juce::String name;
    std::function<void (double, int)> onPrepare;
    std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&)> onProcess;
    std::function<void (juce::ValueTree)> onLoadExtraState, onSaveExtraState;
};
} // namespace tamberlo::test
