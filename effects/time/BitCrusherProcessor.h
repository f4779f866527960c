#pragma once

#include "dsp/filters/LockFreeQueue.h"
#include "effects/time/FilterStage.h"
#include "effects/time/StereoizerProcessor.h"

#include <memory>
#include <vector>

/** The "BitCrusher" (id 17): truncation to multiples of 1 / 2^Bits, sample-and-hold groups of
    "Rate Reduction" samples counted from the block start, Gaussian noise (optionally times
    the signal) through an embedded filter, then the stereo spread: narrowed by mid/side
    scaling up to 100 %, widened above it through an embedded widener blended with its
    delayed input.

    The noise comes from a generator of the instance's own: the framework's system generator
    is one object shared by every thread.

    Threads: process on the audio thread; the display queues are read by the panel. */
class BitCrusherProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 17;
    static constexpr int filterCutoffIndex = 9;
    static constexpr int displayStep = 10;

    BitCrusherProcessor();
    ~BitCrusherProcessor() override;

    const juce::String getName() const override { return "BitCrusher"; }
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override { }
    using InternalPlugin::processBlock;
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override;
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;
    void loadParameterRanges (juce::ValueTree session) override;

    FlowFilterProcessor& getNoiseFilter() noexcept { return filter; }
    StereoizerProcessor& getWidener() noexcept { return widener; }
    WaveGenMod* getFilterLfo() const noexcept { return filterLfo.get(); }
    LockFreeQueue::Ptr getLeftDisplayQueue() const noexcept { return leftQueue; }
    LockFreeQueue::Ptr getRightDisplayQueue() const noexcept { return rightQueue; }

    MidiParam enabledAlias { "intPlugEnabled", &enabledParam };
    MidiParam mixAlias { "Mix", &mixParam };
    MidiParam noise { "Noise", juce::NormalisableRange<float> (-100.0f, 0.0f) };
    MidiParam bits { "Bits", juce::NormalisableRange<float> (2.0f, 32.0f) };
    MidiParam rateReduction { "Rate Reduction", juce::NormalisableRange<float> (1.0f, 200.0f) };
    MidiParam noiseMode { "Noise Mode", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam spread { "Spread", juce::NormalisableRange<float> (0.0f, 200.0f) };

private:
    void crush (float* samples, int n, float step, int hold) const noexcept;
    void makeNoise (int n, float gain, bool followSignal) noexcept;
    void applySpread (int n);
    void pushDisplay (int n) noexcept;

    FlowFilterProcessor filter;
    StereoizerProcessor widener;
    std::vector<std::unique_ptr<MidiParam>> filterAliases;
    WaveGenMod::Ptr filterLfo;

    juce::AudioBuffer<float> crushed { 2, 512 }, noiseBuffer { 2, 512 };
    std::vector<float> noiseArray = std::vector<float> (512, 0.0f);
    juce::Random random;
    float spareGaussian = 0.0f;
    bool hasSpareGaussian = false;
    float lastWidenerSetting = -1.0f;
    juce::MidiBuffer nestedMidi;

    LockFreeQueue::Ptr leftQueue, rightQueue;
    int displayPhase = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BitCrusherProcessor)
};
