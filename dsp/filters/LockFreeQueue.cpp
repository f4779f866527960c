#include "dsp/filters/LockFreeQueue.h"

#include <algorithm>

LockFreeQueue::LockFreeQueue (int capacity)
    : fifo (juce::jmax (1, capacity))
    , ring ((size_t) juce::jmax (1, capacity), 0.0f)
{
}

void LockFreeQueue::setCapacity (int n)
{
    n = juce::jmax (1, n);
    fifo.setTotalSize (n);
    ring.assign ((size_t) n, 0.0f);
}

bool LockFreeQueue::writeValue (float value) noexcept
{
    const auto scope = fifo.write (1);
    if (scope.blockSize1 + scope.blockSize2 < 1)
        return false;

    ring[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = value;
    return true;
}

int LockFreeQueue::readBlock (float* destination, int n) noexcept
{
    if (n <= 0 || destination == nullptr)
        return 0;

    const auto scope = fifo.read (n);
    std::copy_n (ring.data() + scope.startIndex1, scope.blockSize1, destination);
    std::copy_n (ring.data() + scope.startIndex2, scope.blockSize2, destination + scope.blockSize1);
    return scope.blockSize1 + scope.blockSize2;
}

void LockFreeQueue::skip (int n) noexcept
{
    if (n > 0)
        fifo.finishedRead (juce::jmin (n, fifo.getNumReady()));
}
