#pragma once

#include "effects/time/FilterStage.h"

#include <memory>
#include <vector>

/** The "Reverb" (id 10): the framework's algorithmic reverb on a copy of the block, then an
    embedded filter stage with an LFO of the reverb's own on its cutoff, then a pre-delay;
    the result is added to the input at half level and the common "Mix" blends it with the
    dry block.

    The engine runs fully wet from construction and is tuned to the prepared rate, so a fresh
    instance sounds like a touched one and the tail lasts as long at every rate.

    Threads: "Size", "Damping", "Width" and "Freeze" may change on any thread; the audio
    thread compares them with the engine's set at each block and hands over a changed set
    itself, so the engine is only ever touched by one thread. */
class ReverbProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 10;
    static constexpr double preDelayRingSeconds = 0.5;
    static constexpr int filterCutoffIndex = 8;

    ReverbProcessor();
    ~ReverbProcessor() override;

    const juce::String getName() const override { return "Reverb"; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override;
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;
    void loadParameterRanges (juce::ValueTree session) override;

    FlowFilterProcessor& getFilterStage() noexcept { return filter; }
    WaveGenMod* getFilterLfo() const noexcept { return filterLfo.get(); }
    /** The set the engine runs with (the audio thread's copy). */
    const juce::Reverb::Parameters& getEngineParameters() const noexcept { return engineParameters; }

    MidiParam mixAlias { "Mix", &mixParam };
    MidiParam preDelay { "PreDelay", juce::NormalisableRange<float> (0.0f, 200.0f) };
    MidiParam size { "Size", juce::NormalisableRange<float> (0.0f, 100.0f) };
    MidiParam damping { "Damping", juce::NormalisableRange<float> (0.0f, 100.0f) };
    MidiParam width { "Width", juce::NormalisableRange<float> (0.0f, 100.0f) };
    MidiParam freeze { "Freeze", juce::NormalisableRange<float> (0.0f, 1.0f) };

private:
    /** True when the set from the parameters differs from the engine's, which then takes it. */
    bool takeEngineParameters() noexcept;
    void delayWork (int start, int n, int delaySamples) noexcept;

    juce::Reverb engine;
    juce::Reverb::Parameters engineParameters;

    FlowFilterProcessor filter;
    std::vector<std::unique_ptr<MidiParam>> filterAliases;
    WaveGenMod::Ptr filterLfo;

    juce::AudioBuffer<float> work { 2, 512 };
    juce::AudioBuffer<float> preDelayRing { 2, 22050 };
    int writePosition = 0;
    juce::MidiBuffer filterMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbProcessor)
};
