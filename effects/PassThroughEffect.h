#pragma once

#include "core/processor/InternalPlugin.h"

/** The common base of the built-in effects whose own processing is not written yet: a stereo
    effect with its type id and name that passes its input through unchanged, so that slots,
    chains, presets and the factory can already hold it. */
class PassThroughEffect : public InternalPlugin
{
public:
    PassThroughEffect (int typeId, const juce::String& effectName);
    ~PassThroughEffect() override;

    const juce::String getName() const override { return name; }
    void prepare (double, int) override {}
    void process (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createPanel() override;

private:
    const juce::String name;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PassThroughEffect)
};
