#pragma once

#include "dsp/filters/FlowFilterProcessor.h"
#include "effects/time/ChanceSteps.h"
#include "parameters/ADSRMod.h"

#include <array>
#include <atomic>
#include <memory>

/** The "Glitch Machine" (id 11): while the transport plays it records the last two measures
    of its input into a capture ring. The measure has sixteen steps, each with a probability
    tested when the step begins; a step that fires replays the slice of the ring that starts
    at it, "Length" long, up to "Repeats" times, each repeat "Decay" dB quieter, backwards or
    pitched by chance, the rate gliding back towards normal speed by "Pitch Ramp". The repeats
    run through a filter stage with its own LFO, an ADSR envelope and the wet node; the input
    runs through the dry node.

    Threads: process on the audio thread. The panel writes the probabilities from the message
    thread (atomics, read once per new step). When the measure length changes, a timer on the
    message thread builds the new ring and the audio thread swaps it in under a try-lock;
    until then the wet path is silent and nothing is recorded.
*/
class GlitchProcessor : public InternalPlugin,
                        public ChanceSteps,
                        private juce::Timer
{
public:
    static constexpr int typeId = 11;

    GlitchProcessor();
    ~GlitchProcessor() override;

    const juce::String getName() const override { return "Glitch Machine"; }
    double getTailLengthSeconds() const override;
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override;
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;
    void loadParameterRanges (juce::ValueTree session) override;

    /** The read position's place within a measure, 0..1; 0 without a tempo or a rate. */
    float getRepeatPhase() const noexcept;
    /** The step of the repeat that is playing, -1 while none is. */
    int getActiveStep() const noexcept override { return activeStepShown.load (std::memory_order_relaxed); }
    /** The capture ring's length in samples (two measures once a block has run). */
    int getCaptureLength() const noexcept { return activeLength.load (std::memory_order_relaxed); }

    /** The capture's display feed: the RMS of the first channel over each of displayColumns
        equal parts of the capture ring, updated as the ring records (0 where it holds
        nothing yet). Any thread. */
    static constexpr int displayColumns = 512;
    float getCaptureLevel (int column) const noexcept
    {
        return column >= 0 && column < displayColumns ? captureLevels[(size_t) column].load (std::memory_order_relaxed) : 0.0f;
    }
    /** The ring positions the replayed slice starts and ends at (the end wraps past the ring's end). */
    int getSliceStart() const noexcept { return sliceStartShown.load (std::memory_order_relaxed); }
    int getSliceEnd() const noexcept { return sliceEndShown.load (std::memory_order_relaxed); }

    FlowFilterProcessor& getFilterStage() noexcept { return filterStage; }
    ADSRMod& getEnvelope() noexcept { return *envelope; }
    AudioNode& getDryNode() noexcept { return dryNode; }
    AudioNode& getWetNode() noexcept { return wetNode; }

    static constexpr float maxRate = 4.0f;

private:
    void timerCallback() override;
    /** Takes a ring of the wanted length when the message thread has built one. */
    bool takeCaptureRing (int length);
    void processPart (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi);
    void updateStep (int m);
    void feedDisplay (const juce::AudioBuffer<float>& block, int start);
    void clearDisplay() noexcept;
    void renderRepeats (int n, int m);
    int windowLength() const noexcept;
    int barAlignedPosition (int m) const;
    void setUpRanges();

    enum ParameterIndex
    {
        lengthIndex = 3,
        repeatsIndex,
        decayIndex,
        panIndex,
        reverseIndex,
        pitchChanceIndex,
        pitchShiftIndex,
        pitchRampIndex,
        firstFilterIndex
    };

    int repeatStart = 0, repeatEnd = 0, repeatCount = 0;
    FlowFilterProcessor filterStage;
    ADSRMod::Ptr envelope { new ADSRMod() };
    juce::Random chance;
    AudioNode dryNode { "" }, wetNode { "" };
    juce::Random stepRandom { juce::Time::currentTimeMillis() };
    int activeStep = -1;
    std::atomic<int> activeStepShown { -1 };
    juce::AudioBuffer<float> work { 2, 512 };
    int capturePosition = 0;
    std::unique_ptr<juce::AudioBuffer<float>> ring;
    double readPosition = 0.0;
    std::atomic<float> readPhaseShown { 0.0f };
    int lastStep = -1;
    float currentRate = 1.0f, targetRate = 1.0f;
    float decayGain = 1.0f;
    bool wasPlaying = false;
    int maxPart = 512;
    double rate = 44100.0;
    juce::MidiBuffer filterMidi;
    juce::AudioBuffer<float> partBuffer;

    // Measure-length changes: the audio thread asks, the timer builds, the audio thread swaps.
    juce::SpinLock ringSwapLock;
    std::unique_ptr<juce::AudioBuffer<float>> incoming;
    std::atomic<int> requestedLength { 0 }, activeLength { 0 }, windowShown { 0 };

    // The display feed: filled on the audio thread, read by the panel.
    std::array<std::atomic<float>, displayColumns> captureLevels {};
    std::atomic<int> sliceStartShown { 0 }, sliceEndShown { 0 };
    int displayColumn = -1, displayCount = 0;
    double displaySquares = 0.0;

    MidiParam enabledAlias { "intPlugEnabled", &enabledParam };
    MidiParam dry { "Dry", &dryNode.getVolume() };
    MidiParam wet { "Wet", &wetNode.getVolume() };
    MidiParam length { "Length", juce::NormalisableRange<float> (0.015625f, 1.0f) };
    MidiParam repeats { "Repeats", juce::NormalisableRange<float> (1.0f, 16.0f) };
    MidiParam decay { "Decay", juce::NormalisableRange<float> (0.0f, 3.0f) };
    MidiParam pan { "Pan", &wetNode.getPan() };
    MidiParam reverseChance { "Reverse Chance", juce::NormalisableRange<float> (0.0f, 100.0f) };
    MidiParam pitchChance { "Pitch Chance", juce::NormalisableRange<float> (0.0f, 100.0f) };
    MidiParam pitchShift { "Pitch Shift", juce::NormalisableRange<float> (-12.0f, 12.0f) };
    MidiParam pitchRamp { "Pitch Ramp", juce::NormalisableRange<float> (0.0f, 100.0f) };
    juce::OwnedArray<MidiParam> filterAliases;
    MidiParam adsrAttack { "ADSR Attack", &envelope->attackParam };
    MidiParam adsrDecay { "ADSR Decay", &envelope->decayParam };
    MidiParam adsrSustain { "ADSR Sustain", &envelope->sustainParam };
    MidiParam adsrRelease { "ADSR Release", &envelope->releaseParam };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlitchProcessor)
};
