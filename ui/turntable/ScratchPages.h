#pragma once

#include "parameters/PacedTimer.h"
#include "ui/widgets/BW_Button.h"
#include "ui/widgets/BW_Slider.h"
#include "ui/widgets/SyncRepaintComponent.h"

class Turntable;

/** The "Scratching" page: MIDI-mappable scratch controls. Grabbing the "Scratch" slider
    holds the deck ("Touch" 1) until that press is released, wherever the release lands;
    a page closed mid-press lets the deck go. */
class tt_ScratchControl : public ColorShiftingComponent,
                          public juce::Button::Listener,
                          public juce::TooltipClient
{
public:
    explicit tt_ScratchControl (Turntable* deck);
    ~tt_ScratchControl() override;

    juce::String getTooltip() override { return "Scratching \nScratching controls - for midi mapping"; }
    void buttonClicked (juce::Button*) override { }
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void resized() override;

    Turntable* const deck;
    BW_Slider scratch;
    BW_Button touch;
    BW_Slider friction, sensitivity;

private:
    void release();
    bool holding = false;
};

/** A picture of the last measure around the platter, captured once per bar while no slice
    loop runs. */
class LoopWaveform : public ColorShiftingComponent,
                     public PacedTimer
{
public:
    explicit LoopWaveform (Turntable* deck);
    void paint (juce::Graphics&) override;
    /** Repaints for a new picture or a move of the play line. */
    void timerCallback() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override { visibilityChanged(); }

    /** Takes a new picture when the bar changed and no slice loop runs; true when it did. */
    bool capture();

    Turntable* const deck;
    int lastBar = 0;
    std::vector<float> levels;

private:
    /** The play line's x. */
    int lineX() const;
    FrameInputs shown;
};

/** The "Slicer" page: eight slice buttons over the measure picture, stutter and pitch. */
class tt_Slicer : public ColorShiftingComponent,
                  public juce::TooltipClient
{
public:
    explicit tt_Slicer (Turntable* deck);

    juce::String getTooltip() override { return "Slicer \nJump between points in the last measure"; }
    void resized() override;

    std::shared_ptr<MySharedData> shared;
    Turntable* const deck;
    BW_Slider stutter, pitch;
    LoopWaveform waveform;
    juce::OwnedArray<BW_Button> slices;
};
