#pragma once

#include "core/processor/InternalPlugin.h"
#include "dsp/filters/LockFreeQueue.h"
#include "parameters/ADSRMod.h"

#include <atomic>

/** The "Envelope Follower" effect: once per block it measures the RMS level of its input
    against "Threshold" and opens (above) or releases (below) its own ADSR envelope. The
    envelope's level is what the effect gives its readers; the audio passes untouched.

    process runs on the audio thread; the level, the input RMS and the two display queues
    (input level and envelope level, one value per block) are read by the panel.
*/
class EnvFollowerProcessor : public InternalPlugin,
                             private juce::Timer
{
public:
    static constexpr int typeId = 1;

    EnvFollowerProcessor();
    ~EnvFollowerProcessor() override;

    const juce::String getName() const override { return "Envelope Follower"; }
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override;

    /** The envelope level of the last block, 0..1. */
    float getLevel() const noexcept { return level.load (std::memory_order_relaxed); }
    float getPreviousLevel() const noexcept { return previousLevel.load (std::memory_order_relaxed); }
    float getInputRms (int channel) const noexcept { return (channel == 0 ? leftRms : rightRms).load (std::memory_order_relaxed); }

    ADSRMod& getEnvelope() noexcept { return *envelope; }
    MidiParam& getThresholdParam() noexcept { return threshold; }
    LockFreeQueue::Ptr getInputLevelQueue() const { return inputLevelQueue; }
    LockFreeQueue::Ptr getEnvelopeLevelQueue() const { return envelopeLevelQueue; }

    /** The block's input level in dB: 20 log10 of the mean of both RMS values, floored. */
    static float levelDb (float leftRms, float rightRms) noexcept;

    static constexpr float silenceDb = -100.0f;
    static constexpr float maximumThresholdDb = -6.0f;
    static constexpr int displayQueueCapacity = 1000;

protected:
    void parameterValueChanged (int parameterIndex, float newValue) override;

private:
    void timerCallback() override;

    ADSRMod::Ptr envelope { new ADSRMod() };
    std::atomic<float> level { 0.0f }, previousLevel { 0.0f };
    std::atomic<float> leftRms { 0.0f }, rightRms { 0.0f };
    std::atomic<bool> changePending { false };
    LockFreeQueue::Ptr inputLevelQueue { new LockFreeQueue (displayQueueCapacity) };
    LockFreeQueue::Ptr envelopeLevelQueue { new LockFreeQueue (displayQueueCapacity) };

    MidiParam mode { "Mode", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam threshold { "Threshold", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam attack { "", &envelope->attackParam };
    MidiParam decay { "", &envelope->decayParam };
    MidiParam sustain { "", &envelope->sustainParam };
    MidiParam release { "", &envelope->releaseParam };
    MidiParam attackSlope { "Attack Slope", &envelope->attackSlopeParam };
    MidiParam releaseSlope { "Release Slope", &envelope->releaseSlopeParam };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollowerProcessor)
};
