#pragma once

#include "ui/effect_editors/FilterGraph.h"
#include "ui/effect_editors/OscScope.h"
#include "ui/effect_editors/WaveGeneratorGraph.h"
#include "ui/widgets/BW_DrawableButton.h"
#include "ui/widgets/BW_Slider.h"

#include <memory>

class BitCrusherProcessor;

/** The bit crusher's panel: a goniometer that sets "Bits" (x) and "Rate Reduction" (y) with
    their bars on two edges, the noise and spread knobs, the noise-mode toggle, the noise
    filter's response graph and its cutoff LFO's wave graph with their bars, and the dry/wet
    strip. Below its full size (and outside a pad detail row) only the goniometer shows.
    Message thread only. */
class BitCrusherUI : public ColorShiftingComponent,
                     public juce::ChangeListener,
                     public juce::Button::Listener,
                     public juce::AsyncUpdater
{
public:
    explicit BitCrusherUI (BitCrusherProcessor& crusher);
    ~BitCrusherUI() override;

    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Whether the panel shows everything: at its full size, or anywhere inside a pad row. */
    bool usesFullLayout() const;

    static constexpr int fullWidth = 620, fullHeight = 300;
    static constexpr int strip = 15;

    juce::OwnedArray<BW_Slider> sliders;
    std::unique_ptr<FilterGraph> filterGraph;
    std::unique_ptr<WaveGeneratorGraph> waveGraph;
    Goniometer goniometer;
    BW_DrawableButton noiseButton { "noise", juce::DrawableButton::ImageFitted };
    BitCrusherProcessor* crusher;

private:
    void makeNoiseImages();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BitCrusherUI)
};
