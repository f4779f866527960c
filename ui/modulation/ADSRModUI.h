#pragma once

#include "parameters/PacedTimer.h"
#include "ui/modulation/ADSR_GenGraph.h"
#include "ui/modulation/AutoModUI.h"
#include "ui/widgets/BW_Slider.h"

/** The ADSR modulator's editor: the envelope graph, four stage controls and the input
    trigger threshold. The "Sync" control is kept but never shown: the envelope has no tempo
    lock to offer yet. */
class ADSRModUI : public AutoModUI
{
public:
    explicit ADSRModUI (ADSRMod* envelope);
    ~ADSRModUI() override;

    /** The input level against the trigger threshold; a drag sets the threshold from -60 dB
        (bottom) to 0 dB (top). */
    class TriggerLevel : public juce::Slider,
                         private PacedTimer
    {
    public:
        explicit TriggerLevel (ADSRMod& envelope);
        ~TriggerLevel() override;
        void valueChanged() override;
        /** Only the user's drags write the modulator: the slider's own value is a view. */
        void startedDragging() override { userDrag = true; }
        void stoppedDragging() override { userDrag = false; }
        void paint (juce::Graphics&) override;
        /** The threshold a slider position (0 bottom .. 1 top) stands for. */
        static float thresholdAt (float position);
        /** Repaints only when the input level or the threshold moved. */
        void timerCallback() override;

    private:
        FrameInputs shown;
        bool userDrag = false;
        ADSRMod& envelope;
    };

    ADSR_GenGraph graph;
    BW_Slider attack, decay, sustain, release;
    TriggerLevel trigger;
    BW_Slider sync;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSRModUI)
};
