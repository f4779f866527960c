#pragma once

#include "ui/turntable/MouseScratcher.h"
#include "ui/widgets/BW_DrawableButton.h"
#include "ui/widgets/SyncRepaintComponent.h"

class Turntable;

/** The players a deck drives, folded into one number that changes as they play or stop: the
    deck's displays repaint when it does. 0 for no deck. */
double deckMotion (Turntable* deck);

/** A column of icon buttons, each opening one page beside it; at most one page is open and
    clicking the open page's button closes it. Owns its buttons and pages. */
class MiniView : public juce::Component
{
public:
    MiniView() = default;
    ~MiniView() override;

    /** Takes over both; the page starts hidden. */
    void addView (BW_DrawableButton* button, juce::Component* view);
    /** What a click on button i does. */
    void clicked (int index);
    void resized() override;

    /** The open page, or -1. */
    int getOpenPage() const;

    juce::OwnedArray<BW_DrawableButton> buttons;
    juce::OwnedArray<juce::Component> views;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MiniView)
};

/** The horizontal strip of one deck: the audio around the play point over the host's measure
    stripes, mirrored into a band, with the slice window and the platter's speed trail. Drags
    scratch the deck; dropped web addresses go to the content library to download and a dropped
    folder becomes one of its watched folders. The page column opens the pads, the deck's
    effects rack or the cue panel. Message thread only.
*/
class TT_LinearWaveDisplay : public SyncRepaintComponent,
                             public juce::DragAndDropTarget,
                             public juce::FileDragAndDropTarget,
                             public juce::TooltipClient,
                             public juce::Button::Listener
{
public:
    explicit TT_LinearWaveDisplay (Turntable* deck);
    ~TT_LinearWaveDisplay() override;

    juce::String getTooltip() override { return "Turntables \nControllable with vinyl, midi, or mouse"; }
    void buttonClicked (juce::Button*) override { }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool hasNewFrame() override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** The slice window over an image of width w, or an empty rectangle without a loop. */
    juce::Rectangle<float> sliceWindow (int imageWidth, int imageHeight) const;
    /** True when the deck's host gives no play head and only the message shows. */
    bool showsPlayHeadMessage() const;

    static constexpr juce::uint32 messageColour = 0xffff4500;
    static constexpr const char* playHeadMessage = "Play-head not set by host. Please restart plugin";

    std::shared_ptr<MySharedData> shared;
    Turntable* const deck;
    MouseScratcher scratcher;
    std::array<juce::Image, 2> images;
    bool useSecondImage = false;
    MiniView sidePages, pages;
    bool dragHover = false;
    /** The measures shown; read at every frame. */
    juce::Value zoom;

private:
    FrameInputs shown;
    juce::ColourGradient stripesGradient (int w, float z, double phase) const;
    void drawStripes (juce::Graphics&, int w, int h, float z, double phase);
    /** Fills the image with the stripes by copying one drawn row; false when they are not
        opaque and must be drawn over what is there. */
    bool copyStripes (juce::Image&, float z, double phase);
    juce::Image stripesRow;
    void drawLevels (juce::Graphics&, int w, int h, float z, double phase);
    static float scratchPosition (const juce::MouseEvent&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TT_LinearWaveDisplay)
};
