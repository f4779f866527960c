#include "sampler/BeatSequence.h"

#include <cmath>
#include <vector>

namespace
{
const juce::Identifier numNotesId { "numNotes" };
const juce::Identifier noteOnId { "noteOnPPQ" };
const juce::Identifier noteOffId { "noteOffPPQ" };
const juce::Identifier noteVelId { "noteVel" };
const juce::String eventPrefix { "note" };

// Text, arrays and objects are no times: they read as 0, like a missing key.
double readSavedNumber (const juce::ValueTree& tree, const juce::Identifier& id)
{
    const auto v = tree.getProperty (id);
    const auto d = v.isInt() || v.isInt64() || v.isDouble() || v.isBool() ? (double) v : 0.0;
    return std::isfinite (d) ? d : 0.0;
}

// A time or velocity beyond what a float holds is no more usable than text.
float readSavedFloat (const juce::ValueTree& tree, const juce::Identifier& id)
{
    const auto f = (float) readSavedNumber (tree, id);
    return std::isfinite (f) ? f : 0.0f;
}

// The index of a child named "note" + a decimal number without leading zeros, else -1.
int eventIndexOf (const juce::ValueTree& child)
{
    const auto name = child.getType().toString();
    if (! name.startsWith (eventPrefix))
        return -1;
    const auto digits = name.substring (eventPrefix.length());
    if (digits.isEmpty() || digits.length() > 9 || ! digits.containsOnly ("0123456789"))
        return -1;
    const int index = digits.getIntValue();
    return juce::String (index) == digits ? index : -1;
}

BeatSequence::Note valuesOf (const BeatSequence::NoteEvent& event)
{
    BeatSequence::Note values;
    values.noteOnPPQ = (double) event.noteOnPPQ;
    values.noteOffPPQ = (double) event.noteOffPPQ;
    values.noteVel = event.note.noteOnVelocity.asUnsignedFloat();
    values.noteNumber = event.note.initialNote;
    return values;
}
} // namespace

//==============================================================================
BeatSequence::NoteEvent::NoteEvent (float onPPQ, float offPPQ, int noteNumber, float velocity)
    : noteOnPPQ (onPPQ)
    , noteOffPPQ (offPPQ)
    , note (makeNote (noteNumber, velocity))
{
}

juce::MPENote BeatSequence::NoteEvent::makeNote (int noteNumber, float velocity) noexcept
{
    const auto v = std::isfinite (velocity) ? juce::jlimit (0.0f, 1.0f, velocity) : 0.0f;
    return juce::MPENote (1, juce::jlimit (0, 127, noteNumber), juce::MPEValue::fromUnsignedFloat (v),
                          juce::MPEValue::centreValue(), juce::MPEValue::maxValue(), juce::MPEValue::maxValue(),
                          juce::MPENote::keyDown);
}

bool BeatSequence::NoteEvent::setRange (float newStart, float newEnd, float grid) noexcept
{
    if (! std::isfinite (newStart) || ! std::isfinite (newEnd))
        return false;

    if (! (grid > 0.0f))
    {
        noteOnPPQ = newStart;
        noteOffPPQ = newEnd;
        return true;
    }

    // Cut to a multiple of the grid, towards zero.
    const auto snappedStart = newStart - std::fmod (newStart, grid);
    const auto snappedEnd = newEnd - std::fmod (newEnd, grid);
    const bool startMoves = newStart != noteOnPPQ;
    const bool endMoves = newEnd != noteOffPPQ;

    if (startMoves && endMoves)
    {
        // A move: the length stays and the event follows its snapped start.
        noteOffPPQ = newEnd - newStart + snappedStart;
        noteOnPPQ = snappedStart;
        return true;
    }
    if (! startMoves && ! endMoves)
        return true;

    // A resize of one end never makes the event end where it starts, or before.
    if (snappedEnd <= snappedStart)
        return false;
    if (startMoves)
        noteOnPPQ = snappedStart;
    else
        noteOffPPQ = snappedEnd;
    return true;
}

//==============================================================================
void BeatSequence::addNote (double onBeat, double offBeat, float velocity)
{
    addNote (new NoteEvent ((float) onBeat, (float) offBeat, getNoteNumber(), velocity));
    sendChangeMessage();
}

bool BeatSequence::addNote (NoteEvent::Ptr event)
{
    if (event == nullptr)
        return false;
    const juce::ScopedLock sl (lock);
    return notes.addIfNotAlreadyThere (event.get());
}

void BeatSequence::removeNote (int index)
{
    NoteEvent::Ptr removed;
    {
        const juce::ScopedLock sl (lock);
        if (! juce::isPositiveAndBelow (index, notes.size()))
            return;
        // The event may be the last reference: it goes after the lock is let go.
        removed = notes.removeAndReturn (index);
    }
}

void BeatSequence::clearNotes()
{
    juce::ReferenceCountedArray<NoteEvent> old;
    {
        const juce::ScopedLock sl (lock);
        notes.swapWith (old);
    }
    sendChangeMessage();
}

int BeatSequence::indexOf (const NoteEvent* event) const
{
    const juce::ScopedLock sl (lock);
    return notes.indexOf (event);
}

int BeatSequence::getNumNotes() const
{
    const juce::ScopedLock sl (lock);
    return notes.size();
}

BeatSequence::NoteEvent::Ptr BeatSequence::getNoteEvent (int index) const
{
    const juce::ScopedLock sl (lock);
    return notes[index];
}

BeatSequence::Note BeatSequence::getNote (int index) const
{
    const juce::ScopedLock sl (lock);
    const auto* event = notes[index].get();
    return event != nullptr ? valuesOf (*event) : Note();
}

bool BeatSequence::setRange (NoteEvent& event, float newStart, float newEnd, float grid)
{
    const juce::ScopedLock sl (lock);
    return event.setRange (newStart, newEnd, grid);
}

int BeatSequence::gateStateAt (double position) const noexcept
{
    const juce::ScopedTryLock stl (lock);
    if (! stl.isLocked())
        return -1;

    for (const auto* event : notes)
        if ((double) event->noteOnPPQ <= position && position <= (double) event->noteOffPPQ)
            return 1;
    return 0;
}

//==============================================================================
void BeatSequence::saveNotes (juce::ValueTree tree) const
{
    // One event at a time under the lock; the tree is written outside it, so the audio
    // thread's look is never kept waiting for the tree's own work.
    int written = 0;
    for (;; ++written)
    {
        Note values;
        {
            const juce::ScopedLock sl (lock);
            if (written >= notes.size())
                break;
            values = valuesOf (*notes.getObjectPointerUnchecked (written));
        }
        auto child = tree.getOrCreateChildWithName (eventPrefix + juce::String (written), nullptr);
        child.setProperty (noteOnId, values.noteOnPPQ, nullptr);
        child.setProperty (noteOffId, values.noteOffPPQ, nullptr);
        child.setProperty (noteVelId, (double) values.noteVel, nullptr);
    }
    tree.setProperty (numNotesId, written, nullptr);
}

void BeatSequence::loadNotes (juce::ValueTree tree)
{
    // A count beyond the cap is damage; the events it names that are missing read as 0.
    const auto count = (int) juce::jlimit (0.0, (double) maxNotes, readSavedNumber (tree, numNotesId));

    // One walk over the children finds each event's tree; the first of a name counts.
    std::vector<juce::ValueTree> saved ((size_t) count);
    for (const auto child : tree)
    {
        const auto index = eventIndexOf (child);
        if (juce::isPositiveAndBelow (index, count) && ! saved[(size_t) index].isValid())
            saved[(size_t) index] = child;
    }

    juce::ReferenceCountedArray<NoteEvent> loaded;
    loaded.ensureStorageAllocated (count);
    const auto number = getNoteNumber();
    for (const auto& child : saved)
        loaded.add (new NoteEvent (readSavedFloat (child, noteOnId), readSavedFloat (child, noteOffId), number,
                                   readSavedFloat (child, noteVelId)));

    {
        const juce::ScopedLock sl (lock);
        notes.swapWith (loaded);
    }
    sendChangeMessage();
}
