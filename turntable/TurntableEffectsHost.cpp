/*
 * Names a deck's six control pages and asks the UI's registry to build them by name, so the name
 * list alone fixes which index opens which page. When the pages change, the deck takes the focus
 * in the shared data.
 */
#include "turntable/TurntableEffectsHost.h"

#include "core/processor/EditorRegistry.h"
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

juce::Component* TurntableEffectsHost::createControl (int index)
{
    // The pages live in the UI, which registers them by name.
    const auto names = getControlNames();
    // Index -1 or 6 gives null rather than reading outside the six names.
    if (! juce::isPositiveAndBelow (index, names.size()))
        return nullptr;
    return EditorRegistry::createPart (deck, names[index].toStdString());
}

void TurntableEffectsHost::controlsChanged()
{
    deck.getSharedData()->setFocusedProcessor (&deck);
}

juce::Array<juce::Component*> TurntableEffectsHost::createDefaultControls()
{
    juce::Array<juce::Component*> controls;
    // A null part is skipped, so the mixing strip adds no empty entry.
    if (auto* mixing = EditorRegistry::createPart (deck, "Mixing"))
        controls.add (mixing);
    appendRackRows (controls);
    return controls;
}
