#pragma once

#include "core/chain/EffectsReferencer.h"
#include "ui/shell/EffectPanel.h"
#include "ui/widgets/AudioLevelIndicator.h"
#include "ui/widgets/BW_Button.h"
#include "ui/widgets/BW_Slider.h"

class AudioNode;
class EffectsHost;

/** The "Effects Rack" page: quick control of the first four slots of a chain, which it grows
    to four. Rebinds its panels to the chain's slots after a change of the chain, only while
    it is on screen. Never owns the chain. Message thread only.
*/
class EffectsRack : public ColorShiftingComponent,
                    public juce::TooltipClient,
                    public juce::ChangeListener,
                    public juce::AsyncUpdater
{
public:
    static constexpr int numPanels = 4;

    explicit EffectsRack (EffectsHost* host);
    ~EffectsRack() override;

    juce::String getTooltip() override { return "Effects Rack\nQuick control of an effects chain"; }
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void handleAsyncUpdate() override { rebind(); }
    void resized() override;

    /** Binds each panel to its slot of the chain; nothing while the page is not showing. */
    void rebind();
    /** How many times rebind found the page showing and bound the panels. */
    int getRebindCount() const noexcept { return rebinds; }

    EffectsReferencer::Ptr referencer;
    juce::OwnedArray<EffectPanel> panels;

private:
    int rebinds = 0;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsRack)
};

/** The "Mixing Control" page of a processor's output node: meter, pan and mute. Always 100
    pixels wide. */
class AudioNodeUI : public juce::Component,
                    public juce::Timer,
                    public juce::TooltipClient
{
public:
    AudioNodeUI (AudioNode* node, const juce::String& displayName);
    ~AudioNodeUI() override;

    juce::String getTooltip() override { return "Mixing Control\nThe typical mixing controls for an audio node, see the mixer for more"; }
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override { visibilityChanged(); }

    static constexpr int fadeIntervalMs = 100;

    AudioNode* const node;
    const juce::String displayName;
    AudioLevelIndicator meter;
    BW_Slider pan;
    BW_Button mute;

private:
    bool layingOut = false;
    // The text colour eases towards its darker tone once, while the page shows.
    bool fading = true;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioNodeUI)
};
