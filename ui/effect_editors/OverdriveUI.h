#pragma once

#include "ui/effect_editors/FFTScope.h"
#include "ui/effect_editors/OscScope.h"
#include "ui/widgets/AudioLevelIndicator.h"
#include "ui/widgets/BW_Slider.h"

#include <memory>

class OverdriveProcessor;

/** The distortion's panel: "Distortion" (an oscilloscope over the shaping knobs),
    "Equalizer" (the crossover's spectrum over its band knobs) and "Compressor" (the embedded
    compressor's transfer curve over its knobs) between the input and output meters. Message
    thread only. */
class OverdriveUI : public ColorShiftingComponent
{
public:
    static constexpr int fullWidth = 600, fullHeight = 210;

    explicit OverdriveUI (OverdriveProcessor* processor);

    void paint (juce::Graphics& g) override;
    void resized() override;

    OverdriveProcessor* processor;
    juce::OwnedArray<BW_Slider> sliders;
    OscScope oscilloscope;
    std::unique_ptr<juce::Component> transferView;
    FFTScope spectrum;
    AudioLevelIndicator inputMeter, outputMeter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverdriveUI)
};
