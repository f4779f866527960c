#pragma once

#include "parameters/PacedTimer.h"
#include "ui/widgets/BW_Button.h"
#include "ui/widgets/BW_Slider.h"
#include "ui/widgets/SyncRepaintComponent.h"

class SamplePlayer;
class Turntable;

/** A row of loop-length cells, doubling from a base length, with arrows that halve or double
    the base. Pressing a cell rolls a loop of its length until the release; a control
    destroyed mid-press ends the roll. */
class TrackLoopControl : public juce::Component,
                         public juce::ChangeListener
{
public:
    TrackLoopControl (MidiParam* length, MidiParam* trigger);
    ~TrackLoopControl() override;

    static constexpr float minimumBase = 1.0f / 64.0f;
    static constexpr float longestCell = 16.0f;

    /** Cells that fit: 0 below 50 pixels, at most 11. */
    int getCount() const noexcept;
    /** The cell under x, within 0..count - 1. */
    int cellAt (float x) const noexcept;
    /** Cell k's length in measures. */
    float cellLength (int k) const noexcept { return base * std::pow (2.0f, (float) k); }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseMove (const juce::MouseEvent&) override { repaint(); }
    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    juce::WeakReference<MidiParam> length, trigger;
    float base = minimumBase;

private:
    void release();
    bool pressed = false;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackLoopControl)
};

/** A bar showing how far the deck runs ahead of the host's measure. */
class PhaseMonitor : public ColorShiftingComponent,
                     public PacedTimer
{
public:
    explicit PhaseMonitor (Turntable* deck);
    void paint (juce::Graphics&) override;
    /** Repaints only when the lead moved. */
    void timerCallback() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override { visibilityChanged(); }

    /** The host's phase in the bar, 0..1 (0 without a tempo or metre). */
    static double barPhase (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position);
    /** How far the deck leads the bar, 0..1; 0.5 when within 1 % of it. */
    static double lead (double deckPhase, double hostPhase);

private:
    /** How far the deck leads the host's bar now. */
    float currentLead() const;
    Turntable* deck;
    FrameInputs shown;
};

/** The "Loop Roll" page of a sample player or a deck. */
class LoopRoller : public ColorShiftingComponent,
                   public juce::TooltipClient
{
public:
    explicit LoopRoller (SamplePlayer* player);
    explicit LoopRoller (Turntable* deck);

    juce::String getTooltip() override { return "Loop Controls \nControl loops rolls, and play speed"; }
    void resized() override;

    std::unique_ptr<PhaseMonitor> phase;
    std::unique_ptr<TrackLoopControl> cells;
    std::unique_ptr<BW_Slider> speed;
    BW_Slider small;
    BW_Slider lengthSlider;
    BW_Button trigger;

private:
    void build();
};
