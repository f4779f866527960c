#pragma once

#include "dsp/filters/FFTProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <vector>

class MySharedData;

/** One analysed frame of the spectrum history. */
struct FftFrame
{
    struct BinRecord
    {
        float magnitude = 0.0f;
        float phase = 0.0f;
        float magnitudeChange = 0.0f;
        float phaseAdvance = 0.0f;
        float phaseDeviation = 0.0f;
    };

    static constexpr int numBands = 128;

    explicit FftFrame (int n = 0) { resize (n, numBands); }

    void resize (int n, int bandCount = numBands);
    /** Zeroes the samples and bins. */
    void clear();
    /** Copies the bins and fills magnitude and phase of the first n / 2 records. */
    void setBins (const std::vector<juce::dsp::Complex<float>>& newBins);
    void computeBandChange (const FftFrame& previous);
    /** DCT-II of the bands (unnormalised) through a 256-point transform; index 0 stays 0. */
    void computeCepstrum (juce::dsp::FFT& transform, std::vector<float>& scratch);

    std::vector<float> samples;
    std::vector<juce::dsp::Complex<float>> bins;
    std::vector<BinRecord> records;
    std::vector<float> bands, bandChange, bandPhases, cepstrum;
};

/** A ring of 128 analysed frames covering one bar of the music: frame i starts i / 128 of a
    bar after the bar's start. The thread "Frame Allocator" follows the transport and analyses
    each frame once its source engine has recorded its audio into the bar ring.

    The owner switches the source's bar recording on when it attaches the history. The history
    has its own transform scratch, so it never shares the source's with a spectrum reader.
    Readers copy a frame under the frame lock (copyFrame). While the transport is stopped the
    history rests at frame 0 and asks the source's audio thread to clear its bar ring. A size
    change of the source rebuilds the frames on the history thread and swaps them in under
    the frame lock. The thread is stopped cooperatively and joined.
*/
class FFT_History : public juce::ChangeListener,
                    public juce::Thread
{
public:
    explicit FFT_History (FFTProcessor* source);
    ~FFT_History() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void run() override;

    void reinitialise();
    void analysePendingFrames();
    void analyseFrame (int index);

    /** Asks the thread to stop and waits until it has. */
    void stopCooperatively();

    /** With it on, a size change of the source restarts the thread only when it was running:
        an owner that starts the thread itself (only once audio flows) keeps it stopped until
        then. Off by default: the first size change starts the thread. */
    void setOwnerStartsThread (bool shouldWait) noexcept { ownerStartsThread.store (shouldWait); }

    /** Copies frame index under the frame lock; false for an index outside the ring. */
    bool copyFrame (int index, FftFrame& destination) const;
    /** The same for what a display draws from: the bands, band change and cepstrum, and the
        records when asked for (not the samples, bins or band phases). */
    bool copyDisplayFrame (int index, FftFrame& destination, bool withRecords) const;
    int getNextFrame() const noexcept { return nextFrame.load(); }
    int getNumFrames() const;
    int getFrameSize() const noexcept { return frameSize.load(); }
    /** The rate the source was prepared at, which the frames' bins are spaced by; 0 before. */
    double getSourceRate() const noexcept { return source->getPreparedRate(); }
    /** Samples between frame starts: one bar divided by the frame count. */
    int getHop() const;

    static constexpr int frameCount = 128;
    static constexpr float frameFraction = 1.0f / (float) frameCount;

private:
    void buildScratch (int size);

    FFTProcessor* source;
    std::shared_ptr<MySharedData> shared;
    juce::OwnedArray<FftFrame, juce::CriticalSection> frames;
    std::atomic<int> frameSize { 1024 };
    std::atomic<bool> reinitialiseFlag { false };
    std::atomic<bool> ownerStartsThread { false };
    std::atomic<int> nextFrame { 0 };
    bool ringResetRequested = false;

    // The history thread's own transform and scratch.
    int scratchSize = 0;
    std::unique_ptr<juce::dsp::FFT> transform;
    std::vector<float> window, work;
    std::vector<juce::dsp::Complex<float>> bins;
    juce::dsp::FFT cepstrumTransform { 8 };
    std::vector<float> cepstrumScratch;
    FFTProcessor::PointMap pointMap;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFT_History)
};
