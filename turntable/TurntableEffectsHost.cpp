#include "turntable/TurntableEffectsHost.h"

#include "core/shared/MySharedData.h"
#include "turntable/Turntable.h"

TurntableEffectsHost::TurntableEffectsHost (Turntable& owningDeck)
    : EffectsHost (nullptr)
    , deck (owningDeck)
{
}

TurntableEffectsHost::~TurntableEffectsHost() = default;

juce::StringArray TurntableEffectsHost::getControlNames()
{
    return { "Deck Control", "Loop Roll", "Effects Rack", "Cues", "Scratching", "Slicer" };
}

juce::Component* TurntableEffectsHost::createControl (int)
{
    return nullptr;
}

void TurntableEffectsHost::controlsChanged()
{
    deck.getSharedData()->setFocusedProcessor (&deck);
}

juce::Array<juce::Component*> TurntableEffectsHost::createDefaultControls()
{
    return {};
}
