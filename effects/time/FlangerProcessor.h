#pragma once

#include "core/processor/InternalPlugin.h"
#include "effects/time/WaveGenProcessor.h"

/** The flanger: a short feedback line read with Catmull-Rom interpolation at a delay that the
    embedded LFO sweeps from 1.5 ms up to 1.5 ms plus "Amp", a mid/side "Spread" on the wet
    signal, then half dry and half wet.

    The line holds the longest delay (21.5 ms) and is sized in prepare only. Threads: process
    runs on the audio thread and runs the LFO from inside it.
*/
class FlangerProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 8;
    static constexpr float shortestDelayMs = 1.5f;
    static constexpr float longestDepthMs = 20.0f;

    FlangerProcessor();
    ~FlangerProcessor() override;

    const juce::String getName() const override { return "Flanger"; }
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override;
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;

    WaveGenProcessor& getLfo() noexcept { return lfo; }
    int getLineLength() const noexcept { return lineLength; }

    WaveGenProcessor lfo;
    MidiParam mixAlias { "Mix", &mixParam };
    MidiParam depth { "Amp", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam feedback { "Feedback", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam freqAlias { {}, &lfo.freqParam };
    MidiParam warpAlias { {}, &lfo.warpParam };
    MidiParam toneAlias { {}, &lfo.toneParam };
    MidiParam toneDepthAlias { {}, &lfo.toneDepthParam };
    MidiParam spread { "Spread", juce::NormalisableRange<float> (0.0f, 1.0f) };

private:
    void setFixedRanges();

    juce::AudioBuffer<float> line { 2, 2048 };
    juce::AudioBuffer<float> wet { 2, 512 };
    juce::AudioBuffer<float> lfoBlock { 2, 512 };
    int lineLength = 2048;
    double writePos = 0.0;
    float lastHalfDepth = 0.0f;
    double sampleRate = 44100.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlangerProcessor)
};
