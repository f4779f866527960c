#pragma once

#include "parameters/PacedTimer.h"
#include "ui/widgets/BW_Slider.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/SyncRepaintComponent.h"

#include <array>
#include <memory>

class MBandCompressorProcessor;
class MidiParam;

/** The multiband compressor's threshold strip: one row per band (high on top, low at the
    bottom), a bar whose length shows the band's threshold (full at -60 dB, none at 0 dB) and
    whose colour ramp shows its ratio. A drag in a row sets that band's threshold from the
    pointer's x, each band touched in one host gesture until the button comes up. Looks every
    50 ms while on screen and repaints the rows that moved. Message thread only. */
class BandedAudioLevelIndicators : public ColorShiftingComponent,
                                   private PacedTimer
{
public:
    explicit BandedAudioLevelIndicators (MBandCompressorProcessor* processor);
    ~BandedAudioLevelIndicators() override;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    static constexpr int numRows = 3;
    static constexpr int barHeight = 30;
    /** The band's bar top, row 0 (the high band) first. */
    static constexpr int rowTop[numRows] = { 5, 45, 85 };

    /** The multiband's own "Threshold" and "Ratio" of the band shown in a row. */
    MidiParam* thresholdOfRow (int row) const;
    MidiParam* ratioOfRow (int row) const;
    /** Where a row's bar starts, and where its colour ramp ends. */
    float barStart (int row) const;
    float rampEnd (int row) const;

    MBandCompressorProcessor* processor;

    void timerCallback() override;

private:
    void setFromPointer (juce::Point<float> p);
    void endGestures();
    std::array<MidiParam*, numRows> touched {};
    /** What the last look saw: the strip's size and colours, and each row's bar. */
    FrameInputs shownStrip;
    std::array<FrameInputs, numRows> shownRows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandedAudioLevelIndicators)
};

/** The multiband compressor's panel: the low band's ratio and the mid and high mixes as
    knobs beside the threshold strip. Message thread only. */
class MBandCompressorUI : public ColorShiftingComponent
{
public:
    explicit MBandCompressorUI (MBandCompressorProcessor* processor);

    void paint (juce::Graphics& g) override;
    void resized() override;

    MBandCompressorProcessor* processor;
    std::unique_ptr<BW_Slider> ratioSlider, midMixSlider, hiMixSlider;
    std::unique_ptr<BandedAudioLevelIndicators> strip;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MBandCompressorUI)
};
