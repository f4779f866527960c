#pragma once

#include "parameters/ModulatorReleasePool.h"

#include <juce_core/juce_core.h>

#include <atomic>

class MidiParam;
class ParameterValueObject;

/** The message thread's upkeep of every parameter in the process.

    Each MidiParam holds it through a juce::SharedResourcePointer, so there is one while any
    parameter exists. Value stores that a parameter lets go of are retired here and freed on
    the message thread once no other thread holds them (the audio thread may still be using
    one it read before the swap). Values set on other threads are written into the parameters'
    state trees here, so the audio thread never writes a tree.
*/
class ParameterHousekeeper
{
public:
    ParameterHousekeeper() = default;

    void add (MidiParam& param);
    void remove (MidiParam& param);

    /** Takes over one reference to a store that a parameter no longer publishes. */
    void retire (ParameterValueObject* store);

    /** A parameter left a value for the message thread to write (any thread, lock-free). */
    void notePendingState() noexcept { anyStatePending.store (true); }

private:
    void writePendingStates();

    juce::CriticalSection paramsLock;
    juce::SortedSet<MidiParam*> params;
    // Spares the poll a walk of every parameter in the process while nothing was left.
    std::atomic<bool> anyStatePending { false };
    // Last, so its timer stops before the list it walks goes.
    ModulatorReleasePool pool { [this]
                                { writePendingStates(); } };

    JUCE_DECLARE_NON_COPYABLE (ParameterHousekeeper)
};
