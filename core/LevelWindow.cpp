/*
 * Keeps the mean, RMS and peak of the last samples up to date by adding each new sample and taking
 * out the one that leaves the window. Ring, sums and peak queue share the same ring indexes and
 * advance together in addSample, while publish copies the results to the atomics that the getters
 * read.
 */
#include "core/LevelWindow.h"

#include <algorithm>
#include <cmath>

LevelWindow::LevelWindow (int n)
{
    // With a length of 0 or less the ring stays empty, and the push methods then return at once.
    setWindowLength (n);
}

void LevelWindow::setWindowLength (int n)
{
    if (n == windowLength || n <= 0)
        return;

    windowLength = n;
    writePos = 0;
    sumSquares = rms = mean = 0.0;
    maxIndex = 0;

    const auto ringSize = (size_t) n * 2;
    if (samples.size() < ringSize)
    {
        samples.resize (ringSize);
        squares.resize (ringSize);
        order.resize (ringSize);
    }

    std::fill (samples.begin(), samples.end(), 0.0f);
    std::fill (squares.begin(), squares.end(), 0.0);
    orderHead = orderTail = 0;
    publish();
}

void LevelWindow::addSample (float x) noexcept
{
    const auto ringSize = (int) samples.size();
    const auto n = (double) windowLength;

    // The ring may be larger than the window, so the leaving sample is found by distance: window
    // 4, ring 8, writePos 1 gives -3, wrapped to 5.
    auto leaving = writePos - windowLength;
    if (leaving < 0)
        leaving += ringSize;

    mean += (double) x / n - (double) samples[(size_t) leaving] / n;
    samples[(size_t) writePos] = x;

    const auto square = (double) x * (double) x;
    // Rounding could push the running sum just below zero, hence the clamp.
    sumSquares = std::max (0.0, sumSquares - squares[(size_t) leaving] + square);
    squares[(size_t) writePos] = square;

    // The queue's front is the oldest entry, so it alone can be leaving.
    if (orderHead != orderTail && order[(size_t) orderHead] == leaving)
        orderHead = orderHead + 1 == ringSize ? 0 : orderHead + 1;

    // Drop from the back every sample that can no longer be the window's maximum (ties too).
    const auto magnitude = std::abs (x);
    while (orderHead != orderTail)
    {
        const auto back = orderTail == 0 ? ringSize - 1 : orderTail - 1;
        if (std::abs (samples[(size_t) order[(size_t) back]]) > magnitude)
            break;
        orderTail = back;
    }

    // Magnitudes now fall strictly from front to back, which makes the front the peak.
    order[(size_t) orderTail] = writePos;
    orderTail = orderTail + 1 == ringSize ? 0 : orderTail + 1;
    maxIndex = order[(size_t) orderHead];

    writePos = writePos + 1 == ringSize ? 0 : writePos + 1;
}

void LevelWindow::publish() noexcept
{
    rms = std::sqrt (std::max (0.0, sumSquares) / (double) std::max (1, windowLength));
    publishedRms.store ((float) rms, std::memory_order_relaxed);
    publishedMean.store ((float) mean, std::memory_order_relaxed);
    publishedMax.store (samples.empty() ? 0.0f : std::abs (samples[(size_t) maxIndex]),
                        std::memory_order_relaxed);
}

void LevelWindow::pushSample (float x) noexcept
{
    if (samples.empty() || windowLength < 1)
        return;

    addSample (x);
    publish();
}

void LevelWindow::pushBlock (const float* data, int count) noexcept
{
    if (samples.empty() || windowLength < 1 || data == nullptr || count <= 0)
        return;

    for (int i = 0; i < count; ++i)
        addSample (data[i]);

    publish();
}
