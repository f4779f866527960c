#pragma once

#include "effects/time/ModulatedDelayEffect.h"

/** The vibrato: the input read back from a two-second line at an LFO-swept delay, wet only.
    Its readers do not low-pass, so the pitch sweep keeps the whole band. */
class VibratoProcessor : public ModulatedDelayEffect
{
public:
    static constexpr int typeId = 38;

    VibratoProcessor();
    ~VibratoProcessor() override;

    const juce::String getName() const override { return "Vibrato"; }
    void loadExtraState (juce::ValueTree tree) override;
    juce::AudioProcessorEditor* createEditor() override;

    MidiParam mixAlias { "Mix", &mixParam };
    MidiParam delay { "Delay", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam depth { "Depth", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam freqAlias { {}, &lfo.freqParam };
    MidiParam warpAlias { {}, &lfo.warpParam };

private:
    void mixWet (juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& wet, int numSamples) override;
    /** The LFO's "Amp" as a plain 0..1 factor. */
    void setLfoAmpRange();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VibratoProcessor)
};
