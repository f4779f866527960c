#pragma once

#include "online/API_Adaptor.h"
#include "ui/widgets/ColorShiftingComponent.h"

/** One picture named by a web address or a file path. A web picture comes from the media
    cache, or else through the box's own web client, with a row of pulsing dots until it lands.
    It is tiled, scaled to fill or stretched, with an optional light edge and vignette.
    It takes no mouse clicks. Message thread only. Pictures are decoded by ImageDecoding; one
    from the web cache that does not decode is deleted, and the box shows its background.
*/
class ImageBox : public ColorShiftingComponent,
                 public juce::ChangeListener,
                 private juce::Timer
{
public:
    enum DisplayMode
    {
        fillMode = 0,
        tiledMode = 1,
        stretchedMode = 3
    };

    ImageBox();
    ~ImageBox() override;

    void setImageUrl (const juce::String& address);
    void setImageFromFile (const juce::File& file);
    void setLabelText (const juce::String& text) { labelText = text; }

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override { updatePulse(); }
    void parentHierarchyChanged() override { updatePulse(); }

    /** True while the client fetches something: the dots stand in for the picture. */
    bool isDownloading() const;
    bool isPulsing() const { return isTimerRunning(); }

    API_Adaptor client;
    juce::Image picture { juce::Image::ARGB, 400, 80, true };
    juce::Image shown;
    juce::String url;
    float tileOffset = 0.0f;
    bool animateChanges = false;
    juce::ComponentAnimator animator;
    juce::String labelText;
    bool showEdge = false;
    bool vignette = false;
    int displayMode = tiledMode;
    /** The background, picture and vignette as last drawn (when they can be kept), and what
        they were drawn from; each new picture (each resized) bumps the version. */
    juce::Image backdrop;
    /** False draws every frame the plain way (tests compare the two). */
    bool keepBackdrop = true;
    juce::int64 backdropKey = 0;
    int backdropVersion = 0;

    static constexpr int fadeAwayMs = 2000;
    static constexpr int pulseIntervalMs = 100;

private:
    void timerCallback() override;
    void updatePulse();
    /** The background and the picture. */
    void paintBackdrop (juce::Graphics& g);
    void paintVignette (juce::Graphics& g);
    void animateAway();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageBox)
};
