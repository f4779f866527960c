#pragma once

#include "ui/widgets/BW_Slider.h"
#include "ui/widgets/SyncRepaintComponent.h"

class Turntable;

/** The deck's play-speed slider with a speed bar behind it: a bar from the middle, up or down
    by the platter's speed ratio minus 1, tinted by it. Looks at each of the slider's display ticks and repaints when the speed changed. Message thread;
    the deck's speed is a plain read of what the audio thread updates. */
class PlaySpeedControl : public BW_Slider
{
public:
    PlaySpeedControl (MidiParam* param, Turntable* deck);
    ~PlaySpeedControl() override;

    void paint (juce::Graphics&) override;
    bool displayTick() override;

    /** The speed bar alone (the slider paints over it). */
    void paintSpeedBar (juce::Graphics&, float speedRatio);

private:
    Turntable* deck;

    FrameInputs shownSpeed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaySpeedControl)
};
