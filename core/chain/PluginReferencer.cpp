#include "core/chain/PluginReferencer.h"

#include "core/chain/BuiltInEffectList.h"
#include "core/chain/EffectsHost.h"
#include "core/processor/EditorRegistry.h"
#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "parameters/ParameterWriteGate.h"

namespace
{
const juce::Identifier pluginNameProperty { "pluginName" };
const juce::Identifier savedStateProperty { "state" };
const juce::Identifier refNodeType { "plugRefNode" };
const juce::Identifier effectNodeType { "plugEffectNode" };
} // namespace

PluginReferencer::PluginReferencer (EffectsHost* owningChain, int number)
    : sharedData (MySharedData::getInstance()), chain (owningChain), slotNumber (number)
{
    effect = new PluginEffect (owningChain);

    for (int i = 0; i < numOwnParams; ++i)
    {
        auto* p = ownParams.add (new MidiParam ("FX" + juce::String (slotNumber) + "." + juce::String (i),
                                                juce::NormalisableRange<float> (0.0f, 1.0f)));
        p->setName ({}, false);
        p->setActive (false);
        addParam (p);
    }

    midiScratch.ensureSize (InternalPlugin::midiReserveBytes);

    holder.addChangeListener (this);
    effect->addChangeListener (this);
}

PluginReferencer::~PluginReferencer()
{
    masterReference.clear();
    holder.removeChangeListener (this);
    effect->removeChangeListener (this);
    effect = nullptr;
}

//==============================================================================
void PluginReferencer::setDescription (const juce::PluginDescription& description, bool fresh)
{
    if (description.name.isEmpty())
        return;

    const juce::ScopedLock sl (stateLock);
    if (fresh)
    {
        restorePending = false;
        effect->clearStoredState();
        effect->getEnabledParam().setRealValue (1.0f);
    }

    holder.description = description;

    if (description.uniqueId == 0 && description.category == BuiltInEffectList::category)
        sharedData->resetPluginList();

    holder.sendChangeMessage();
}

bool PluginReferencer::isBusy()
{
    return effect->isBuiltInBusy();
}

void PluginReferencer::unload()
{
    const juce::ScopedLock sl (stateLock);
    restorePending = false;
    if (auto* p = effect->getProcessor())
    {
        p->suspendProcessing (true);
        effect->getEnabledParam().setRealValue (0.0f);
    }

    // Cleared even when nothing is loaded yet, so a load still on its way is called off too.
    holder.description = juce::PluginDescription();
    effect->clearStoredState();
    effect->setStatePending (false);

    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getParamIfExists (i))
            p->setActive (false);

    holder.sendChangeMessage();
}

void PluginReferencer::openEditorWindow()
{
    if (auto* p = effect->getProcessor())
        EditorRegistry::showWindowFor (p, false);
}

juce::String PluginReferencer::getEffectName() const
{
    return effect->getEffectName();
}

int PluginReferencer::getHostIndex() const
{
    auto* c = chain.get();
    return c != nullptr ? c->indexOfEffect (effect.get()) : -1;
}

bool PluginReferencer::setEffectFromMenu (int menuResult)
{
    const auto types = BuiltInEffectList::getMenuTypes (sharedData->getKnownPlugins());
    const auto index = juce::KnownPluginList::getIndexChosenByMenu (types, menuResult);
    if (! juce::isPositiveAndBelow (index, types.size()))
        return false;
    setDescription (types.getReference (index), true);
    return true;
}

//==============================================================================
void PluginReferencer::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &holder)
    {
        reload();
    }
    else if (source == effect.get())
    {
        const bool active = effect->hasProcessor() && effect->getEnabledParam().getRealValue() != 0.0f;
        for (int i = 0; i < getNumParams(); ++i)
            if (auto* p = getParamIfExists (i))
                p->setActive (active);
    }

    sendChangeMessage();
}

void PluginReferencer::reload()
{
    const juce::ScopedLock sl (stateLock);
    const auto wanted = holder.description;

    if (wanted.uniqueId == 0)
    {
        if (effect->hasProcessor())
            unloadProcessor();
        return;
    }

    const bool wantBuiltIn = BuiltInEffectList::isBuiltIn (wanted);
    const bool same = effect->hasProcessor() && effect->isNative() == wantBuiltIn
                      && (wantBuiltIn ? effect->getProcessorDescription().uniqueId == wanted.uniqueId
                                      : effect->getIdentifier() == wanted.createIdentifierString());

    bool processorStateApplied = false;

    if (! same)
    {
        if (wantBuiltIn)
        {
            std::unique_ptr<InternalPlugin> created (InternalPlugin::createEffect (wanted.uniqueId));
            if (created == nullptr)
            {
                keepUnmadeEffect (wanted);
                return;
            }

            created->hostedInSlot = true;
            created->loadDefaultPresetOnPrepare = false;
            effect->setProcessor (std::move (created));
        }
        else
        {
            // A failed load keeps the previous processor as it was: no refresh, no state of
            // the plug-in that did not come.
            if (! effect->loadHostedPlugin (wanted.createIdentifierString()))
            {
                restorePending = false;
                return;
            }

            effect->getEnabledParam().setRealValue (1.0f);
            processorStateApplied = true;
        }
    }

    if (effect->hasProcessor())
        refresh (processorStateApplied);
}

void PluginReferencer::keepUnmadeEffect (const juce::PluginDescription& wanted)
{
    effect->setStatePending (false);
    effect->reportLoadError ("The built-in effect \"" + wanted.name + "\" is not part of this build.");

    // A restored slot stands for its saved effect: it gives up what it held and keeps the
    // saved form, which saveState writes back for a build that can make the effect. A choice
    // from the menu has no saved form and leaves the slot as it was.
    if (effect->getStoredState().hasProperty (pluginNameProperty) && effect->hasProcessor())
        unloadProcessor();
}

void PluginReferencer::refresh (bool processorStateApplied)
{
    effect->rebuildProxies();

    const auto stored = effect->getStoredState();
    if (effect->isNative())
    {
        if (stored.getNumProperties() == 0)
        {
            effect->setStatePending (false);
            if (auto* builtIn = effect->getBuiltIn())
                builtIn->loadPresetFile (builtIn->getDefaultPresetName(), false);
        }
        else
            effect->restoreState (stored);
    }
    else if (stored.isValid())
    {
        effect->restoreState (stored, ! processorStateApplied);
    }

    restorePending = false;
    effect->sendChangeMessage();
    mirrorEffect();

    if (onRefresh)
        onRefresh();

    sendChangeMessage();
}

void PluginReferencer::mirrorEffect()
{
    // The audio thread walks this list under the slot lock: only new entries need it.
    growForMirroring (*effect, effect->getSlotLock());
    mirrorParams (effect.get());
}

void PluginReferencer::unloadProcessor()
{
    effect->unloadProcessor();

    for (int i = 0; i < getNumParams(); ++i)
    {
        if (auto* p = getParamIfExists (i))
        {
            p->setValueObject (new ParameterValueObject());
            p->setName ("p." + juce::String (i), false);
            p->setUnits ({});
            p->setActive (false);
            p->sendChangeMessage();
        }
    }

    sendChangeMessage();
}

//==============================================================================
void PluginReferencer::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Never waits: a block that finds the slot being changed passes it by, dry.
    const juce::ScopedTryLock sl (effect->getSlotLock());
    if (! sl.isLocked())
        return;

    if (const ParameterWriteGate::Writer writer; ! midi.isEmpty() && writer.isOpen())
    {
        midiScratch.clear();
        for (int i = 0; i < getNumParams(); ++i)
            if (auto* p = getParamIfExists (i))
                p->handleMidiBuffer (midi, midiScratch, {}, p->getValue());
    }

    // A built-in waiting for its state keeps running: its own block fade takes it to dry
    // and back, where leaving it out would cut from wet to dry at once.
    effect->process (buffer, midi);
}

//==============================================================================
void PluginReferencer::saveState (juce::ValueTree tree)
{
    const juce::ScopedLock sl (stateLock);
    auto* processor = effect->getProcessor();
    if (processor == nullptr || restorePending)
    {
        // An effect asked for and not made (not part of this build, not found) keeps its
        // saved form; a slot that holds nothing has none. Until a restored slot's processor
        // has taken its state, the processor still holds what it held before: the restored
        // form is what the slot stands for.
        const auto stored = effect->getStoredState();
        if (stored.hasProperty (pluginNameProperty))
            tree.copyPropertiesAndChildrenFrom (stored.createCopy(), nullptr);
        return;
    }

    effect->getEnabledParam().saveState (tree);
    effect->getMixParam().saveState (tree);
    effect->getLiveParam().saveState (tree);

    const auto& identifier = effect->getIdentifier();
    if (identifier.isNotEmpty())
    {
        if (auto* builtIn = effect->getBuiltIn())
        {
            builtIn->saveState (tree);
        }
        else
        {
            juce::MemoryBlock bytes;
            processor->getStateInformation (bytes);
            tree.setProperty (savedStateProperty, juce::String::toHexString (bytes.getData(), (int) bytes.getSize(), 1), nullptr);
        }
    }

    tree.setProperty (pluginNameProperty, identifier, nullptr);
}

void PluginReferencer::loadState (juce::ValueTree tree)
{
    const juce::ScopedLock sl (stateLock);
    effect->setStoredState (tree.createCopy());

    if (effect->isNative())
        effect->setStatePending (true);

    const auto identifier = tree.getProperty (pluginNameProperty).toString();
    if (identifier.isNotEmpty())
    {
        juce::PluginDescription found;
        if (findKnownDescription (sharedData->getKnownPlugins(), identifier, found))
        {
            restorePending = true;
            setDescription (found, false);
        }
        else
            effect->setStatePending (false); // nothing will come to apply it
    }
    else
    {
        unload();
    }

    if (! effect->hasProcessor())
        effect->getEnabledParam().setRealValue (0.0f);
}

bool PluginReferencer::findKnownDescription (juce::KnownPluginList& list, const juce::String& identifier,
                                             juce::PluginDescription& result)
{
    if (identifier.startsWith (juce::String (BuiltInEffectList::formatName) + "-"))
    {
        const auto typeId = identifier.fromLastOccurrenceOf ("-", false, false).getHexValue32();
        for (const auto& type : list.getTypes())
        {
            if (BuiltInEffectList::isBuiltIn (type) && type.uniqueId == typeId)
            {
                result = type;
                return true;
            }
        }

        // An effect the factory builds without a list entry (the echo, the vocoder) was saved
        // from a slot that held it: it comes back by its id, under the name it was saved with.
        if (! BuiltInEffectList::isMadeByFactory (typeId))
            return false;
        const auto savedName = identifier.fromFirstOccurrenceOf ("-", false, false)
                                   .upToLastOccurrenceOf ("-", false, false)
                                   .upToLastOccurrenceOf ("-", false, false);
        result = BuiltInEffectList::createDescription ({ typeId, savedName.toRawUTF8() });
        return true;
    }

    if (auto found = list.getTypeForIdentifierString (identifier))
    {
        result = *found;
        return true;
    }
    return false;
}

void PluginReferencer::saveMidiMap (juce::ValueTree tree)
{
    auto refNode = tree.getOrCreateChildWithName (refNodeType, nullptr);
    auto effectNode = refNode.getOrCreateChildWithName (effectNodeType, nullptr);

    effect->saveMappingStates (effectNode);
    effect->getEnabledParam().saveMappingState (effectNode);
    effect->getMixParam().saveMappingState (effectNode);
    effect->getLiveParam().saveMappingState (effectNode);
    saveMappingStates (refNode);
}

void PluginReferencer::loadMidiMap (juce::ValueTree tree)
{
    auto refNode = tree.getOrCreateChildWithName (refNodeType, nullptr);
    auto effectNode = refNode.getOrCreateChildWithName (effectNodeType, nullptr);

    effect->loadMappingStates (effectNode);
    effect->getEnabledParam().loadMappingState (effectNode);
    effect->getMixParam().loadMappingState (effectNode);
    effect->getLiveParam().loadMappingState (effectNode);
    loadMappingStates (refNode);
}
