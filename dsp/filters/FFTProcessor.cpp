/*
 * Turns audio into spectra and, when asked, keeps a bar-long history of it. The audio side mixes
 * blocks to mono and pushes them to queues inside the current Transform; a reader drains a queue
 * into a sliding window, applies a Hann window and the FFT, and gathers the bins into points along
 * a mel axis. A Transform holds the buffers that depend on the FFT size, so a size change swaps
 * the whole object under the callback lock and readerLock. The audio side only tries its locks and
 * goes without the analysis when one is busy. The bar history is separate and guarded by barLock.
 */
#include "dsp/filters/FFTProcessor.h"

#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "dsp/filters/RingBufferRamp.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int initialFftSize = 2048;
constexpr float analysisSeconds = 0.1f;
// The ring length used by prepare while bar recording is off.
constexpr double prepareRingSeconds = 2.0;
// Keeps log10 away from zero: silence reads as -10 on the log scale.
constexpr float logFloor = 1.0e-10f;
// The points being subtracted are log10 magnitudes, so a factor of 20 turns their difference into
// decibels.
constexpr float differenceScale = 20.0f;
} // namespace

FFTProcessor::FFTProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    loadDefaultPresetOnPrepare = false;
    getEnabledParam().setRange (0.0f, 1.0f);
    getEnabledParam().setRealValue (1.0f);

    // The audio and reader paths use transform without a null check, so one must exist before the
    // first prepare.
    transform = buildTransform (initialFftSize);
    registerParameters();
}

FFTProcessor::~FFTProcessor()
{
    shutDownProcessor();
}

//==============================================================================
std::unique_ptr<FFTProcessor::Transform> FFTProcessor::buildTransform (int size)
{
    // size must be a power of two, because the FFT is built from its order: 2048 gives 11. Both
    // queue windows, a and b, get their own queue and ring, while the work buffer, bins and points
    // are shared.
    auto t = std::make_unique<Transform>();
    t->size = size;
    t->fft = std::make_unique<juce::dsp::FFT> (juce::roundToInt (std::log2 ((double) size)));
    t->window = makeHannWindow (size);
    // The real-only transforms work in place and need two floats per sample of the window.
    t->work.assign ((size_t) (2 * size), 0.0f);
    t->bins.assign ((size_t) size, {});
    for (auto* q : { &t->a, &t->b })
    {
        q->queue = new LockFreeQueue (2 * size);
        q->ring.assign ((size_t) size, 0.0f);
        q->writePosition = 0;
    }
    t->points.assign ((size_t) size, 0.0f);
    t->windowBlock.setSize (2, size);
    t->windowBlock.clear();
    return t;
}

// Divides by size rather than size - 1, which makes the window periodic: size 4 gives 0, 0.5, 1,
// 0.5, and the closing zero belongs to the next period.
std::vector<float> FFTProcessor::makeHannWindow (int size)
{
    std::vector<float> window ((size_t) size);
    for (int i = 0; i < size; ++i)
        window[(size_t) i] = 0.5f * (1.0f - std::cos (2.0f * juce::MathConstants<float>::pi * (float) i / (float) size));
    return window;
}

void FFTProcessor::setFftSize (int size, bool)
{
    const int wanted = juce::nextPowerOfTwo (juce::jmax (1, size));
    // Asking for the size already in use keeps the queued audio and the last points, and sends no
    // change message.
    if (wanted == fftSize.load())
        return;

    // Built here, off the audio thread; swapped in under the locks, freed after them.
    auto replacement = buildTransform (wanted);
    {
        // The callback lock keeps process and pushInputAndOutput off the queues; readerLock keeps
        // the spectrum calls off the windows, bins and points. Both must be held for the swap,
        // since the old Transform is freed right after it.
        const juce::ScopedLock audio (getCallbackLock());
        const juce::ScopedLock reader (readerLock);
        std::swap (transform, replacement);
        fftSize.store (wanted);
    }
    replacement.reset();
    sendChangeMessage();
}

void FFTProcessor::setFftLengthMs (float milliseconds, bool hann)
{
    // Rounding up to a power of two makes the window at least as long as asked: 50 ms at 48 kHz is
    // 2400 samples, which becomes 4096.
    setFftSize ((int) (milliseconds / 1000.0f * currentSampleRate), hann);
}

void FFTProcessor::prepare (double sampleRate, int blockSize)
{
    preparedRate.store (sampleRate);

    const int ringLength = (int) ((barRecording.load() ? maxBarSeconds : prepareRingSeconds) * sampleRate);
    {
        const juce::ScopedLock ring (barLock);
        if (barRing.getNumChannels() != 2 || barRing.getNumSamples() != ringLength)
        {
            barRing.setSize (2, ringLength);
            barRing.clear();
        }
        // The capacity is the length allocated here, the longest bar that can be recorded;
        // barRingLength is the part in use, which recordBarHistory sets to the length of the bar.
        barRingCapacity = ringLength;
        barRingLength.store (ringLength);
    }

    if (monoBlock.getNumSamples() != 2 * blockSize)
        monoBlock.setSize (2, 2 * juce::jmax (1, blockSize));

    // At 48 kHz a tenth of a second is 4800 samples, so the FFT size becomes 8192.
    setFftSize ((int) ((float) sampleRate * analysisSeconds), true);
}

void FFTProcessor::setBarRecording (bool shouldRecord)
{
    if (shouldRecord == barRecording.load())
        return;

    if (shouldRecord)
    {
        // Before the first prepare there is no prepared rate, so the processor's current one sizes
        // the ring.
        const double rate = preparedRate.load() > 0.0 ? preparedRate.load() : (double) currentSampleRate;
        // Allocated and cleared before the locks are taken. Being declared ahead of them, it is
        // also destroyed after them, so the old ring it holds after the swap is freed with both
        // locks released.
        juce::AudioBuffer<float> ring (2, (int) (maxBarSeconds * rate));
        ring.clear();
        const juce::ScopedLock audio (getCallbackLock());
        const juce::ScopedLock reader (barLock);
        std::swap (barRing, ring);
        barRingCapacity = barRing.getNumSamples();
        barRingLength.store (barRingCapacity);
        barWritePosition = 0;
        barWriteEnd.store (0);
    }
    // Raised only once the full-size ring is in place, as recordBarHistory starts writing when it
    // sees the flag. Switching off leaves the ring and its contents as they are.
    barRecording.store (shouldRecord);
}

//==============================================================================
void FFTProcessor::mixAndPush (const juce::AudioBuffer<float>& buffer, int start, int count, LockFreeQueue& queue) noexcept
{
    // The mono scratch limits how much is mixed at once, so longer blocks go through in pieces:
    // with a scratch of 1024, a count of 2500 is pushed as 1024, 1024 and 452. A scratch of length
    // zero pushes nothing.
    const int piece = monoBlock.getNumSamples();
    if (piece <= 0 || buffer.getNumChannels() == 0)
        return;

    float* mono = monoBlock.getWritePointer (0);
    for (int offset = 0; offset < count; offset += piece)
    {
        const int n = juce::jmin (piece, count - offset);
        const float* left = buffer.getReadPointer (0, start + offset);
        if (buffer.getNumChannels() > 1)
        {
            juce::FloatVectorOperations::add (mono, left, buffer.getReadPointer (1, start + offset), n);
            // Halving the sum keeps a signal that is equal in both channels at its own level.
            juce::FloatVectorOperations::multiply (mono, 0.5f, n);
        }
        else
        {
            juce::FloatVectorOperations::copy (mono, left, n);
        }
        queue.push (mono, n);
    }
}

void FFTProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (getEnabledParam().getRealValue() == 0.0f)
        return;

    // A size change holds this lock while it swaps; the block then goes unanalysed.
    const juce::ScopedTryLock swapping (getCallbackLock());
    if (! swapping.isLocked())
        return;

    lastPushTime.store (juce::Time::getMillisecondCounter());

    const int n = buffer.getNumSamples();
    const int size = transform->size;
    // A block as long as the window or longer contributes only its newest size - 1 samples: with a
    // size of 2048, a block of 3000 is pushed from sample 953 on. The buffer itself is only read,
    // so the audio passes through unchanged.
    const int kept = n < size ? n : size - 1;
    mixAndPush (buffer, n - kept, kept, *transform->a.queue);
    recordBarHistory (buffer);
}

void FFTProcessor::pushInputAndOutput (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output)
{
    // Called on the audio thread: a block that finds another push running is left out of the analysis.
    const juce::ScopedTryLock pushing (pushLock);
    const juce::ScopedTryLock swapping (getCallbackLock());
    if (! pushing.isLocked() || ! swapping.isLocked())
        return;

    // Queue b takes the input and queue a the output, the order getSpectrumDifference relies on.
    // Both pushes share the mono scratch, so they must run one after the other.
    mixAndPush (input, 0, input.getNumSamples(), *transform->b.queue);
    mixAndPush (output, 0, output.getNumSamples(), *transform->a.queue);
    lastPushTime.store (juce::Time::getMillisecondCounter());
}

void FFTProcessor::recordBarHistory (const juce::AudioBuffer<float>& buffer) noexcept
{
    // The history copies its windows out under this lock. A block that finds it busy is not
    // written, but the write position still moves on so the bar stays aligned; a pending
    // reset or resize waits for a block that gets the lock.
    const juce::ScopedTryLock ring (barLock);
    if (ring.isLocked() && barResetRequested.exchange (false))
    {
        barRing.clear();
        barWritePosition = 0;
        barWriteEnd.store (0);
    }

    if (! barRecording.load())
        return;

    auto shared = getSharedData();
    const int barLength = shared->getSamplesPerBar();
    // A bar longer than the ring sized for recording is not recorded.
    if (barLength <= 0 || barLength > barRingCapacity)
        return;

    if (barRingLength.load() != barLength)
    {
        if (! ring.isLocked())
            return;
        // The last argument reuses the existing allocation, so the audio thread does not allocate
        // here; the capacity check above makes sure the bar fits. The old contents were laid out
        // for another bar length and are cleared.
        barRing.setSize (2, barLength, false, true, true);
        barRing.clear();
        barRingLength.store (barLength);
        barWritePosition = 0;
    }

    auto& transport = shared->getTransport();
    const auto position = transport.getPosition();
    const bool playing = position.hasValue() && position->getIsPlaying();
    // Taken only on the block where the transport starts; afterwards the position advances by
    // block lengths. The modulo folds a phase of exactly 1 back to index 0.
    if (playing && ! wasPlaying)
        barWritePosition = (juce::int64) ((int) (transport.getBarPhase() * (float) barLength) % barLength);
    wasPlaying = playing;

    const int n = buffer.getNumSamples();
    barWritePosition = (barWritePosition + n) % barLength;
    if (ring.isLocked())
        copyToRingWithRamp (barRing, (int) barWritePosition, buffer, 1.0f, 1.0f);
    barWriteEnd.store ((int) ((barWritePosition + n) % barLength));
}

void FFTProcessor::readBarWindow (int start, int n, float* destination) const
{
    // Holding the lock for the whole copy keeps the ring from being resized or written midway, so
    // n should be kept modest: blocks arriving meanwhile are not written.
    const juce::ScopedLock ring (barLock);
    const int length = barRingLength.load();
    if (length <= 0)
    {
        juce::FloatVectorOperations::clear (destination, n);
        return;
    }
    const float* left = barRing.getReadPointer (0);
    const float* right = barRing.getReadPointer (1);
    for (int k = 0; k < n; ++k)
    {
        // The window may run over the end of the bar: with a length of 96000, a start of 95900 and
        // n of 200 read 95900 to 95999 and then 0 to 99. start must not be negative, since % would
        // keep its sign.
        const int i = (start + k) % length;
        destination[k] = 0.5f * (right[i] + left[i]);
    }
}

//==============================================================================
void FFTProcessor::QueueWindow::readLatest (float* destination, int n)
{
    // A changed window length starts from silence, as the old ring's order means nothing at
    // another size.
    if ((int) ring.size() != n)
    {
        ring.assign ((size_t) n, 0.0f);
        writePosition = 0;
    }
    const int copied = queue->readIntoRing (ring.data(), n, writePosition);
    writePosition = (writePosition + copied) % n;

    // After the advance, writePosition points at the oldest sample, so the ring is unrolled from
    // there. With n = 8, a position of 6 and 4 samples copied, the position becomes 2: indices 2
    // to 7 come first, then 0 and 1.
    const int older = n - writePosition;
    std::copy_n (ring.data() + writePosition, older, destination);
    std::copy_n (ring.data(), writePosition, destination + older);
}

int FFTProcessor::getNumSamplesReady() const
{
    // Counts queue a alone. The lock keeps a size change from freeing the queue during the call.
    const juce::ScopedLock reader (readerLock);
    return transform != nullptr && transform->a.queue != nullptr ? transform->a.queue->getNumReady() : 0;
}

void FFTProcessor::performForwardFft (const float* samples, std::vector<juce::dsp::Complex<float>>& bins, bool applyWindow)
{
    // Uses the shared work buffer and takes no lock itself; spectrumOf reaches it with readerLock
    // already held by its callers. samples must hold a full window of t.size values.
    auto& t = *transform;
    const int n = t.size;
    if ((int) t.work.size() != 2 * n)
        t.work.assign ((size_t) (2 * n), 0.0f);
    std::fill (t.work.begin(), t.work.end(), 0.0f);
    std::copy_n (samples, n, t.work.data());
    if (applyWindow)
        juce::FloatVectorOperations::multiply (t.work.data(), t.window.data(), n);

    // The flag asks for the non-negative frequencies only, so the upper half of the copied bins is
    // not to be relied on; PointMap::apply reads just the first half.
    t.fft->performRealOnlyForwardTransform (t.work.data(), true);
    bins.resize ((size_t) n);
    std::copy_n (t.work.data(), 2 * n, reinterpret_cast<float*> (bins.data()));
}

void FFTProcessor::performInverseFft (float* samples, const std::vector<juce::dsp::Complex<float>>& bins)
{
    auto& t = *transform;
    // The FFT object is fixed to the transform's size, so bins must hold that many values, as
    // performForwardFft leaves them. The work buffer is overwritten, while bins stay intact.
    const int n = (int) bins.size();
    if ((int) t.work.size() != 2 * n)
        t.work.assign ((size_t) (2 * n), 0.0f);
    std::copy_n (reinterpret_cast<const float*> (bins.data()), 2 * n, t.work.data());
    t.fft->performRealOnlyInverseTransform (t.work.data());
    std::copy_n (t.work.data(), n, samples);
}

void FFTProcessor::PointMap::update (int numBins, int numPoints, float sampleRate)
{
    // The map depends on these three values alone, so the weights are worked out once and reused
    // for each spectrum until one of them changes.
    if (numBins == mappedBins && numPoints == mappedPoints && sampleRate == mappedRate)
        return;
    mappedBins = numBins;
    mappedPoints = numPoints;
    mappedRate = sampleRate;
    pointList.clear();
    entryBins.clear();
    entryWeights.clear();
    magnitudes.assign ((size_t) juce::jmax (0, numBins), 0.0f);

    const int B = numBins;
    const float nyquist = sampleRate / 2.0f;
    if (B <= 0 || numPoints <= 0 || nyquist <= 0.0f)
        return;

    const auto axis = [numPoints] (int j)
    { return SharedConstants::convertSpectrumFullRange_Mel (20.0f, 20000.0f, (float) j / (float) numPoints); };

    pointList.resize ((size_t) numPoints);
    // Each point gathers bins under a triangle that peaks at its own frequency h and falls to zero
    // at its neighbours t and u. The entries of all points lie in one flat list, and a point keeps
    // only its first index and count.
    for (int j = 0; j < numPoints; ++j)
    {
        const float h = axis (j);
        float t = j > 0 ? axis (j - 1) : 0.0f;
        float u = j < numPoints - 1 ? axis (j + 1) : 0.0f;
        // The end points lack a neighbour on one side, so the distance to the other one is
        // mirrored.
        if (j == 0)
            t = h - (u - h);
        if (j == numPoints - 1)
            u = h + (h - t);

        // Only bins inside the triangle are visited. With 4096 bins up to 24 kHz they lie about
        // 5.86 Hz apart, so a triangle from 100 to 120 Hz covers bins 18 to 20.
        const int first = juce::jmax (0, (int) std::ceil (t / nyquist * (float) B));
        const int last = juce::jmin (B - 1, (int) std::floor (u / nyquist * (float) B));

        auto& point = pointList[(size_t) j];
        point.firstEntry = (int) entryBins.size();
        for (int k = first; k <= last; ++k)
        {
            const float C = (float) k / (float) B * nyquist;
            float weight;
            if (C <= h)
            {
                if (h - t <= 0.0f)
                    continue;
                // Linear rise: with t = 100 and h = 200, a bin at 150 Hz weighs 0.5 and one at 200
                // Hz weighs 1. The other branch falls in the same way towards u.
                weight = 1.0f - (h - C) / (h - t);
            }
            else
            {
                weight = u - h <= 0.0f ? 0.0f : 1.0f - (C - h) / (u - h);
            }
            if (weight <= 0.0f)
                continue;
            entryBins.push_back (k);
            entryWeights.push_back (weight);
        }
        point.numEntries = (int) entryBins.size() - point.firstEntry;
        // Triangles narrower than the bin spacing, or above half the sample rate, can end up with
        // no bin at all; apply fills those points in.
        point.any = point.numEntries > 0;
    }
}

void FFTProcessor::PointMap::apply (const std::vector<juce::dsp::Complex<float>>& bins, float* points, float* phases,
                                    bool logScale)
{
    const int B = mappedBins;
    // bins must hold the whole FFT, twice the mapped count, or points is left untouched.
    if (pointList.empty() || (int) bins.size() < 2 * B)
        return;

    const auto* values = reinterpret_cast<const float*> (bins.data());
    auto* m = magnitudes.data();
    for (int k = 0; k < B; ++k)
        m[k] = std::sqrt (values[2 * k] * values[2 * k] + values[2 * k + 1] * values[2 * k + 1]);

    const int* entryBin = entryBins.data();
    const float* entryWeight = entryWeights.data();
    for (int j = 0; j < (int) pointList.size(); ++j)
    {
        const auto& point = pointList[(size_t) j];
        // Repeating the previous point draws a flat step where the bins are too sparse, instead of
        // a drop to zero. Such a point's entry in phases is left unwritten.
        if (! point.any)
        {
            points[j] = j > 0 ? points[j - 1] : 0.0f;
            continue;
        }

        const int end = point.firstEntry + point.numEntries;
        float sum = 0.0f;
        for (int e = point.firstEntry; e < end; ++e)
            sum += entryWeight[e] * m[entryBin[e]];
        // A NaN from the bins counts as silence, which the log scale then shows as -10.
        if (std::isnan (sum))
            sum = 0.0f;
        points[j] = logScale ? std::log10 (juce::jmax (sum, logFloor)) : sum;

        // The phase comes from the weighted sum of the complex bins, not from an average of their
        // angles, which would go wrong where angles wrap.
        if (phases != nullptr)
        {
            float re = 0.0f, im = 0.0f;
            for (int e = point.firstEntry; e < end; ++e)
            {
                const auto& bin = bins[(size_t) entryBin[e]];
                re += entryWeight[e] * bin.real();
                im += entryWeight[e] * bin.imag();
            }
            phases[j] = std::atan2 (im, re);
        }
    }
}

//==============================================================================
bool FFTProcessor::spectrumOf (QueueWindow& source, int numPoints, float* destination, bool logScale)
{
    auto& t = *transform;
    // Waits until more than an eighth of a window is new, so successive spectra overlap by less
    // than seven eighths: a size of 8192 needs over 1024 samples. On false, nothing is consumed
    // and destination is unchanged.
    if (source.queue->getNumReady() <= t.size / 8)
        return false;

    float* window = t.windowBlock.getWritePointer (0);
    source.readLatest (window, t.size);
    performForwardFft (window, t.bins, true);

    // Before the first prepare the bins have no frequencies: the points stay as they were.
    const auto rate = (float) preparedRate.load();
    if (rate > 0.0f)
    {
        // Half the FFT size is the number of bins below half the sample rate, the range the map
        // spans.
        t.pointMap.update (t.size / 2, numPoints, rate);
        t.pointMap.apply (t.bins, destination, nullptr, logScale);
    }
    return true;
}

const float* FFTProcessor::getSpectrum (int numPoints, bool logScale)
{
    const juce::ScopedLock reader (readerLock);
    auto& t = *transform;
    if ((int) t.points.size() < numPoints)
        t.points.resize ((size_t) numPoints, 0.0f);

    // The result is ignored on purpose: with too little new audio, the points still hold the
    // previous spectrum, which is returned again.
    spectrumOf (t.a, numPoints, t.points.data(), logScale);
    return t.points.data();
}

bool FFTProcessor::copySpectrum (float* destination, int numPoints, bool logScale)
{
    if (destination == nullptr || numPoints <= 0)
        return false;
    // Held across both the call and the copy, since getSpectrum releases its own hold on returning
    // and a size change could then free the points. The lock is re-entrant, so taking it twice on
    // one thread is fine.
    const juce::ScopedLock reader (readerLock);
    std::copy_n (getSpectrum (numPoints, logScale), numPoints, destination);
    return true;
}

bool FFTProcessor::copySpectrumDifference (float* destination, int numPoints)
{
    if (destination == nullptr || numPoints <= 0)
        return false;
    const juce::ScopedLock reader (readerLock);
    std::copy_n (getSpectrumDifference (numPoints), numPoints, destination);
    return true;
}

const float* FFTProcessor::getSpectrumDifference (int numPoints)
{
    const juce::ScopedLock reader (readerLock);
    auto& t = *transform;
    if ((int) t.points.size() < numPoints)
        t.points.resize ((size_t) numPoints, 0.0f);
    // A separate member, because t.points is needed for the other side and for the result. It
    // keeps side a's last spectrum for calls in which queue a has too little new audio.
    if ((int) pointsB.size() < numPoints)
        pointsB.resize ((size_t) numPoints, 0.0f);

    spectrumOf (t.a, numPoints, pointsB.data(), true);
    // On false, t.points would still hold the difference returned last time, so it is zeroed
    // rather than subtracted as if it were a spectrum.
    if (! spectrumOf (t.b, numPoints, t.points.data(), true))
        std::fill_n (t.points.begin(), numPoints, 0.0f);

    // Output minus input in decibels: twice the magnitude gives 0.301 x 20, about 6 dB. The result
    // replaces side b's spectrum in t.points.
    for (int i = 0; i < numPoints; ++i)
        t.points[(size_t) i] = (pointsB[(size_t) i] - t.points[(size_t) i]) * differenceScale;
    return t.points.data();
}
