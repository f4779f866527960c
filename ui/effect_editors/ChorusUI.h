#pragma once

#include "ui/effect_editors/WaveGeneratorGraph.h"
#include "ui/widgets/BW_Slider.h"

#include <memory>

class ChorusProcessor;

/** The chorus's panel: the LFO's wave graph over a row of knobs, and at the top a marker of
    how far the delay line's read head trails its write head (on the white centre line when
    they meet, further left the longer the delay). Message thread only. */
class ChorusUI : public ColorShiftingComponent,
                 public juce::Button::Listener,
                 public juce::Timer
{
public:
    static constexpr int defaultWidth = 450;
    static constexpr int defaultHeight = 200;

    explicit ChorusUI (ChorusProcessor& processor);
    ~ChorusUI() override;

    void buttonClicked (juce::Button*) override { }
    void timerCallback() override { }
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    /** The x of the delay marker in a panel w wide. */
    float delayMarkerX (float w) const;

    ChorusProcessor* processor;
    juce::OwnedArray<BW_Slider> sliders;
    std::unique_ptr<WaveGeneratorGraph> waveGraph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChorusUI)
};
