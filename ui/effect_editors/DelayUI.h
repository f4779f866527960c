#pragma once

#include "ui/effect_editors/FilterGraph.h"
#include "ui/widgets/BW_Slider.h"

class DelayProcessor;

/** The two-tap delay's panel: a column per tap (level, feedback, pan and time knobs, the tap
    filter's response graph, whose node moves the delay's own cutoff and resonance, and the
    filter's four knobs) and the dry and wet bars at the right. The filter knobs follow the
    names and tooltips of the tap's filter model, once per burst of change messages.
    Message thread only. */
class DelayUI : public ColorShiftingComponent,
                public juce::ChangeListener,
                public juce::AsyncUpdater
{
public:
    static constexpr int defaultWidth = 880;
    static constexpr int defaultHeight = 400;

    explicit DelayUI (DelayProcessor& processor);
    ~DelayUI() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void handleAsyncUpdate() override;
    void resized() override;

    /** A parameter's name as a knob shows it: at most 10 characters, without a trailing tap
        number (" 1", " 2") or a leading "LFO ". */
    static juce::String knobNameFor (const juce::String& parameterName);

    juce::OwnedArray<BW_Slider> sliders;
    juce::OwnedArray<FilterGraph> filterGraphs;
    DelayProcessor* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayUI)
};
