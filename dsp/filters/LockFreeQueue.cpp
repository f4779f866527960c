/*
 * A ring of floats between one writing and one reading thread, with the positions kept by a JUCE
 * AbstractFifo. Writers store the samples while their scope object lives, and its destructor
 * publishes them; reads free their space the same way. One slot stays empty, so a capacity of 8
 * holds 7 values.
 */
#include "dsp/filters/LockFreeQueue.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

LockFreeQueue::LockFreeQueue (int capacity)
    : fifo (juce::jmax (1, capacity))
    , ring ((size_t) juce::jmax (1, capacity), 0.0f)
{
}

// Resizing drops what is queued and may allocate, so neither thread may be using the queue
// meanwhile.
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

int LockFreeQueue::push (const float* samples, int numSamples) noexcept
{
    if (samples == nullptr || numSamples <= 0)
        return 0;

    // Of an oversized block only the end is offered: with capacity 8, 20 samples start at index
    // 13. Queued values are not overwritten, so with less room only the first of those 7 fit.
    const int kept = juce::jmin (numSamples, fifo.getTotalSize() - 1);
    const float* newest = samples + (numSamples - kept);

    const auto scope = fifo.write (kept);
    if (scope.blockSize1 > 0)
        juce::FloatVectorOperations::copy (ring.data() + scope.startIndex1, newest, scope.blockSize1);
    if (scope.blockSize2 > 0)
        juce::FloatVectorOperations::copy (ring.data() + scope.startIndex2, newest + scope.blockSize1, scope.blockSize2);
    return scope.blockSize1 + scope.blockSize2;
}

int LockFreeQueue::readIntoRing (float* ringArray, int ringSize, int writePosition) noexcept
{
    if (writePosition < 0 || ringArray == nullptr || ringSize <= 0 || writePosition >= ringSize)
        return 0;

    // The oldest surplus is skipped, so one call cannot lap the destination.
    const int waiting = fifo.getNumReady();
    if (waiting > ringSize)
        fifo.finishedRead (waiting - ringSize);

    const auto scope = fifo.read (juce::jmin (waiting, ringSize));
    int position = writePosition;
    const auto copyWrapped = [&] (const float* source, int count)
    {
        // The position carries over between both calls: in a ring of 8, five samples from 6 fill 6
        // and 7, then 0 to 2.
        while (count > 0)
        {
            const int run = juce::jmin (count, ringSize - position);
            juce::FloatVectorOperations::copy (ringArray + position, source, run);
            source += run;
            count -= run;
            position = (position + run) % ringSize;
        }
    };
    copyWrapped (ring.data() + scope.startIndex1, scope.blockSize1);
    copyWrapped (ring.data() + scope.startIndex2, scope.blockSize2);
    return scope.blockSize1 + scope.blockSize2;
}
