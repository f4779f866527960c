#pragma once

#include "ui/effect_editors/ChanceSequenceUI.h"
#include "ui/widgets/BW_Slider.h"

class GaterProcessor;

/** The chance gate's panel: the sixteen step chances drawn on the upper half, the envelope's
    attack and release knobs below. The steps go straight into the processor's sequence.
    Message thread only. */
class GaterMachineUI : public ColorShiftingComponent,
                       public juce::SettableTooltipClient
{
public:
    static constexpr int defaultWidth = 450;
    static constexpr int defaultHeight = 200;

    explicit GaterMachineUI (GaterProcessor& processor);
    ~GaterMachineUI() override;

    void resized() override;

    ChanceSequenceUI chanceDisplay;
    juce::OwnedArray<BW_Slider> sliders;
    GaterProcessor* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GaterMachineUI)
};
