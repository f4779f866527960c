#pragma once

#include "parameters/AutoMod.h"

#include <atomic>

/** The envelope-follower modulator (kind 2): the level of the processor's input, mapped from a
    decibel window onto 0..1 and smoothed sample by sample, rising with the attack and, after
    the hold, falling with the release.

    The processor writes the block's input level into each state before process. Each state
    keeps the follower's value in phase, its target in followerTarget and the samples of hold
    left in holdCounter. The output is always 0..1 ("Range" does not change it).

    Threads: process runs on the audio thread; the editor writes the window from the message
    thread as single values.
*/
class EnvFollMod : public AutoMod
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<EnvFollMod>;

    static constexpr float defaultRangeMinDb = -60.0f;
    static constexpr float defaultRangeMaxDb = 0.0f;
    static constexpr float silenceDb = -100.0f;

    EnvFollMod();
    ~EnvFollMod() override;

    void process (ModState* state) override;
    void loadState (juce::ValueTree tree) override;
    void saveState (juce::ValueTree tree) override;

    /** Sets the window; a bound past the other one moves it along, as loading does. */
    void setRange (float minDb, float maxDb);
    float getRangeMinDb() const noexcept { return rangeMinDb.load (std::memory_order_relaxed); }
    float getRangeMaxDb() const noexcept { return rangeMaxDb.load (std::memory_order_relaxed); }

    /** The one-pole coefficient of a time in ms: 1 - exp(-1 / samples), or 1 (an immediate
        step) at 0.01 ms and below. */
    static float smoothingCoefficient (float milliseconds, double sampleRate) noexcept;
    /** A linear level mapped through a window onto 0..1; a window of no width is a threshold. */
    static float mapLevel (float level, float minDb, float maxDb) noexcept;

    MidiParam attackParam { "Attack", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam releaseParam { "Release", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam attackSlopeParam { "Attack Slope", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam releaseSlopeParam { "Release Slope", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam holdParam { "Hold", juce::NormalisableRange<float> (0.0f, 1.0f) };

private:
    std::atomic<float> rangeMinDb { defaultRangeMinDb };
    std::atomic<float> rangeMaxDb { defaultRangeMaxDb };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollMod)
};
