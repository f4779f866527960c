#pragma once

#include "ui/effect_editors/AmbivoEditor.h"
#include "ui/effect_editors/CompHistGraph.h"
#include "ui/widgets/AudioLevelIndicator.h"
#include "ui/widgets/BW_Button.h"
#include "ui/widgets/BW_DrawableButton.h"
#include "ui/widgets/BW_Slider.h"
#include "ui/widgets/SyncRepaintComponent.h"

#include <atomic>
#include <memory>

class CompressorProcessor;
class MidiParam;

/** A labelled section header: a radial wash from colour 10020 to 10001, the title in upper
    case italics, and a faint line along its bottom edge. The palette is the component's. */
void drawSectionBox (juce::Graphics& g, const juce::Component& paletteOwner, const juce::String& title, int x, int y, int w, int h);

/** The compressor's panel around its level history: the plain history view with the four main
    knobs; the "response" view with the transfer curve, timing, knee, mode and detector
    controls; and the "input" view with the sidechain, stereo routing and the detector
    equaliser. The two view toggles exclude each other; the view is kept in the processor's
    settings. Every parameter the panel writes itself changes inside one host gesture.
    Message thread only. */
class CompressorUI : public ColorShiftingComponent,
                     public juce::ChangeListener
{
public:
    static constexpr int fullWidth = 715, fullHeight = 520;

    /** The shaper's activity as a filled dot, looked at every 50 ms while on screen and
        repainted when its shade changes. */
    class ShaperLED : public juce::Component,
                      private juce::Timer
    {
    public:
        explicit ShaperLED (const std::atomic<float>* level);
        void paint (juce::Graphics& g) override;
        void visibilityChanged() override;
        void parentHierarchyChanged() override;

    private:
        void timerCallback() override;
        int shownAlpha() const noexcept;
        const std::atomic<float>* level;
        FrameInputs shown;
    };

    explicit CompressorUI (CompressorProcessor* compressor);
    ~CompressorUI() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void updateControls();
    /** What updateControls brings in line, run whether or not the panel can paint yet. */
    void applyView();
    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;

    /** The name of the view drawn down the left edge: "Input", "Response" or empty. */
    juce::String viewName() const;
    /** Whether updateControls has run since the panel became ready to paint. */
    bool isSynced() const noexcept { return synced; }

    CompressorProcessor* compressor;
    juce::OwnedArray<BW_Slider> sliders;
    std::unique_ptr<juce::Component> transferView;
    CompHistGraph historyGraph;
    AudioLevelIndicator inputMeter, outputMeter;
    BW_DrawableButton historyButton { "history", juce::DrawableButton::ImageFitted },
        responseButton { "response", juce::DrawableButton::ImageFitted },
        inputButton { "input", juce::DrawableButton::ImageFitted };
    BW_Button autoReleaseButton;
    juce::TextButton peakButton { "Peak" }, rmsButton { "Rms" };
    BW_Button eqButton;
    BW_Button autoMakeupButton;
    juce::TextButton softButton { "Soft" }, tradButton { "Trad" }, tapeButton { "Tape" };
    juce::TextButton compressButton { "Compress" }, expandButton { "Expand" }, upButton { "Up" }, downButton { "Down" };
    juce::TextButton midByMidButton { "M" }, midBySideButton { "S" }, sideByMidButton { "M" }, sideBySideButton { "S" };
    juce::TextButton stereoButton;
    ShaperLED shaperLED;
    juce::TextButton auditionButton { "audition" };
    juce::ComboBox sidechainBox { "sidechain" };
    ParaFreqGraph eqGraph;
    AmbivoEditor::FilterBandControls eqBandControls;

private:
    bool synced = false, catchUpPosted = false;
    // A knob takes its enablement from its parameter at each paint, so "Release" is greyed
    // through a see-through holder over the panel.
    juce::Component releaseHolder;
    /** The parameters whose state the panel shows beyond their own controls. */
    juce::Array<MidiParam*> watchedParams() const;
    MidiParam* param (int index) const;
    /** One host gesture on the processor's own parameter around a normalised write. */
    void writeInGesture (int index, float normalised);
    void setMode (int mode);
    void setSource (std::atomic<int>& source, bool on, int value);
    /** The view toggles' images: their icons filled and stroked in the toggles' own colours. */
    void setToggleImages();
    void readViewFlags();
    void writeViewFlags();
    void layOutHistoryView (int u);
    void layOutInputView (int u);
    void layOutResponseView (int u);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorUI)
};
