#pragma once

#include "ui/widgets/BW_Slider.h"

class Vocoder;

/** The vocoder's panel: its three knobs in a row; it lays itself out again on every change
    message of the vocoder. Message thread only. */
class VocoderUI : public ColorShiftingComponent,
                  public juce::ChangeListener
{
public:
    static constexpr int defaultWidth = 600;
    static constexpr int defaultHeight = 250;

    explicit VocoderUI (Vocoder& processor);
    ~VocoderUI() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void resized() override;

    Vocoder* processor;
    juce::OwnedArray<BW_Slider> sliders;
    /** Layouts done, for the checks that a change message lays out again. */
    int layoutCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VocoderUI)
};
