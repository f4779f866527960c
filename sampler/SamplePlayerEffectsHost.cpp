/*
 * Mirrors a sample player's parameters into its effects chain and makes the pages shown for the
 * player. The constructor fills the parameter list once, in the player's order, and the destructor
 * takes it down again. Pages are asked of EditorRegistry by name, and callers receive raw pointers
 * they must own.
 */
#include "sampler/SamplePlayerEffectsHost.h"

#include "core/processor/EditorRegistry.h"
#include "core/shared/MySharedData.h"
#include "sampler/SamplePlayer.h"

SamplePlayerEffectsHost::SamplePlayerEffectsHost (SamplePlayer& owningPlayer)
    : EffectsHost (nullptr)
    , player (owningPlayer)
{
    for (int i = 0; i < player.getNumParams(); ++i)
    {
        // A missing parameter still gets a mirror, named "invalid" with a null source. Skipping
        // index 3 would move parameter 4 to 3 and break the shared numbering.
        auto* source = player.getParamIfExists (i);
        auto name = source != nullptr ? source->getName (1000) : juce::String();
        if (name.isEmpty())
            name = "invalid";
        addParam (mirrors.add (new MidiParam (name, source)));
    }
}

SamplePlayerEffectsHost::~SamplePlayerEffectsHost()
{
    // The chain's list goes first, because it was given pointers to objects that mirrors owns and
    // deletes below.
    clearParams();
    for (int i = mirrors.size(); --i >= 0;)
        mirrors.remove (i);
}

juce::StringArray SamplePlayerEffectsHost::getControlNames()
{
    return { "Mixing", "Transport", "Tempo & Key", "Cues", "Loop Roll", "Turntable", "Effects Rack", "ADSR" };
}

juce::Component* SamplePlayerEffectsHost::createControl (int index)
{
    // The pages live in the UI, which registers them by name.
    const auto names = getControlNames();
    if (! juce::isPositiveAndBelow (index, names.size()))
        return nullptr;
    return EditorRegistry::createPart (player, names[index].toStdString());
}

void SamplePlayerEffectsHost::controlsChanged()
{
    player.getSharedData()->setFocusedProcessor (&player);
}

juce::Array<juce::Component*> SamplePlayerEffectsHost::createDefaultControls()
{
    juce::Array<juce::Component*> controls;
    for (const char* page : { "Mixing", "Transport" })
        if (auto* made = EditorRegistry::createPart (player, page))
            controls.add (new SimpleHolder (made));
    appendRackRows (controls);
    return controls;
}

//==============================================================================
SimpleHolder::SimpleHolder (juce::Component* childToOwn)
    : held (childToOwn)
{
    if (held == nullptr)
        return;
    setName (held->getName());
    addAndMakeVisible (*held);
    // Sizing triggers resized: a 200 by 100 child gives a holder of that size and is itself shrunk
    // to 192 by 92.
    setSize (held->getWidth(), held->getHeight());
}

void SimpleHolder::resized()
{
    if (held != nullptr)
        held->setBounds (getLocalBounds().reduced (4));
}
