#pragma once

#include "parameters/AutoMod.h"
#include "ui/widgets/BW_DrawableButton.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/PressWatch.h"

class InternalPlugin;

/** The MIDI modulators of a processor. Nothing in the program makes a MIDI modulator with a
    response curve yet, so the panel shows its frame, its title "MIDI" and its collapse
    control; it collapses towards the right. */
class MidiModPanel : public ColorShiftingComponent
{
public:
    explicit MidiModPanel (InternalPlugin* processorToShow);
    ~MidiModPanel() override;

    void setCollapsed (bool shouldBeCollapsed);
    bool isCollapsed() const noexcept { return collapsed; }
    void rebuild();
    void updateLinkButton();
    AutoMod* getSelectedModulator() const { return selected.get(); }
    /** A press on the panel. */
    void handleGlobalMouseDown (const juce::MouseEvent&);

    juce::TextButton collapseButton { ">>" };
    BW_DrawableButton linkButton { "linkMidi", juce::DrawableButton::ImageFitted };

    static constexpr int collapsedWidth = 20;
    static constexpr int expandedWidth = 180;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void applyCollapsed (bool shouldBeCollapsed);

    InternalPlugin* processor;
    bool collapsed = false;
    AutoMod::Ptr selected;
    int listSize = -1;
    // Only the panel's own presses: it acts on no press elsewhere.
    PressWatch presses { *this, [this] (const juce::MouseEvent& e)
                         { handleGlobalMouseDown (e); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiModPanel)
};
