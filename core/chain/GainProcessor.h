#pragma once

#include "core/processor/InternalPlugin.h"

/** The built-in "Gain" effect: one gain in dB, ramped across each block from the gain the
    previous block ended on. */
class GainProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 43;

    GainProcessor();
    ~GainProcessor() override;

    const juce::String getName() const override { return "Gain"; }
    void prepare (double, int) override {}
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override;

    MidiParam& getGainParam() noexcept { return gain; }

    /** At -100 dB and below the effect is silent. */
    static constexpr float minimumDb = -100.0f;
    static constexpr float maximumDb = 24.0f;

private:
    MidiParam gain { "Gain", juce::NormalisableRange<float> (0.0f, 1.0f) };
    float previousGain = 0.0f;
    // The last setting and its linear gain, so that the power is taken only on a change.
    float lastDb = 0.0f, lastTarget = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainProcessor)
};
