#pragma once

#include "ui/effect_editors/FilterGraph.h"

#include <juce_audio_processors/juce_audio_processors.h>

class FlowFilterProcessor;

/** A stand-in for the filter effect's panel: one knob per parameter, the response graph and
    the "sync" toggle that the editor frame shows in its top bar. */
class FlowFilterUI : public juce::Component
{
public:
    explicit FlowFilterUI (FlowFilterProcessor& effect);
    ~FlowFilterUI() override;

    void resized() override;

    juce::ToggleButton syncButton { "sync" };

private:
    FlowFilterProcessor& effect;
    FilterGraph graph;
    juce::OwnedArray<juce::Slider> sliders;
    juce::OwnedArray<juce::SliderParameterAttachment> attachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlowFilterUI)
};
