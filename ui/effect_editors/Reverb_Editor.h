#pragma once

#include "ui/effect_editors/FilterGraph.h"
#include "ui/effect_editors/WaveGeneratorGraph.h"
#include "ui/widgets/BW_Button.h"
#include "ui/widgets/BW_Slider.h"

#include <memory>

class ReverbProcessor;

/** The reverb's panel: the reverb knobs at the left, the filter stage's response graph and
    its cutoff LFO's wave graph at the right, the filter and LFO knobs along the bottom and
    the switch of the filter stage, which greys both graphs while the stage is off.
    Message thread only. */
class Reverb_Editor : public ColorShiftingComponent,
                      public juce::ChangeListener
{
public:
    static constexpr int defaultWidth = 800;
    static constexpr int defaultHeight = 400;

    explicit Reverb_Editor (ReverbProcessor& processor);
    ~Reverb_Editor() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void updateFilterState();
    void paint (juce::Graphics& g) override;
    void resized() override;

    ReverbProcessor* processor;
    juce::OwnedArray<BW_Slider> sliders;
    FilterGraph filterGraph;
    std::unique_ptr<WaveGeneratorGraph> lfoGraph;
    BW_Button filterSwitch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Reverb_Editor)
};
