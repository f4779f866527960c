/*
 * Holds an extra reference to each object passed to retain until drain gives it up, so the final
 * release, and with it any deletion, can happen in drain and not where the object was last used.
 */
#include "core/ModulatorReleasePool.h"

ModulatorReleasePool::ModulatorReleasePool (std::function<void()> task)
    : housekeeping (std::move (task))
{
    startTimer (intervalMs);
}

ModulatorReleasePool::~ModulatorReleasePool()
{
    stopTimer();
    drain();
}

bool ModulatorReleasePool::retain (juce::ReferenceCountedObject* object) noexcept
{
    if (object == nullptr)
        return true;

    const auto scope = fifo.write (1);
    // The queue is full: no reference was taken, and the caller has to deal with the false.
    if (scope.blockSize1 < 1)
        return false;

    object->incReferenceCount();
    // The slot is filled before the scope ends, since only then does the fifo show it to drain.
    held[(size_t) scope.startIndex1] = object;
    return true;
}

void ModulatorReleasePool::releaseAll()
{
    drain();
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
    releaseRange (scope.startIndex1, scope.blockSize1);
    releaseRange (scope.startIndex2, scope.blockSize2);
}
