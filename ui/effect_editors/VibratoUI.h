#pragma once

#include "ui/effect_editors/WaveGeneratorGraph.h"
#include "ui/widgets/BW_Slider.h"

#include <memory>

class VibratoProcessor;

/** The vibrato's panel: the LFO's wave graph, moving "Freq" (x) and "Depth" (y), over a row
    of knobs. Message thread only. */
class VibratoUI : public ColorShiftingComponent
{
public:
    static constexpr int defaultWidth = 450;
    static constexpr int defaultHeight = 200;

    explicit VibratoUI (VibratoProcessor& processor);
    ~VibratoUI() override;

    void resized() override;

    VibratoProcessor* processor;
    juce::OwnedArray<BW_Slider> sliders;
    std::unique_ptr<WaveGeneratorGraph> waveGraph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VibratoUI)
};
