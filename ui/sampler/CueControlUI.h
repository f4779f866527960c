#pragma once

#include "parameters/PacedTimer.h"
#include "ui/sampler/WaveformViewer.h"
#include "ui/widgets/BW_Button.h"

class CueControl;

/** The cue page's waveform: a press near a cue selects it, elsewhere marks a free spot that
    "+" turns into the first unset cue; "-" clears the selected one. */
class CueWaveform : public WaveformViewer
{
public:
    CueWaveform (SamplePlayer* player, CueControl* cues);

    void setCueControl (CueControl* cues) { cueControl = cues; }
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent&) override { }
    void buttonClicked (juce::Button* button) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::TextButton plusButton { "+" }, minusButton { "-" };
    int selectedCue = -1;
    int pendingX = -1;

private:
    void layoutButtons();
    CueControl* cueControl = nullptr;
};

/** The "Cues" page: the cue waveform over a pad and a clear button per cue; it follows the
    focused sample player. */
class CueControlUI : public ColorShiftingComponent,
                     public juce::TooltipClient,
                     public juce::ChangeListener,
                     public juce::AsyncUpdater,
                     public PacedTimer
{
public:
    explicit CueControlUI (SamplePlayer* player);
    ~CueControlUI() override;

    void setSamplePlayer (SamplePlayer* player);
    SamplePlayer* getSamplePlayer() const { return player.get(); }
    juce::String getTooltip() override { return "Sampler Cues \nHot cues for this sampler, for beat juggling"; }
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override;
    void paint (juce::Graphics&) override { shiftColoursFromParent(); }
    void resized() override;

    juce::OwnedArray<BW_Button> pads, clearButtons;
    CueWaveform waveform { nullptr, nullptr };

private:
    PlayerRef player;
    CueControl* cueControl = nullptr;
};
