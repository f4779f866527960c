#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class SamplePlayer;

/** Turns changes of a sample player's parameters into player actions: record, overdub,
    stop, clear, resync, sync lock, measure length, tempo changes and cue clearing.

    A change from the editor, a learned MIDI control or the host acts alike. The parameters
    report every change on the thread that made it (their change hook: the faces the host
    holds hear of audio-thread changes only later, and of automation not at all). On the
    message thread the action runs at once; on any other thread only a stop is queued (the
    player's stop queue is lock-free) and every other change is kept as a request in a
    pre-sized slot of its parameter, which the player's message-thread poll carries out at
    its next turn: clearing may wait for the clip's loader, a recording needs memory, and
    the actions set parameters that tell the host and the panels.

    Changes the player makes to its own parameters (its bookkeeping, not a press), changes
    made while an action runs and values a state load writes are not acted on again.
*/
class SamplePlayerMidiAdaptor : public juce::AudioProcessorParameter::Listener
{
public:
    static constexpr int numSlots = 42;

    explicit SamplePlayerMidiAdaptor (SamplePlayer& player);
    ~SamplePlayerMidiAdaptor() override;

    /** The dispatch of one change: v is the parameter's normalised value. */
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    /** Message thread: carries out the requests other threads left. */
    void runPendingRequests();
    bool hasPendingRequests() const noexcept;

private:
    void changed (int parameterIndex);
    void dispatch (int parameterIndex, float v);
    void record (int parameterIndex, float v) noexcept;
    static bool canAct (int parameterIndex, float v) noexcept;

    SamplePlayer& player;
    // Per parameter: 0 when nothing waits, else a flag bit above the value's float bits.
    std::array<std::atomic<juce::uint64>, numSlots> requests {};
    bool acting = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayerMidiAdaptor)
};
