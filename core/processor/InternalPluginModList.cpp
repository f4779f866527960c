/*
 * Builds, edits, saves and restores a plugin's modulators, which are linked to its parameters with
 * a depth per link. There are three lists (ordinary, meta and MIDI), each with its own lock, and
 * modStates runs parallel to mods, so an index must mean the same modulator in both. Calls that
 * change a list do so under its lock and then flag it through announceModulatorChange once the
 * lock is released. Saving writes one child per modulator from a snapshot of each list, and
 * loading sets the count first, then the kind of each slot, then its state and links.
 */
#include "core/processor/InternalPlugin.h"

#include "parameters/ADSRMod.h"
#include "parameters/AudioMod.h"
#include "parameters/CurveMod.h"
#include "parameters/EnvFollMod.h"
#include "parameters/MetaMod.h"
#include "parameters/SeqMod.h"
#include "parameters/WaveGenMod.h"

namespace
{
// One bit per list, so several changed lists can be pending in a single integer: ordinary and MIDI
// together give 1 | 4 = 5.
constexpr int modsBit = 1;
constexpr int metaModsBit = 2;
constexpr int midiModsBit = 4;

// Takes one off the link count of each linked parameter, stopping at zero. It reads the links the
// modulator still holds, so it has to run before they are cleared or the modulator is dropped.
void lowerLinkCounters (AutoMod& modulator)
{
    for (const auto& link : modulator.getLinks())
        if (auto* param = link.target.get())
            if (auto vo = param->getValueObject())
                vo->setLinkCount (juce::jmax (0, vo->getLinkCount() - 1));
}

// Compares value objects rather than parameter pointers, so two parameters sharing one value
// object count as the same target. With activeOnly set, links that are not active are passed over.
bool linksTo (const AutoMod& modulator, const ParameterValueObject* store, bool activeOnly)
{
    const AutoMod::LinkReader links (modulator);
    for (const auto& link : links)
        if (auto* param = link.target.get())
            if (param->getValueObject().get() == store && (! activeOnly || link.isActive()))
                return true;
    return false;
}

bool hasActiveLink (const AutoMod& modulator)
{
    const AutoMod::LinkReader links (modulator);
    for (const auto& link : links)
        if (link.isActive())
            return true;
    return false;
}
} // namespace

//==============================================================================
AutoMod::Ptr InternalPlugin::createModulatorOfKind (int kind)
{
    // Kinds whose classes exist are made here; the others are not offered yet.
    switch (kind)
    {
        case AutoMod::none:
        case AutoMod::meta:
        case AutoMod::midi:
            return new AutoMod();
        case AutoMod::lfo:
            return new WaveGenMod();
        case AutoMod::envelopeFollower:
            return new EnvFollMod();
        case AutoMod::adsr:
            return new ADSRMod();
        case AutoMod::sequencer:
            return new SeqMod();
        case AutoMod::curve:
            return new CurveMod();
        case AutoMod::audioRate:
        {
            AudioMod::Ptr audio (new AudioMod());
            audio->setSources (AudioMod::defaultSources());
            return audio;
        }
        // Null tells callers that the kind cannot be made; they then leave the list as it is.
        default:
            return nullptr;
    }
}

void InternalPlugin::announceModulatorChange (int listBit)
{
    // The bit is set before the message goes out, so it is already there when a listener reacts.
    // OR-ing keeps bits that other lists have set and nobody has consumed yet.
    pendingListCopies.fetch_or (listBit);
    modulatorBroadcaster.sendChangeMessage();
}

void InternalPlugin::resetModulatorTargets (AutoMod& modulator)
{
    clearModulationOfTargets (modulator);
}

AutoMod::Ptr InternalPlugin::addModulator (int kind)
{
    // Meta modulators live in their own list and are added by addMetaModulator; neither they nor
    // MIDI ones are appended to mods through this call.
    if (kind == AutoMod::meta || kind == AutoMod::midi)
        return nullptr;

    return addModulator (createModulatorOfKind (kind));
}

AutoMod::Ptr InternalPlugin::addModulator (AutoMod::Ptr modulator)
{
    // Also catches the null that createModulatorOfKind returns for a kind it cannot make.
    if (modulator == nullptr)
        return nullptr;

    {
        const juce::ScopedLock sl (modsLock);
        // The states may still be behind the list (the first empty slot gets its state from
        // the housekeeping): every modulator up to the new one gets its own.
        mods.add (modulator);
        AutoMod::syncStates (modStates, mods);
        // Relies on the new modulator being last and on syncStates having just given it a state,
        // so the last state is its own.
        modStates.getLast()->sampleRate = processingSampleRate;
    }
    announceModulatorChange (modsBit);
    return modulator;
}

AutoMod::Ptr InternalPlugin::addMetaModulator()
{
    AutoMod::Ptr modulator (new MetaMod());
    {
        const juce::ScopedLock sl (metaModsLock);
        metaMods.add (modulator);
        AutoMod::syncStates (metaModStates, metaMods);
    }
    announceModulatorChange (metaModsBit);
    return modulator;
}

// Changes a slot's kind by putting a new object in it, so pointers to the old modulator no longer
// refer to the slot. A fixed modulator, or one already of that kind, is left untouched. An index
// past the end appends instead: with 3 modulators, index 7 puts the new one at index 3. MIDI
// reordering may move entries, so callers should read the slot again afterwards.
void InternalPlugin::setModulatorType (int index, int kind)
{
    AutoMod::Ptr old;
    {
        const juce::ScopedLock sl (modsLock);
        // An index out of range yields null here, which later means that there is nothing to
        // detach and the new modulator is appended.
        old = mods[index];
    }
    if (old != nullptr && (old->fixed || old->getType() == kind))
        return;

    // Made before anything is altered, so an unsupported kind returns with the list intact, and
    // construction does not hold the lock.
    auto created = createModulatorOfKind (kind);
    if (created == nullptr)
        return;

    {
        const juce::ScopedLock sl (modsLock);
        if (old != nullptr)
        {
            // The old modulator must be detached from its parameters while its links are still
            // known.
            lowerLinkCounters (*old);
            resetModulatorTargets (*old);
        }

        // The slot's state is kept and handed from the old modulator to the new one rather than
        // being recreated.
        if (juce::isPositiveAndBelow (index, modStates.size()))
        {
            auto state = modStates[index];
            if (old != nullptr)
                old->removeState (state.get());
            created->addState (state.get());
        }

        if (juce::isPositiveAndBelow (index, mods.size()))
            mods.set (index, created);
        else
            mods.add (created);

        // MIDI modulators are kept at the end of the list.
        const int placed = mods.indexOf (created.get());
        if (kind == AutoMod::midi)
        {
            // Both arrays get the same move, otherwise the states would belong to the wrong
            // modulators.
            if (placed != mods.size() - 1)
            {
                mods.move (placed, mods.size() - 1);
                if (placed < modStates.size())
                    modStates.move (placed, modStates.size() - 1);
            }
        }
        else
        {
            // Moves at most one MIDI modulator behind the others. If N was appended to [A, MIDI],
            // the list [A, MIDI, N] becomes [A, N, MIDI]. The loop stops short of the last place
            // because a MIDI modulator there needs no move.
            for (int i = 0; i < mods.size() - 1; ++i)
            {
                if (mods[i]->getType() == AutoMod::midi)
                {
                    mods.move (i, mods.size() - 1);
                    if (i < modStates.size())
                        modStates.move (i, modStates.size() - 1);
                    break;
                }
            }
        }
        // Covers the case where the new modulator was appended and had no state to take over.
        AutoMod::syncStates (modStates, mods);
    }
    announceModulatorChange (modsBit);
}

void InternalPlugin::setModulatorCount (int count)
{
    count = juce::jmax (0, count);
    {
        const juce::ScopedLock sl (modsLock);
        // Shrinks from the end, so the modulators that remain keep their index. Targets are
        // released before the modulator leaves the list.
        while (mods.size() > count)
        {
            resetModulatorTargets (*mods.getLast());
            mods.removeLast();
        }
        // Growing appends plain AutoMod slots: going from 4 to 6 adds two and leaves the first
        // four alone.
        while (mods.size() < count)
            mods.add (new AutoMod());
        AutoMod::syncStates (modStates, mods);
    }
    announceModulatorChange (modsBit);
}

void InternalPlugin::removeModulator (int index)
{
    {
        const juce::ScopedLock sl (modsLock);
        auto modulator = mods[index];
        // An index out of range ends here, with no change and no announcement.
        if (modulator == nullptr)
            return;

        lowerLinkCounters (*modulator);
        resetModulatorTargets (*modulator);

        if (mods.size() == 1)
        {
            // The list never empties: its last modulator becomes an empty slot.
            modulator->setModType (AutoMod::none);
            modulator->clearLinks();
        }
        else
        {
            // The state goes together with the modulator, so later entries in both arrays shift
            // down by one and still match.
            if (juce::isPositiveAndBelow (index, modStates.size()))
            {
                modulator->removeState (modStates[index].get());
                modStates.remove (index);
            }
            mods.remove (index);
        }
    }
    announceModulatorChange (modsBit);
}

// Looks for a modulator of the given kind to drive param, preferring reuse over growth. One
// already bound to the parameter wins; then the slots are tried in order, and only if none fits is
// a new modulator added. The result can be null when the kind cannot be added.
AutoMod::Ptr InternalPlugin::findOrCreateModulator (int kind, MidiParam* param)
{
    MidiParam* target = param;
    // A parameter with a master is replaced by that master, so binding and links always go to the
    // master.
    if (param != nullptr && param->getMasterParam() != nullptr)
        target = param->getMasterParam();
    const auto store = target != nullptr ? target->getValueObject() : nullptr;

    const auto bind = [target] (AutoMod& modulator)
    {
        if (target == nullptr)
            return;
        modulator.boundParam = target;
        if (! linksTo (modulator, target->getValueObject().get(), false))
            modulator.addLink (target, 1.0f);
    };

    // The search walks a copy because setModulatorType below may replace or reorder entries of
    // mods; the copy also keeps its modulators alive meanwhile.
    juce::ReferenceCountedArray<AutoMod> snapshot;
    {
        const juce::ScopedLock sl (modsLock);
        snapshot = mods;
    }

    // A separate first pass, so that an existing binding in slot 3 is found before an empty slot 0
    // gets filled.
    if (target != nullptr)
        for (auto* modulator : snapshot)
            if (modulator->getType() == kind && modulator->boundParam.get() == target)
                return modulator;

    for (int i = 0; i < snapshot.size(); ++i)
    {
        auto modulator = snapshot[i];
        if (modulator->getType() == AutoMod::none)
        {
            setModulatorType (i, kind);
            AutoMod::Ptr replaced;
            {
                const juce::ScopedLock sl (modsLock);
                replaced = mods[i];
            }
            // The slot may have kept its old kind, or hold another modulator after reordering, so
            // it is read again and skipped unless the kind matches.
            if (replaced == nullptr || replaced->getType() != kind)
                continue;
            bind (*replaced);
            return replaced;
        }

        if (modulator->getType() != kind)
            continue;

        // A modulator bound to another parameter is not taken over, and without a target any bound
        // one is skipped.
        auto* bound = modulator->boundParam.get();
        if (bound != nullptr && (target == nullptr || bound != target))
            continue;

        if (target == nullptr)
            return modulator;

        // With no active link the modulator is free to take. An inactive link to the same value
        // object is raised to full depth instead of adding a second one.
        if (! hasActiveLink (*modulator))
        {
            if (modulator->fixed)
                continue;
            modulator->boundParam = target;
            const auto links = modulator->getLinks();
            for (int l = 0; l < links.size(); ++l)
            {
                if (auto* linked = links.getReference (l).target.get())
                {
                    if (linked->getValueObject() == store)
                    {
                        modulator->setLinkDepth (l, 1.0f);
                        return modulator;
                    }
                }
            }
            modulator->addLink (target, 1.0f);
            return modulator;
        }

        // A modulator in active use is shared only if it already drives this parameter; its depth
        // then stays as it was.
        if (linksTo (*modulator, store.get(), true))
        {
            modulator->boundParam = target;
            return modulator;
        }
    }

    auto created = addModulator (kind);
    if (created != nullptr)
        bind (*created);
    return created;
}

//==============================================================================
namespace
{
int indexOfStore (ObjectWithParamArray& list, const ParameterValueObject* store)
{
    for (int i = 0; i < list.getNumParams(); ++i)
        if (auto* p = list.getParamIfExists (i))
            if (p->getValueObject().get() == store)
                return i;
    return -1;
}

// Links are stored as positions in the parameter list, so reading them back depends on the
// parameters keeping their order.
void writeEntry (ObjectWithParamArray& list, AutoMod& modulator, juce::ValueTree entry)
{
    entry.setProperty ("modType", modulator.getType(), nullptr);
    modulator.saveState (entry);

    const auto links = modulator.getLinks();
    if (links.isEmpty())
        return;

    juce::ValueTree linksTree ("modLinks");
    for (const auto& link : links)
    {
        juce::ValueTree linkTree ("link");
        // A link whose target is gone or not in the list is still written, but without properties;
        // readLinks then gets index -1 and skips it.
        if (auto* param = link.target.get())
        {
            const int index = indexOfStore (list, param->getValueObject().get());
            if (index >= 0)
            {
                linkTree.setProperty ("paramIndex", index, nullptr);
                linkTree.setProperty ("scalar", (double) link.depth, nullptr);
            }
        }
        linksTree.appendChild (linkTree, nullptr);
    }
    entry.appendChild (linksTree, nullptr);
}

void readLinks (ObjectWithParamArray& list, AutoMod& modulator, const juce::ValueTree& entry)
{
    // An entry without links gives an invalid tree, over which the loop simply does not run.
    for (const auto& linkTree : entry.getChildWithName ("modLinks"))
    {
        const int index = linkTree.getProperty ("paramIndex", -1);
        const float depth = (float) (double) linkTree.getProperty ("scalar", 0.0);
        if (juce::isPositiveAndBelow (index, list.getNumParams()))
            if (auto* param = list.getParamIfExists (index))
                modulator.addLink (param, depth);
    }
}

// The kind of an entry written before entries carried "modType".
int guessLegacyKind (const juce::ValueTree& entry)
{
    // The first match decides, so an entry with both "Phase" and "Attack" is taken as an LFO.
    // Unrecognised entries give -1, and the loader skips them.
    if (entry.getChildWithName ("Phase").isValid())
        return AutoMod::lfo;
    if (entry.getChildWithName ("Attack").isValid())
        return AutoMod::adsr;
    if (entry.getChildWithName ("Steps").isValid())
        return AutoMod::sequencer;
    if (entry.hasProperty ("midiType"))
        return AutoMod::midi;
    return -1;
}

// Accepts an array or a space-separated string. Each position is a modulator index, so zeros are
// kept while empty tokens from doubled spaces are dropped: "0  0.5" gives 0 and 0.5.
juce::Array<float> readModScalars (const juce::var& value)
{
    juce::Array<float> scalars;
    if (auto* array = value.getArray())
    {
        for (const auto& v : *array)
            scalars.add ((float) v);
        return scalars;
    }
    for (const auto& token : juce::StringArray::fromTokens (value.toString(), " ", ""))
        if (token.isNotEmpty())
            scalars.add (token.getFloatValue());
    return scalars;
}

// Every saved modulator has its own entry: a count beyond the session's children is damage,
// and building it would take minutes.
int savedModulatorCount (const juce::ValueTree& session, const char* countKey, int fallback)
{
    const int count = session.getProperty (countKey, fallback);
    // With a fallback of 4, a count of 1000 in a session with 10 children becomes 10, with 2
    // children it becomes 4, and -3 becomes 0.
    return juce::jlimit (0, juce::jmax (fallback, session.getNumChildren()), count);
}
} // namespace

void InternalPlugin::saveModulators (juce::ValueTree& session)
{
    const auto writeList = [this, &session] (juce::CriticalSection& lock, juce::ReferenceCountedArray<AutoMod>& list,
                                             const char* countKey, const char* prefix)
    {
        // Only the copy is made under the lock; the slower tree writing works on the snapshot.
        juce::ReferenceCountedArray<AutoMod> snapshot;
        {
            const juce::ScopedLock sl (lock);
            snapshot = list;
        }
        session.setProperty (countKey, snapshot.size(), nullptr);
        for (int i = 0; i < snapshot.size(); ++i)
        {
            juce::ValueTree entry (juce::String (prefix) + juce::String (i));
            writeEntry (*this, *snapshot[i], entry);
            session.appendChild (entry, nullptr);
        }
    };

    // These keys and prefixes must match the ones loadModulators reads.
    writeList (modsLock, mods, "numOfMods", "mod");
    writeList (metaModsLock, metaMods, "numOfMetaMods", "metaMod");
    writeList (midiModsLock, midiMods, "numOfMidiMods", "midiMod");
}

void InternalPlugin::loadModulators (juce::ValueTree& session, const std::function<bool()>& shouldStop)
{
    const int count = savedModulatorCount (session, "numOfMods", 4);
    setModulatorCount (count);

    const auto modulatorAt = [this] (int index)
    {
        const juce::ScopedLock sl (modsLock);
        return AutoMod::Ptr (mods[index]);
    };

    for (int i = 0; i < count; ++i)
    {
        // Stopping here leaves the slots loaded so far in place and skips the older depths and the
        // meta and MIDI lists.
        if (shouldStop())
            return;

        // A missing entry is created empty in the session, and then falls into the branch below
        // that empties the slot.
        auto entry = session.getOrCreateChildWithName ("mod" + juce::String (i), nullptr);
        auto current = modulatorAt (i);
        if (current == nullptr)
            continue;

        if (entry.hasProperty ("modType"))
        {
            const int kind = entry.getProperty ("modType");
            // A fixed modulator keeps its kind, so a saved entry of a different kind is not loaded
            // into it.
            if (current->fixed && current->getType() != kind)
                continue;
            setModulatorType (i, kind);
            auto modulator = modulatorAt (i);
            if (modulator == nullptr || modulator->getType() != kind)
                continue; // a kind this build cannot make yet
            modulator->loadState (entry);
            readLinks (*this, *modulator, entry);
        }
        else if (entry.getNumChildren() == 0)
        {
            if (! current->fixed)
                setModulatorType (i, AutoMod::none);
        }
        else
        {
            // Only the state is loaded for these entries; their links come from the per-parameter
            // depths below.
            const int kind = guessLegacyKind (entry);
            if (kind < 0)
                continue;
            if (! current->fixed)
                setModulatorType (i, kind);
            if (auto modulator = modulatorAt (i))
                if (modulator->getType() == kind)
                    modulator->loadState (entry);
        }
    }

    // Depths of older sessions were kept with each parameter.
    for (int p = 0; p < getNumParams(); ++p)
    {
        auto* param = getParamIfExists (p);
        if (param == nullptr)
            continue;
        auto child = session.getChildWithName (param->getIdentifier().isValid() ? param->getIdentifier() : juce::Identifier ("invalid"));
        if (! child.isValid() || ! child.hasProperty ("mod_scalars"))
            continue;

        const auto scalars = readModScalars (child.getProperty ("mod_scalars"));
        for (int j = 0; j < scalars.size(); ++j)
        {
            // Scalar j belongs to modulator j, so "0 0.5" links only modulator 1, at depth 0.5.
            // Surplus scalars are ignored.
            auto modulator = modulatorAt (j);
            if (modulator == nullptr)
                break;
            // Zero stands for no link, and a link already restored from the entry keeps its own
            // depth.
            if (scalars[j] != 0.0f && ! linksTo (*modulator, param->getValueObject().get(), false))
                modulator->addLink (param, scalars[j]);
        }
    }

    // Meta and MIDI modulators come back with their links as well, so a saved session is whole.
    const auto restoreList = [this, &session] (juce::CriticalSection& lock, juce::ReferenceCountedArray<AutoMod>& list,
                                               const char* countKey, const char* prefix, int bit, bool meta)
    {
        // A session without the count leaves the current list alone, whereas a saved count of 0
        // empties it.
        if (! session.hasProperty (countKey))
            return;
        const int n = savedModulatorCount (session, countKey, 0);
        juce::ReferenceCountedArray<AutoMod> restored;
        for (int i = 0; i < n; ++i)
        {
            auto entry = session.getChildWithName (juce::String (prefix) + juce::String (i));
            AutoMod::Ptr modulator (meta ? static_cast<AutoMod*> (new MetaMod()) : new AutoMod());
            if (entry.isValid())
            {
                modulator->loadState (entry);
                readLinks (*this, *modulator, entry);
            }
            // Added even without a saved entry, so the others keep their saved positions.
            restored.add (modulator);
        }
        {
            // The new list is complete before the lock is taken, so it is held only to release the
            // old modulators' targets and swap the lists.
            const juce::ScopedLock sl (lock);
            for (auto* old : list)
                resetModulatorTargets (*old);
            list = restored;
        }
        announceModulatorChange (bit);
    };

    restoreList (metaModsLock, metaMods, "numOfMetaMods", "metaMod", metaModsBit, true);
    restoreList (midiModsLock, midiMods, "numOfMidiMods", "midiMod", midiModsBit, false);
}
