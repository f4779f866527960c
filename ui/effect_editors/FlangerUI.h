#pragma once

#include "ui/effect_editors/OscScope.h"
#include "ui/effect_editors/WaveGeneratorGraph.h"
#include "ui/widgets/BW_Slider.h"

#include <memory>

class FlangerProcessor;

/** The flanger's panel: the LFO's wave graph with its y knob on its left and its x knob
    under it, a row of LFO knobs, and a goniometer of the input with "Spread" on its left and
    "Feedback" under it. Message thread only. */
class FlangerUI : public ColorShiftingComponent,
                  public juce::Button::Listener,
                  public juce::SettableTooltipClient
{
public:
    static constexpr int defaultWidth = 500;
    static constexpr int defaultHeight = 200;

    explicit FlangerUI (FlangerProcessor& processor);
    ~FlangerUI() override;

    void buttonClicked (juce::Button*) override { }
    void resized() override;

    FlangerProcessor* processor;
    juce::OwnedArray<BW_Slider> sliders;
    std::unique_ptr<WaveGeneratorGraph> waveGraph;
    Goniometer goniometer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlangerUI)
};
