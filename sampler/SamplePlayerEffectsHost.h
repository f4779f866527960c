#pragma once

#include "core/chain/EffectsHost.h"

class SamplePlayer;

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
    /** The components of the player's row when it opens (none until the pages exist). */
    juce::Array<juce::Component*> createDefaultControls();

    SamplePlayer& getPlayer() const noexcept { return player; }

private:
    SamplePlayer& player;
    juce::OwnedArray<MidiParam> mirrors;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayerEffectsHost)
};
