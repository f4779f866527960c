#pragma once

#include "parameters/AutoMod.h"
#include "parameters/ModulatorReleasePool.h"

/** The audio thread's copy of one modulator list and its state list.

    Only the audio thread touches it once the processor runs. A refresh copies the pointers
    of the editable lists into storage reserved up front, so it never allocates, and hands
    the references it drops to a release pool unless the editable lists still hold them, so
    it never frees. Lists longer than the reserve run their first maxEntries modulators.
*/
class AudioModList
{
public:
    static constexpr int maxEntries = 128;

    AudioModList();
    ~AudioModList();

    /** Audio thread, with the editable lists' locks held: becomes a copy of them. Returns
        false, changing nothing, when the pool has no room for what it would drop. */
    bool refreshFrom (const juce::ReferenceCountedArray<AutoMod>& editableMods,
                      const juce::ReferenceCountedArray<AutoMod::ModState>& editableStates,
                      ModulatorReleasePool& pool);

    int size() const noexcept { return mods.size(); }
    bool isEmpty() const noexcept { return mods.isEmpty(); }
    AutoMod* getModulator (int index) const noexcept { return mods.getObjectPointer (index); }
    /** The state of the modulator at the index, or null when the list has none for it. */
    AutoMod::ModState* getState (int index) const noexcept { return juce::isPositiveAndBelow (index, states.size()) ? states.getObjectPointerUnchecked (index) : nullptr; }

    juce::ReferenceCountedArray<AutoMod> mods;
    juce::ReferenceCountedArray<AutoMod::ModState> states;

private:
    template <typename ObjectType>
    static int countDropped (const juce::ReferenceCountedArray<ObjectType>& current,
                             const juce::ReferenceCountedArray<ObjectType>& next);
    template <typename ObjectType>
    static void replace (juce::ReferenceCountedArray<ObjectType>& current,
                         const juce::ReferenceCountedArray<ObjectType>& next,
                         ModulatorReleasePool& pool);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioModList)
};
