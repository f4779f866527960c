#include "ui/sampler/StepSeqRow.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
juce::MouseEvent rowEvent (juce::Component& c, juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             now, down, now, 1, at != down);
}

class StepSeqRowTest : public ::testing::Test
{
protected:
    void SetUp() override { StepSeqRow::setSnapGrid (0.125f); }
    void TearDown() override { StepSeqRow::setSnapGrid (0.125f); }

    /** A row 400 pixels wide over a view of the given beats. */
    std::unique_ptr<StepSeqRow> makeRow (float viewStart, float viewEnd)
    {
        view.viewStart = viewStart;
        view.viewEnd = viewEnd;
        auto row = std::make_unique<StepSeqRow> (sequence, 60, &view);
        row->setBounds (0, 0, 400, 20);
        return row;
    }

    int visibleBoxes (const StepSeqRow& row) const
    {
        int n = 0;
        for (auto* b : row.boxes)
            n += b->isVisible() ? 1 : 0;
        return n;
    }

    BeatSequence sequence;
    StepViewState view;
};
} // namespace

// A double click adds an event whose length is the power of two nearest to a sixteenth of the
// view (at least 1/8); an empty view adds nothing and shows no box.
TEST_F (StepSeqRowTest, DoubleClickAddsAnEventSizedByTheView)
{
    struct Case
    {
        float viewStart, viewEnd, timeScale, x;
        int added;
        double on, off;
    };
    const Case cases[] = {
        { 0.0f, 4.0f, 1.0f, 100.0f, 1, 1.0, 1.25 }, // 4 / 16 = 0.25
        { 0.0f, 16.0f, 1.0f, 100.0f, 1, 4.0, 5.0 }, // 16 / 16 = 1
        { 0.0f, 1.0f, 1.0f, 130.0f, 1, 0.25, 0.375 }, // shorter than 1/8: 1/8, start snapped
        { 0.0f, 16.0f, 2.0f, 100.0f, 1, 2.0, 2.5 }, // 16 / (2 x 16)
        { 0.0f, 0.0f, 1.0f, 100.0f, 0, 0.0, 0.0 }, // an empty view
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.viewEnd);
        sequence.clearNotes();
        sequence.setTimeScale (c.timeScale);
        auto row = makeRow (c.viewStart, c.viewEnd);
        row->mouseDoubleClick (rowEvent (*row, { c.x, 10.0f }, { c.x, 10.0f }));
        ASSERT_EQ (sequence.getNumNotes(), c.added);
        EXPECT_EQ (row->boxes.size(), c.added);
        if (c.added == 0)
            continue;
        EXPECT_DOUBLE_EQ (sequence.getNote (0).noteOnPPQ, c.on);
        EXPECT_DOUBLE_EQ (sequence.getNote (0).noteOffPPQ, c.off);
        EXPECT_EQ (sequence.getNote (0).noteNumber, 60);
        EXPECT_EQ (sequence.gateStateAt ((c.on + c.off) / 2.0), 1);

        row->mouseDoubleClick (rowEvent (*row, { c.x, 10.0f }, { c.x, 10.0f }));
        EXPECT_EQ (sequence.getNumNotes(), 1) << "nothing over an existing event";
    }
}

// Boxes exist for events with an end within the view; one that starts before and ends after
// it gets none.
TEST_F (StepSeqRowTest, OnlyEventsWithAnEndInTheViewHaveBoxes)
{
    struct Case
    {
        float on, off;
        bool boxed;
    };
    const Case cases[] = { { 1.0f, 10.0f, false }, { 1.0f, 3.0f, true }, { 5.0f, 10.0f, true }, { 6.0f, 7.0f, true }, { 6.5f, 7.0f, false }, { 0.0f, 2.0f, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.on);
        sequence.clearNotes();
        sequence.addNote (c.on, c.off);
        auto row = makeRow (2.0f, 6.0f);
        EXPECT_EQ (visibleBoxes (*row), c.boxed ? 1 : 0);
    }
}

// Pasting copies of 1.0..1.5 and 2.0..2.5 at a cursor of 3.06 on a 1/8 grid places them at
// 3.0..3.5 and 4.0..4.5, after removing what overlapped 3.0..4.5.
TEST_F (StepSeqRowTest, PasteLandsOnTheGridAndReplacesWhatItCovers)
{
    sequence.addNote (1.0, 1.5);
    sequence.addNote (2.0, 2.5);
    sequence.addNote (3.2, 3.3); // covered: removed
    sequence.addNote (4.4, 4.8); // overlapping the end: removed
    sequence.addNote (5.0, 6.0); // kept
    auto row = makeRow (0.0f, 8.0f);
    view.selection.add (sequence.getNoteEvent (0));
    view.selection.add (sequence.getNoteEvent (1));
    const auto ctrl = juce::ModifierKeys::commandModifier;
    row->keyPressed (juce::KeyPress ('c', ctrl, 0), row.get());
    ASSERT_EQ (view.clipboard.size(), 2);

    view.cursor = 3.06f;
    row->keyPressed (juce::KeyPress ('v', ctrl, 0), row.get());
    std::vector<std::pair<double, double>> events;
    for (int i = 0; i < sequence.getNumNotes(); ++i)
        events.emplace_back (sequence.getNote (i).noteOnPPQ, sequence.getNote (i).noteOffPPQ);
    std::sort (events.begin(), events.end());
    const std::vector<std::pair<double, double>> expected { { 1.0, 1.5 }, { 2.0, 2.5 }, { 3.0, 3.5 }, { 4.0, 4.5 }, { 5.0, 6.0 } };
    EXPECT_EQ (events, expected);

    view.selection.clear();
    row->keyPressed (juce::KeyPress ('c', ctrl, 0), row.get());
    EXPECT_TRUE (view.clipboard.isEmpty()) << "copying nothing empties the clipboard";
}

// Dragging the right edge of 1.0..1.5 left by 0.6 leaves it 1/64 long without a grid and is
// refused on a 1/8 grid; the gate the audio thread reads follows the sequence.
TEST_F (StepSeqRowTest, RightEdgeDragKeepsAtLeastASixtyFourth)
{
    struct Case
    {
        float grid;
        double off;
    };
    const Case cases[] = { { 0.0f, 1.015625 }, { 0.125f, 1.5 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.grid);
        StepSeqRow::setSnapGrid (c.grid);
        sequence.clearNotes();
        sequence.addNote (1.0, 1.5);
        auto row = makeRow (0.0f, 4.0f);
        ASSERT_EQ (row->boxes.size(), 1);
        auto& box = *row->boxes[0];
        ASSERT_EQ (box.getWidth(), 50);
        const juce::Point<float> edge ((float) box.getWidth() - 2.0f, 10.0f);
        box.mouseMove (rowEvent (box, edge, edge));
        box.mouseDown (rowEvent (box, edge, edge, juce::ModifierKeys::leftButtonModifier));
        box.mouseDrag (rowEvent (box, edge.translated (-60.0f, 0.0f), edge, juce::ModifierKeys::leftButtonModifier));
        box.mouseUp (rowEvent (box, edge.translated (-60.0f, 0.0f), edge));
        EXPECT_DOUBLE_EQ (sequence.getNote (0).noteOnPPQ, 1.0);
        EXPECT_DOUBLE_EQ (sequence.getNote (0).noteOffPPQ, c.off);
        EXPECT_EQ (sequence.gateStateAt (1.2), c.off > 1.2 ? 1 : 0);
        EXPECT_TRUE (view.dragSnapshot.isEmpty());
    }
}

// A move drag lands the first event's start on the grid and moves the others with it.
TEST_F (StepSeqRowTest, MoveDragSnapsTheFirstStartAndKeepsTheSpacing)
{
    sequence.addNote (1.0, 1.5);
    sequence.addNote (2.0, 2.25);
    auto row = makeRow (0.0f, 4.0f);
    ASSERT_EQ (row->boxes.size(), 2);
    auto& box = *row->boxes[0];
    view.selection.add (sequence.getNoteEvent (0));
    view.selection.add (sequence.getNoteEvent (1));
    const juce::Point<float> middle (25.0f, 10.0f);
    box.mouseMove (rowEvent (box, middle, middle));
    box.mouseDown (rowEvent (box, middle, middle, juce::ModifierKeys::leftButtonModifier));
    // 33 pixels = 0.33 beats: the first start goes to 1.25 (1.33 cut to the grid).
    box.mouseDrag (rowEvent (box, middle.translated (33.0f, 0.0f), middle, juce::ModifierKeys::leftButtonModifier));
    EXPECT_DOUBLE_EQ (sequence.getNote (0).noteOnPPQ, 1.25);
    EXPECT_DOUBLE_EQ (sequence.getNote (0).noteOffPPQ, 1.75);
    EXPECT_DOUBLE_EQ (sequence.getNote (1).noteOnPPQ, 2.25);
    EXPECT_DOUBLE_EQ (sequence.getNote (1).noteOffPPQ, 2.5);
}

// Delete removes every selected event and nothing else.
TEST_F (StepSeqRowTest, DeleteRemovesTheSelection)
{
    sequence.addNote (1.0, 1.5);
    sequence.addNote (2.0, 2.5);
    sequence.addNote (3.0, 3.5);
    auto row = makeRow (0.0f, 4.0f);
    view.selection.add (sequence.getNoteEvent (0));
    view.selection.add (sequence.getNoteEvent (2));
    row->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), row.get());
    ASSERT_EQ (sequence.getNumNotes(), 1);
    EXPECT_DOUBLE_EQ (sequence.getNote (0).noteOnPPQ, 2.0);
    EXPECT_EQ (row->boxes.size(), 1);
    EXPECT_TRUE (view.selection.isEmpty());
}
