/*
 * Brings the audio thread's modulator and state pointers up to date in two passes: one counts what
 * both lists would drop, the other hands those objects to the pool and copies the new pointers.
 */
#include "core/processor/AudioModList.h"

AudioModList::AudioModList()
{
    mods.ensureStorageAllocated (maxEntries);
    states.ensureStorageAllocated (maxEntries);
}

AudioModList::~AudioModList() = default;

template <typename ObjectType>
int AudioModList::countDropped (const juce::ReferenceCountedArray<ObjectType>& current,
                                const juce::ReferenceCountedArray<ObjectType>& next)
{
    int dropped = 0;
    // The search covers all of next, so an object moved past maxEntries isn't counted as dropped.
    for (auto* object : current)
        if (object != nullptr && ! next.contains (object))
            ++dropped;
    return dropped;
}

template <typename ObjectType>
void AudioModList::replace (juce::ReferenceCountedArray<ObjectType>& current,
                            const juce::ReferenceCountedArray<ObjectType>& next,
                            ModulatorReleasePool& pool)
{
    // What the editable list still holds cannot reach a count of zero here: its lock is held.
    for (auto* object : current)
        if (object != nullptr && ! next.contains (object))
            pool.retain (object);

    // Must follow the retain loop, or this could release an object's last reference and delete it
    // here.
    current.clearQuick();
    const auto n = juce::jmin (next.size(), maxEntries);
    for (int i = 0; i < n; ++i)
        current.add (next.getObjectPointerUnchecked (i));
}

bool AudioModList::refreshFrom (const juce::ReferenceCountedArray<AutoMod>& editableMods,
                                const juce::ReferenceCountedArray<AutoMod::ModState>& editableStates,
                                ModulatorReleasePool& pool)
{
    // Both lists are counted before either changes: dropping 3 and 2 with room for 4 refuses the
    // whole refresh.
    if (countDropped (mods, editableMods) + countDropped (states, editableStates) > pool.getFreeSpace())
        return false;

    replace (mods, editableMods, pool);
    replace (states, editableStates, pool);
    return true;
}
