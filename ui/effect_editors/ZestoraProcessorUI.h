#pragma once

#include "ui/widgets/BW_Button.h"
#include "ui/widgets/BW_Slider.h"

#include <memory>

class ZestoraProcessor;

/** The tone effect's panel: the embedded graphic equaliser's own panel, and at its right the
    limiter and filter switches over the "Q" and "Mix" knobs. Message thread only. */
class ZestoraProcessorUI : public ColorShiftingComponent
{
public:
    static constexpr int fullWidth = 670, fullHeight = 280;

    explicit ZestoraProcessorUI (ZestoraProcessor* processor);

    void resized() override;

    ZestoraProcessor* processor;
    BW_Button limiterButton, filterButton;
    juce::OwnedArray<BW_Slider> sliders;
    std::unique_ptr<juce::Component> equaliserPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZestoraProcessorUI)
};
