#pragma once

#include "core/processor/InternalPlugin.h"
#include "dsp/filters/LockFreeQueue.h"
#include "parameters/WaveGenerator.h"

#include <atomic>
#include <memory>

/** The LFO processor that the modulation effects embed by value.

    Renders its WaveGenerator into a two-channel buffer once per block: free-running in Hz or
    semitones, or a cycle of so many measures of the shared transport, with a phase offset, a
    skew and an amplitude. Its tear mode ("Tone" above 0) plays a second, faster phase that
    the main phase resets; the jumps this makes are smoothed by minimum-phase step corrections
    (StepCorrectionTables). The effect factory does not offer it; its owners alias its
    parameters, run it through processBlock on a buffer of their own and read channel 0.

    Threads: process runs on the audio thread. Parameter changes arrive as change messages
    on the message thread and only store values into the generator and into atomics that the
    next block picks up. The display queue carries one value per millisecond to the editors.
*/
class WaveGenProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 9;
    static constexpr int displayQueueSize = 1024;
    static constexpr int maxAppliedTableLength = 4096;

    WaveGenProcessor();
    ~WaveGenProcessor() override;

    const juce::String getName() const override { return "LFO"; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override { return nullptr; }
    /** The wave graph of the UI on this LFO (sharing its generator, "Freq" and "Amp" bound,
        fed by the display queue); null without a UI. Owned by the caller. */
    juce::Component* createGraph();
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;

    /** Message thread or block: the phase increment from "Freq" in its unit, clamped to
        0.001..20000 Hz; nothing changes while the shared sample rate is 0 or for a NaN. */
    void updateFrequency();
    void renderBlock (int numSamples);
    void scheduleStepCorrection (double offset, float weightL, float weightR, float tableIndex);
    void addStepCorrections (float* left, float* right, int numSamples);

    const std::shared_ptr<WaveGenerator>& getGenerator() const noexcept { return generator; }
    LockFreeQueue::Ptr getDisplayQueue() const noexcept { return displayQueue; }
    const juce::AudioBuffer<float>& getOutput() const noexcept { return output; }
    int getDisplayStep() const noexcept { return displayStep; }
    /** Message thread: takes note of the units of "Freq" in its free mode and of "Amp", which
        the blocks read as flags rather than as texts. Owners call it after loading aliases. */
    void refreshUnits();

    /** Events pending or running, for the editors and tests. */
    int getNumActiveCorrections() const noexcept;
    /** The phase of the oscillator, in radians. */
    float getMasterPhase() const noexcept { return masterPhase; }

    MidiParam freqParam { "Freq", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam ampParam { "Amp", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam warpParam { "Warp", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam phaseParam { "Phase", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam toneParam { "Tone", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam toneDepthParam { "Tone Depth", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam pitchOffsetParam { "Pitch Offset", juce::NormalisableRange<float> (0.0f, 1.0f) };

protected:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    struct CorrectionEvent
    {
        double pendingDelay = -1.0; // samples until the event starts; negative: not pending
        double position = -1.0; // read position in the table; negative: not running
        float weightL = 0.0f, weightR = 0.0f;
        float tableIndex = 0.0f;

        bool isIdle() const noexcept { return pendingDelay < 0.0 && position < 0.0; }
        void makeIdle() noexcept { pendingDelay = position = -1.0; }
    };

    enum class RateUnit
    {
        measures,
        hertz,
        semitones,
        unknown
    };

    static RateUnit unitFromText (const juce::String& units);
    /** The unit "Freq" is in now: its mode, and in the free mode the noted free unit. */
    RateUnit getRateUnit() const noexcept;
    /** Hz for "Freq" in a unit; half a measure when the unit is unknown. */
    double getRateInHz (RateUnit unit) const;
    double getPhaseOffsetTarget() const;
    static float wave (const WaveGenerator::Lookup& lookup, double phase) noexcept;
    /** The block's samples sample by sample, smoothers and tear included. */
    void renderMoving (const WaveGenerator::Lookup& lookup, float ratio, bool tearing, float tableIndex, float* left,
                       float* right, int n) noexcept;
    /** renderMoving's samples for a block with no tear and every smoother at rest. */
    void renderSteady (const WaveGenerator::Lookup& lookup, float ratio, float* left, float* right, int n) noexcept;

    std::shared_ptr<WaveGenerator> generator;
    bool wasPlaying = false;
    float masterPhase = 0.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> phaseIncrement { 0.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> phaseOffset { 0.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> channelAmp[2] { { 0.0f }, { 0.0f } };
    double slavePhase = 0.0;
    CorrectionEvent corrections[2];
    float lastOut[2] {};
    double correctionRate = 1.0;
    LockFreeQueue::Ptr displayQueue;
    int displayStep = 32;
    juce::AudioBuffer<float> output { 2, 1024 };
    double sampleRate = 0.0;
    // Written by the frequency update on either thread, taken by the next block.
    std::atomic<float> incrementTarget { 0.0f };
    std::atomic<double> rateHz { 0.0 };
    std::atomic<RateUnit> freeRateUnit { RateUnit::measures };
    std::atomic<bool> ampInDecibels { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenProcessor)
};
