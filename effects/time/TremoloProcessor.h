#pragma once

#include "core/processor/InternalPlugin.h"
#include "effects/time/WaveGenProcessor.h"

/** The tremolo: each channel times 0.5 (l + 1 - d), l the embedded LFO's output, whose
    amplitude is the depth d itself, so the gain swings between 0.5 (1 - 2d) and 0.5.

    Threads: process runs on the audio thread and runs the LFO from inside it.
*/
class TremoloProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 37;

    TremoloProcessor();
    ~TremoloProcessor() override;

    const juce::String getName() const override { return "Tremolo"; }
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override;
    void loadExtraState (juce::ValueTree tree) override { lfo.loadExtraState (tree); }
    void saveExtraState (juce::ValueTree tree) override { lfo.saveExtraState (tree); }

    WaveGenProcessor& getLfo() noexcept { return lfo; }
    /** The gain curve of the last block, per channel. */
    const juce::AudioBuffer<float>& getGainBlock() const noexcept { return gains; }

    WaveGenProcessor lfo;
    MidiParam mixAlias { "Mix", &mixParam };
    MidiParam depthAlias { {}, &lfo.ampParam };
    MidiParam freqAlias { {}, &lfo.freqParam };
    MidiParam warpAlias { {}, &lfo.warpParam };

private:
    juce::AudioBuffer<float> gains { 2, 512 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TremoloProcessor)
};
