/*
 * Renders band-limited wavetables and hands them to threads that must not wait for a render. A
 * request waits in a queue under its own lock until the render thread takes it, builds level 0,
 * derives the narrower levels from it through an FFT and publishes the finished grid in a map and,
 * for a formula type, in a slot readable without a lock. renderNow does the same work on the
 * calling thread, so two renders of one grid can meet in publish, where the first wins. A grid has
 * to be filled and marked ready before publish, because readers use its samples without a lock
 * afterwards.
 */
#include "parameters/WavetableManager.h"

#include "parameters/WaveGenerator.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
// Has to equal 2 to the power of fftOrder (2^11 = 2048), since FrameTransform copies this many
// samples into and out of a transform of that order.
constexpr int samplesPerFrame = WavetableGrid::defaultSamplesPerFrame;
constexpr int nyquistBin = samplesPerFrame / 2;
constexpr int topOctaveBin = nyquistBin / 2; // level 0 fades out from here to Nyquist
constexpr int centreFrame = WavetableManager::algorithmicFrames / 2;
constexpr int maxCorrectionsPerFrame = 16;
constexpr int idleWaitMs = 500;
constexpr double piD = juce::MathConstants<double>::pi;
constexpr double twoPiD = juce::MathConstants<double>::twoPi;
constexpr double triangleSlopeStep = -1.0 / 256.0;
constexpr double squareStep = -2.0;

// The half-turn offset puts the jump in the middle of the frame: the ramp is 0 at a = 0, climbs to
// just under +1 before pi, and starts again from -1 at pi.
double risingRamp (double a) noexcept
{
    return WaveGenerator::wrapPhase (a + piD) / piD - 1.0;
}

// The level-0 shape of a formula grid at phase a (0..2pi).
double shapeAt (int waveType, double a, juce::Random& random)
{
    switch (waveType)
    {
        case 0:
            return std::sin (a);
        case 1:
            return -risingRamp (a);
        case 2:
            return risingRamp (a);
        case 3:
            // The three pieces meet without a jump: 1 at a quarter turn, 0 at pi, -1 at three
            // quarters (3 - 4), and back to 0 at the full turn.
            if (a < 0.5 * piD)
                return a / (0.5 * piD);
            if (a < 1.5 * piD)
                return 2.0 - a / (0.5 * piD);
            return a / (0.5 * piD) - 4.0;
        case 4:
            return a < piD ? 1.0 : -1.0;
        case 5:
            return random.nextDouble() * 2.0 - 1.0;
        default:
            return 0.0;
    }
}

struct Correction
{
    double position = 0.0;
    double height = 0.0;
};

// The two-sample polynomial band-limited step at a fractional position.
void applyStep (float* row, const Correction& c)
{
    const auto i = (int) std::floor (c.position);
    const auto f = c.position - (double) i;
    // A crossing that falls exactly on sample 2047 makes i + 1 = 2048, outside the row; that part
    // is dropped, not wrapped round to sample 0.
    if (juce::isPositiveAndBelow (i, samplesPerFrame))
        row[i] += (float) (c.height * ((f - 1.0) * (f - 1.0) * 0.5 + (f - 1.0) + 0.5));
    if (juce::isPositiveAndBelow (i + 1, samplesPerFrame))
        row[i + 1] += (float) (c.height * (f - f * f * 0.5 - 0.5));
}

// The three-sample polynomial correction of a slope change at a fractional position.
void applySlope (float* row, const Correction& c)
{
    const auto i = (int) std::floor (c.position);
    const auto f = c.position - (double) i;
    const auto g = f + 1.0;
    if (juce::isPositiveAndBelow (i - 1, samplesPerFrame))
        row[i - 1] += (float) (c.height * (f - 1.0) * (f - 1.0) * (f - 1.0) / 6.0);
    if (juce::isPositiveAndBelow (i, samplesPerFrame))
        row[i] += (float) (c.height * (f * f * 0.5 - f * f * f / 3.0 + f * 0.5 + 1.0 / 6.0));
    if (juce::isPositiveAndBelow (i + 1, samplesPerFrame))
        row[i + 1] += (float) (c.height * (g * g * g / 6.0 - g * g + g + 1.0 / 3.0));
}

// Level 0 of one frame of a formula grid: the shape warped by the frame's skew, with its
// edge corrections.
void sampleFrame (int waveType, double skew, float* row, juce::Random& random)
{
    std::array<Correction, maxCorrectionsPerFrame> steps, slopes;
    int numSteps = 0, numSlopes = 0;
    double previous = 0.0;

    for (int j = 0; j < samplesPerFrame; ++j)
    {
        const auto a0 = twoPiD * (double) j / (double) samplesPerFrame;
        // The skew bends time within the frame. Its slope is 1 - skew * sin (a0), which stays at
        // or above zero while skew is within -1..1, so the phase never runs backwards and passes
        // pi upwards at most once in a frame. Since cos (a0) has the same period as the frame, the
        // warped shape still joins up at its ends.
        const auto a = WaveGenerator::wrapPhase (skew != 0.0 ? a0 + skew * std::cos (a0) : a0);
        row[j] = (float) shapeAt (waveType, a, random);

        if (j > 0 && previous < piD && a >= piD)
        {
            // Linear interpolation between the two samples around pi: with previous 0.001 below
            // and a 0.002 above, the crossing lies a third of the way from sample j - 1 to j.
            const auto position = (double) (j - 1) + (piD - previous) / (a - previous);
            if (waveType == 4 && numSteps < maxCorrectionsPerFrame)
                steps[(size_t) numSteps++] = { position, squareStep };
            else if (waveType == 3 && numSlopes < maxCorrectionsPerFrame)
                slopes[(size_t) numSlopes++] = { position, triangleSlopeStep };
        }
        previous = a;
    }

    for (int k = numSteps; --k >= 0;)
        applyStep (row, steps[(size_t) k]);
    for (int k = numSlopes; --k >= 0;)
        applySlope (row, slopes[(size_t) k]);
}

// One frame through the FFT and back, with the bins in between open to change.
class FrameTransform
{
public:
    // The transform works in place and needs twice the frame length: real samples go into the
    // first half, and the result comes back as interleaved real and imaginary parts. The second
    // half is zeroed because the previous frame's spectrum is still in it.
    void forward (const float* source)
    {
        std::copy (source, source + samplesPerFrame, work.begin());
        std::fill (work.begin() + samplesPerFrame, work.end(), 0.0f);
        fft.performRealOnlyForwardTransform (work.data());
    }

    void inverse (float* destination)
    {
        fft.performRealOnlyInverseTransform (work.data());
        std::copy (work.begin(), work.begin() + samplesPerFrame, destination);
    }

    // Scales both parts of a complex bin, so its phase is kept. Bins 0 to nyquistBin are enough to
    // change, because the real inverse takes the upper half as their mirror image.
    void scaleBin (int bin, float gain) noexcept
    {
        work[(size_t) (2 * bin)] *= gain;
        work[(size_t) (2 * bin + 1)] *= gain;
    }

private:
    juce::dsp::FFT fft { WavetableManager::fftOrder };
    std::vector<float> work = std::vector<float> ((size_t) (2 * samplesPerFrame));
};

// Gives 1 at x = 0, 0.5 at x = 0.5 and 0 at x = 1, with a flat slope at both ends.
float halfCosineFade (double x) noexcept
{
    return (float) ((1.0 + std::cos (piD * x)) * 0.5);
}

// An empty check means the render cannot be stopped; renderNow relies on this by passing {}.
bool stopRequested (const WavetableManager::StopCheck& shouldStop)
{
    return shouldStop != nullptr && shouldStop();
}

// Stops the process-wide render thread while JUCE shuts down, before the message manager goes.
class RenderThreadStopper : public juce::DeletedAtShutdown
{
public:
    explicit RenderThreadStopper (WavetableManager& m)
        : manager (&m)
    {
    }

    // The weak reference covers a manager destroyed before JUCE shuts down: it then reads null and
    // there is no thread left to stop.
    ~RenderThreadStopper() override
    {
        if (auto* m = manager.get())
            m->stopRendering();
    }

private:
    juce::WeakReference<WavetableManager> manager;
};
} // namespace

//==============================================================================
std::shared_ptr<WavetableManager> WavetableManager::getInstance()
{
    static WavetableManager instance;
    // The empty deleter keeps the last shared_ptr from deleting an object with static storage.
    static const std::shared_ptr<WavetableManager> shared (&instance, [] (WavetableManager*) {});
    return shared;
}

WavetableManager::WavetableManager()
    : juce::Thread ("WavetableRenderThread")
{
    defaultGrid = std::make_shared<WavetableGrid>();
    fillWithSine (*defaultGrid);
    defaultGrid->ready = true;
}

WavetableManager::~WavetableManager()
{
    // The thread has to be joined while the queue, map and locks it uses still exist. Clearing the
    // weak references afterwards makes a start still waiting in the message queue find null.
    stopRendering();
    masterReference.clear();
}

void WavetableManager::startWhenSafe()
{
    // The exchange lets one caller through even when several arrive together; stopRendering resets
    // the flag so that a later call can post a start again.
    if (startRequested.exchange (true))
        return;

    juce::WeakReference<WavetableManager> weakThis (this);
    juce::MessageManager::callAsync ([weakThis]
                                     {
                                         auto* manager = weakThis.get();
                                         if (manager == nullptr || manager->isThreadRunning())
                                             return;
                                         // Not a leak: a DeletedAtShutdown object registers itself
                                         // on construction and JUCE deletes it at shutdown.
                                         new RenderThreadStopper (*manager);
                                         manager->startThread (juce::Thread::Priority::background); });
}

void WavetableManager::stopRendering()
{
    // A negative timeout waits for the render to notice, never kills it.
    stopThread (-1);
    startRequested = false;
}

juce::String WavetableManager::getAlgorithmicName (int waveType)
{
    return "ALG_" + juce::String (waveType);
}

//==============================================================================
std::shared_ptr<WavetableGrid> WavetableManager::getGrid (const juce::String& name) const
{
    // The shared_ptr is copied while the lock is held, so a concurrent insertion cannot disturb
    // the lookup. The result is never null: an unknown name gives the sine grid.
    const juce::ScopedReadLock rl (mapLock);
    const auto found = grids.find (name);
    return found != grids.end() ? found->second : defaultGrid;
}

bool WavetableManager::isStored (const juce::String& name) const
{
    const juce::ScopedReadLock rl (mapLock);
    return grids.count (name) > 0;
}

void WavetableManager::requestAlgorithmic (int waveType)
{
    enqueue ({ getAlgorithmicName (waveType), true, waveType, {} });
}

void WavetableManager::renderNow (int waveType)
{
    if (findPublished (waveType) != nullptr)
        return;

    auto grid = std::make_shared<WavetableGrid>();
    if (! renderAlgorithmic (waveType, *grid, {}))
        return;
    grid->ready = true;
    publish ({ getAlgorithmicName (waveType), true, waveType, {} }, std::move (grid));
}

void WavetableManager::requestFile (const juce::String& name, const juce::File& file)
{
    enqueue ({ name, false, 0, file.getFullPathName() });
}

void WavetableManager::enqueue (RenderRequest request)
{
    // The name alone identifies a request, so a second file asked for under a stored or queued
    // name is ignored. This check is only a shortcut; the grid may be published just after it,
    // which is why run looks again before rendering.
    if (isStored (request.name))
        return;

    {
        const juce::ScopedLock sl (queueLock);
        for (const auto& queued : queue)
            if (queued.name == request.name)
                return;
        queue.push_back (std::move (request));
    }
    // The signal is kept if the thread is not waiting at this moment, so a request added between
    // its empty-queue check and its wait still wakes it. Before the thread is started, requests
    // simply stay queued.
    notify();
}

int WavetableManager::getNumQueued() const
{
    const juce::ScopedLock sl (queueLock);
    return (int) queue.size();
}

bool WavetableManager::takeRequest (RenderRequest& request)
{
    const juce::ScopedLock sl (queueLock);
    if (queue.empty())
        return false;
    request = std::move (queue.front());
    queue.erase (queue.begin());
    return true;
}

int WavetableManager::slotOf (int waveType) noexcept
{
    // Types 0 to 5 map to themselves; 6, 40 or -1 map to slot 6.
    return juce::isPositiveAndBelow (waveType, numPublishedSlots - 1) ? waveType : numPublishedSlots - 1;
}

const std::shared_ptr<WavetableGrid>* WavetableManager::findPublished (int waveType) const noexcept
{
    const auto slot = (size_t) slotOf (waveType);
    // The acquire load pairs with the release store in publish: a reader that sees the mark also
    // sees the slot's pointer and the samples behind it. The returned address stays usable because
    // a marked slot is not written again.
    return publishedMarks[slot].load (std::memory_order_acquire) ? &publishedGrids[slot] : nullptr;
}

void WavetableManager::publish (const RenderRequest& request, std::shared_ptr<WavetableGrid> grid)
{
    {
        // The render thread and a preparing thread may both publish a grid: the first stays,
        // in the map as in its slot, so whoever holds it keeps the one the others read.
        const juce::ScopedWriteLock wl (mapLock);
        // emplace leaves an existing entry alone, so stored is the winning grid, whichever render
        // made it. The slot must be filled from stored and not from the argument, or the map and
        // the slot could hold different grids.
        const auto& stored = grids.emplace (request.name, std::move (grid)).first->second;
        const auto slot = (size_t) slotOf (request.type);
        // File requests carry type 0, so without the isAlgorithmic test they would take the sine
        // slot.
        if (request.isAlgorithmic && ! publishedMarks[slot].load (std::memory_order_acquire))
        {
            publishedGrids[slot] = stored;
            publishedMarks[slot].store (true, std::memory_order_release);
        }
    }
    sendChangeMessage();
}

void WavetableManager::run()
{
    const StopCheck shouldStop = [this]
    { return threadShouldExit(); };

    while (! threadShouldExit())
    {
        RenderRequest request;
        if (! takeRequest (request))
        {
            wait (idleWaitMs);
            continue;
        }

        // Asked for again while it was being rendered.
        if (isStored (request.name))
            continue;

        auto grid = std::make_shared<WavetableGrid>();
        const auto complete = request.isAlgorithmic
                                  ? renderAlgorithmic (request.type, *grid, shouldStop)
                                  : renderFromFile (juce::File::createFileWithoutCheckingPath (request.file), *grid, shouldStop);

        // A render cut short stays unpublished, so a later request renders it whole.
        if (! complete)
            continue;

        grid->ready = true;
        publish (request, std::move (grid));
    }
}

//==============================================================================
void WavetableManager::fillWithSine (WavetableGrid& grid)
{
    // Set before setSize, which uses it to work out the amount of data. The same sine serves for
    // all levels because it has nothing above the fundamental to remove.
    grid.samplesPerFrame = samplesPerFrame;
    grid.setSize (1);
    for (int level = 0; level < WavetableGrid::numLevels; ++level)
    {
        auto* row = grid.getRow (level, 0);
        for (int i = 0; i < samplesPerFrame; ++i)
            row[i] = (float) std::sin (twoPiD * (double) i / (double) samplesPerFrame);
    }
}

bool WavetableManager::renderAlgorithmic (int waveType, WavetableGrid& grid, const StopCheck& shouldStop)
{
    grid.samplesPerFrame = samplesPerFrame;
    grid.setSize (algorithmicFrames);

    FrameTransform transform;
    juce::Random random;

    for (int frame = 0; frame < algorithmicFrames; ++frame)
    {
        if (stopRequested (shouldStop))
            return false;

        auto* row = grid.getRow (0, frame);
        // Frame 0 gives skew -1, frame 32 gives 0 and frame 64 gives +1.
        sampleFrame (waveType, (double) frame / (double) centreFrame - 1.0, row, random);

        // No DC, no Nyquist, and the top octave faded out.
        transform.forward (row);
        transform.scaleBin (0, 0.0f);
        transform.scaleBin (nyquistBin, 0.0f);
        // Bin 512 keeps its full gain, bin 768 gets half, and bin 1023 is almost silent.
        for (int k = topOctaveBin; k < nyquistBin; ++k)
            transform.scaleBin (k, halfCosineFade ((double) (k - topOctaveBin) / (double) topOctaveBin));
        transform.inverse (row);
    }

    for (int level = 1; level < WavetableGrid::numLevels; ++level)
    {
        // Harmonics up to F kept, faded out over G more.
        const int keep = nyquistBin >> level;
        // Level 1 keeps 512 harmonics and fades over 64, level 5 keeps 32 and fades over 16, and
        // level 10 keeps 1 with the minimum fade of 4, so bins 2 to 4 remain at falling gain.
        const int fade = juce::jlimit (4, 64, keep / 2);

        for (int frame = 0; frame < algorithmicFrames; ++frame)
        {
            if (stopRequested (shouldStop))
                return false;

            // Each level starts from level 0 and not from the level before it, so the fades do not
            // pile up. This needs the loop above to have finished level 0 for all frames. DC is
            // already gone there, so bin 0 is left alone.
            transform.forward (grid.getRow (0, frame));
            for (int m = keep + 1; m < nyquistBin; ++m)
                transform.scaleBin (m, m < keep + fade ? halfCosineFade ((double) (m - keep) / (double) fade) : 0.0f);
            transform.scaleBin (nyquistBin, 0.0f);
            transform.inverse (grid.getRow (level, frame));
        }
    }

    return true;
}

bool WavetableManager::renderFromFile (const juce::File& file, WavetableGrid& grid, const StopCheck& shouldStop)
{
    grid.samplesPerFrame = samplesPerFrame;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (file.existsAsFile() ? formats.createReaderFor (file) : nullptr);
    if (reader == nullptr || reader->numChannels == 0 || reader->lengthInSamples < samplesPerFrame)
    {
        // An unusable file counts as complete: the sine is published under its name, and later
        // requests for that name do not try the file again.
        fillWithSine (grid);
        return true;
    }

    // Only whole frames are used, so nothing past the last one is read.
    const auto frames = (int) juce::jmin ((juce::int64) WavetableGrid::maxFrames, reader->lengthInSamples / samplesPerFrame);
    // A file of 5000 samples gives 2 frames and a length of 4096; the last 904 samples are unused.
    const auto length = frames * samplesPerFrame;
    juce::AudioBuffer<float> buffer (1, length);
    buffer.clear();
    if (! reader->read (&buffer, 0, length, 0, true, true))
    {
        fillWithSine (grid);
        return true;
    }

    grid.setSize (frames);
    const auto* samples = buffer.getReadPointer (0);
    for (int frame = 0; frame < frames; ++frame)
    {
        auto* row = grid.getRow (0, frame);
        for (int i = 0; i < samplesPerFrame; ++i)
        {
            const auto s = samples[frame * samplesPerFrame + i];
            // One NaN or infinity would spread through the transform into all samples of that
            // frame on the narrower levels.
            row[i] = std::isfinite (s) ? s : 0.0f;
        }
    }

    FrameTransform transform;
    for (int level = 1; level < WavetableGrid::numLevels; ++level)
    {
        // Runs from 512 at level 1 down to 1 at level 10. Level 0 keeps the file's samples as they
        // were read, apart from the non-finite ones.
        const int keep = juce::jmax (1, nyquistBin >> level);
        for (int frame = 0; frame < frames; ++frame)
        {
            if (stopRequested (shouldStop))
                return false;

            // A hard cut above the kept harmonics, DC and Nyquist included.
            transform.forward (grid.getRow (0, frame));
            transform.scaleBin (0, 0.0f);
            for (int m = keep + 1; m <= nyquistBin; ++m)
                transform.scaleBin (m, 0.0f);
            transform.inverse (grid.getRow (level, frame));
        }
    }

    return true;
}
