#pragma once

#include "ui/effect_editors/FFTScope.h"
#include "ui/widgets/BW_Slider.h"

class MultiBandEQProcessor;

/** The crossover equaliser's panel: its output spectrum over the four band levels ("Low",
    "Mid", "Mid Hi", "Hi" from left to right). The split frequencies have no control here.
    Message thread only. */
class MultiBandEQ_UI : public ColorShiftingComponent,
                       public juce::Timer
{
public:
    explicit MultiBandEQ_UI (MultiBandEQProcessor& eq);
    ~MultiBandEQ_UI() override;

    void resized() override;
    void timerCallback() override { repaint(); }
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    static constexpr int fullWidth = 450, fullHeight = 250;
    static constexpr int repaintMs = 50;

    BW_Slider hiSlider, midSlider, midHiSlider, lowSlider;
    FFTScope scope;
    MultiBandEQProcessor* eq;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiBandEQ_UI)
};
