#pragma once

#include "core/chain/EffectsHost.h"

class Turntable;

/** The effects chain of one deck and the source of its control pages.

    The deck's block road runs the chain after the deck's own processing. The pages
    ("Deck Control" ... "Slicer") live in the UI, which registers them by name; without it
    createControl makes nothing. Message thread, except the chain's processing.
*/
class TurntableEffectsHost : public EffectsHost
{
public:
    explicit TurntableEffectsHost (Turntable& owningDeck);
    ~TurntableEffectsHost() override;

    juce::StringArray getControlNames() override;
    juce::Component* createControl (int index) override;
    /** The deck becomes the focused processor when its pages change. */
    void controlsChanged() override;
    /** The components of the deck's row when it opens, owned by the caller: the mixing strip
        of the deck's output, the chain's page container, then one row per slot. What the UI
        does not make is left out. */
    juce::Array<juce::Component*> createDefaultControls();

    Turntable& getDeck() const noexcept { return deck; }

private:
    Turntable& deck;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TurntableEffectsHost)
};
