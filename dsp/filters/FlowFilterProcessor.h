#pragma once

#include "core/processor/InternalPlugin.h"
#include "core/shared/SharedConstants.h"
#include "dsp/filters/CreativeFilter.h"
#include "dsp/filters/FFTProcessor.h"
#include "parameters/WaveGenMod.h"

#include <memory>

/** The built-in filter effect "FlowFilter" (id 2), also the filter stage other effects
    embed by value: one CreativeFilter over the stereo work buffer, its cutoff, resonance,
    drive and slope from parameters 2 to 5 (per sample while they are modulated at audio
    rate), a model type and mode kept in its extra state, a reserved LFO of its own whose
    parameters it exposes as 7 to 10, a limiter when it is the master, and a spectrum engine
    fed with its output.

    Parameters 2 to 5 take the names, units, ranges and defaults of the active model's
    descriptions whenever the type or the mode changes; their real values stay, clamped into
    the new ranges. Type changes are built on the message thread and taken by the audio
    thread at its next block (CreativeFilter).
*/
class FlowFilterProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 2;

    FlowFilterProcessor();
    ~FlowFilterProcessor() override;

    const juce::String getName() const override { return "FlowFilter"; }
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;
    void prepare (double sampleRate, int maximumBlockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override;
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;
    void loadParameterRanges (juce::ValueTree session) override;

    /** Message thread or state load: changes the model type; nothing for the active one. */
    void setTopology (int type);
    void setFilterMode (int mode);
    /** Message thread: recomputes responseMagnitudes (at most 500 points, none below 4). */
    void refreshResponseCurve (int numPoints);
    juce::Component* createFilterGraph();

    CreativeFilter& getFilter() noexcept { return filter; }
    FFTProcessor& getAnalyser() noexcept { return analyser; }
    SimpleLimiter& getOutputLimiter() noexcept { return outputLimiter; }
    WaveGenMod& getLfo() noexcept { return *lfo; }

    /** Negated levels in dB of the last response curve, on the mel axis from 20 Hz. */
    juce::Array<double>& getResponseMagnitudes() noexcept { return filter.responseMagnitudes; }

    static constexpr int maxResponsePoints = 500;
    static constexpr int firstFilterParam = 2;

protected:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void handleAsyncUpdate() override;

private:
    void relabelParameters (int type);
    /** Type and mode together, relabelling once; nothing when both are the active ones. */
    void applyModel (int type, int mode);
    std::array<float, 4> filterValues() const;
    std::array<MidiParam*, 4> filterParams() noexcept { return { &freq, &res, &drive, &slope }; }
    void listenToParameters();

    SimpleLimiter outputLimiter { -6.0f, 100.0f, 10000.0f };
    float lastCutoff = -1.0f, lastResonance = -1.0f, lastSlope = -1.0f;
    double preparedRate = 44100.0;
    CreativeFilter filter;
    FFTProcessor analyser;

    std::unique_ptr<MidiParam> enabledAlias, mixAlias;
    MidiParam freq { "Freq", SharedConstants::spectrumRange() };
    MidiParam res { "Res", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam drive { "Drive", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam slope { "Slope", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam modeParam { "Mode", juce::NormalisableRange<float> (0.0f, 1.0f) };
    juce::ReferenceCountedObjectPtr<WaveGenMod> lfo;
    std::unique_ptr<MidiParam> lfoFreq, lfoAmp, lfoWarp, lfoPhase;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlowFilterProcessor)
};
