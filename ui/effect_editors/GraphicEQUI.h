#pragma once

#include "ui/effect_editors/FFTGraphView.h"
#include "ui/widgets/BW_Slider.h"

#include <memory>
#include <vector>

class GraphicEQProcessor;
class SyncRepaintProxy;

/** One band's level bar of the graphic equaliser: a coloured column from the bottom up to its
    level. It takes no mouse input of its own; the panel sets it. */
class EQSlider : public BW_Slider
{
public:
    using BW_Slider::BW_Slider;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent&) override { }
    void mouseDrag (const juce::MouseEvent&) override { }
};

/** The graphic equaliser's panel: a level bar per band side by side over the equaliser's
    spectrum; pressing and dragging across the panel paints the levels, each band passed in a
    change gesture of its own until the button is released. Message thread only. */
class GraphicEQUI : public ColorShiftingComponent
{
public:
    explicit GraphicEQUI (GraphicEQProcessor& eq);
    ~GraphicEQUI() override;

    /** The band under the pointer takes the pointer's height as its level. */
    void setBandFromMouse (const juce::MouseEvent& e);

    void mouseDown (const juce::MouseEvent& e) override { setBandFromMouse (e); }
    void mouseDrag (const juce::MouseEvent& e) override { setBandFromMouse (e); }
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int fullWidth = 450, fullHeight = 150;
    static constexpr int inset = 4;

    FFTGraphView spectrum;
    GraphicEQProcessor* eq;
    juce::OwnedArray<EQSlider> sliders;
    /** Repaints the panel on the display's blanks when the spectrum has a new frame. */
    std::unique_ptr<SyncRepaintProxy> spectrumRepaints;

private:
    void endGestures();

    std::vector<juce::WeakReference<MidiParam>> openGestures;
    int shownSpectrumFrame = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphicEQUI)
};
