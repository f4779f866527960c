#pragma once

#include "parameters/AutoMod.h"

#include <vector>

/** The step-sequencer modulator (kind 4): a looping table of values between -1 and 1 read at
    a phase that runs over "Length" measures, free or locked to the host position.

    The user draws one value per step; render fills the cells between two step starts with a
    "Shape" curve towards a "Dest". A parameter can also be recorded into the table while its
    gesture runs (setRecordTarget).

    Threads: the message thread (drawing, render, loading) and the audio thread (recording)
    write the cells under stepLock. The audio thread never waits for it: once per block it
    copies the table into its own snapshot when the lock is free and the table changed, and
    reads only the snapshot; a recorded write that finds the lock busy is dropped.
*/
class SeqMod : public AutoMod,
               public juce::ChangeListener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<SeqMod>;

    static constexpr int defaultCells = 128;
    /** A loaded table longer than this is cut: the snapshot is sized once for it. */
    static constexpr int maxCells = 4096;

    enum Shape
    {
        linear = 1,
        bezier,
        quad,
        exponential
    };

    enum Dest
    {
        toNext = 1,
        toPrev,
        toMax,
        toMin,
        toZero
    };

    SeqMod();
    ~SeqMod() override;

    void process (ModState* state) override;
    void loadState (juce::ValueTree tree) override;
    void saveState (juce::ValueTree tree) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { render(); }

    double getPhase (const ModState* state) const noexcept;
    double getCurrentPhase() const;
    /** Interpolated table value at a position 0..1 (editor drawing). */
    float getValueAt (double x) const;
    /** The first cell of the step that holds position x. */
    int getStepCell (double x) const noexcept;

    /** Writes a step value at position x (the editor's drawing), then renders. */
    void setStepValue (double x, float value);
    void fillSteps (float value);
    void setRecording (bool shouldRecord);
    /** Arms recording of the parameter (bipolar output from now on); null disarms. */
    void setRecordTarget (MidiParam* target);
    bool isRecordArmed() const noexcept { return recordArmed.load(); }
    bool isRecording() const noexcept { return recording.load(); }
    /** Moves on at every change of the steps: a view redraws them when it differs. */
    int getTableVersion() const noexcept { return tableVersion.load (std::memory_order_acquire); }
    MidiParam* getRecordTarget() const;
    /** Recomputes the cells between step starts. */
    void render();

    int getNumCells() const;
    float getCell (int index) const;

    MidiParam stepsParam { "Steps", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam shapeParam { "Shape", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam skewParam { "Skew", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam destParam { "Dest", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam amountParam { "Amt", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam lengthParam { "Length", juce::NormalisableRange<float> (0.0f, 1.0f) };

protected:
    float displayPhaseOf (const ModState& state) const noexcept override { return (float) getPhase (&state); }

private:
    /** What the phase of a block depends on, read once per block. */
    struct Timing
    {
        bool sync;
        double measures, cycle, syncedPhase;
    };
    Timing getTiming (const ModState& state) const noexcept;
    static double phaseOf (const Timing& timing, juce::int64 sampleClock) noexcept;

    int stepCellLocked (double x, int numCells) const noexcept;
    void setStepValueLocked (double x, float value);
    void renderLocked();
    void tableChanged() noexcept { tableVersion.fetch_add (1, std::memory_order_release); }
    void takeSnapshot() noexcept;
    void record (ModState& state, double phase);

    std::atomic<bool> recordArmed { false };
    std::vector<float> cells;
    std::atomic<bool> recording { false };
    int lastWrittenCell = -1;
    juce::CriticalSection stepLock;
    int shapeIndex = 1, destIndex = 1;

    juce::WeakReference<MidiParam> recordTarget;
    std::atomic<float> recordBase { -1.0f };
    juce::SpinLock recordLock;

    // The audio thread's copy of the table.
    std::vector<float> snapshot;
    int snapshotSize = defaultCells;
    int snapshotVersion = -1;
    std::atomic<int> tableVersion { 0 };

    ModState::Ptr ownState;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SeqMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqMod)
};
