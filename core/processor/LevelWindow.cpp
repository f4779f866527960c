#include "core/processor/LevelWindow.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace
{
std::int64_t divideRoundingUp (std::int64_t a, std::int64_t b) noexcept
{
    return (a + b - 1) / b;
}
} // namespace

void LevelWindow::Summary::add (const Summary& other) noexcept
{
    sum += other.sum;
    squares += other.squares;
    peak = std::max (peak, other.peak);
}

namespace
{
/** A term of every sample of the whole groups of eight, added in eight running lanes and
    folded. A loop per kind of sum lets the compiler run the lanes side by side in vector
    registers, where sums, squares and peaks in one loop stay scalar; the sums stay in double. */
template <typename Term>
double laneSum (const float* x, int whole, Term term) noexcept
{
    double lanes[8] = {};
    for (int i = 0; i < whole; i += 8)
        for (int k = 0; k < 8; ++k)
            lanes[k] += term ((double) x[i + k]);
    return ((lanes[0] + lanes[2]) + (lanes[4] + lanes[6])) + ((lanes[1] + lanes[3]) + (lanes[5] + lanes[7]));
}

double identity (double v) noexcept { return v; }
double square (double v) noexcept { return v * v; }

/** Sum, sum of squares and peak of count samples; copies them on the way when copy is given. */
template <typename Summary>
Summary summarise (const float* x, int count, float* copy = nullptr) noexcept
{
    if (copy != nullptr)
        std::copy (x, x + count, copy);

    Summary result;
    const int whole = count - count % 8;
    result.sum += laneSum (x, whole, identity);
    result.squares += laneSum (x, whole, square);
    for (int i = whole; i < count; ++i)
    {
        const auto v = (double) x[i];
        result.sum += v;
        result.squares += v * v;
    }
    // The largest magnitude is the larger of the largest sample and the negated smallest.
    const auto range = juce::FloatVectorOperations::findMinAndMax (x, count);
    result.peak = std::max ({ result.peak, range.getEnd(), -range.getStart() });
    return result;
}

/** The sum alone of count samples, added in the order summarise adds them (eight running
    lanes, then the rest one by one), so that it is the same to the last bit. */
double sumOf (const float* x, int count) noexcept
{
    const int whole = count - count % 8;
    double result = 0.0;
    result += laneSum (x, whole, identity);
    for (int i = whole; i < count; ++i)
        result += (double) x[i];
    return result;
}
} // namespace

LevelWindow::LevelWindow (int n)
{
    setWindowLength (n);
}

void LevelWindow::setWindowLength (int n)
{
    if (n == windowLength || n <= 0)
        return;

    windowLength = n;

    // Whole chunks, so that no chunk straddles the ring's end.
    const auto ringSize = (size_t) divideRoundingUp ((std::int64_t) n * 2, chunkSize) * chunkSize;
    if (samples.size() < ringSize)
    {
        samples.resize (ringSize);
        chunks.resize (ringSize / chunkSize);
        // One place more than chunks: a chunk is queued before the ones that left are dropped.
        peakQueue.resize (ringSize / chunkSize + 1);
    }

    std::fill (samples.begin(), samples.end(), 0.0f);
    written = 0;
    writePos = 0;
    oldestWholeChunk = 0;
    oldestSlot = 0;
    wholeSum = wholeSquares = 0.0;
    soundingChunks = 0;
    filling = {};
    peakHead = peakCount = 0;
    edgeStart = edgeEnd = -1;
    edgePeakStale = false;
    edge = {};
    rms = mean = 0.0;
    publish();
}

int LevelWindow::ringIndex (std::int64_t position) const noexcept
{
    const auto index = writePos - (int) (written - position);
    return index < 0 ? index + (int) samples.size() : index;
}

int LevelWindow::queueIndex (int offset) const noexcept
{
    const auto index = peakHead + offset;
    return index >= (int) peakQueue.size() ? index - (int) peakQueue.size() : index;
}

void LevelWindow::addToChunk (const float* data, int count) noexcept
{
    if (count == 1)
    {
        // One sample adds to the sums as the summary of one would, without the vector set-up.
        const auto x = *data;
        samples[(size_t) writePos] = x;
        filling.sum += (double) x;
        filling.squares += (double) x * (double) x;
        filling.peak = std::max (filling.peak, std::abs (x));
    }
    else
    {
        filling.add (summarise<Summary> (data, count, samples.data() + writePos));
    }
    written += count;
    writePos += count;
    if (writePos == (int) samples.size())
        writePos = 0;

    if (writePos % chunkSize == 0)
        completeChunk();
}

void LevelWindow::completeChunk() noexcept
{
    const auto chunk = written / chunkSize - 1;
    const auto slot = (writePos == 0 ? (int) chunks.size() : writePos / chunkSize) - 1;
    chunks[(size_t) slot] = filling;
    wholeSum += filling.sum;
    wholeSquares += filling.squares;
    if (filling.squares > 0.0)
        ++soundingChunks;

    // Drop from the back every chunk that can no longer hold the window's peak (ties too).
    while (peakCount > 0 && peakQueue[(size_t) queueIndex (peakCount - 1)].peak <= filling.peak)
        --peakCount;
    peakQueue[(size_t) queueIndex (peakCount)] = { chunk, filling.peak };
    ++peakCount;

    filling = {};
    dropLeftChunks();
}

void LevelWindow::dropLeftChunks() noexcept
{
    const auto firstWhole = divideRoundingUp (std::max<std::int64_t> (0, written - windowLength), chunkSize);
    const auto completed = written / chunkSize;

    while (oldestWholeChunk < firstWhole && oldestWholeChunk < completed)
    {
        const auto& leaving = chunks[(size_t) oldestSlot];
        oldestSlot = oldestSlot + 1 == (int) chunks.size() ? 0 : oldestSlot + 1;
        wholeSum -= leaving.sum;
        wholeSquares -= leaving.squares;
        if (leaving.squares > 0.0)
            --soundingChunks;
        ++oldestWholeChunk;
    }
    // Only silence left: the totals drop what adding and taking out the same values rounded,
    // so that a silent window reads exactly 0.
    if (soundingChunks == 0)
        wholeSum = wholeSquares = 0.0;

    while (peakCount > 0 && peakQueue[(size_t) peakHead].chunk < firstWhole)
    {
        peakHead = queueIndex (1);
        --peakCount;
    }
}

LevelWindow::Summary LevelWindow::summariseLeavingEdge (std::int64_t start, std::int64_t end, bool withPeak) noexcept
{
    if (start >= end)
        return {};

    // The edge lies inside one chunk, so it is contiguous in the ring.
    const auto* base = samples.data() + ringIndex (start);
    const auto count = (int) (end - start);

    if (end == edgeEnd && start >= edgeStart)
    {
        // The same chunk as last time: take out what has left since. The peak holds unless
        // a sample as loud as it left.
        const auto* left = samples.data() + ringIndex (edgeStart);
        for (int i = 0; i < (int) (start - edgeStart); ++i)
        {
            const auto v = (double) left[i];
            edge.sum -= v;
            edge.squares -= v * v;
            edgePeakStale = edgePeakStale || std::abs (left[i]) == edge.peak;
        }
        edgeStart = start;

        // The peak is the largest of what is left, found again only when it is asked for.
        if (edgePeakStale && withPeak)
        {
            edge.peak = 0.0f;
            for (int i = 0; i < count; ++i)
                edge.peak = std::max (edge.peak, std::abs (base[i]));
            edgePeakStale = false;
        }
        return edge;
    }

    edge = summarise<Summary> (base, count);
    edgeStart = start;
    edgeEnd = end;
    edgePeakStale = false;
    return edge;
}

LevelWindow::Summary LevelWindow::summariseWindow (bool withPeak) noexcept
{
    Summary total;

    if (! samples.empty())
    {
        dropLeftChunks();

        const auto start = std::max<std::int64_t> (0, written - windowLength);
        const auto firstWhole = divideRoundingUp (start, chunkSize);
        const auto completed = written / chunkSize;

        if (firstWhole <= completed)
        {
            total.sum = wholeSum;
            total.squares = wholeSquares;
            total.peak = peakCount > 0 ? peakQueue[(size_t) peakHead].peak : 0.0f;
            total.add (filling);
            total.add (summariseLeavingEdge (start, firstWhole * chunkSize, withPeak));
        }
        else if (withPeak)
        {
            // The whole window lies inside the chunk being filled.
            total = summarise<Summary> (samples.data() + ringIndex (start), (int) (written - start));
        }
        else
        {
            total.sum = sumOf (samples.data() + ringIndex (start), (int) (written - start));
        }
    }
    return total;
}

void LevelWindow::publish() noexcept
{
    const auto total = summariseWindow (true);
    const auto n = (double) std::max (1, windowLength);
    rms = std::sqrt (std::max (0.0, total.squares) / n);
    mean = total.sum / n;
    publishedRms.store ((float) rms, std::memory_order_relaxed);
    publishedMean.store ((float) mean, std::memory_order_relaxed);
    publishedMax.store (total.peak, std::memory_order_relaxed);
}

void LevelWindow::pushSample (float x) noexcept
{
    pushBlock (&x, 1);
}

void LevelWindow::pushBlock (const float* data, int count) noexcept
{
    if (samples.empty() || windowLength < 1 || data == nullptr || count <= 0)
        return;

    while (count > 0)
    {
        const auto take = std::min (count, chunkSize - writePos % chunkSize);
        addToChunk (data, take);
        data += take;
        count -= take;
    }

    publish();
}
