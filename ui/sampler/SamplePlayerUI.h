#pragma once

#include "ui/sampler/WaveformViewer.h"
#include "ui/widgets/BW_Button.h"

class MySharedData;

/** The big launch button; it blinks per beat (or every 300 ms without a transport) while
    the player waits for the bar that ends a recording, repainting only when the blink turns. */
class LaunchButton : public BW_Button,
                     public PacedTimer
{
public:
    LaunchButton (SamplePlayer* player, MidiParam* param);
    void paint (juce::Graphics& g) override;
    void timerCallback() override;
    /** The blink's phase now: odd phases show the waiting face. */
    int blinkPhase();

private:
    PlayerRef player;
    std::shared_ptr<MySharedData> shared;
    double blinkStart = 0.0;
    /** The waiting face the last look saw. */
    FrameInputs shownBlink;
};

/** Play and stop: lit while the player is active (play) or not (stop). Both keep the player
    weakly, since the page may outlive it. */
class PlayButton : public BW_Button
{
public:
    PlayButton (SamplePlayer* player, MidiParam* param, bool litWhenActive);
    ~PlayButton() override;
    void paint (juce::Graphics& g) override;
    bool isLit() const;

private:
    PlayerRef player;
    const bool litWhenActive;
};

class StopButton : public PlayButton
{
public:
    StopButton (SamplePlayer* p, MidiParam* param)
        : PlayButton (p, param, false)
    {
    }
};

/** Shows the play mode; a click cycles it. */
class PlayModeToggle : public juce::Component,
                       public juce::SettableTooltipClient,
                       public juce::ChangeListener
{
public:
    explicit PlayModeToggle (SamplePlayer* player);
    ~PlayModeToggle() override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    PlayerRef player;
};

/** The "Transport" page of a sample player. */
class SamplePlayerUI : public ColorShiftingComponent,
                       public juce::Button::Listener,
                       public juce::TooltipClient,
                       public juce::ChangeListener
{
public:
    explicit SamplePlayerUI (SamplePlayer* player);
    ~SamplePlayerUI() override;

    juce::String getTooltip() override;
    void buttonClicked (juce::Button*) override { }
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    WaveformViewer waveform;
    PlayModeToggle modeToggle;
    LaunchButton launch;
    PlayButton play;
    StopButton stop;
    BW_Button record, stack;

private:
    PlayerRef player;
};
