#pragma once

#include "parameters/AutoMod.h"
#include "ui/widgets/BW_DrawableButton.h"
#include "ui/widgets/BW_Slider.h"
#include "ui/widgets/PressWatch.h"

class InternalPlugin;

/** The meta knobs of a processor: one knob per meta modulator, and a link button that puts
    the selected knob's modulator in link mode. Collapsed it is a 20-pixel strip titled
    "META". It holds the meta modulators it shows, and rebuilds when the processor's list
    holds other ones, not only when the count differs (a preset load replaces them). */
class MetaModPanel : public ColorShiftingComponent
{
public:
    explicit MetaModPanel (InternalPlugin* processorToShow);
    ~MetaModPanel() override;

    void setCollapsed (bool shouldBeCollapsed);
    bool isCollapsed() const noexcept { return collapsed; }
    void rebuild();
    /** True when the processor's meta list is not the one the knobs show. */
    bool needsRebuild() const;
    void updateLinkButton();

    int getNumKnobs() const noexcept { return knobs.size(); }
    BW_Slider* getKnob (int index) const { return knobs[index]; }
    AutoMod* getMetaModulator (int index) const { return metaMods[index].get(); }
    int getSelectedIndex() const noexcept { return selectedIndex; }
    /** A press on the panel, or in link mode anywhere in the program. */
    void handleGlobalMouseDown (const juce::MouseEvent&);
    /** Whether it hears the presses of the whole program (in link mode only). */
    bool hearsPressesEverywhere() const noexcept { return presses.isWatchingEverywhere(); }

    juce::TextButton collapseButton { "<<" };
    BW_DrawableButton linkButton { "linkMeta", juce::DrawableButton::ImageFitted };

    static constexpr int collapsedWidth = 20;
    static constexpr int expandedWidth = 120;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void applyCollapsed (bool shouldBeCollapsed);
    void linkClicked();
    void linkTo (juce::Component* pressed, juce::ModifierKeys mods);
    void pressed (const juce::MouseEvent&);

    InternalPlugin* processor;
    bool collapsed = false;
    int selectedIndex = -1;
    juce::OwnedArray<BW_Slider> knobs;
    juce::ReferenceCountedArray<AutoMod> metaMods;
    // The presses of the whole program only in link mode.
    PressWatch presses { *this, [this] (const juce::MouseEvent& e)
                         { pressed (e); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetaModPanel)
};
