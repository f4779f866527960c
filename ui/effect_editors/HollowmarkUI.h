#pragma once

#include "online/API_Adaptor.h"
#include "ui/store/SearchLayout.h"
#include "ui/widgets/AudioLevelIndicator.h"
#include "ui/widgets/BW_DrawableButton.h"
#include "ui/widgets/BW_Slider.h"
#include "ui/widgets/ImageBox.h"

#include <memory>

class HollowmarkProcessor;

/** The impulse-response echo's panel, built as a picture of the space: the picture fills the
    panel, the knobs sit in a translucent column on the left, the impulse-response browser on
    the right, each side shown by its toggle. A loaded impulse asks the web service for a
    picture of its space. The administrator gets the upload tools. Message thread only. */
class HollowmarkUI : public ColorShiftingComponent,
                     public juce::Button::Listener,
                     public juce::ChangeListener
{
public:
    static constexpr int defaultWidth = 920;
    static constexpr int defaultHeight = 460;

    /** The echo's knobs: three full-width rows, then four squares; "Out" sits on the meter. */
    class ParamPanel : public ColorShiftingComponent
    {
    public:
        explicit ParamPanel (HollowmarkProcessor& processor);
        void paint (juce::Graphics& g) override;
        void resized() override;

        juce::OwnedArray<BW_Slider> sliders;
        HollowmarkProcessor* processor;
    };

    /** Covers the panel while the echo's feedback flag is set; a click clears it. Looks every
        333 ms while the panel shows. */
    class FeedbackAlert : public juce::Component,
                          private juce::Timer
    {
    public:
        explicit FeedbackAlert (HollowmarkProcessor& processor);
        ~FeedbackAlert() override;
        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent&) override;
        void parentHierarchyChanged() override { updateTimer(); }
        /** Runs the check while the panel that holds the alert shows. */
        void updateTimer();
        void timerCallback() override;

        HollowmarkProcessor* processor;
        static constexpr int timerMs = 333;
    };

    explicit HollowmarkUI (HollowmarkProcessor& processor);
    ~HollowmarkUI() override;

    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override { feedbackAlert.updateTimer(); }
    void parentHierarchyChanged() override { feedbackAlert.updateTimer(); }

    /** Looks up the picture of the loaded impulse's space (only while ready to paint). */
    void updateSpaceImage();
    /** What the impulse chooser does with its result. */
    void impulseChosen (const juce::File& file);
    /** What the image chooser does with its result. */
    void imageChosen (const juce::File& file);
    void clearSpaceImage();
    void openImpulseChooser();
    void openImageChooser();

    /** A name that stays one file inside its folder: no separator, not "." or "..". */
    static bool isPlainFileName (const juce::String& name);
    /** The media-cache picture of a preset name, in the order the cache is tried; none when
        the name is not plain or no file exists. */
    static juce::File findCachedImage (const juce::String& presetName);

    HollowmarkProcessor* processor;
    BW_DrawableButton loadButton, imageButton;
    AudioLevelIndicator levelMeter;
    BW_DrawableButton controlsButton, browserButton;
    ImageBox imageBox;
    API_Adaptor webClient;
    SearchLayout browser;
    std::unique_ptr<juce::Component> transferView, impulseEditor;
    FeedbackAlert feedbackAlert;
    ParamPanel paramPanel;
    juce::GlowEffect glow;
    std::unique_ptr<juce::FileChooser> fileChooser;
    bool administrator = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HollowmarkUI)
};
