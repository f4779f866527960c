#pragma once

#include "ui/effect_editors/CurveGraph.h"
#include "ui/effect_editors/HistoryGraph.h"
#include "ui/effect_editors/LimiterControl.h"
#include "ui/widgets/AudioLevelIndicator.h"
#include "ui/widgets/BW_Button.h"
#include "ui/widgets/BW_DrawableButton.h"
#include "ui/widgets/BW_Slider.h"
#include "ui/widgets/SyncRepaintComponent.h"

#include <vector>

class SculptaneAP;
class MidiParam;

/** The transfer-curve effect's panel: the band strip on top, the level history with the
    curve editor over its 0..-60 dB scale, meters, make-up, mix and limiter on the right, and
    two floating panels ("Controls", "Morph") the user drags over the graph. Every parameter
    the panel writes itself changes inside one host gesture. Message thread only. */
class SculptaneUI : public ColorShiftingComponent,
                    public juce::ChangeListener,
                    public juce::AsyncUpdater
{
public:
    static constexpr int defaultWidth = 700, defaultHeight = 450;
    static constexpr int fullFromWidth = 700, fullFromHeight = 400;

    /** Holds a dragged floating panel wholly inside the editor, so it can always be taken back. */
    struct InsideEditor : juce::ComponentBoundsConstrainer
    {
        InsideEditor();
    };

    /** "Drive", "Attack", "Release" and "Smooth" on a draggable panel. */
    class ControlContainer : public ColorShiftingComponent
    {
    public:
        explicit ControlContainer (SculptaneAP* processor);
        void resized() override;
        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;

        juce::ComponentDragger dragger;
        InsideEditor insideEditor;
        juce::OwnedArray<BW_Slider> sliders;
    };

    /** The morph switch, the bank buttons and the "Morph" amount on a draggable panel; a bank
        click stores the bank and sends a change message. */
    class MorphContainer : public ColorShiftingComponent,
                           public juce::ChangeBroadcaster
    {
    public:
        explicit MorphContainer (SculptaneAP* processor);
        void resized() override;
        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void selectBank (bool bankB);
        void setMorphEnabled (bool enabled);

        SculptaneAP* processor;
        juce::ComponentDragger dragger;
        InsideEditor insideEditor;
        BW_Slider morphSlider;
        juce::TextButton aButton { "A" }, bButton { "B" };
        BW_DrawableButton enabledButton { "enabled", juce::DrawableButton::ImageFitted };
    };

    /** The spectrum of the effect's analyser with the band between "Lo Crossover" and
        "Hi Crossover": drag an edge sideways to move it, the band to move both, up to narrow
        it and down to widen it. */
    class FFTBand : public SyncRepaintComponent
    {
    public:
        enum class Grip
        {
            none,
            left,
            right,
            band
        };

        explicit FFTBand (SculptaneAP* processor);
        void resized() override;
        void paint (juce::Graphics& g) override;
        /** New analyser data, the crossovers moved, or the held peaks still visibly fall. */
        bool hasNewFrame() override;
        void mouseMove (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;

        /** What a press at x takes hold of. */
        Grip gripAt (float x) const;
        /** Sets the edges for a drag of (dx, dy) from the press, inside one gesture per edge. */
        void dragBy (float dx, float dy);
        /** Takes the analyser's newest points and lets the held ones fall. */
        void updatePeaks();
        float lo() const;
        float hi() const;

        SculptaneAP* processor;
        std::vector<float> spectrum, peakHold;
        float peakDecay = 0.66f;
        float loAtMouseDown = 0.0f, hiAtMouseDown = 0.0f;
        Grip grip = Grip::none;

    private:
        bool loInGesture = false, hiInGesture = false;
        bool peaksFalling = false;
        FrameInputs shown;
    };

    explicit SculptaneUI (SculptaneAP* processor);
    ~SculptaneUI() override;

    void updateControls();
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void handleAsyncUpdate() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    bool isSynced() const noexcept { return synced; }
    bool usesFullLayout() const noexcept { return getWidth() >= fullFromWidth && getHeight() >= fullFromHeight; }

    SculptaneAP* processor;
    juce::OwnedArray<BW_Slider> sliders;
    CurveGraph graph;
    HistoryGraph history;
    AudioLevelIndicator inMeter, outMeter;
    BW_Button autoReleaseButton;
    juce::TextButton peakButton { "Peak" }, rmsButton { "Rms" };
    BW_Button autoMakeupButton;
    BW_DrawableButton auditionButton { "audition", juce::DrawableButton::ImageFitted };
    LimiterControl limiterControl;
    ControlContainer controls;
    MorphContainer morph;
    FFTBand fftBand;
    bool controlsDirty = false, bankDirty = false;

private:
    MidiParam* param (int index) const;
    void writeInGesture (int index, float normalised);
    bool synced = false, catchUpPosted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SculptaneUI)
};
