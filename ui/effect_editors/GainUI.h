#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class GainProcessor;

/** The panel of the Gain effect: one knob per parameter of the processor. */
class GainUI : public juce::Component
{
public:
    explicit GainUI (GainProcessor& processor);
    ~GainUI() override;

    void resized() override;

private:
    GainProcessor& processor;
    juce::OwnedArray<juce::Slider> sliders;
    juce::OwnedArray<juce::SliderParameterAttachment> attachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainUI)
};
