#include "ui/effect_editors/FlowFilterUI.h"

#include "dsp/filters/FlowFilterProcessor.h"

namespace
{
constexpr int knobSize = 50;
} // namespace

FlowFilterUI::FlowFilterUI (FlowFilterProcessor& e)
    : effect (e)
    , graph (e)
{
    addAndMakeVisible (graph);
    addAndMakeVisible (syncButton);
    for (int i = 0; i < effect.getNumParams(); ++i)
    {
        auto* param = effect.getParamIfExists (i);
        if (param == nullptr)
            continue;
        auto* slider = sliders.add (new juce::Slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox));
        attachments.add (new juce::SliderParameterAttachment (*param, *slider));
        addAndMakeVisible (slider);
    }
    setSize (knobSize * juce::jmax (1, sliders.size()), 150 + knobSize);
}

FlowFilterUI::~FlowFilterUI()
{
    attachments.clear();
    sliders.clear();
}

void FlowFilterUI::resized()
{
    auto area = getLocalBounds();
    auto row = area.removeFromBottom (knobSize);
    for (auto* slider : sliders)
        slider->setBounds (row.removeFromLeft (knobSize));
    syncButton.setBounds (area.removeFromTop (20).removeFromRight (60));
    graph.setBounds (area);
}
