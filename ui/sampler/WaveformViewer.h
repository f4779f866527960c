#pragma once

#include "parameters/PacedTimer.h"
#include "ui/sampler/CueMarkers.h"
#include "ui/widgets/BW_DrawableButton.h"
#include "ui/widgets/SyncRepaintComponent.h"

class SamplePlayer;

/** The waveform of one sample player's clip with its play head, title, cue markers and, for
    a long clip, an overview strip; files, library items and web addresses dropped on it load
    into the player, and a press launches while a drag scrubs. Never owns the player. */
class WaveformViewer : public SyncRepaintComponent,
                       public juce::DragAndDropTarget,
                       public juce::FileDragAndDropTarget,
                       public juce::ChangeListener,
                       public juce::AsyncUpdater,
                       public juce::Button::Listener,
                       public juce::Timer
{
public:
    /** What the face of a player with no clip says, in two lines. */
    static constexpr const char* emptyFaceText = "drop audio here";
    static constexpr const char* emptyFaceLoadText = "or right-click to load";

    explicit WaveformViewer (SamplePlayer* player);
    ~WaveformViewer() override;

    void setSamplePlayer (SamplePlayer* newPlayer);
    SamplePlayer* getSamplePlayer() const { return player.get(); }
    void setCueClick (std::function<void (int)> onCueClick);
    void layoutCueMarkers();
    void drawDropHighlight (juce::Graphics& g);
    void buildWaveformPath();
    /** Builds the path for the current size and range, shown or not. */
    void buildPathNow();
    /** The play head's x, -1 when it is not shown. */
    float getPlayHeadX();
    /** The clip sample under a view x, clamped to the clip. */
    int sampleAt (float x) const;

    void paint (juce::Graphics& g) override;
    bool hasNewFrame() override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails& details) override;
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void handleAsyncUpdate() override;
    void buttonClicked (juce::Button* button) override;
    void timerCallback() override;

    static constexpr int scrubIntervalMs = 10;
    static constexpr int watchIntervalMs = 100;

    BW_DrawableButton unlockButton { "unlock", juce::DrawableButton::ImageFitted };
    BW_DrawableButton loadButton { "load", juce::DrawableButton::ImageFitted };
    juce::TextButton refreshButton { "refresh" };
    std::unique_ptr<WaveNavigator> navigator;
    juce::OwnedArray<PositionIndicator> cueMarkers;
    juce::Path wavePath;
    bool showCueMarkers = false;
    bool dragHover = false;
    int selectedCue = 0;
    double scrubPosition = -1.0;
    float rangeStart = 0.0f, rangeSpan = 1.0f;

protected:
    bool clipUsable() const;
    /** Ends a held scrub: speed back to 1, position no longer held. */
    void releaseScrub();

    PlayerRef player;
    juce::ColourGradient waveFill;
    juce::Colour lineColour;

private:
    FrameInputs shown;
    bool navigatorShown() const { return navigator != nullptr && navigator->isVisible(); }
    void drawEmpty (juce::Graphics& g);
    void drawTrail (juce::Graphics& g, float x);

    struct PathInputs
    {
        float width = -1.0f, height = -1.0f, start = -1.0f, span = -1.0f;
        int length = -1;
        juce::String path;
        juce::Colour colour;
        bool recording = false;
        bool operator== (const PathInputs& o) const
        {
            return width == o.width && height == o.height && start == o.start && span == o.span && length == o.length
                   && path == o.path && colour == o.colour && recording == o.recording;
        }
    };
    PathInputs currentInputs (SamplePlayer& p);
    PathInputs cache;
    bool holding = false;

    /** Rebuilds the path while the clip grows or has none yet. */
    void watchClip();
    // The clip is watched on the shared poll; the viewer's own timer runs only while a drag scrubs.
    struct ClipWatch : PacedTimer
    {
        explicit ClipWatch (WaveformViewer& v)
            : viewer (v)
        {
        }
        void timerCallback() override { viewer.watchClip(); }
        WaveformViewer& viewer;
    };
    ClipWatch clipWatch { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformViewer)
};
