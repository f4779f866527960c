#pragma once

#include "ui/effect_editors/FFTGraphView.h"
#include "ui/effect_editors/OscScope.h"
#include "ui/effect_editors/Spectrogram.h"
#include "ui/widgets/ColorShiftingComponent.h"

#include <memory>

class AudioVisualAP;
class SyncRepaintProxy;

/** The visualiser's panel: its output as a scope ("Input"), a spectrum curve ("FFT") or a
    spectrogram of its frame history ("Histogram"), chosen in a small box at the top. While
    "FFT" is chosen the panel draws the spectrum itself and repaints at the display's rate.
    Message thread only. */
class AudioVisualUI : public ColorShiftingComponent
{
public:
    enum View
    {
        inputView = 1,
        spectrumView,
        historyView
    };

    explicit AudioVisualUI (AudioVisualAP* processor);
    ~AudioVisualUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    /** Shows the chosen view's child and hides the others. */
    void updateView();
    /** What repaints the spectrum on the display's blanks while "FFT" is chosen, else nullptr. */
    SyncRepaintProxy* getSpectrumRepaints() const noexcept { return spectrumRepaints.get(); }

    AudioVisualAP* processor;
    FFTGraphView spectrum;
    OscScope scope;
    std::unique_ptr<Spectrogram> spectrogram;
    juce::ComboBox viewBox;

private:
    std::unique_ptr<SyncRepaintProxy> spectrumRepaints;
    int spectrumFramesShown = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioVisualUI)
};
