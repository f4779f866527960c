#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>

/** The one transport of the process: tempo, time signature, musical position, play state.

    MySharedData creates it. In the standalone program the master processor advances it block
    by block; inside a host the master copies the host's position into it every block, so
    nested processors and editors, which never see the host's play head, read one position.
    It starts playing at 120 BPM in 4/4 at 30 frames per second, quarter-note position 0.

    The master's audio thread writes the record, setBpm writes the tempo from the message
    thread, and any thread reads it without a lock: every field is an atomic of its own, so a
    reader may combine fields of the previous and the current block but never a torn value.
*/
class CustomPlayHead : public juce::AudioPlayHead,
                       public juce::ChangeBroadcaster
{
public:
    CustomPlayHead();
    ~CustomPlayHead() override = default;

    /** A copy of the record with its validity flags; always present. */
    juce::Optional<PositionInfo> getPosition() const override;
    bool canControlTransport() override { return false; }
    void transportPlay (bool) override { }
    void transportRecord (bool) override { }
    void transportRewind() override { }

    /** Moves the transport on by one block of numSamples at sampleRate (standalone). */
    void advance (int numSamples, float sampleRate) noexcept;

    /** Copies the host's position into the record; a host that gives none changes nothing. */
    void copyFromHost (juce::AudioPlayHead* host);

    /** The tempo when valid, else 120. */
    double getBpm() const noexcept;
    /** Sets the tempo and marks it valid (the editor's metronome). */
    void setBpm (float bpm) noexcept;
    /** The numerator when the time signature is valid, else 4. */
    int getTimeSigNumerator() const noexcept;
    /** 1-based beat within the bar of the quarter-note position. */
    int getBeatInBar() const noexcept;
    /** The phase 0..1 within a four-beat bar, in single precision. */
    float getBarPhase() const noexcept;

    /** Samples counted by advance since construction. */
    double getSampleCount() const noexcept { return sampleCount.load(); }
    /** The system's millisecond clock at construction, in seconds. */
    double getCreationTime() const noexcept { return creationTime; }

    static constexpr double defaultBpm = 120.0;
    static constexpr int defaultNumerator = 4;
    static constexpr int defaultDenominator = 4;

private:
    template <typename Type>
    struct Field
    {
        std::atomic<Type> value { Type() };
        std::atomic<bool> valid { false };

        void set (Type newValue) noexcept
        {
            value.store (newValue);
            valid.store (true);
        }
        Type getOr (Type fallback) const noexcept { return valid.load() ? value.load() : fallback; }
        juce::Optional<Type> get() const
        {
            return valid.load() ? juce::Optional<Type> (value.load()) : juce::Optional<Type>();
        }
    };

    double getPpqOrZero() const noexcept { return ppqPosition.getOr (0.0); }

    std::atomic<int> numerator { defaultNumerator }, denominator { defaultDenominator };
    std::atomic<bool> timeSignatureValid { true };
    std::atomic<double> loopStart { 0.0 }, loopEnd { 0.0 };
    std::atomic<bool> loopPointsValid { false };
    std::atomic<int> frameBaseRate { 30 };
    std::atomic<bool> frameDrop { false }, framePullDown { false }, frameRateValid { true };
    Field<double> timeInSeconds, lastBarStart, ppqPosition, editOriginTime, tempo;
    Field<juce::int64> timeInSamples, barCount;
    Field<juce::uint64> hostTimeNs;
    std::atomic<bool> playing { true }, recording { false }, looping { false };
    std::atomic<double> sampleCount { 0.0 }, previousPpq { 0.0 };
    double creationTime = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPlayHead)
};
