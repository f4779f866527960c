#pragma once

#include "parameters/WaveGenMod.h"
#include "ui/effect_editors/WaveGeneratorGraph.h"
#include "ui/modulation/AutoModUI.h"
#include "ui/widgets/BW_Slider.h"

/** The LFO's editor: its oscillator's wave graph (dragging moves "Freq" across and "Amp" up
    and down) over six controls. The graph shares the modulator's oscillator. */
class WaveGenModUI : public AutoModUI
{
public:
    explicit WaveGenModUI (WaveGenMod* lfo);
    ~WaveGenModUI() override;

    BW_Slider frequency, amplitude, skew, phase, sync, range;
    WaveGeneratorGraph graph;

    void paint (juce::Graphics&) override { shiftColoursFromParent(); }
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenModUI)
};
