#pragma once

#include "parameters/AudioMod.h"
#include "parameters/PacedTimer.h"
#include "ui/modulation/AutoModUI.h"
#include "ui/widgets/BW_IconComboBox.h"
#include "ui/widgets/BW_Slider.h"
#include "ui/widgets/SyncRepaintComponent.h"

/** The audio-rate modulator's editor: a source chooser, the attack/release shape, level and
    output-range meters and six controls. */
class AudioModUI : public AutoModUI
{
public:
    explicit AudioModUI (AudioMod* follower);
    ~AudioModUI() override;

    /** "Shape" as an attack/release curve: a click on the name strip steps through the
        presets "Punch", "Smooth" and "Bloom"; a drag across the width covers the range, inside
        a host gesture. */
    class ShapeControl : public juce::Component,
                         public juce::SettableTooltipClient
    {
    public:
        explicit ShapeControl (AudioMod& follower);
        ~ShapeControl() override;

        /** The preset nearest a "Shape" value (-100..100): 0 Punch, 1 Smooth, 2 Bloom; ties go
            to the earlier one. */
        static int nearestPreset (float shape);
        static constexpr std::array<float, 3> presetValues { -100.0f, 0.0f, 100.0f };
        static constexpr int nameStripHeight = 20;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        void endDrag();
        AudioMod& follower;
        bool dragging = false;
        float dragStart = -1.0f;
    };

    /** A meter looked at every 50 ms, repainted when what it shows moved. */
    class TimedMeter : public juce::Component,
                       public juce::SettableTooltipClient,
                       private PacedTimer
    {
    public:
        explicit TimedMeter (AudioMod& follower);
        ~TimedMeter() override;

        void timerCallback() override;

    protected:
        /** Whether what the meter draws differs from its last look. */
        virtual bool hasNewFrame() = 0;
        AudioMod& follower;
        FrameInputs shown;
    };

    struct InputLevelMeter : TimedMeter
    {
        using TimedMeter::TimedMeter;
        /** The lit fraction of a level: linear in log mode (already compressed), else dB. */
        static float fractionOf (float level, bool logMode);
        void paint (juce::Graphics&) override;

    private:
        float currentFraction() const;
        bool hasNewFrame() override { return shown.changed ({ (double) currentFraction() }); }
    };

    struct OutputRangeIndicator : TimedMeter
    {
        using TimedMeter::TimedMeter;
        /** The filled span (top, bottom) of an output range at a height; empty when top >= bottom. */
        static juce::Range<float> spanOf (float mn, float mx, bool bipolar, float height);
        void paint (juce::Graphics&) override;

    private:
        bool isBipolar() const;
        juce::Range<float> currentSpan() const;
        bool hasNewFrame() override;
    };

    /** Refills the chooser from the list (the processor's two when it is empty) and selects
        the modulator's source. */
    void setSources (const juce::Array<AudioMod::Source>& sources);

    BW_Slider depth, range, skew, time, hold, transfer;
    ShapeControl shape;
    BW_IconComboBox source { "Source" };
    InputLevelMeter inputMeter;
    OutputRangeIndicator outputIndicator;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    AudioMod& follower;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioModUI)
};
