#pragma once

#include "effects/time/ModulatedDelayEffect.h"

/** The chorus: 0.7 of the input beside 0.7 of it read back from a one-second line at an
    LFO-swept delay, through low-passing readers. Its "Depth" is the LFO's own amplitude. */
class ChorusProcessor : public ModulatedDelayEffect
{
public:
    static constexpr int typeId = 15;
    static constexpr float dryGain = 0.7f;
    static constexpr float wetGain = 0.7f;

    ChorusProcessor();
    ~ChorusProcessor() override;

    const juce::String getName() const override { return "Chorus"; }

    MidiParam mixAlias { "Mix", &mixParam };
    MidiParam freqAlias { {}, &lfo.freqParam };
    MidiParam delay { "Delay", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam depthAlias { {}, &lfo.ampParam };
    MidiParam stereo { "Stereo", juce::NormalisableRange<float> (0.0f, 1.0f) };

protected:
    void parameterValueChanged (int parameterIndex, float newValue) override;

private:
    void mixWet (juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& wet, int numSamples) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChorusProcessor)
};
