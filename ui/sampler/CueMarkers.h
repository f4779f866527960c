#pragma once

#include "parameters/PacedTimer.h"
#include "ui/sampler/SamplerViews.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/SyncRepaintComponent.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>

class SamplePlayer;
class WaveformViewer;

/** One cue marker over a waveform viewer: dragged it moves its cue, clicked it calls the
    viewer's action, Delete or Backspace clears its cue. The parent is a WaveformViewer. */
class PositionIndicator : public juce::Component,
                          public juce::KeyListener
{
public:
    PositionIndicator (SamplePlayer* player, int index);
    ~PositionIndicator() override;

    void setPlayer (SamplePlayer* newPlayer);
    /** Places the marker for the viewer's range, hiding it for an unset cue or one outside. */
    void setVisibleRange (float start, float span);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void paint (juce::Graphics& g) override;

    bool selected = false;
    std::function<void()> clickAction;
    const int index;

private:
    PlayerRef player;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PositionIndicator)
};

/** The overview strip of a long clip: the whole clip as a thumbnail and the shown part as a
    rounded box, zoomed by a vertical drag and moved by a horizontal one. */
class WaveNavigator : public ColorShiftingComponent,
                      public juce::ChangeListener,
                      public juce::ChangeBroadcaster,
                      public PacedTimer,
                      public juce::FileDragAndDropTarget
{
public:
    explicit WaveNavigator (SamplePlayer* player);
    ~WaveNavigator() override;

    void setSource (const juce::String& path);
    const juce::String& getSourcePath() const noexcept { return sourcePath; }

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    /** Repaints only when the clip, its thumbnail's progress or the shown range moved. */
    void timerCallback() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { }
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void filesDropped (const juce::StringArray& files, int, int) override;
    void paint (juce::Graphics& g) override;

    static constexpr double minSpan = 0.05;

    double rangeStart = 0.0, rangeSpan = 1.0;

private:
    bool clipLoaded() const;

    juce::String sourcePath;
    juce::AudioFormatManager formatManager;
    PlayerRef player;
    juce::AudioThumbnailCache thumbnailCache { 10 };
    double savedStart = 0.0, savedSpan = 0.1;
    std::unique_ptr<juce::AudioThumbnail> thumbnail;
    double thumbStart = 0.0, thumbEnd = 0.0;
    FrameInputs shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveNavigator)
};
