#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

/** Sliding-window level analyser: running mean, RMS and peak of the last n samples.

    The channel strip meters with it (100 ms windows) and the compressor and the
    transfer-curve dynamics effect use it as their detector. The peak is kept in a monotonic
    queue of ring indexes, so a sample costs constant amortised work whatever the length.

    Pushing happens on one thread (the audio thread). The readings are also published as
    atomics, so a meter on the message thread may read them while samples are pushed; it
    sees a value from the middle of a block at worst.
*/
class LevelWindow
{
public:
    static constexpr int defaultWindowLength = 1024;

    explicit LevelWindow (int n = defaultWindowLength);

    /** Resets the window to n samples. Nothing happens when n is the current length or not
        positive. The ring grows to 2n when smaller (this allocates) and never shrinks. */
    void setWindowLength (int n);
    int getWindowLength() const noexcept { return windowLength; }

    /** Adds one sample and updates the RMS. */
    void pushSample (float x) noexcept;

    /** Adds count samples; the RMS is updated once at the end. */
    void pushBlock (const float* samples, int count) noexcept;

    float getRms() const noexcept { return publishedRms.load (std::memory_order_relaxed); }
    float getMean() const noexcept { return publishedMean.load (std::memory_order_relaxed); }
    /** The largest absolute sample in the window; 0 when the ring is empty. */
    float getMax() const noexcept { return publishedMax.load (std::memory_order_relaxed); }

private:
    void addSample (float x) noexcept;
    void publish() noexcept;

    std::vector<float> samples;
    std::vector<double> squares;
    std::vector<int> order;
    int orderHead = 0, orderTail = 0;
    int writePos = 0;
    int windowLength = 0;
    double sumSquares = 0.0;
    int maxIndex = 0;
    double rms = 0.0;
    double mean = 0.0;

    std::atomic<float> publishedRms { 0.0f }, publishedMean { 0.0f }, publishedMax { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelWindow)
};
