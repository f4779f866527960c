/*
 * Checks how a BeatSequence edits its events on a grid, answers for the gate, and saves and loads
 * them as a ValueTree. Grid edits, shared ownership and the saved form are tried on sequences
 * local to each test, with tables of cases run through one loop. Change messages arrive through
 * the message loop, so a test pumps it before it reads a counter. Two tests add a second thread:
 * one asks for the gate while the lock is held, the other renders a TamberloProcessor while the
 * message thread edits. Both join that thread before they read what it found.
 */
#include "core/instrument/TamberloProcessor.h"
#include "sampler/BeatSequence.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
// One step of the 14-bit velocity: what a saved velocity may move by.
constexpr float velocityStep = 1.0f / 16383.0f;

// Counts callbacks, not edits: a ChangeBroadcaster posts its message and merges those still
// waiting, so the count moves only while the message loop runs.
struct ChangeCounter : public juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// Takes vars, not numbers, so a case can hand in text or infinity as a time. The child is named
// "note0" and so can fill event 0 alone. Each call builds a new tree, which matters because a
// ValueTree node can have only one parent.
juce::ValueTree savedEvent (const juce::var& on, const juce::var& off, const juce::var& velocity)
{
    juce::ValueTree child ("note0");
    child.setProperty ("noteOnPPQ", on, nullptr);
    child.setProperty ("noteOffPPQ", off, nullptr);
    child.setProperty ("noteVel", velocity, nullptr);
    return child;
}
} // namespace

TEST (BeatSequence, SetRangeSnapsMovesAndResizesToTheGrid)
{
    // The fields start and end are what the event must hold after the call. For a refused change
    // they are the untouched 1.0 and 1.5, so a refusal may not leave a half-applied edit.
    struct Case
    {
        const char* what;
        float newStart, newEnd, grid;
        float start, end;
        bool accepted;
    };
    // Every case starts from an event 1.0..1.5; snapping cuts towards zero (1.06 -> 1.0).
    const Case cases[] = {
        { "a move keeps the length behind the snapped start", 1.06f, 1.56f, 0.125f, 1.0f, 1.5f, true },
        { "a move to the next grid line", 1.13f, 1.63f, 0.125f, 1.125f, 1.625f, true },
        { "an end dragged to where it would snap onto the start", 1.0f, 1.1f, 0.125f, 1.0f, 1.5f, false },
        { "an end dragged back snaps", 1.0f, 1.3f, 0.125f, 1.0f, 1.25f, true },
        { "a start dragged on snaps", 1.3f, 1.5f, 0.125f, 1.25f, 1.5f, true },
        { "a start dragged onto the end", 1.6f, 1.5f, 0.125f, 1.0f, 1.5f, false },
        { "nothing moved", 1.0f, 1.5f, 0.125f, 1.0f, 1.5f, true },
        { "no grid stores what it is given", 1.07f, 0.3f, 0.0f, 1.07f, 0.3f, true },
        { "a negative grid is no grid", 2.01f, 2.02f, -1.0f, 2.01f, 2.02f, true },
        { "a time that is no number", std::numeric_limits<float>::quiet_NaN(), 2.0f, 0.0f, 1.0f, 1.5f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        BeatSequence sequence;
        BeatSequence::NoteEvent::Ptr event (new BeatSequence::NoteEvent (1.0f, 1.5f, 60, 1.0f));
        sequence.addNote (event);
        // For the refused end, 1.1 is 8.8 steps, cut to 8, which is 1.0 and would leave no length.
        // NaN is refused even without a grid, where otherwise even an end before its start is
        // stored.
        EXPECT_EQ (sequence.setRange (*event, c.newStart, c.newEnd, c.grid), c.accepted);
        EXPECT_NEAR (event->noteOnPPQ, c.start, 1.0e-6f);
        EXPECT_NEAR (event->noteOffPPQ, c.end, 1.0e-6f);
    }
}

TEST (BeatSequence, EventsAreSharedAndOutliveTheirRemoval)
{
    BeatSequence sequence;
    // 60 is the note number of a new sequence; the event added below by its times alone takes it,
    // while an event built by the caller keeps its own 64.
    EXPECT_EQ (sequence.getNoteNumber(), 60);
    BeatSequence::NoteEvent::Ptr held (new BeatSequence::NoteEvent (0.5f, 1.0f, 64, 0.5f));
    EXPECT_TRUE (sequence.addNote (held));
    EXPECT_FALSE (sequence.addNote (held)) << "an event is listed once";
    sequence.addNote (2.0, 3.0);
    ASSERT_EQ (sequence.getNumNotes(), 2);
    EXPECT_EQ (sequence.getNote (1).noteNumber, 60);

    // The note: channel 1, pitch bend at its centre, pressure and timbre full, key down.
    const auto& note = held->note;
    EXPECT_EQ (note.midiChannel, 1);
    EXPECT_EQ (note.initialNote, 64);
    // Half of the 14-bit range 0..16383 is 8191.5, which is stored as 8192.
    EXPECT_EQ (note.noteOnVelocity.as14BitInt(), 8192);
    EXPECT_EQ (note.pitchbend.as14BitInt(), 8192);
    EXPECT_EQ (note.pressure.as14BitInt(), 16383);
    EXPECT_EQ (note.timbre.as14BitInt(), 16383);
    EXPECT_EQ (note.keyState, juce::MPENote::keyDown);

    // A copy, as a clipboard takes it, is its own event.
    BeatSequence::NoteEvent::Ptr copy (new BeatSequence::NoteEvent (*held));
    // Moving the copy to 0.75 must leave the original at 0.5, so pasted events can be edited
    // without touching their source.
    copy->noteOnPPQ = 0.75f;
    EXPECT_EQ (held->noteOnPPQ, 0.5f);

    // The index is looked up from the event's address just before the removal, since positions
    // shift as events go. An event that is not listed gives -1.
    sequence.removeNote (sequence.indexOf (held.get()));
    EXPECT_EQ (sequence.getNumNotes(), 1);
    EXPECT_EQ (sequence.indexOf (held.get()), -1);
    EXPECT_EQ (held->noteOffPPQ, 1.0f) << "a selection still holds the removed event";
    // An index past the end is ignored and the remaining event stays.
    sequence.removeNote (5);
    EXPECT_EQ (sequence.getNumNotes(), 1);
}

TEST (BeatSequence, GateIsOpenInsideAnEventAndNeverWaitsForAnEditor)
{
    BeatSequence sequence;
    EXPECT_EQ (sequence.gateStateAt (0.0), 0);
    EXPECT_FLOAT_EQ (sequence.getTimeScale(), 1.0f);

    sequence.addNote (1.0, 2.0);
    sequence.addNote (3.0, 3.5);
    struct Case
    {
        double position;
        int state;
    };
    // Both ends belong to the event: 1.0 and 2.0 read as open, 2.5 falls between the two events
    // and reads as closed.
    for (const auto& c : { Case { 0.5, 0 }, Case { 1.0, 1 }, Case { 2.0, 1 }, Case { 2.5, 0 }, Case { 3.25, 1 } })
        EXPECT_EQ (sequence.gateStateAt (c.position), c.state) << c.position;

    int seenFromAudio = 0;
    {
        // The lock is held here and the gate is asked from another thread on purpose: a
        // juce::CriticalSection lets its own thread in again, so a call from this thread would not
        // meet a held lock.
        const juce::ScopedLock editing (sequence.getLock());
        std::thread audio ([&]
                           { seenFromAudio = sequence.gateStateAt (1.5); });
        // Joined while the lock is still held, so the answer surely comes from a locked sequence.
        // A gateStateAt that waited for the lock would hang here. The expected -1 tells "could not
        // look" from closed (0) and open (1).
        audio.join();
    }
    EXPECT_EQ (seenFromAudio, -1);
}

// Three events saved and loaded into a sequence of another note number: the same times and
// velocities (to the 14-bit step), the loader's note number, and a change message.
TEST (BeatSequence, SavedEventsLoadWithTheLoadingSequencesNoteNumber)
{
    BeatSequence source;
    source.addNote (0.25, 1.5, 0.75f);
    source.addNote (2.0, 4.0);
    source.addNote (3.5, 3.75, 0.1f);

    juce::ValueTree tree ("fadeSeq0");
    source.saveNotes (tree);
    EXPECT_EQ ((int) tree.getProperty ("numNotes"), 3);
    ASSERT_TRUE (tree.getChildWithName ("note2").isValid());
    // Times are saved as doubles, not as text, which the loader would read as 0.
    EXPECT_TRUE (tree.getChildWithName ("note0").getProperty ("noteOffPPQ").isDouble());
    EXPECT_NEAR ((double) tree.getChildWithName ("note0").getProperty ("noteVel"), 0.75, velocityStep);

    BeatSequence loaded;
    loaded.setNoteNumber (48);
    // An event already there shows that loading replaces the list: three events are expected
    // afterwards, not four.
    loaded.addNote (9.0, 9.5);
    ChangeCounter changes;
    loaded.addChangeListener (&changes);
    // Messages from the edits above are delivered first and then wiped from the count, so what
    // follows belongs to the load alone.
    tamberlo::test::pumpPostedCalls();
    changes.count = 0;

    loaded.loadNotes (tree);
    ASSERT_EQ (loaded.getNumNotes(), 3);
    for (int i = 0; i < 3; ++i)
    {
        const auto expected = source.getNote (i);
        const auto actual = loaded.getNote (i);
        EXPECT_DOUBLE_EQ (actual.noteOnPPQ, expected.noteOnPPQ) << i;
        EXPECT_DOUBLE_EQ (actual.noteOffPPQ, expected.noteOffPPQ) << i;
        EXPECT_NEAR (actual.noteVel, expected.noteVel, velocityStep) << i;
        EXPECT_EQ (actual.noteNumber, 48) << i;
    }
    EXPECT_TRUE (tamberlo::test::pumpUntil ([&] { return changes.count == 1; }));

    // An empty form empties the sequence and still tells the rows.
    loaded.loadNotes (juce::ValueTree ("fadeSeq0"));
    EXPECT_EQ (loaded.getNumNotes(), 0);
    // The count runs on from the first load, so 2 means one more message.
    EXPECT_TRUE (tamberlo::test::pumpUntil ([&] { return changes.count == 2; }));
    loaded.removeChangeListener (&changes);
}

// Missing children read as zeros; a count beyond the cap stays capped; times that are no
// numbers read as 0 and velocities are kept inside 0..1.
TEST (BeatSequence, DamagedSavedFormsAreCappedClampedAndReadAsZero)
{
    // A child left as {} is an invalid tree and is not added to the saved form. The fields on, off
    // and velocity describe event 0 and are not looked at when the expected count is 0.
    struct Case
    {
        const char* what;
        juce::var numNotes;
        juce::ValueTree child;
        int expectedCount;
        float on, off, velocity;
    };
    const auto inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        { "a count without children", 2, {}, 2, 0.0f, 0.0f, 0.0f },
        { "a huge count", std::numeric_limits<int>::max(), savedEvent (1.0, 2.0, 0.5), BeatSequence::maxNotes, 1.0f, 2.0f, 0.5f },
        { "a count beyond what a float holds", 1.0e300, {}, BeatSequence::maxNotes, 0.0f, 0.0f, 0.0f },
        { "a negative count", -3, savedEvent (1.0, 2.0, 0.5), 0, 0.0f, 0.0f, 0.0f },
        { "a count as text", "7", savedEvent (1.0, 2.0, 0.5), 0, 0.0f, 0.0f, 0.0f },
        { "a velocity above 1", 1, savedEvent (1.0, 2.0, 2.5), 1, 1.0f, 2.0f, 1.0f },
        { "a velocity below 0", 1, savedEvent (1.0, 2.0, -0.5), 1, 1.0f, 2.0f, 0.0f },
        { "times as text", 1, savedEvent ("abc", "1.5", 1.0), 1, 0.0f, 0.0f, 1.0f },
        { "times beyond what a float holds", 1, savedEvent (inf, 1.0e300, 1.0), 1, 0.0f, 0.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::ValueTree tree ("fadeSeq0");
        tree.setProperty ("numNotes", c.numNotes, nullptr);
        if (c.child.isValid())
            tree.appendChild (c.child, nullptr);

        BeatSequence sequence;
        // With one event present beforehand, a count of -3 or the text "7" must leave 0 events,
        // not the old one.
        sequence.addNote (9.0, 9.5);
        sequence.loadNotes (tree);
        ASSERT_EQ (sequence.getNumNotes(), c.expectedCount);
        if (c.expectedCount == 0)
            continue;
        const auto first = sequence.getNote (0);
        EXPECT_FLOAT_EQ ((float) first.noteOnPPQ, c.on);
        EXPECT_FLOAT_EQ ((float) first.noteOffPPQ, c.off);
        EXPECT_NEAR (first.noteVel, c.velocity, velocityStep);
        // The single child covers event 0 only, so in the longer cases the last event has to come
        // from a missing child. With one event, first and last are the same and there is nothing
        // more to test.
        const auto last = sequence.getNote (c.expectedCount - 1);
        if (c.expectedCount > 1)
            EXPECT_EQ (last.noteOffPPQ, 0.0) << "an event without its child is 0..0";
    }

    // Only "note" + a decimal without leading zeros names an event; the first of a name counts.
    juce::ValueTree named ("fadeSeq0");
    // A count of 3 looks for note0, note1 and note2. The first two are not among the children and
    // read 0; note2 is there twice and gives 2.0, not 7.0.
    named.setProperty ("numNotes", 3, nullptr);
    const std::pair<const char*, double> children[] = { { "note01", 1.0 }, { "note2", 2.0 }, { "note2", 7.0 }, { "noteX", 9.0 } };
    for (const auto& [name, on] : children)
    {
        juce::ValueTree child (name);
        child.setProperty ("noteOnPPQ", on, nullptr);
        child.setProperty ("noteOffPPQ", on + 0.5, nullptr);
        named.appendChild (child, nullptr);
    }
    BeatSequence sequence;
    sequence.loadNotes (named);
    ASSERT_EQ (sequence.getNumNotes(), 3);
    EXPECT_EQ (sequence.getNote (0).noteOnPPQ, 0.0);
    EXPECT_EQ (sequence.getNote (1).noteOnPPQ, 0.0) << "\"note01\" is no name of event 1";
    EXPECT_EQ (sequence.getNote (2).noteOnPPQ, 2.0);
}

// The instrument's combo reads fade sequence 0 on its own audio thread, block after block,
// while the message thread adds, moves, resizes and removes events, loads the sequence and
// restarts the combo. The editor does a fixed number of edits and the blocks go on until it
// is done, whatever either's pace; the gate stays a gain in 0..1 and every edit holds.
TEST (BeatSequence, EditingWhileAComboReadsItThreads)
{
    constexpr int blockSize = 256;
    constexpr int blocks = 400;
    constexpr int edits = 300;

    TamberloProcessor instrument;
    instrument.prepareToPlay (44100.0, blockSize);
    auto& length = instrument.getScratchLengthParam();
    length.setRealValue (1.0f);
    length.setRealValue (0.0625f);
    auto* sequence = instrument.getFadeSequence (0);
    instrument.syncPlayersToCombo();

    std::atomic<bool> editsDone { false };
    std::atomic<int> badGains { 0 };
    std::thread audio ([&]
                       {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        // Runs for at least 400 blocks and then on until the edits are done, so the edits never
        // outlast the reading.
        for (int b = 0; b < blocks || ! editsDone.load(); ++b)
        {
            buffer.clear();
            instrument.process (buffer, midi);
            const auto& gains = instrument.getGateGains();
            // The test is written as "not inside 0..1" because NaN fails both comparisons and so
            // counts as bad too. Bad gains are only tallied here and judged after the join.
            for (int i = 0; i < blockSize; ++i)
                if (! (gains[i] >= 0.0f && gains[i] <= 1.0f))
                    badGains.fetch_add (1);
        } });

    juce::ValueTree saved ("fadeSeq0");
    for (int e = 0; e < edits; ++e)
    {
        // Starts cycle through 0 to 3.5 in halves, for example edit 13 gives 5 * 0.5 = 2.5, so
        // events pile up on the same times. All of them lie on the 0.125 grid.
        const auto base = (float) (e % 8) * 0.5f;
        BeatSequence::NoteEvent::Ptr event (new BeatSequence::NoteEvent (base, base + 0.25f, 60, 1.0f));
        sequence->addNote (event);
        // Both ends move by 0.06, less than a grid step, so the start snaps back to base and the
        // length stays 0.25.
        sequence->setRange (*event, base + 0.06f, base + 0.31f, 0.125f);
        // Only the end moves: 0.4 is 3.2 steps, cut to 3, hence base + 0.375.
        sequence->setRange (*event, base, base + 0.4f, 0.125f);
        EXPECT_FLOAT_EQ (event->noteOnPPQ, base);
        EXPECT_FLOAT_EQ (event->noteOffPPQ, base + 0.375f);

        if (e % 3 == 2)
            sequence->removeNote (0);
        // Comes after the checks on this edit's event, as the load replaces the listed events.
        // Saving right before it keeps the count unchanged.
        if (e % 50 == 49)
        {
            sequence->saveNotes (saved);
            sequence->loadNotes (saved);
        }
        // Synced again only while the counter is negative, so a combo under way is left to run.
        if (instrument.getComboCounter() < 0)
            instrument.syncPlayersToCombo();
    }
    // Has to be set before the join, or the audio loop would never end.
    editsDone = true;
    audio.join();

    EXPECT_EQ (badGains.load(), 0);
    // An event added every edit, one removed every third; the loads keep what is there.
    EXPECT_EQ (sequence->getNumNotes(), edits - edits / 3);
    // Every event left must still have a length above zero, including those that went through the
    // six saves and loads.
    for (int i = 0; i < sequence->getNumNotes(); ++i)
    {
        const auto note = sequence->getNote (i);
        EXPECT_LT (note.noteOnPPQ, note.noteOffPPQ) << i;
    }
}
