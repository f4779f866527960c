/*
 * Runs the modulators for a block and carries their results into the value objects of linked
 * parameters. The block methods work on audioMods, audioMetaMods and audioMidiMods, copies of the
 * editable lists that runModulators refreshes first without waiting for a lock. Once the links are
 * applied, commitModulation turns each target's block sum into an offset and a value, then zeroes
 * the sums for the next block. Audio-rate modulators take a separate path through applyModulation
 * and finishAudioRateModulation, using per-sample buffers. The remaining methods latch values for
 * display or undo links and their effects.
 */
#include "core/processor/InternalPlugin.h"

#include "core/shared/MySharedData.h"
#include "parameters/MetaMod.h"
#include "parameters/ParameterWriteGate.h"

namespace
{
// Each list has its own bit, so one atomic integer can mark several at once: 5 means the mods and
// MIDI lists wait to be copied and the meta list does not.
constexpr int modsPendingBit = 1;
constexpr int metaModsPendingBit = 2;
constexpr int midiModsPendingBit = 4;

// Calls fn (param, valueObject) for every active link of the modulator whose target lives.
template <typename Fn>
void forEachLiveTarget (const AutoMod& mod, Fn&& fn)
{
    const AutoMod::LinkReader links (mod);
    for (const auto& link : links)
    {
        // Several links may lead to one target, and fn then runs once for each of them, so it must
        // tolerate being repeated on the same store.
        if (! link.isActive())
            continue;
        if (auto* param = link.target.get())
            if (const auto vo = param->getValueObject())
                fn (*param, *vo);
    }
}

template <typename Fn>
void forEachAudioRateTarget (const AutoMod& mod, Fn&& fn)
{
    forEachLiveTarget (mod, [&fn] (MidiParam&, ParameterValueObject& vo)
                       {
                           if (vo.isAudioRate())
                               fn (vo);
                       });
}

// Uses the same takesPartInLinks filter and link walk as commitBlockOffsets. If the two drifted
// apart, a committed sum could survive into the next block.
void resetBlockSums (const AudioModList& list) noexcept
{
    for (auto* mod : list.mods)
        if (mod != nullptr && mod->takesPartInLinks())
            forEachLiveTarget (*mod, [] (MidiParam&, ParameterValueObject& vo) { vo.setBlockModulationSum (0.0f); });
}
} // namespace

//==============================================================================
bool InternalPlugin::hasModulationToRun() const noexcept
{
    // Two or more entries count as work without a look at their types, while a single entry counts
    // only if its type is not none.
    if (audioMods.size() > 1)
        return true;
    if (auto* only = audioMods.getModulator (0))
        if (only->getType() != AutoMod::none)
            return true;
    return ! audioMetaMods.isEmpty() || ! audioMidiMods.isEmpty();
}

// Handles only the lists whose bit is set, each under its own lock. With 5 pending and the MIDI
// lock busy, the mods list is copied and its bit cleared, which leaves 4, so the next call tries
// the MIDI list alone.
void InternalPlugin::refreshAudioModLists()
{
    struct Pair
    {
        int bit;
        juce::CriticalSection& lock;
        const juce::ReferenceCountedArray<AutoMod>& editable;
        const juce::ReferenceCountedArray<AutoMod::ModState>& editableStates;
        AudioModList& copy;
    };

    const Pair pairs[] = { { modsPendingBit, modsLock, mods, modStates, audioMods },
                           { metaModsPendingBit, metaModsLock, metaMods, metaModStates, audioMetaMods },
                           { midiModsPendingBit, midiModsLock, midiMods, midiModStates, audioMidiMods } };

    for (const auto& pair : pairs)
    {
        if ((pendingListCopies.load() & pair.bit) == 0)
            continue;

        // The audio thread never waits here: a busy list keeps its old copy until a later block.
        const juce::ScopedTryLock stl (pair.lock);
        // The bit is cleared only after a successful copy and while the lock is still held.
        // syncEditableModStates sets it under the same lock, so its request cannot land between
        // the copy and the clear and get lost.
        if (stl.isLocked() && pair.copy.refreshFrom (pair.editable, pair.editableStates, modReleasePool))
            pendingListCopies.fetch_and (~pair.bit);
    }
}

void InternalPlugin::syncEditableModStates()
{
    struct Pair
    {
        int bit;
        juce::CriticalSection& lock;
        juce::ReferenceCountedArray<AutoMod>& editable;
        juce::ReferenceCountedArray<AutoMod::ModState>& editableStates;
    };

    const Pair pairs[] = { { modsPendingBit, modsLock, mods, modStates },
                           { metaModsPendingBit, metaModsLock, metaMods, metaModStates },
                           { midiModsPendingBit, midiModsLock, midiMods, midiModStates } };

    // States are made here rather than on the audio thread, where making one would allocate.
    for (const auto& pair : pairs)
    {
        const juce::ScopedLock sl (pair.lock);
        // The test is on length alone: three modulators with two states lead to a sync and a new
        // copy, while equal lengths leave the bit untouched.
        if (pair.editableStates.size() != pair.editable.size())
        {
            AutoMod::syncStates (pair.editableStates, pair.editable);
            pendingListCopies.fetch_or (pair.bit);
        }
    }
}

//==============================================================================
void InternalPlugin::runModulators (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (! (isMaster || hostedInSlot))
        return;

    // Must come before hasModulationToRun, which reads the copies. The other way round, the early
    // return would keep the first modulator ever added from being copied at all.
    refreshAudioModLists();

    if (! hasModulationToRun())
        return;

    const int numSamples = buffer.getNumSamples();
    // Modulators run at the rate of the buffer they modulate: the oversampled one for the master.
    const double rate = getProcessingSampleRate();

    for (int i = 0; i < audioMetaMods.size(); ++i)
    {
        auto* mod = audioMetaMods.getModulator (i);
        auto* state = audioMetaMods.getState (i);
        if (mod == nullptr || state == nullptr || ! mod->isEnabled())
            continue;
        state->numSamples = numSamples;
        state->sampleRate = rate;
        mod->process (state);
    }

    // An instrument's level is a gate: 1 with one held note or five, 0 with none. An effect uses
    // the RMS of channel 0 alone, so a constant 0.5 there gives 0.5, and an empty or cleared
    // buffer leaves 0.
    const bool instrument = isInstrument || getTotalNumInputChannels() == 0 || wrapperType == wrapperType_Standalone;
    float inputLevel = 0.0f;
    if (instrument)
        inputLevel = heldNoteCount.load() >= 1 ? 1.0f : 0.0f;
    else if (buffer.getNumChannels() > 0 && numSamples > 0 && ! buffer.hasBeenCleared())
        inputLevel = buffer.getRMSLevel (0, 0, numSamples);

    for (int i = 0; i < audioMods.size(); ++i)
    {
        auto* mod = audioMods.getModulator (i);
        auto* state = audioMods.getState (i);
        if (mod == nullptr || state == nullptr || ! mod->isEnabled())
            continue;
        state->numSamples = numSamples;
        state->sampleRate = rate;
        state->inputLevel = inputLevel;
        mod->process (state);
    }

    // The per-sample buffers hold this block's modulation only.
    AutoMod::clearPerSampleTargets (audioMods.mods, numSamples);
    AutoMod::clearPerSampleTargets (audioMetaMods.mods, numSamples);
    AutoMod::clearPerSampleTargets (audioMidiMods.mods, numSamples);

    // All three clears are done before the first list is applied. Clearing between these calls
    // would erase what an earlier list had written for a target that a later list shares.
    AutoMod::applyLinks (audioMods.mods, audioMods.states, nullptr, numSamples, true, true);
    AutoMod::applyLinks (audioMetaMods.mods, audioMetaMods.states, nullptr, numSamples, true, true);
    if (! audioMidiMods.isEmpty())
        AutoMod::applyLinks (audioMidiMods.mods, audioMidiMods.states, nullptr, numSamples, true, true);
}

// Goes over the whole list in separate passes: prepare, process, render. Modulators can share a
// target, so its buffer must be ready before the first of them runs and is rendered only after the
// last; merging the loops would break that order.
void InternalPlugin::applyModulation (juce::AudioBuffer<float>& buffer)
{
    bool anyAudioRate = false;
    for (auto* mod : audioMods.mods)
    {
        if (mod == nullptr || mod->getType() != AutoMod::audioRate)
            continue;
        anyAudioRate = true;
        forEachAudioRateTarget (*mod, [mod] (ParameterValueObject& vo) { vo.setModulationColour (mod->colour); });
    }

    if (! (isMaster || hostedInSlot) || ! anyAudioRate)
        return;

    const int numSamples = buffer.getNumSamples();

    for (auto* mod : audioMods.mods)
    {
        if (mod == nullptr || mod->getType() != AutoMod::audioRate)
            continue;
        mod->beginAudioRateBlock();
        const bool skipped = mod->isSelectedSourceSkipped();
        forEachAudioRateTarget (*mod, [skipped, numSamples] (ParameterValueObject& vo)
                                {
                                    vo.setAudioRateFed (false);
                                    if (! skipped)
                                        vo.prepareAudioRateBuffer (numSamples);
                                });
    }

    const auto bpm = sharedData != nullptr ? sharedData->getTransport().getBpm() : 120.0;

    for (int i = 0; i < audioMods.size(); ++i)
    {
        auto* mod = audioMods.getModulator (i);
        if (mod == nullptr || mod->getType() != AutoMod::audioRate || ! mod->isEnabled())
            continue;

        if (auto* state = audioMods.getState (i))
            state->numSamples = numSamples;

        if (! mod->isSelectedSourceSkipped())
            mod->processAudioRate (buffer, getProcessingSampleRate(), bpm);

        // In the first pass the last modulator in the list set the colour of a shared target, even
        // if disabled. Here the last enabled one gets the final say.
        forEachAudioRateTarget (*mod, [mod] (ParameterValueObject& vo) { vo.setModulationColour (mod->colour); });
    }

    for (auto* mod : audioMods.mods)
    {
        if (mod == nullptr || mod->getType() != AutoMod::audioRate || mod->isSelectedSourceSkipped())
            continue;
        forEachAudioRateTarget (*mod, [numSamples] (ParameterValueObject& vo) { vo.renderAudioRateValues (numSamples); });
    }
}

// Belongs after applyModulation. Modulators that have no fresh display by then get it cleared, and
// the buffers of their targets are prepared again.
void InternalPlugin::finishAudioRateModulation (int numSamples)
{
    if (! (isMaster || hostedInSlot))
        return;

    for (auto* mod : audioMods.mods)
    {
        if (mod == nullptr || mod->getType() != AutoMod::audioRate || mod->hasFreshAudioRateDisplay())
            continue;

        mod->clearAudioRateDisplay();
        forEachAudioRateTarget (*mod, [numSamples] (ParameterValueObject& vo) { vo.prepareAudioRateBuffer (numSamples); });
    }
}

//==============================================================================
void InternalPlugin::commitModulation()
{
    // A state load rewrites the values and ranges read here: while one runs the block's sums
    // are dropped, and stores the last block modulated wait for the block after the load.
    {
        const ParameterWriteGate::Writer writer;
        if (writer.isOpen())
        {
            // Only the commits depend on this test. finishBlock runs either way, because stores
            // must also return to their own values once the last modulator has gone.
            if (hasModulationToRun())
            {
                // The sums are reset only after every list was committed: a store linked from
                // two lists must see its whole sum each time it is visited.
                commitBlockOffsets (audioMods);
                // If two lists bring 0.2 and 0.1 to one store, both visits see 0.3 and write the
                // same value. A reset after the first list would make the second visit write the
                // unmodulated value.
                commitBlockOffsets (audioMetaMods);
                commitBlockOffsets (audioMidiMods);
            }

            // Whatever the last block modulated and this one did not goes back to its own value.
            modulatedStores.finishBlock (modReleasePool);
        }
    }

    // Reached even when the gate was closed, so the sums of a block that fell into a state load do
    // not leak into the next one.
    if (hasModulationToRun())
    {
        resetBlockSums (audioMods);
        resetBlockSums (audioMetaMods);
        resetBlockSums (audioMidiMods);
    }
}

void InternalPlugin::commitBlockOffsets (const AudioModList& list)
{
    for (auto* mod : list.mods)
    {
        if (mod == nullptr || ! mod->takesPartInLinks())
            continue;

        forEachLiveTarget (*mod, [this] (MidiParam& param, ParameterValueObject& vo)
                           {
                               // finishBlock restores stores that were not visited in this block,
                               // so each store written here has to be visited first.
                               modulatedStores.visit (vo);
                               const auto sum = vo.getBlockModulationSum();
                               if (param.modulationOffsetEnabled.load (std::memory_order_relaxed))
                                   vo.setModulationOffset (sum);

                               // Recomputed from the stored proportion even for a zero sum, so a
                               // parameter returns to its own value when its modulation ends.
                               const auto v = ModulatedStores::modulatedValue (vo, sum);
                               if (v != vo.getValue())
                                   vo.setValue (v, false);
                           });
    }
}

void InternalPlugin::latchLinkedDisplayModulation()
{
    for (auto* mod : audioMetaMods.mods)
        if (auto* metaMod = dynamic_cast<MetaMod*> (mod))
            if (const auto vo = metaMod->getMetaParam().getValueObject())
                vo->latchDisplayModulation();

    // Latching is idempotent, so a store reached twice needs no bookkeeping.
    for (const auto* list : { &audioMods, &audioMetaMods, &audioMidiMods })
        for (auto* mod : list->mods)
            if (mod != nullptr && mod->isEnabled() && mod->getType() != AutoMod::none)
                forEachLiveTarget (*mod, [] (MidiParam&, ParameterValueObject& vo) { vo.latchDisplayModulation(); });
}

//==============================================================================
void InternalPlugin::removeModLinks (int firstIndex, int count)
{
    // Indices become pointers first, so the parameters must still exist at this point. Negative
    // indices are clipped without moving the end: -2 with a count of 5 covers 0, 1 and 2.
    juce::Array<const MidiParam*> removed;
    for (int i = juce::jmax (0, firstIndex); i < firstIndex + count; ++i)
        if (auto* p = getParamIfExists (i))
            removed.add (p);

    if (! removed.isEmpty())
    {
        const auto linksToRemoved = [&removed] (const ModLink& link)
        {
            auto* target = link.target.get();
            return target != nullptr && removed.contains (target);
        };

        for (auto [lock, list] : { std::pair { &modsLock, &mods }, std::pair { &metaModsLock, &metaMods }, std::pair { &midiModsLock, &midiMods } })
        {
            const juce::ScopedLock sl (*lock);
            for (auto* mod : *list)
                if (mod != nullptr)
                    mod->removeLinksIf (linksToRemoved);
        }
    }

    modulatorBroadcaster.sendChangeMessage();
}

void InternalPlugin::clearModulationOfTargets (AutoMod& modulator)
{
    if (modulator.getType() == AutoMod::none)
        return;

    const AutoMod::LinkReader links (modulator);
    // Walks the links directly because forEachLiveTarget would pass over inactive ones, whose
    // targets are to be reset here as well.
    for (const auto& link : links)
    {
        auto* param = link.target.get();
        const auto vo = param != nullptr ? param->getValueObject() : nullptr;
        if (vo == nullptr)
            continue;

        vo->setBlockModulationSum (0.0f);
        vo->setDisplayModulation (0.0f);
        param->setModulationOffset (0.0f);
        if (modulator.getType() == AutoMod::audioRate)
            vo->clearModulation();

        // The block commit no longer visits this store; without this it would keep the last
        // modulated value.
        vo->setValue (ModulatedStores::modulatedValue (*vo, 0.0f), false);
    }
}
