#pragma once

#include "ui/turntable/DeckControl.h"
#include "ui/widgets/BW_ComboBox.h"
#include "ui/widgets/BW_Slider.h"

class SamplePlayer;

/** The "Turntable Link" row of a sample player: a still platter, two display-only sliders and
    two toggles. */
class ttControlRowUI : public juce::Button::Listener,
                       public juce::Component,
                       public juce::TooltipClient
{
public:
    explicit ttControlRowUI (SamplePlayer* player);
    ~ttControlRowUI() override;

    juce::String getTooltip() override { return "Turntable \nLink this item to a turntable and scratch it"; }
    void buttonClicked (juce::Button*) override;
    void resized() override;

    SamplePlayer* const player;
    TT_DiscUI disc { nullptr };
    MidiParam freq { "freq", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam scratch { "scratch", juce::NormalisableRange<float> (0.0f, 1.0f) };
    std::shared_ptr<MySharedData> shared;
    BW_Slider freqSlider { &freq }, scratchSlider { &scratch };
    juce::TextButton toggleOne { "Toggle I " }, toggleTwo { "Toggle II" };
};

/** The "Tempo & Key" page of a sample player: tempo, pitch and speed, the loop's length in
    measures, resync and sync lock. The tempo control is disabled while "Sync Lock" is on. */
class SyncControl : public ColorShiftingComponent,
                    public juce::Button::Listener,
                    public juce::Timer,
                    public juce::ComboBox::Listener,
                    public juce::Value::Listener,
                    public juce::ChangeListener,
                    public juce::TooltipClient
{
public:
    explicit SyncControl (SamplePlayer* player);
    ~SyncControl() override;

    juce::String getTooltip() override
    {
        return "Speed & Pitch \nChange the tempo and pitch properties of the object here. You can also sync to master tempo and key";
    }
    void buttonClicked (juce::Button*) override { }
    void timerCallback() override { }
    void comboBoxChanged (juce::ComboBox*) override;
    void valueChanged (juce::Value&) override { updateTempoEnablement(); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { updateTempoEnablement(); }
    void resized() override;
    void paint (juce::Graphics&) override;

    /** The tempo control follows "Sync Lock": disabled while it is on. */
    void updateTempoEnablement();

    SamplePlayer* const player;
    BW_Slider tempo, pitch, speed;
    BW_ComboBox length { "length" }, key { "key" };
    BW_Button resync, syncLock;
};
