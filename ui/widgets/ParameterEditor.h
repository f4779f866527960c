#pragma once

#include "parameters/PacedTimer.h"
#include "ui/widgets/ColorShiftingComponent.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

class MidiParam;
class MySharedData;

/** The MIDI messages the program received last, from the shared ring that the audio thread
    fills; a click picks one for the parameter editor's "learn". Message thread only.
*/
class MidiMonitor : public juce::Component,
                    private PacedTimer
{
public:
    MidiMonitor();
    ~MidiMonitor() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    /** The row under a y position, or -1 beyond the rows. */
    static int rowAt (int y) noexcept;
    /** True when two messages are the same note or the same controller on the same channel. */
    static bool sameSource (const juce::MidiMessage& a, const juce::MidiMessage& b);

    static constexpr int numRows = 10;
    static constexpr int rowPitch = 20;

    juce::MidiMessage selectedMessage;

    /** Repaints only when a message arrived since the last look. */
    void timerCallback() override;

private:
    void updateTimer();

    std::shared_ptr<MySharedData> sharedData;
    int shownPosition = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMonitor)
};

/** The panel in which a parameter's range is restricted and its MIDI mappings are made and
    edited by hand. The parameter is held weakly: when it goes, the panel asks its window to
    close (onParameterGone). Message thread only.
*/
class ParameterEditor : public juce::Component,
                        private juce::Timer
{
public:
    explicit ParameterEditor (MidiParam* param);
    ~ParameterEditor() override;

    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    MidiParam* getParameter() const { return param.get(); }

    /** The mappings of the parameter, one row each; a click switches a controller mapping
        between 7-bit and 14-bit. */
    class MidiMapUI : public juce::Component
    {
    public:
        explicit MidiMapUI (MidiParam* param);
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;

        static constexpr int rowPitch = 22;

    private:
        juce::WeakReference<MidiParam> param;
    };

    /** The thumbs' proportions as the range takes them: lower in 0..0.99, upper in 0.1..1,
        at least 0.01 above the lower. */
    static std::pair<double, double> limitRangeProportions (double lower, double upper) noexcept;

    /** Maps the message picked in the monitor (a note-on or controller) to the parameter. */
    void learnSelected();

    /** Called once when the parameter has gone; the opener closes the window here. */
    std::function<void()> onParameterGone;

    juce::Slider rangeSlider { juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox };
    juce::TextButton learnButton { "learn" };
    MidiMonitor monitor;
    MidiMapUI mappingList;

private:
    void rangeChanged();
    void timerCallback() override;
    void updateTimer();

    juce::WeakReference<MidiParam> param;
    bool draggingRange = false;
    int shownMappings = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterEditor)
};

/** Opens the parameter's MIDI map editor in its window (the "Midi Map" item). */
void openParameterEditor (MidiParam& param);
