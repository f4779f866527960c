#pragma once

#include "ui/effect_editors/FFTScope.h"
#include "ui/widgets/BW_Slider.h"

class MultiBandEQProcessor;

/** The crossover equaliser's panel: its output spectrum over the four band levels ("Low",
    "Mid", "Mid Hi", "Hi" from left to right). The split frequencies have no control here.
    The panel draws nothing of its own: the scope and the levels repaint themselves when what
    they show moves. Message thread only. */
class MultiBandEQ_UI : public ColorShiftingComponent
{
public:
    explicit MultiBandEQ_UI (MultiBandEQProcessor& eq);
    ~MultiBandEQ_UI() override;

    void resized() override;

    static constexpr int fullWidth = 450, fullHeight = 250;

    BW_Slider hiSlider, midSlider, midHiSlider, lowSlider;
    FFTScope scope;
    MultiBandEQProcessor* eq;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiBandEQ_UI)
};
