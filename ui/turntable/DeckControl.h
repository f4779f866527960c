#pragma once

#include "parameters/PacedTimer.h"
#include "ui/shell/TT_FreqGraph.h"
#include "ui/turntable/MouseScratcher.h"
#include "ui/widgets/BW_Button.h"
#include "ui/widgets/SyncRepaintComponent.h"

class Turntable;

/** The spinning platter of a deck: a ring of the audio around the play point turning with the
    deck's measure phase, scratched with the mouse. Without a deck it stands still and
    ignores the mouse. Message thread only.
*/
class TT_DiscUI : public SyncRepaintComponent
{
public:
    explicit TT_DiscUI (Turntable* deck);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool hasNewFrame() override;

    /** The platter's angle now: the deck's measure phase x 2 pi (0 without a deck). */
    float getAngle() const;
    /** The end of the position line for this angle in a view of this size. */
    static juce::Point<float> positionLineEnd (float angle, int width, int height);
    /** What a drag of dx, dy from the press gives the scratcher. */
    float scratchPosition (juce::Point<int> offset) const;

    Turntable* const deck;
    MouseScratcher scratcher;
    /** The band the spokes of the last paint cover (empty when the ring was skipped). */
    juce::Path spokes;

private:
    FrameInputs shown;
    juce::Image platter;
    std::pair<juce::Colour, juce::Colour> platterColours;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TT_DiscUI)
};

/** Three rows of deck information; they show placeholders. */
class TT_Info : public ColorShiftingComponent,
                public PacedTimer
{
public:
    explicit TT_Info (Turntable* deck);
    void paint (juce::Graphics&) override;
    /** Repaints only when the rows' texts changed since they were painted. */
    void timerCallback() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override { visibilityChanged(); }

    /** The texts of the three rows. */
    static juce::StringArray rowTexts();

private:
    Turntable* deck;
    std::shared_ptr<MySharedData> shared;
    juce::StringArray paintedTexts;
};

/** The deck's play button, tinted by its place in the editor. */
class TT_PlayPauseButton : public BW_Button
{
public:
    using BW_Button::BW_Button;
    void paint (juce::Graphics&) override;
};

/** The "Deck Control" page: platter, play, sync and slip buttons, information strip and the
    frequency graph (laid over the information strip on purpose). */
class DeckControl : public ColorShiftingComponent,
                    public juce::Button::Listener,
                    public juce::ChangeListener,
                    public juce::TooltipClient
{
public:
    explicit DeckControl (Turntable* deck);
    ~DeckControl() override;

    void buttonClicked (juce::Button*) override { }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { }
    juce::String getTooltip() override { return "Deck Control \nControl some aspects of turntable play"; }
    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;

    Turntable* const deck;
    TT_PlayPauseButton play;
    BW_Button sync, slip;
    TT_DiscUI disc;
    TT_Info info;
    TT_FreqGraph freqGraph;
};
