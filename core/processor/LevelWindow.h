#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <vector>

/** Sliding-window level analyser: running mean, RMS and peak of the last n samples.

    The channel strip meters with it (100 ms windows) and the compressor and the
    transfer-curve dynamics effect use it as their detector.

    The ring is cut into chunks of chunkSize samples, each summarised once when it is full
    (sum, sum of squares, peak). A reading adds up the summaries of the whole chunks inside
    the window, the chunk being filled and the part of the oldest chunk still inside. The
    chunk peaks are kept in a monotonic queue, so a sample costs constant amortised work
    whatever the window length, and a block is summarised with vectorisable loops.

    Pushing happens on one thread (the audio thread). The readings are also published as
    atomics, so a meter on the message thread may read them while samples are pushed; it
    sees a value from the middle of a block at worst.
*/
class LevelWindow
{
public:
    static constexpr int defaultWindowLength = 1024;
    static constexpr int chunkSize = 128;

    explicit LevelWindow (int n = defaultWindowLength);

    /** Resets the window to n samples. Nothing happens when n is the current length or not
        positive. The ring grows to 2n (rounded up to whole chunks) when smaller (this
        allocates) and never shrinks. */
    void setWindowLength (int n);
    int getWindowLength() const noexcept { return windowLength; }

    /** Adds one sample and updates the readings. */
    void pushSample (float x) noexcept;

    /** Adds count samples; the readings are updated once at the end. */
    void pushBlock (const float* samples, int count) noexcept;

    /** Brings every reading up to date with the samples pushed so far. */
    void publish() noexcept;

    float getRms() const noexcept { return publishedRms.load (std::memory_order_relaxed); }
    float getMean() const noexcept { return publishedMean.load (std::memory_order_relaxed); }
    /** The largest absolute sample in the window; 0 when the ring is empty. */
    float getMax() const noexcept { return publishedMax.load (std::memory_order_relaxed); }

private:
    struct Summary
    {
        double sum = 0.0, squares = 0.0;
        float peak = 0.0f;

        void add (const Summary& other) noexcept;
    };

    struct QueuedPeak
    {
        std::int64_t chunk;
        float peak;
    };

    /** Copies samples into the chunk being filled (never past its end). */
    void addToChunk (const float* data, int count) noexcept;
    void completeChunk() noexcept;
    /** The ring index of a position among the last ring's worth of samples. */
    int ringIndex (std::int64_t position) const noexcept;
    int queueIndex (int offset) const noexcept;
    /** Forgets the chunks that are no longer wholly inside the window. */
    void dropLeftChunks() noexcept;
    /** Summary of the oldest samples still inside, from the window's start to its chunk's end. */
    Summary summariseLeavingEdge (std::int64_t start, std::int64_t end, bool withPeak) noexcept;
    /** What the window holds now; withPeak false, only its sum is sure (all the mean needs). */
    Summary summariseWindow (bool withPeak) noexcept;

    std::vector<float> samples;
    std::vector<Summary> chunks;
    std::vector<QueuedPeak> peakQueue;
    int peakHead = 0, peakCount = 0;
    std::int64_t written = 0;
    int writePos = 0;
    int windowLength = 0;

    // The whole chunks still inside the window: the oldest one and their summed summaries.
    std::int64_t oldestWholeChunk = 0;
    int oldestSlot = 0;
    double wholeSum = 0.0, wholeSquares = 0.0;
    int soundingChunks = 0;
    Summary filling;

    // The part of the oldest chunk still inside, carried across pushes of single samples.
    std::int64_t edgeStart = -1, edgeEnd = -1;
    Summary edge;
    // A sample as loud as the edge's peak has left since the peak was last found.
    bool edgePeakStale = false;

    double rms = 0.0;
    double mean = 0.0;

    std::atomic<float> publishedRms { 0.0f }, publishedMean { 0.0f }, publishedMax { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelWindow)
};
