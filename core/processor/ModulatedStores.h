#pragma once

#include "parameters/ModulatorReleasePool.h"
#include "parameters/ParameterValueObject.h"

#include <array>

/** The value stores that the block's modulation commit wrote, for one processor.

    Audio thread only. A store the commit stops visiting (its link removed, its depth set to
    0, its modulator removed or retyped, the audio thread's copy of the list refreshed) is put
    back to its unmodulated value at the end of that block, so no modulation sticks. The
    list holds a reference to each store it names; references it lets go of are handed to
    the release pool, so a store is never freed on the audio thread.
*/
class ModulatedStores
{
public:
    static constexpr int capacity = 512;

    ModulatedStores() = default;
    ~ModulatedStores();

    /** Notes that this block's commit wrote the store. A store beyond the capacity is still
        written by the commit but not tracked. */
    void visit (ParameterValueObject& store) noexcept;

    /** Puts back every store the last block wrote and this one did not, then starts the
        next block's list. */
    void finishBlock (ModulatorReleasePool& pool) noexcept;

    /** The real value of a store with a modulation added to its stored proportion, placed in
        its current range the way the parameter places its own values. */
    static float modulatedValue (const ParameterValueObject& store, float modulation) noexcept;

    /** Takes everything a link's modulation left on the store away. */
    static void returnToUnmodulated (ParameterValueObject& store) noexcept;

private:
    // Room for a whole block's stores and for the previous block's ones that a full pool
    // could not take yet.
    using List = std::array<ParameterValueObject*, (size_t) (2 * capacity)>;

    List lists[2] {};
    int numInList[2] {};
    int currentList = 0;

    JUCE_DECLARE_NON_COPYABLE (ModulatedStores)
};
