#pragma once

#include "ui/modulation/ADSR_GenGraph.h"
#include "ui/widgets/BW_Slider.h"

/** A compact envelope editor: the envelope graph above knobs for "Attack", "Decay",
    "Sustain" and "Release". "D" and "S" are enabled only while the decay stage is on. Used
    by effects and players that carry an envelope of their own. */
class ADSR_ControlUI : public ColorShiftingComponent,
                       public juce::ChangeListener
{
public:
    explicit ADSR_ControlUI (ADSRMod* envelopeToEdit);
    ~ADSR_ControlUI() override;

    ADSR_GenGraph& getGraph() noexcept { return graph; }
    BW_Slider* getKnob (int index) const { return knobs[index]; }

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** At this height and below the knobs may draw as bars and the graph takes 0.8. */
    static constexpr int compactHeight = 110;

private:
    ADSR_GenGraph graph;
    ADSRMod* envelope;
    juce::OwnedArray<BW_Slider> knobs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSR_ControlUI)
};
