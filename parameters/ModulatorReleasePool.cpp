/*
 * Holds references to counted objects until a polling pass drops them, by two routes. References
 * from retain wait in a queue and go on the next pass, while those from retire wait in a locked
 * array until the pool's own is the only one left. The destructor stops the polling first, then
 * empties both routes whatever the counts.
 */
#include "parameters/ModulatorReleasePool.h"

ModulatorReleasePool::ModulatorReleasePool (std::function<void()> task)
    : housekeeping (std::move (task))
{
    startPolling();
}

ModulatorReleasePool::~ModulatorReleasePool()
{
    stopPolling();
    drain();
    releaseRetired (false);
}

bool ModulatorReleasePool::retain (juce::ReferenceCountedObject* object) noexcept
{
    if (object == nullptr)
        return true;

    // The slot is filled before scope ends and publishes it, so the reader never meets an unfilled
    // one. The queue keeps one slot free, so 1024 slots hold at most 1023 references.
    const auto scope = fifo.write (1);
    if (scope.blockSize1 < 1)
        return false;

    object->incReferenceCount();
    held[(size_t) scope.startIndex1] = object;
    return true;
}

void ModulatorReleasePool::retire (juce::ReferenceCountedObject* object)
{
    if (object == nullptr)
        return;

    const juce::ScopedLock sl (retiredLock);
    // Two entries for one object would hold its count at 2 or more, and it would never pass the
    // test for 1 in releaseRetired.
    if (retired.contains (object))
        object->decReferenceCount(); // the entry already there keeps it alive
    else
        retired.add (object);
}

void ModulatorReleasePool::releaseRetired (bool onlyUnshared)
{
    juce::Array<juce::ReferenceCountedObject*> unshared;
    {
        const juce::ScopedLock sl (retiredLock);
        for (int i = retired.size(); --i >= 0;)
        {
            // A count of 1 is the pool's own reference: with no other holder left, nobody can
            // take a new one between this check and the release.
            if (! onlyUnshared || retired.getUnchecked (i)->getReferenceCount() == 1)
            {
                unshared.add (retired.getUnchecked (i));
                retired.remove (i);
            }
        }
    }

    for (auto* object : unshared)
        object->decReferenceCount();
}

void ModulatorReleasePool::releaseAll()
{
    // The queue goes first: an object both queued and retired loses the queue's reference here and
    // can be freed in the same pass.
    drain();
    releaseRetired (true);
    if (housekeeping)
        housekeeping();
}

void ModulatorReleasePool::drain()
{
    const auto ready = fifo.getNumReady();
    if (ready <= 0)
        return;

    const auto scope = fifo.read (ready);
    const auto releaseRange = [this] (int start, int count)
    {
        for (int i = start; i < start + count; ++i)
        {
            auto* object = std::exchange (held[(size_t) i], nullptr);
            if (object != nullptr)
                object->decReferenceCount();
        }
    };
    // A run that wraps comes in two parts: ten entries from slot 1020 are 1020 to 1023, then 0 to
    // 5.
    releaseRange (scope.startIndex1, scope.blockSize1);
    releaseRange (scope.startIndex2, scope.blockSize2);
}
