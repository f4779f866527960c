/*
 * Runs audio through a row of effect slots in series and blends the result with the untouched
 * input. The slots live in a reference-counted array, while process and isBusy read a parallel
 * table of atomic pointers whose length is published separately, so they never touch the array.
 * Slots are added on demand by getSlot, loadIntoFreeSlot and the restore methods, all through
 * addSlot. Saving writes the slot count and one child tree per slot; loading grows the chain to
 * that count first and then hands each slot its child.
 */
#include "core/chain/EffectsHost.h"

#include "core/processor/EditorRegistry.h"
#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"

#include <atomic>

namespace
{
// Both names are written into saved trees. If either changed, older states would read as a chain
// of one slot.
const juce::Identifier chainType { "effectsChain" };
const juce::Identifier slotCountProperty { "numOfEffects" };

std::atomic<int> chainCounter { 0 };
// One sort choice shared by all chains in the process.
std::atomic<int> pluginMenuSortMethod { (int) juce::KnownPluginList::sortByManufacturer };
} // namespace

EffectsHost::EffectsHost (InternalPlugin* owningProcessor)
    : sharedData (MySharedData::getInstance())
    , fxEnable ("FX Enable", SharedConstants::buttonRange())
    , owner (owningProcessor)
{
    // The number counts chains ever constructed and is not reused after one is destroyed.
    type = "Effect Host " + juce::String (++chainCounter);

    fxMix.setRange (0.0f, 100.0f);
    fxMix.setUnits ("%");
    fxMix.setRealValue (100.0f);
    fxMix.setDefault (1.0f, true);
    fxMix.setName ("Master FX Mix", false);

    fxEnable.setBeatQuantisation (ParameterValueObject::wholeNumberBeats);
    fxEnable.setDefault (1.0f, true);
    fxEnable.setRealValue (1.0f);

    mixRamp.reset (sharedData->getSampleRate(), mixRampSeconds);
    // Starts fully wet to match the 100 % mix, so the first block does not fade in.
    mixRamp.setCurrentAndTargetValue (1.0f);

    // Reserved ahead so that copying events in process need not allocate until they outgrow it.
    slotMidi.ensureSize (InternalPlugin::midiReserveBytes);
    midiScratch.ensureSize (InternalPlugin::midiReserveBytes);

    addSlot();
}

EffectsHost::~EffectsHost()
{
    // Cleared first, so weak references read null before any slot is torn down.
    masterReference.clear();

    const juce::ScopedLock sl (slots.getLock());
    // A reader that loads the count from here on walks no slots.
    publishedSlots.store (0, std::memory_order_release);
    // Slots are reference counted and may outlive the chain, so each must drop its pointer to this
    // listener.
    for (auto* slot : slots)
        slot->removeChangeListener (this);
    slots.clear();
}

//==============================================================================
EffectsHost::EffectsMixUI::EffectsMixUI()
{
    setSize (20, 150);
}

void EffectsHost::EffectsMixUI::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff008000));
}

void EffectsHost::createUI (juce::OwnedArray<juce::Component>& list)
{
    list.add (new EffectsMixUI());
    juce::Array<juce::Component*> rows;
    appendRackRows (rows);
    for (auto* row : rows)
        list.add (row);
}

// Puts the chain's own row, asked for with index -1, before the slot rows and skips any row that
// was not created. The pointers are raw; createUI passes them to an owning array.
void EffectsHost::appendRackRows (juce::Array<juce::Component*>& list)
{
    if (auto* chainRow = EditorRegistry::createRackRow (*this, -1))
        list.add (chainRow);
    for (int i = 0; i < getNumSlots(); ++i)
        if (auto* row = EditorRegistry::createRackRow (*this, i))
            list.add (row);
}

//==============================================================================
bool EffectsHost::addSlot()
{
    // Passing the current thread lets the wait give up when that thread is told to exit, and
    // addSlot then reports failure instead of blocking.
    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());
    if (! mml.lockWasGained())
        return false;

    const int index = slots.size();
    if (index >= maxSlots)
        return false;

    PluginReferencer::Ptr slot (new PluginReferencer (this, index + 1));
    slot->setHostText (displayName);
    slot->addChangeListener (this);
    slots.add (slot);
    // The pointer goes in before the count is raised. The release store pairs with the acquire
    // loads in process and isBusy, so a reader that sees the new count also sees the pointer.
    slotTable[(size_t) index].store (slot.get(), std::memory_order_relaxed);
    publishedSlots.store (index + 1, std::memory_order_release);

    sendChangeMessage();
    return true;
}

// Creates missing slots on the way: index 3 on a one-slot chain adds three. Null means a negative
// index, a full chain or a refused message lock.
PluginReferencer::Ptr EffectsHost::getSlot (int index)
{
    if (index < 0)
        return nullptr;

    while (slots.size() <= index)
        if (! addSlot())
            return nullptr;

    return slots[index];
}

InternalPlugin* EffectsHost::getSlotProcessor (int index) const
{
    // An index outside the array yields a null slot, so no range check is needed.
    if (auto slot = slots[index])
        return slot->getEffect()->getBuiltIn();
    return nullptr;
}

juce::AudioPluginInstance* EffectsHost::getSlotAudioProcessor (int index) const
{
    if (auto slot = slots[index])
        return slot->getEffect()->getProcessor();
    return nullptr;
}

int EffectsHost::indexOfEffect (const PluginEffect* effect) const
{
    // Held over the whole loop, because getUnchecked relies on the size not changing.
    const juce::ScopedLock sl (slots.getLock());
    for (int i = 0; i < slots.size(); ++i)
        if (slots.getUnchecked (i)->getEffect() == effect)
            return i;
    return -1;
}

void EffectsHost::loadIntoFreeSlot (const juce::PluginDescription& description)
{
    for (int i = 0; i < slots.size(); ++i)
    {
        if (auto slot = slots[i]; slot != nullptr && ! slot->hasEffect())
        {
            slot->setDescription (description, true);
            return;
        }
    }

    // No slot was free, so a new one takes the effect; if the chain is full, nothing is loaded.
    if (addSlot())
        if (auto slot = slots.getLast())
            slot->setDescription (description, true);
}

bool EffectsHost::isBusy() const
{
    // Asked by the audio thread too: the published table, not the array.
    const int numSlots = publishedSlots.load (std::memory_order_acquire);
    for (int i = 0; i < numSlots; ++i)
        if (auto* slot = slotTable[(size_t) i].load (std::memory_order_relaxed); slot != nullptr && slot->isBusy())
            return true;
    return false;
}

//==============================================================================
void EffectsHost::prepare (double sampleRate, int blockSize)
{
    preparedSampleRate = sampleRate;
    preparedBlockSize = juce::jmax (1, blockSize);

    for (int i = 0; i < slots.size(); ++i)
        if (auto slot = slots[i])
            slot->getEffect()->prepareToPlay (sampleRate, preparedBlockSize);

    dryBuffer.setSize (2, preparedBlockSize, false, true, false);

    mixRamp.reset (sampleRate, mixRampSeconds);
    mixRamp.setCurrentAndTargetValue (mixRamp.getTargetValue());
}

void EffectsHost::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    const bool enabled = fxEnable.getRealValue() != 0.0f;
    // After switching off, the slots keep running until the ramp reaches 0, so the effects fade
    // out; from then on the input passes untouched.
    if (! enabled && mixRamp.getCurrentValue() == 0.0f)
        return;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    // The last argument reuses the memory already held, so only a block larger than any before
    // allocates.
    if (dryBuffer.getNumChannels() != numChannels || dryBuffer.getNumSamples() != numSamples)
        dryBuffer.setSize (numChannels, numSamples, false, false, true);

    if (buffer.hasBeenCleared())
        dryBuffer.clear();
    else
        for (int ch = 0; ch < numChannels; ++ch)
            dryBuffer.copyFrom (ch, 0, buffer, ch, 0, numSamples);

    const int numSlots = publishedSlots.load (std::memory_order_acquire);
    for (int i = 0; i < numSlots; ++i)
    {
        auto* slot = slotTable[(size_t) i].load (std::memory_order_relaxed);
        if (slot == nullptr)
            continue;

        // Each slot gets its own copy of the incoming events, so what one does to them does not
        // reach the next. The audio, by contrast, runs from slot to slot.
        slotMidi.clear();
        slotMidi.addEvents (midi, 0, -1, 0);
        slot->process (buffer, slotMidi);
    }

    const float g0 = mixRamp.getCurrentValue();
    mixRamp.setTargetValue (enabled ? fxMix.getNormalisedValue() : 0.0f);
    // Moves the ramp on by the whole block and returns its end value.
    const float g1 = mixRamp.skip (numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (! buffer.hasBeenCleared())
            buffer.applyGainRamp (ch, 0, numSamples, g0, g1);
        // Wet and dry gains always add up to 1: if the wet gain goes from 1 to 0.25, the dry goes
        // from 0 to 0.75.
        buffer.addFromWithRamp (ch, 0, dryBuffer.getReadPointer (ch), numSamples, 1.0f - g0, 1.0f - g1);
    }
}

void EffectsHost::setPlayHead (juce::AudioPlayHead* playHead)
{
    for (int i = 0; i < slots.size(); ++i)
        if (auto slot = slots[i])
            slot->getEffect()->setPlayHead (playHead);
}

void EffectsHost::setType (const juce::String& newType)
{
    type = newType;
    for (int i = 0; i < slots.size(); ++i)
        if (auto slot = slots[i])
            slot->setHostText (newType);
}

//==============================================================================
int EffectsHost::readSlotCount (const juce::ValueTree& tree)
{
    // A missing count reads as 1, and a stored 0 or negative is raised to 1; the upper limit keeps
    // a damaged state from asking for endless slots.
    return juce::jlimit (1, maxRestoredSlots, (int) tree.getProperty (slotCountProperty, 1));
}

// Only ever adds. On false, the slots added so far stay in the chain.
bool EffectsHost::growTo (int count)
{
    while (slots.size() < count)
    {
        if (juce::Thread::currentThreadShouldExit() || ! addSlot())
            return false;
    }
    return true;
}

void EffectsHost::saveChain (juce::ValueTree tree)
{
    // Drops the chain of an earlier save so that the tree holds just one. The tree is a shared
    // handle, so the caller sees the change although it is passed by value.
    tree.removeChild (tree.getChildWithName (chainType), nullptr);
    juce::ValueTree chain (chainType);
    tree.appendChild (chain, nullptr);

    chain.setProperty (slotCountProperty, slots.size(), nullptr);
    for (int i = 0; i < slots.size(); ++i)
    {
        juce::ValueTree child ("effect" + juce::String (i));
        chain.appendChild (child, nullptr);
        if (auto slot = slots[i])
            slot->saveState (child);
    }
}

void EffectsHost::loadChain (juce::ValueTree tree)
{
    auto chain = tree.getOrCreateChildWithName (chainType, nullptr);
    const int count = readSlotCount (chain);

    if (! growTo (count))
        return;

    // Slots beyond the saved count are emptied, not removed, since nothing here shrinks a chain.
    for (int i = count; i < slots.size(); ++i)
        if (auto slot = slots[i])
            slot->unload();

    for (int i = count; --i >= 0;)
    {
        // Checked before each slot, so a cancelled load stops between two slots; those already
        // done keep their new state.
        if (juce::Thread::currentThreadShouldExit())
            return;

        if (auto slot = slots[i])
            slot->loadState (chain.getOrCreateChildWithName ("effect" + juce::String (i), nullptr));
    }
}

void EffectsHost::saveMidiMap (juce::ValueTree tree)
{
    tree.setProperty (slotCountProperty, slots.size(), nullptr);
    growTo (readSlotCount (tree));

    {
        const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());
        // Without the lock the slots' maps are left out, but the two chain parameters below are
        // still saved.
        if (mml.lockWasGained())
            for (int i = 0; i < slots.size(); ++i)
                if (auto slot = slots[i])
                    slot->saveMidiMap (tree.getOrCreateChildWithName ("plugRef" + juce::String (i), nullptr));
    }

    fxEnable.saveMappingState (tree);
    fxMix.saveMappingState (tree);
}

void EffectsHost::loadMidiMap (juce::ValueTree tree)
{
    if (! growTo (readSlotCount (tree)))
        return;

    // Runs over all slots, not just the saved count; a slot with no saved child gets a new empty
    // one.
    for (int i = 0; i < slots.size(); ++i)
        if (auto slot = slots[i])
            slot->loadMidiMap (tree.getOrCreateChildWithName ("plugRef" + juce::String (i), nullptr));

    fxEnable.loadMappingState (tree);
    fxMix.loadMappingState (tree);
}

int EffectsHost::getPluginMenuSortMethod()
{
    return pluginMenuSortMethod.load();
}

void EffectsHost::setPluginMenuSortMethod (int method)
{
    pluginMenuSortMethod.store (method);
}

void EffectsHost::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Passes a slot's change on as the chain's own, so listeners need to register only with the
    // chain.
    sendChangeMessage();
}
