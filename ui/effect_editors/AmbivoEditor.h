#pragma once

#include "ui/effect_editors/LimiterControl.h"
#include "ui/effect_editors/ParaFreqGraph.h"
#include "ui/widgets/AudioLevelIndicator.h"
#include "ui/widgets/BW_ComboBox.h"
#include "ui/widgets/BW_DrawableButton.h"
#include "ui/widgets/BW_IconComboBox.h"
#include "ui/widgets/BW_Slider.h"
#include "ui/widgets/StyleSheet.h"

#include <memory>

class AmbivoEQAP;

/** The parametric equaliser's panel: the band graph, a floating panel that edits the selected
    band, and a side column with the dry/wet slider, the output meter with its gain and the
    output limiter. Message thread only. */
class AmbivoEditor : public ColorShiftingComponent,
                     public juce::ChangeListener,
                     public juce::Timer
{
public:
    /** The floating, draggable panel of the selected band: on/off, model, mode, channels,
        removal and its four knobs, tinted with the band's colour. The compressor's detector
        equaliser uses it too. */
    class FilterBandControls : public ColorShiftingComponent,
                               public juce::ChangeListener
    {
    public:
        explicit FilterBandControls (AmbivoEQAP& eq);
        ~FilterBandControls() override;

        void syncWithBand();
        void rebuildModeList();
        void changeListenerCallback (juce::ChangeBroadcaster*) override { syncWithBand(); }

        void paint (juce::Graphics& g) override;
        void resized() override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;

        /** Left only (0), right only (1) or both (2), drawn as two overlapping circles. */
        class ChannelModeButton : public juce::TextButton
        {
        public:
            ChannelModeButton();
            void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;
            int channelMode = 2;
        };

        /** The selected band's mode id, or 0 when the box shows none. */
        int shownModeId() const;
        static constexpr int panelWidth = 220, panelHeight = 80;

        AmbivoEQAP* eq;
        std::unique_ptr<StyleSheet> lookAndFeel;
        juce::OwnedArray<BW_Slider> knobs;
        BW_DrawableButton enableButton { "enable", juce::DrawableButton::ImageFitted };
        BW_IconComboBox modeBox { "mode" };
        BW_ComboBox topologyBox { "topology" };
        int shownTopology = -1;
        ChannelModeButton channelButton;
        juce::TextButton closeButton { "X" };
        juce::ComponentDragger dragger;
        juce::ComponentBoundsConstrainer constrainer;
        bool dragging = false;

    private:
        int band() const;
        void recompute();
        void fillModeBox (bool morph);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterBandControls)
    };

    explicit AmbivoEditor (AmbivoEQAP& eq);
    ~AmbivoEditor() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void syncWithEq();
    /** The first paint (the first moment the panel can sync) catches up with the selection. */
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    static constexpr int fullWidth = 800, fullHeight = 400;
    static constexpr int minimumWidth = 790, minimumHeight = 390;
    static constexpr float narrowSide = 24.0f, wideSide = 70.0f;

    AmbivoEQAP* eq;
    ParaFreqGraph graph;
    BW_Slider mixSlider;
    int shownBand = -1;
    float sideWidth = narrowSide, sideTarget = narrowSide;
    LimiterControl limiterStrip;
    FilterBandControls bandPanel;
    AudioLevelIndicator outputMeter;
    juce::TextButton sideButton { "<<" };

private:
    bool catchUpPosted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmbivoEditor)
};
