#pragma once

#include "core/chain/EffectsHost.h"

class SamplePlayer;

/** Owns one component, takes its size when built and shows it inset by 4 pixels. */
class SimpleHolder : public juce::Component
{
public:
    explicit SimpleHolder (juce::Component* childToOwn);
    void resized() override;
    juce::Component* getHeld() const noexcept { return held.get(); }

private:
    std::unique_ptr<juce::Component> held;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleHolder)
};

/** The effects chain of one sample player and the source of its rack pages.

    Its parameter list mirrors every parameter of the player in the player's order, so rack
    controls reach the player's parameters through the chain by the same indexes. The pages
    themselves ("Mixing", "Transport" ...) are built with the player's panels; until then
    createControl and createDefaultControls make nothing. Message thread, except the chain's
    own processing.
*/
class SamplePlayerEffectsHost : public EffectsHost
{
public:
    explicit SamplePlayerEffectsHost (SamplePlayer& owningPlayer);
    ~SamplePlayerEffectsHost() override;

    juce::StringArray getControlNames() override;
    juce::Component* createControl (int index) override;
    /** The player becomes the focused processor when its pages change. */
    void controlsChanged() override;
    /** The components of the player's row when it opens, owned by the caller: the "Mixing"
        and "Transport" pages each in a SimpleHolder, the chain's page container, then one row
        per slot. What the UI does not make is left out. */
    juce::Array<juce::Component*> createDefaultControls();

    SamplePlayer& getPlayer() const noexcept { return player; }

private:
    SamplePlayer& player;
    juce::OwnedArray<MidiParam> mirrors;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayerEffectsHost)
};
