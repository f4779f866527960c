#pragma once

#include "sampler/BeatSequence.h"
#include "ui/widgets/ColorShiftingComponent.h"

/** What the rows and controls of one editor share: the visible beats, the grid, the paste
    cursor, the selection and the clipboard. */
struct StepViewState
{
    float viewStart = 0.0f;
    float viewEnd = 4.0f;
    float gridPerBeat = 4.0f;
    float lowNote = 60.0f, highNote = 72.0f;
    float cursor = 0.0f;
    juce::ReferenceCountedArray<BeatSequence::NoteEvent> selection, dragSnapshot, clipboard;
};

class StepSeqRow;

/** One event of a step row, placed by its start and end. */
class StepBox : public ColorShiftingComponent
{
public:
    explicit StepBox (BeatSequence::NoteEvent::Ptr event);
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    BeatSequence::NoteEvent::Ptr event;

private:
    StepSeqRow* row() const;
    enum class DragKind
    {
        move,
        left,
        right
    };
    DragKind kind = DragKind::move;
};

/** One piano-roll row editing the events of a sequence for one note number. */
class StepSeqRow : public ColorShiftingComponent,
                   public juce::KeyListener,
                   public juce::ChangeListener,
                   public juce::AsyncUpdater
{
public:
    StepSeqRow (BeatSequence& sequence, int noteNumber, StepViewState* viewState = nullptr);
    ~StepSeqRow() override;

    void rebuildSteps();
    void setVisibleRange (float start, float end);
    static void setSnapGrid (float grid) noexcept;
    static float getSnapGrid() noexcept;
    void removeNote (BeatSequence::NoteEvent* event);

    /** The beats shown; none when the range is empty. */
    bool hasRange() const noexcept { return view->viewEnd - view->viewStart > 0.0f; }
    float timeScale() const noexcept;
    /** The event time under a row x, cut down to the snap grid. */
    float snappedTimeAt (float x) const;
    float xOfBeat (float beat) const;
    void addNoteAt (float x);

    void changeListenerCallback (juce::ChangeBroadcaster*) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override { rebuildSteps(); }
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void resized() override { rebuildSteps(); }
    void paint (juce::Graphics& g) override;

    const int note;
    BeatSequence& sequence;
    StepViewState* view;
    juce::OwnedArray<StepBox> boxes;
    bool bandActive = false;
    juce::Rectangle<int> band;

private:
    void place (StepBox& box);
    std::unique_ptr<StepViewState> ownView;
    juce::Point<int> bandStart;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepSeqRow)
};
