#pragma once

#include "ui/widgets/BW_Slider.h"
#include "ui/widgets/ColorShiftingComponent.h"

class GainProcessor;

/** The panel of the Gain effect: one knob per parameter of the processor, each showing its
    name and its value with the unit. */
class GainUI : public ColorShiftingComponent
{
public:
    explicit GainUI (GainProcessor& processor);
    ~GainUI() override;

    void resized() override;

    GainProcessor* processor;
    juce::OwnedArray<BW_Slider> sliders;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainUI)
};
