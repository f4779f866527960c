/*
 * Turns the audio recorded for a bar into analysed frames on a thread that polls the transport.
 * Each pass rebuilds the frames if a size change is pending, then works from nextFrame up to the
 * frame at the play position, waiting for each window's audio. Change values compare a frame with
 * the one before it, so frames have to be analysed in sequence. The frame lock guards the frames
 * against readers, while the transform scratch has no lock and relies on one thread at a time
 * using it.
 */
#include "dsp/filters/FFT_History.h"

#include "core/shared/MySharedData.h"

#include <cmath>

namespace
{
constexpr float twoPi = 6.2831855f;
constexpr float piF = 3.1415927f;
// Has to equal the size of cepstrumTransform, which is built with order 8 (2^8 = 256).
constexpr int cepstrumSize = 256;
constexpr int idleWaitMs = 2;
} // namespace

//==============================================================================
void FftFrame::resize (int n, int bandCount)
{
    // Only the first n samples are filled by the analysis; the second half stays zero.
    samples.assign ((size_t) (2 * n), 0.0f);
    bins.assign ((size_t) n, {});
    records.assign ((size_t) n, {});
    bands.assign ((size_t) bandCount, 0.0f);
    bandChange.assign ((size_t) bandCount, 0.0f);
    bandPhases.assign ((size_t) bandCount, 0.0f);
    cepstrum.assign ((size_t) (bandCount / 2), 0.0f);
    clear();
}

void FftFrame::clear()
{
    std::fill (samples.begin(), samples.end(), 0.0f);
    std::fill (bins.begin(), bins.end(), juce::dsp::Complex<float>());
}

void FftFrame::setBins (const std::vector<juce::dsp::Complex<float>>& newBins)
{
    if (records.size() > newBins.size())
        resize ((int) newBins.size(), (int) bands.size());

    std::copy (newBins.begin(), newBins.end(), bins.begin());
    const size_t half = bins.size() / 2;
    for (size_t b = 0; b < half; ++b)
    {
        records[b].magnitude = std::hypot (bins[b].real(), bins[b].imag());
        records[b].phase = std::atan2 (bins[b].imag(), bins[b].real());
    }
}

void FftFrame::computeBandChange (const FftFrame& previous)
{
    // On a size mismatch bandChange keeps its earlier values.
    if (previous.bands.size() != bands.size())
        return;
    for (size_t j = 0; j < bands.size(); ++j)
        bandChange[j] = bands[j] - previous.bands[j];
}

void FftFrame::computeCepstrum (juce::dsp::FFT& cepstrumFft, std::vector<float>& scratch)
{
    std::fill (cepstrum.begin(), cepstrum.end(), 0.0f);
    scratch.assign ((size_t) (2 * cepstrumSize), 0.0f);
    const int count = juce::jmin ((int) bands.size(), cepstrumSize / 2);
    for (int j = 0; j < count; ++j)
    {
        scratch[(size_t) j] = bands[(size_t) j];
        // Mirroring the bands makes the input even about 127.5: band 0 lands at 0 and 255, band
        // 127 at 127 and 128. A plain real transform of that equals a cosine transform, apart from
        // a half-sample phase shift.
        scratch[(size_t) (cepstrumSize - 1 - j)] = bands[(size_t) j];
    }

    cepstrumFft.performRealOnlyForwardTransform (scratch.data(), true);
    for (int k = 1; k < (int) cepstrum.size(); ++k)
    {
        // Turns bin k back by the half-sample shift, pi k / 256, and keeps the real part, which is
        // twice the sum of bands[j] cos (pi k (j + 0.5) / 128).
        const float angle = piF * (float) k / (float) cepstrumSize;
        cepstrum[(size_t) k] = scratch[(size_t) (2 * k)] * std::cos (angle) + scratch[(size_t) (2 * k + 1)] * std::sin (angle);
    }
}

//==============================================================================
FFT_History::FFT_History (FFTProcessor* sourceEngine)
    : juce::Thread ("Frame Allocator"),
      source (sourceEngine),
      shared (MySharedData::getInstance())
{
    // Frames and scratch exist before the listener is added, so a size change always finds them
    // built.
    reinitialise();
    source->addChangeListener (this);
}

FFT_History::~FFT_History()
{
    // The join has to come first, because run() uses members that are destroyed after this body.
    // The source is a plain pointer and must outlive the history.
    stopCooperatively();
    source->removeChangeListener (this);
}

void FFT_History::stopCooperatively()
{
    signalThreadShouldExit();
    // Cuts short the wait in run() or in the frame loop, so the exit flag is seen at once.
    notify();
    waitForThreadToExit (-1);
}

void FFT_History::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const bool wasRunning = isThreadRunning();
    // With the thread joined, the new size and the flag cannot change in the middle of an
    // analysis. If the thread is not restarted here, the flag stays set until the owner starts it.
    stopCooperatively();
    frameSize.store (source->getFftSize());
    reinitialiseFlag.store (true);
    if (wasRunning || ! ownerStartsThread.load())
        startThread();
}

void FFT_History::run()
{
    while (! threadShouldExit())
    {
        if (reinitialiseFlag.load())
            reinitialise();
        analysePendingFrames();
        wait (idleWaitMs);
    }
}

void FFT_History::buildScratch (int size)
{
    if (scratchSize == size)
        return;
    scratchSize = size;
    // The transform takes an order, so size must be a power of two: 2048 gives 11.
    transform = std::make_unique<juce::dsp::FFT> (juce::roundToInt (std::log2 ((double) size)));
    window = FFTProcessor::makeHannWindow (size);
    work.assign ((size_t) (2 * size), 0.0f);
    bins.assign ((size_t) size, {});
}

// Replaces the unlocked scratch as well as the frames, so call it only on the history thread or
// while that thread is stopped.
void FFT_History::reinitialise()
{
    const int size = source->getFftSize();
    frameSize.store (size);
    buildScratch (size);

    // About 38 MB at N 8192: built here, then swapped in under the frame lock.
    juce::OwnedArray<FftFrame, juce::CriticalSection> rebuilt;
    rebuilt.ensureStorageAllocated (frameCount);
    for (int i = 0; i < frameCount; ++i)
        rebuilt.add (new FftFrame (size));
    frames.swapWith (rebuilt);
    // The old frames are freed here, after the swap has released the frame lock, so readers don't
    // wait for it.
    rebuilt.clear();

    reinitialiseFlag.store (false);
}

int FFT_History::getNumFrames() const
{
    const juce::ScopedLock sl (frames.getLock());
    return frames.size();
}

int FFT_History::getHop() const
{
    return shared->getSamplesPerBar() / frameCount;
}

bool FFT_History::copyFrame (int index, FftFrame& destination) const
{
    const juce::ScopedLock sl (frames.getLock());
    if (! juce::isPositiveAndBelow (index, frames.size()))
        return false;
    destination = *frames.getUnchecked (index);
    return true;
}

bool FFT_History::copyDisplayFrame (int index, FftFrame& destination, bool withRecords) const
{
    const juce::ScopedLock sl (frames.getLock());
    if (! juce::isPositiveAndBelow (index, frames.size()))
        return false;
    const auto& frame = *frames.getUnchecked (index);
    if (withRecords)
        destination.records = frame.records;
    destination.bands = frame.bands;
    destination.bandChange = frame.bandChange;
    destination.cepstrum = frame.cepstrum;
    return true;
}

void FFT_History::analysePendingFrames()
{
    const auto position = shared->getTransport().getPosition();
    const double q = position.hasValue() ? position->getPpqPosition().orFallback (0.0) : 0.0;
    const double bpm = position.hasValue() ? position->getBpm().orFallback (CustomPlayHead::defaultBpm) : CustomPlayHead::defaultBpm;
    const bool playing = position.hasValue() && position->getIsPlaying();
    // Without a time signature the transport's own 4/4.
    int numerator = CustomPlayHead::defaultNumerator;
    if (position.hasValue() && position->getTimeSignature().hasValue())
        numerator = position->getTimeSignature()->numerator;

    double phase = 0.0;
    if (bpm != 0.0)
    {
        const double beats = (double) juce::jlimit (2, 20, numerator);
        phase = std::fmod (q, beats) / beats;
        // A negative position, as in a count-in, maps to the start of the bar.
        if (phase < 0.0 || phase >= 1.0)
            phase = 0.0;
    }
    // In 4/4 a position of 5 quarter notes gives phase 0.25 and target 32.
    const int target = (int) ((float) phase * (float) frameCount);
    const int barLength = shared->getSamplesPerBar();

    if (! playing)
    {
        nextFrame.store (0);
        // The audio thread owns the ring: it clears it at its next block.
        if (! ringResetRequested)
        {
            source->requestBarReset();
            ringResetRequested = true;
        }
        return;
    }
    ringResetRequested = false;

    while (nextFrame.load() != target)
    {
        if (threadShouldExit())
            return;

        const int next = nextFrame.load();
        const int o = (int) ((float) next * (float) barLength / (float) frameCount);
        const int ringLength = source->getBarRingLength();
        const int end = source->getBarWriteEnd();
        const int n = frameSize.load();

        bool complete = false;
        if (ringLength > 0 && n <= ringLength)
        {
            // The window is ready unless the write end lies inside it. With a ring of 96000 and n
            // 2048, frame 64 starts at 48000 and waits while the end is in 48000 to 50047. Frame
            // 127 starts at 95250 and wraps to 1298, so it is ready for ends from 1298 to 95249.
            if (o + n <= ringLength)
                complete = end < o || end >= o + n;
            else
                complete = end < o && end >= (o + n) % ringLength;
        }

        if (! complete)
        {
            wait (idleWaitMs);
            continue;
        }
        analyseFrame (next);
        nextFrame.store ((next + 1) % frameCount);
    }
}

void FFT_History::analyseFrame (int index)
{
    const int hop = shared->getSamplesPerBar() / frameCount;
    const int n = frameSize.load();
    // The engine's own prepared rate: 0 before any audio, when bins have no frequency yet.
    const auto rate = (float) source->getPreparedRate();

    // Held for the whole analysis, so readers never copy a half-written frame. The ring lock is
    // taken inside it by readBarWindow; taking the two in the opposite order elsewhere could
    // deadlock.
    const juce::ScopedLock sl (frames.getLock());
    if (frames.size() != frameCount || ! juce::isPositiveAndBelow (index, frameCount))
        return;

    auto& frame = *frames.getUnchecked (index);
    // Frame 0 is compared with frame 127, the end of the bar before.
    const auto& previous = *frames.getUnchecked ((index + frameCount - 1) % frameCount);
    if ((int) frame.bins.size() != n || scratchSize != n)
        return;

    frame.clear();
    source->readBarWindow (index * hop, n, frame.samples.data());

    std::fill (work.begin(), work.end(), 0.0f);
    for (int k = 0; k < n; ++k)
        work[(size_t) k] = frame.samples[(size_t) k] * window[(size_t) k];
    // Passing false fills the negative frequencies too, so all n complex bins are valid for the
    // copy below.
    transform->performRealOnlyForwardTransform (work.data(), false);
    std::copy_n (work.data(), 2 * n, reinterpret_cast<float*> (bins.data()));
    frame.setBins (bins);

    for (int b = 0; b < n / 2; ++b)
    {
        auto& record = frame.records[(size_t) b];
        const auto& before = previous.records.size() == frame.records.size() ? previous.records[(size_t) b] : FftFrame::BinRecord();
        record.magnitudeChange = record.magnitude - before.magnitude;
        // Adding a full turn before fmod keeps the advance in 0 to 2 pi even when the phase falls.
        record.phaseAdvance = std::fmod (record.phase - before.phase + twoPi, twoPi);
        // The advance of a steady tone at the bin's centre over one hop. For bin 4, n 2048 and hop
        // 750 that is 1.465 turns, which wraps to 0.465 turns or about 2.92 radians. The deviation
        // is then in half turns.
        const float expected = std::fmod ((float) b / (float) n * twoPi * (float) hop, twoPi);
        record.phaseDeviation = (expected - record.phaseAdvance) / piF;
    }

    // Without a rate the bands keep their last values.
    if (rate > 0.0f)
    {
        std::fill (frame.bands.begin(), frame.bands.end(), 0.0f);
        pointMap.update ((int) frame.bins.size() / 2, (int) frame.bands.size(), rate);
        pointMap.apply (frame.bins, frame.bands.data(), frame.bandPhases.data(), true);
    }
    frame.computeBandChange (previous);
    frame.computeCepstrum (cepstrumTransform, cepstrumScratch);
}
