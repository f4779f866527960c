#pragma once

#include "ui/effect_editors/WaveGeneratorGraph.h"
#include "ui/widgets/BW_Slider.h"

#include <memory>

class TremoloProcessor;

/** The tremolo's panel: the LFO's wave graph framed by its skew and mix bars above, the
    depth bar at its left and the rate bar under it. Message thread only. */
class TremoloUI : public ColorShiftingComponent,
                  public juce::Value::Listener,
                  public juce::SettableTooltipClient
{
public:
    static constexpr int defaultWidth = 450;
    static constexpr int defaultHeight = 200;

    explicit TremoloUI (TremoloProcessor& processor);
    ~TremoloUI() override;

    void valueChanged (juce::Value&) override { }
    void resized() override;

    TremoloProcessor* processor;
    juce::OwnedArray<BW_Slider> sliders;
    std::unique_ptr<WaveGeneratorGraph> waveGraph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TremoloUI)
};
