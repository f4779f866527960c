#pragma once

#include "core/processor/InternalPlugin.h"
#include "dsp/filters/LockFreeQueue.h"
#include "effects/time/GrainDelayBuffer.h"
#include "effects/time/StereoSpeedReader.h"

#include <atomic>
#include <memory>
#include <vector>

/** The "Stutter" effect: records the current measure of its input into a one-measure ring
    that follows the transport, cuts a grain out of it and, while switched on, loops the grain
    at a rate set in semitones, optionally moving it through the measure after every pass.
    Grain edges fade by at least 1 ms, the rest of a replaced grain fades out in a grain delay,
    and the loop (the "stutter" node) is mixed with the input (the "thru" node).

    Threads: parameter changes from any thread are only noted in atomics; the audio thread
    applies them at its next block. When the measure length changes, a timer on the message
    thread builds the ring, snapshot and grain buffer for it, and the audio thread swaps them
    in under a try-lock; until then the block passes through the thru node only.
*/
class StutterProcessor : public InternalPlugin,
                         private juce::Timer
{
public:
    static constexpr int typeId = 52;

    StutterProcessor();
    ~StutterProcessor() override;

    const juce::String getName() const override { return "Stutter"; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override;
    juce::AudioProcessorEditor* createEditor() override;
    void loadExtraState (juce::ValueTree tree) override;

    /** "Grain Length" and "Grain Window" in samples ("meas" of the ring, "ms", else raw). */
    float getGrainLengthSamples() const;
    float getGrainWindowSamples() const;
    /** The grain length times the grain-rate target. */
    float getEffectiveGrainLength() const;
    bool isActive() const;

    /** The panel's switches: the gate mutes the thru path after a jump; dynamics match the
        stutter path's level to the input's. */
    void setGateEnabled (bool shouldGate) noexcept;
    void setDynamicsEnabled (bool shouldMatch) noexcept { dynamicsOn.store (shouldMatch); }

    int getCaptureLength() const noexcept { return activeMeasure.load (std::memory_order_relaxed); }
    int getGrainPosition() const noexcept { return grainPositionShown.load (std::memory_order_relaxed); }
    int getGrainBufferLength() const noexcept { return grainLengthShown.load (std::memory_order_relaxed); }
    /** One level a stride of the measure (getDisplayStride), in order as recorded: the mean of
        both channels' RMS over the stride. */
    LockFreeQueue::Ptr getDisplayQueue() const { return displayQueue; }
    /** The sample of the measure the next block records at; stored after the block's levels
        are in the display queue. */
    int getRecordPosition() const noexcept { return recordPositionShown.load (std::memory_order_acquire); }
    static int getDisplayStride (int measure) noexcept { return juce::jmax (1, measure / displayPointsPerMeasure); }

    MidiParam& getGrainLengthParam() noexcept { return grainLength; }
    MidiParam& getGrainWindowParam() noexcept { return grainWindow; }
    MidiParam& getGrainFreqParam() noexcept { return grainFreq; }
    MidiParam& getGrainMoveParam() noexcept { return grainMove; }
    MidiParam& getGrainPositionParam() noexcept { return grainPosition; }
    MidiParam& getFadeLengthParam() noexcept { return fadeLength; }
    AudioNode& getThruNode() noexcept { return thruNode; }
    AudioNode& getStutterNode() noexcept { return stutterNode; }

    /** The fastest grain rate (+24 semitones); the reader source is sized for it. */
    static constexpr float fastestRate = 4.0f;
    static constexpr float minimumDynamics = 0.125f, maximumDynamics = 8.0f;
    static constexpr int displayPointsPerMeasure = 1000;

protected:
    void parameterValueChanged (int parameterIndex, float newValue) override;

private:
    /** The buffers whose length follows the measure. */
    struct CaptureSet
    {
        explicit CaptureSet (int measure);
        int measure;
        juce::AudioBuffer<float> ring, snapshot, grain;
    };

    void timerCallback() override;
    void offerCaptureSet (int measure);
    bool takeCaptureSet (int measure);

    void processPart (juce::AudioBuffer<float>& block);
    void pushDisplayLevels (const juce::AudioBuffer<float>& block, int start);
    void applyPendingChanges();
    float grainRateTarget() const;
    float lengthInSamples (const MidiParam& param) const;
    void startGrain (bool flush);
    void cutGrain();
    void jumpTo (int position);
    void fillReaderSource (int numSamples, float& base);

    enum ParameterIndex
    {
        grainFreqIndex = 4,
        grainPositionIndex = 6,
        fadeLengthIndex = 7
    };

    StereoSpeedReader reader;
    std::vector<float> speeds;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> rateSmoother { 1.0f };
    std::unique_ptr<CaptureSet> capture;
    juce::AudioBuffer<float> readerSource, stutterBuffer, partBuffer;
    int capturePosition = 0;
    int grainPos = 0;
    float grainPhase = 0.0f;
    float lastSpeed = 0.0f;
    int grainSamples = 0; // the grain buffer's length in use
    int displayNext = 0, displayCount = 0;
    double displaySquares[2] {};
    int maxPart = 0;
    double rate = 44100.0;

    LockFreeQueue::Ptr displayQueue { new LockFreeQueue (LockFreeQueue::defaultCapacity) };
    AudioNode thruNode { "thru" }, stutterNode { "stutter" };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> thruSmoother { 1.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> dynamicsSmoother { 1.0f };
    std::atomic<bool> gateOn { false }, dynamicsOn { false };
    GrainDelayBuffer grainDelay;

    // Changes noted by the listener and the panel, taken by the audio thread.
    static constexpr int noJump = -2;
    static constexpr int jumpToCapture = -1;
    std::atomic<int> pendingJump { noJump };
    std::atomic<bool> pendingPhaseReset { false }, pendingThruOpen { false }, pendingRecut { false };
    std::atomic<bool> writingPosition { false };
    bool recutPending = false;
    bool wasActive = true;

    // Measure-length changes: the audio thread asks, the timer builds, the audio thread swaps.
    juce::SpinLock captureSwapLock;
    std::unique_ptr<CaptureSet> incoming;
    std::atomic<int> requestedMeasure { 0 }, activeMeasure { 0 };
    std::atomic<int> grainPositionShown { 0 }, grainLengthShown { 0 }, recordPositionShown { 0 };

    MidiParam enabledAlias { "", &enabledParam };
    MidiParam mixAlias { "", &mixParam };
    MidiParam grainLength { "Grain Length", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam grainWindow { "Grain Window", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam grainFreq { "Grain Freq", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam grainMove { "Grain Move", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam grainPosition { "Grain Position", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam fadeLength { "Fade Length", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam thru { "Thru", &thruNode.getVolume() };
    MidiParam stutters { "Stutters", &stutterNode.getVolume() };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterProcessor)
};
