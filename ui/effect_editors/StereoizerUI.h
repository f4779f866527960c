#pragma once

#include "ui/effect_editors/OscScope.h"
#include "ui/widgets/BW_Slider.h"

class StereoizerProcessor;

/** The stereo widener's panel: a goniometer of its output behind a row of knobs.
    Message thread only. */
class StereoizerUI : public ColorShiftingComponent,
                     public juce::ChangeListener
{
public:
    static constexpr int defaultWidth = 400;
    static constexpr int defaultHeight = 300;

    explicit StereoizerUI (StereoizerProcessor& processor);
    ~StereoizerUI() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override { }
    void paint (juce::Graphics& g) override;
    void resized() override;

    StereoizerProcessor* processor;
    juce::OwnedArray<BW_Slider> sliders;
    Goniometer goniometer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoizerUI)
};
