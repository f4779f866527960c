#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>

/** A list of note events on a beat axis; the instrument uses one per scratch as its fade gate.

    Editors change the notes on the message thread under the sequence's lock; the audio thread
    only looks with a try-lock (gateStateAt), so it never waits for an editor.
*/
class BeatSequence : public juce::ChangeBroadcaster
{
public:
    struct Note
    {
        double noteOnPPQ = 0.0;
        double noteOffPPQ = 0.0;
        float noteVel = 1.0f;
    };

    BeatSequence() = default;

    void addNote (double onBeat, double offBeat, float velocity = 1.0f);
    void clearNotes();
    int getNumNotes() const;
    Note getNote (int index) const;

    /** 1 when some note spans the beat (on <= beat <= off), 0 when none does, -1 when an
        editor holds the lock right now. Audio thread: never blocks, never allocates. */
    int gateStateAt (double beat) const noexcept;

    /** Divisor of the instrument's beat position; 1 at construction. Does not notify. */
    void setTimeScale (float scale) noexcept { timeScale.store (scale, std::memory_order_relaxed); }
    float getTimeScale() const noexcept { return timeScale.load (std::memory_order_relaxed); }

    /** "numNotes" and children "note0", "note1", ... with "noteOnPPQ", "noteOffPPQ", "noteVel". */
    void saveNotes (juce::ValueTree tree) const;
    void loadNotes (juce::ValueTree tree);

    juce::CriticalSection& getLock() const noexcept { return lock; }

private:
    mutable juce::CriticalSection lock;
    juce::Array<Note> notes;
    std::atomic<float> timeScale { 1.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BeatSequence)
};
