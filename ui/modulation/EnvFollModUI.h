#pragma once

#include "parameters/EnvFollMod.h"
#include "parameters/PacedTimer.h"
#include "ui/modulation/AutoModUI.h"
#include "ui/widgets/BW_Slider.h"
#include "ui/widgets/SyncRepaintComponent.h"

/** The envelope follower's editor: a scrolling history of its input and output, the dB window
    it maps onto 0..1, and its time controls. */
class EnvFollModUI : public AutoModUI
{
public:
    explicit EnvFollModUI (EnvFollMod* follower);
    ~EnvFollModUI() override;

    /** Input and output history: each paint scrolls the image by 2 pixels and adds one
        segment per trace, so it never redraws the whole history. */
    class HistGraph : public SyncRepaintComponent
    {
    public:
        explicit HistGraph (EnvFollMod& follower);
        void paint (juce::Graphics&) override;
        void resized() override;
        /** While the traces move, and until the last bend has scrolled out of the picture. */
        bool hasNewFrame() override;
        const juce::Image& getImage() const noexcept { return history; }

        static constexpr int maxImageWidth = 1280, maxImageHeight = 720;

    private:
        EnvFollMod& follower;
        juce::Image history { juce::Image::RGB, 100, 50, true };
        float previousInput = 0.0f, previousOutput = 0.0f;
        /** Frames in a row that added only level segments continuing the last ones. */
        int flatFrames = 0;
    };

    /** The dB window, -60..0, as two thumbs over the input level. Thumbs that meet force a
        1 dB window at the meeting point. */
    class RangeTrigger : public juce::Slider,
                         private PacedTimer
    {
    public:
        explicit RangeTrigger (EnvFollMod& follower);
        void valueChanged() override;
        /** Only the user's drags write the modulator: the slider's own value is a view. */
        void startedDragging() override { userDrag = true; }
        void stoppedDragging() override { userDrag = false; }
        void paint (juce::Graphics&) override;
        /** The stored window for two thumb values. */
        static juce::Range<float> windowFor (float lo, float hi);
        /** Repaints only when the input level moved (the thumbs repaint by themselves). */
        void timerCallback() override;

    private:
        /** The lit fraction of the height for the input level now. */
        float levelFraction() const;
        FrameInputs shown;
        bool userDrag = false;
        EnvFollMod& follower;
    };

    HistGraph graph;
    BW_Slider attack, release, attackSlope, releaseSlope, hold;
    RangeTrigger rangeTrigger;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollModUI)
};
