#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>

/** A list of timed note events behind a lock; the instrument uses one per scratch as the fade
    gate of its combos, and a step-sequencer row edits one as a piano-roll row.

    Every change of the list and of an event's fields that is in the list happens under the
    sequence's lock (on the message or the loader thread); the audio thread only looks with a
    try-lock (gateStateAt), so it never waits for an editor. Events are shared by reference
    with selections and clipboards, so one stays alive while anything still holds it.
*/
class BeatSequence : public juce::ChangeBroadcaster
{
public:
    /** One event: a start and an end in event time units (beats before the time scale) and a
        note of which only the initial note and the note-on velocity carry meaning. */
    class NoteEvent : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<NoteEvent>;

        NoteEvent (float onPPQ, float offPPQ, int noteNumber, float velocity);
        NoteEvent (const NoteEvent&) = default;

        /** Moves (start and end changed) or resizes one end with the grid's snapping; a grid
            of 0 or less stores both as given. Returns false when a resize is refused because
            its snapped end would not lie after its snapped start. An event held in a
            sequence is edited through BeatSequence::setRange, under the sequence's lock. */
        bool setRange (float newStart, float newEnd, float grid) noexcept;

        /** Channel 1, the note number, the velocity (0..1 of the 14-bit range), pitch bend at
            its centre, pressure and timbre 1, key down. */
        static juce::MPENote makeNote (int noteNumber, float velocity) noexcept;

        float noteOnPPQ = 0.0f;
        float noteOffPPQ = 0.0f;
        juce::MPENote note;

    private:
        JUCE_LEAK_DETECTOR (NoteEvent)
    };

    /** A copy of one event's values, read under the lock. */
    struct Note
    {
        double noteOnPPQ = 0.0;
        double noteOffPPQ = 0.0;
        float noteVel = 1.0f;
        int noteNumber = 60;
    };

    /** The most events a saved form brings in; a larger "numNotes" is damage. */
    static constexpr int maxNotes = 1024;
    static constexpr int defaultNoteNumber = 60;

    BeatSequence() = default;

    /** The note number loaded events receive; the editing row sets its own. */
    void setNoteNumber (int number) noexcept { noteNumber.store (number, std::memory_order_relaxed); }
    int getNoteNumber() const noexcept { return noteNumber.load (std::memory_order_relaxed); }

    /** Appends an event of the sequence's note number and sends a change message. */
    void addNote (double onBeat, double offBeat, float velocity = 1.0f);
    /** Appends the event when it is not in the list yet; no message (the editor rebuilds). */
    bool addNote (NoteEvent::Ptr event);
    /** Removes the event at the index; the storage shrinks when less than half is used. */
    void removeNote (int index);
    void clearNotes();
    int indexOf (const NoteEvent* event) const;
    int getNumNotes() const;
    NoteEvent::Ptr getNoteEvent (int index) const;
    Note getNote (int index) const;

    /** NoteEvent::setRange on an event of this list, under the lock the audio thread honours. */
    bool setRange (NoteEvent& event, float newStart, float newEnd, float grid);

    /** 1 when some event spans the position in event time (on <= position <= off), 0 when
        none does, -1 when an editor holds the lock right now. Audio thread: never blocks,
        never allocates. */
    int gateStateAt (double position) const noexcept;

    /** Beats per unit of event time; 1 at construction. Does not notify: the owner does. */
    void setTimeScale (float scale) noexcept { timeScale.store (scale, std::memory_order_relaxed); }
    float getTimeScale() const noexcept { return timeScale.load (std::memory_order_relaxed); }

    /** "numNotes" and children "note0", "note1", ... with "noteOnPPQ", "noteOffPPQ" and
        "noteVel" (the velocity as a fraction of the 14-bit range). */
    void saveNotes (juce::ValueTree tree) const;
    /** Replaces every event from the saved form, then sends a change message. */
    void loadNotes (juce::ValueTree tree);

    juce::CriticalSection& getLock() const noexcept { return lock; }

private:
    std::atomic<int> noteNumber { defaultNoteNumber };
    std::atomic<float> timeScale { 1.0f };
    mutable juce::CriticalSection lock;
    juce::ReferenceCountedArray<NoteEvent> notes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BeatSequence)
};
