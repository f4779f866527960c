#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>

/** Per-sample peak limiter with a peak hold and linear gain ramps.

    Every processor owns one (0 dB, 44.1 and 4410 samples); the master runs it on its work
    buffer near the end of each block. When the held input peak rises above the threshold,
    the gain falls linearly over the attack length to exactly the gain that brings the held
    peak to the threshold; the peak is held for half the attack; once the held level falls,
    the gain rises back linearly over the release length. There is no look-ahead, so the
    first samples of a sudden burst pass above the threshold while the attack ramp runs.

    process runs on the audio thread and never allocates; the setters and loadState are for
    the message thread (an editor strip among them). The settings and the current gain are
    relaxed atomics: process takes the settings once per block, so a block may see half of a
    change but never a torn value; the hold length is stored with the attack.
*/
class SimpleLimiter : public juce::ChangeBroadcaster
{
public:
    /** Member defaults: -6 dB, attack 100, release 10000 samples, enabled. */
    SimpleLimiter() = default;
    SimpleLimiter (float thresholdDb, float attackSamples, float releaseSamples);
    ~SimpleLimiter() override = default;

    /** Limits the buffer in place; nothing happens while disabled. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    void setThreshold (float newThresholdDb) noexcept { threshold.store (newThresholdDb, std::memory_order_relaxed); }
    /** Sets the attack and the hold length (half the attack, truncated). */
    void setAttack (float samples) noexcept;
    void setRelease (float samples) noexcept { release.store (samples, std::memory_order_relaxed); }
    void setEnabled (bool shouldBeEnabled) noexcept { enabled.store (shouldBeEnabled, std::memory_order_relaxed); }

    float getThreshold() const noexcept { return threshold.load (std::memory_order_relaxed); }
    float getAttack() const noexcept { return attack.load (std::memory_order_relaxed); }
    float getRelease() const noexcept { return release.load (std::memory_order_relaxed); }
    int getHoldLength() const noexcept { return holdLength.load (std::memory_order_relaxed); }
    bool isEnabled() const noexcept { return enabled.load (std::memory_order_relaxed); }
    /** The gain applied to the last sample processed (linear). */
    float getGain() const noexcept { return shownGain.load (std::memory_order_relaxed); }

    /** Reads "useLimiter" (true), "limThreshold" (-6), "limAtt" (250) and "limRel" (10000),
        then sends a change message. */
    void loadState (const juce::ValueTree& tree);
    /** Writes "useLimiter", "limThreshold", "limAtt" and "limRel" into the tree. */
    void saveState (juce::ValueTree& tree) const;

    static constexpr float silenceDb = -100.0f;

private:
    void restartRamp (float lengthInSamples) noexcept;
    /** markedSilent: the block is known to be silence, so it is not searched. */
    bool passesSilence (float* const* channels, int numChannels, int numSamples, float thresholdDb, int hold,
                        bool markedSilent) noexcept;

    // Written by the message thread, read by process once per block.
    std::atomic<bool> enabled { true };
    std::atomic<float> attack { 100.0f };
    std::atomic<float> release { 10000.0f };
    std::atomic<float> threshold { -6.0f };
    std::atomic<int> holdLength { 50 };
    // Published by process for displays.
    std::atomic<float> shownGain { 1.0f };

    // The audio thread's own.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> ramp;
    int rampLength = 0;
    float gain = 1.0f;
    bool attacking = true;
    float heldPeak = 0.0f;
    int holdCounter = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleLimiter)
};
