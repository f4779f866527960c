#pragma once

#include "core/processor/InternalPlugin.h"
#include "dsp/filters/LockFreeQueue.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <vector>

/** The spectrum engine, and the built-in "FFT Processor" effect (id 12) that passes its
    audio through while it feeds its analysis queue.

    The audio thread pushes mono mixes of its blocks into queue A (the signal or an effect's
    output) and queue B (an effect's input, for difference curves). One reader thread asks for
    spectra: the getters slide the newest samples into a window of N, transform it and map the
    bins onto display points along the shared mel frequency axis, recomputing only when more
    than N / 8 new samples wait. Size changes are built off the audio thread and swapped in
    under the callback lock; the getters and size changes are ordered by a reader-side lock.
    While bar recording is on, every block is also written into a ring of one bar for the
    frame history; the history copies its windows out under the ring lock, which the audio
    thread only tries (a block that finds it busy is left out of the ring, never the output).
*/
class FFTProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 12;

    FFTProcessor();
    ~FFTProcessor() override;

    const juce::String getName() const override { return "FFT Processor"; }
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createPanel() override { return nullptr; }

    /** N becomes the smallest power of two not below size; a change empties both queues and
        sends a change message. Every caller asks for the Hann window. */
    void setFftSize (int size, bool hann = true);
    void setFftLengthMs (float milliseconds, bool hann = true);
    int getFftSize() const noexcept { return fftSize.load(); }

    /** Audio thread of an owning effect: input into queue B, output into queue A. */
    void pushInputAndOutput (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output);

    /** Reader thread. */
    const float* getSpectrum (int numPoints, bool logScale);
    const float* getSpectrumDifference (int numPoints);
    /** Reader thread: the same values copied into destination under the reader lock, so a
        size change or a second reader cannot free or overwrite them while they are copied.
        False (destination untouched) for numPoints <= 0. */
    bool copySpectrum (float* destination, int numPoints, bool logScale);
    bool copySpectrumDifference (float* destination, int numPoints);
    int getNumSamplesReady() const;
    juce::uint32 getLastPushTime() const noexcept { return lastPushTime.load(); }

    void performForwardFft (const float* samples, std::vector<juce::dsp::Complex<float>>& bins, bool applyWindow);
    void performInverseFft (float* samples, const std::vector<juce::dsp::Complex<float>>& bins);

    /** The bins and weights of every display point for one transform size, count of points
        and rate: the mel axis and the weights are worked out once, when one of the three
        changes, instead of at every spectrum. Built and applied on one reader thread. */
    class PointMap
    {
    public:
        /** Rebuilds the map unless it already stands for these; allocates when it does. */
        void update (int numBins, int numPoints, float sampleRate);
        /** Weighted bin magnitudes at the map's points of the mel axis (bin k at k x rate / N),
            for bins of the size the map was built for. */
        void apply (const std::vector<juce::dsp::Complex<float>>& bins, float* points, float* phases, bool logScale);

    private:
        struct Point
        {
            int firstEntry = 0, numEntries = 0;
            bool any = false;
        };

        int mappedBins = -1, mappedPoints = -1;
        float mappedRate = -1.0f;
        std::vector<Point> pointList;
        std::vector<int> entryBins;
        std::vector<float> entryWeights, magnitudes;
    };

    /** The periodic Hann window w[i] = 0.5 (1 - cos (2 pi i / N)). */
    static std::vector<float> makeHannWindow (int size);

    /** The rate of the last prepare; 0 before. */
    double getPreparedRate() const noexcept { return preparedRate.load(); }

    //==============================================================================
    // Bar recording for the frame history
    /** Message thread: switching it on sizes the ring for the longest bar it records. */
    void setBarRecording (bool shouldRecord);
    bool isBarRecording() const noexcept { return barRecording.load(); }
    /** Any thread: the audio thread clears the ring and its write end at its next block. */
    void requestBarReset() noexcept { barResetRequested.store (true); }
    int getBarWriteEnd() const noexcept { return barWriteEnd.load(); }
    int getBarRingLength() const noexcept { return barRingLength.load(); }
    /** The mono mix of n ring samples from start on, wrapping at the ring's end, copied under
        the ring lock. */
    void readBarWindow (int start, int n, float* destination) const;

    /** The longest bar recorded, in seconds (20 BPM in 4/4). */
    static constexpr double maxBarSeconds = 12.0;

private:
    struct QueueWindow
    {
        LockFreeQueue::Ptr queue;
        std::vector<float> ring;
        int writePosition = 0;

        /** The newest N samples in time order into destination. */
        void readLatest (float* destination, int n);
    };

    struct Transform
    {
        int size = 0;
        std::unique_ptr<juce::dsp::FFT> fft;
        std::vector<float> window, work;
        std::vector<juce::dsp::Complex<float>> bins;
        QueueWindow a, b;
        std::vector<float> points;
        juce::AudioBuffer<float> windowBlock;
        PointMap pointMap;
    };

    static std::unique_ptr<Transform> buildTransform (int size);
    void mixAndPush (const juce::AudioBuffer<float>& buffer, int start, int count, LockFreeQueue& queue) noexcept;
    void recordBarHistory (const juce::AudioBuffer<float>& buffer) noexcept;
    bool spectrumOf (QueueWindow& source, int numPoints, float* destination, bool logScale);

    std::atomic<int> fftSize { 2048 };
    std::unique_ptr<Transform> transform;
    std::vector<float> pointsB;

    juce::AudioBuffer<float> monoBlock { 2, 0 };
    std::atomic<juce::uint32> lastPushTime { 0 };
    juce::CriticalSection pushLock;
    juce::CriticalSection readerLock;
    std::atomic<double> preparedRate { 0.0 };

    std::atomic<bool> barRecording { false }, barResetRequested { false };
    // Held by the reader only while it copies a window, and by size changes off the audio
    // thread; the audio thread only tries it.
    mutable juce::CriticalSection barLock;
    juce::AudioBuffer<float> barRing { 2, 0 };
    std::atomic<int> barRingLength { 0 };
    int barRingCapacity = 0;
    juce::int64 barWritePosition = 0;
    std::atomic<int> barWriteEnd { 0 };
    bool wasPlaying = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTProcessor)
};
