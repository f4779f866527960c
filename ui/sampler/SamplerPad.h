#pragma once

#include "ui/sampler/SamplerViews.h"
#include "ui/shell/DynamicControl.h"
#include "ui/widgets/SyncRepaintComponent.h"

class MidiParam;
class SamplePlayer;

/** A square button for one sample player: a press in its top-left region drives a trigger
    parameter (the player's "Launch" unless the owner points it elsewhere), the face shows the
    player's state, a quarter bar of the clip around the play head and a download's ring;
    files, library items, web addresses and built-in effects can be dropped on it. */
class SamplerPad : public SyncRepaintComponent,
                   public juce::ChangeListener,
                   public juce::DragAndDropTarget,
                   public juce::FileDragAndDropTarget
{
public:
    explicit SamplerPad (SamplePlayer* player);
    ~SamplerPad() override;

    SamplePlayer* getPlayer() const { return player.get(); }
    bool inTriggerRegion (juce::Point<float> p) const;
    /** The right-click menu: "Load" and "Learn", and the trigger's rows for an administrator. */
    juce::PopupMenu buildMenu();
    void handleMenuResult (int id);
    void buildMiniWave();

    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    bool isInterestedInDragSource (const SourceDetails&) override { return true; }
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails& details) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;
    void paint (juce::Graphics& g) override;
    bool hasNewFrame() override;

    MidiParam* trigger = nullptr;
    bool dragHover = false;
    juce::Path miniWave;

private:
    FrameInputs shown;
    /** Ends an open press: the trigger back to 0 and the host gesture closed. */
    void endPress();

    PlayerRef player;
    bool gestureOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplerPad)
};

/** The "Samplers" page of a deck: one pad per player in a grid of rows, a resizable rack
    element. */
class PadsContainer : public DynamicControl
{
public:
    PadsContainer (juce::Array<SamplePlayer*> players, int rows);
    ~PadsContainer() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Array<SamplePlayer*> players;
    juce::OwnedArray<SamplerPad> pads;
    int rows = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadsContainer)
};
