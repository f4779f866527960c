#pragma once

#include "dsp/filters/FlowFilterProcessor.h"

#include <array>
#include <memory>

/** One tap of the delay: the filter effect (band-pass) extended by a two-channel line of
    10 s and the tap's block state. The delay drives it; the filter only colours the tap's
    output, the feedback is taken before it. */
class DelayTap : public FlowFilterProcessor
{
public:
    DelayTap();
    ~DelayTap() override;

    juce::AudioBuffer<float> line { 2, 10240 };
    juce::AudioBuffer<float> work { 2, 512 };
    double delayTime = 1000.0, offset = 0.0, previousDelayTime = 1000.0;
    double writePosition = 0.0;
    float previousFeedback = 0.0f;
    double previousOutputGain[2] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayTap)
};

/** The "Delay" (id 4): two taps, each with gain, feedback, time and offset in measures (or
    the time parameter's unit), pan and a swept band-pass. Dry and the taps' sum have their
    own dB gains; the effect mixes itself.

    Threads: process and prepare on the audio thread; relabelling and state on the message
    thread. The taps live as long as the effect. */
class DelayProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 4;
    static constexpr int numTaps = 2;
    static constexpr double lineSeconds = 10.0;

    DelayProcessor();
    ~DelayProcessor() override;

    const juce::String getName() const override { return "Delay"; }
    double getTailLengthSeconds() const override { return lineSeconds; }
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override;
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;
    void loadParameterRanges (juce::ValueTree session) override;

    DelayTap& getTap (int index) noexcept { return *taps[(size_t) juce::jlimit (0, numTaps - 1, index)]; }
    /** Audio thread, before the taps run: each tap's Time and Offset, in measures, "Hz",
        "sec" or else milliseconds, as delays in samples. */
    void updateTapTimes();
    void clearTap (int index);
    /** Message thread: the taps' four filter parameters named, ranged, skewed and defaulted
        after their filter model, with the tap's number behind the names. */
    void nameTapFilterParameters();

protected:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    struct TapParams
    {
        std::unique_ptr<MidiParam> gain, feedback, time, offset, pan, sweep, res, filterGain, shape;
        std::array<MidiParam*, 4> filterAliases() const { return { sweep.get(), res.get(), filterGain.get(), shape.get() }; }
    };

    void processTap (int index, juce::AudioBuffer<float>& buffer, float wet, int n);
    /** The tree a tap's state is restored from, within the effect's session. */
    static juce::ValueTree tapStateIn (const juce::ValueTree& tree, int index);
    double toSamples (const MidiParam& param, double sampleRate, double bpm, int beats) const;

    std::array<std::unique_ptr<DelayTap>, numTaps> taps;
    std::array<TapParams, numTaps> tapParams;
    MidiParam enabledAlias { "intPlugEnabled", &enabledParam };
    MidiParam wet { "Wet", juce::NormalisableRange<float> (-80.0f, 0.0f) };
    MidiParam dry { "Dry", juce::NormalisableRange<float> (-80.0f, 0.0f) };
    float lastDryGain = 0.0f;
    juce::uint32 previousBlockTime = 0;
    juce::MidiBuffer tapMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayProcessor)
};
