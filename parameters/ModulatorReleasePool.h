#pragma once

#include "parameters/MessageThreadPoll.h"

#include <juce_events/juce_events.h>

#include <array>
#include <functional>

/** Keeps objects that the audio thread lets go of alive until the message thread frees them.

    The audio thread must never drop the last reference to a modulator or a state: freeing
    it would run its destructor there. It hands such references here instead (retain); a
    shared poll on the message thread releases them and runs an optional housekeeping task. The
    queue is single-producer (audio thread) and single-consumer (message thread).

    The other way round, an object that another thread replaces while the audio thread may
    still hold it is retired here; the poll frees it once the pool is its only owner.
*/
class ModulatorReleasePool : private MessageThreadPoll::Client
{
public:
    static constexpr int capacity = 1024;

    explicit ModulatorReleasePool (std::function<void()> housekeeping = {});
    ~ModulatorReleasePool() override;

    /** Audio thread: takes over one reference to the object (raising its count). Returns
        false, taking nothing, when the pool is full. */
    bool retain (juce::ReferenceCountedObject* object) noexcept;
    /** Room left for retain calls before the message thread drains the pool. */
    int getFreeSpace() const noexcept { return fifo.getFreeSpace(); }

    /** Any thread but the audio thread: takes over one reference to the object, which is
        freed on the message thread once nobody else holds it. */
    void retire (juce::ReferenceCountedObject* object);

    /** Message thread: drops every reference held and frees the retired objects that nobody
        else holds, then runs the housekeeping task. */
    void releaseAll();

private:
    void poll() override { releaseAll(); }
    void drain();
    void releaseRetired (bool onlyUnshared);

    juce::AbstractFifo fifo { capacity };
    std::array<juce::ReferenceCountedObject*, (size_t) capacity> held {};
    std::function<void()> housekeeping;

    juce::CriticalSection retiredLock;
    juce::Array<juce::ReferenceCountedObject*> retired;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulatorReleasePool)
};
