#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

/** Per-sample peak limiter with a peak hold and linear gain ramps.

    Every processor owns one (0 dB, 44.1 and 4410 samples); the master runs it on its work
    buffer near the end of each block. When the held input peak rises above the threshold,
    the gain falls linearly over the attack length to exactly the gain that brings the held
    peak to the threshold; the peak is held for half the attack; once the held level falls,
    the gain rises back linearly over the release length. There is no look-ahead, so the
    first samples of a sudden burst pass above the threshold while the attack ramp runs.

    process runs on the audio thread and never allocates; the setters and loadState are for
    the message thread and store single values (a block may see half of a change).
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

    void setThreshold (float newThresholdDb) noexcept { threshold = newThresholdDb; }
    /** Sets the attack and the hold length (half the attack, truncated). */
    void setAttack (float samples) noexcept;
    void setRelease (float samples) noexcept { release = samples; }
    void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }

    float getThreshold() const noexcept { return threshold; }
    float getAttack() const noexcept { return attack; }
    float getRelease() const noexcept { return release; }
    int getHoldLength() const noexcept { return holdLength; }
    bool isEnabled() const noexcept { return enabled; }
    /** The gain applied to the last sample processed (linear). */
    float getGain() const noexcept { return gain; }

    /** Reads "useLimiter" (true), "limThreshold" (-6), "limAtt" (250) and "limRel" (10000),
        then sends a change message. */
    void loadState (const juce::ValueTree& tree);
    /** Writes "useLimiter", "limThreshold", "limAtt" and "limRel" into the tree. */
    void saveState (juce::ValueTree& tree) const;

    static constexpr float silenceDb = -100.0f;

private:
    void restartRamp (float lengthInSamples) noexcept;
    bool passesSilence (float* const* channels, int numChannels, int numSamples) noexcept;

    bool enabled = true;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> ramp;
    int rampLength = 0;
    float attack = 100.0f;
    float release = 10000.0f;
    float threshold = -6.0f;
    float gain = 1.0f;
    bool attacking = true;
    float heldPeak = 0.0f;
    int holdCounter = 0;
    int holdLength = 50;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleLimiter)
};
