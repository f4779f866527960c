#include "ui/effect_editors/GainUI.h"

#include "core/chain/GainProcessor.h"

GainUI::GainUI (GainProcessor& p) : processor (p)
{
    const auto& hostParameters = processor.getParameters();
    for (int i = 0; i < hostParameters.size(); ++i)
    {
        auto* param = processor.getParamIfExists (i);
        if (param == nullptr)
            continue;

        auto* slider = sliders.add (new juce::Slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox));
        attachments.add (new juce::SliderParameterAttachment (*param, *slider));
        addAndMakeVisible (slider);
    }

    setSize (150, 150);
}

GainUI::~GainUI()
{
    attachments.clear();
    sliders.clear();
}

void GainUI::resized()
{
    if (auto* first = sliders.getFirst())
    {
        first->setVisible (true);
        first->setBounds (getWidth() / 2 - 30, getHeight() / 2 - 30, 60, 60);
    }
}
