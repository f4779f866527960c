/*
 * Declares the instrument's processor, which adds no state of its own to InternalPlugin and only
 * overrides its naming, bus, audio and panel hooks.
 */
#pragma once

#include "core/InternalPlugin.h"

/** The instrument: the top-level processor of every deliverable. */
class TamberloProcessor : public InternalPlugin
{
public:
    /* The constructor copies this into effectTypeId; the effect factory has no row for this class. */
    static constexpr int typeId = 27;

    TamberloProcessor();
    ~TamberloProcessor() override;

    const juce::String getName() const override { return "Tamberlo"; }
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;
    const juce::String getInputChannelName (int channelIndex) const override;

    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TamberloProcessor)
};
