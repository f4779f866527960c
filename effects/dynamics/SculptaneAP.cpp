/*
 * Works a dynamics effect on one band of the signal: two movable split points cut out the band, a
 * detector and envelope follow its level, and a drawn curve turns that level into a gain. process
 * hands the block to the analyser, then runs processPiece on pieces of at most the prepared size,
 * which splits, computes gains, adds the other bands back, meters, applies make-up and limits. The
 * curves belong to the message side; rebuildGainTable samples them into tables that the audio side
 * reads through atomics. prepare must run before process has any effect, and filter states,
 * envelopes and smoothers carry over between pieces.
 */
#include "effects/dynamics/SculptaneAP.h"

#include "core/instrument/TamberloProcessor.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "effects/EffectPanels.h"

#include <algorithm>
#include <cmath>

namespace
{
// The bottom of the decibel helpers: sculptDb does not go below it, and sculptGain turns it into a
// gain of exactly 0.
constexpr float sculptSilenceDb = -100.0f;
// One over the square root of 2, the Butterworth value.
constexpr float splitQ = 0.70710677f;
constexpr float lowestLoSplit = 20.0f;
constexpr float highestLoSplit = 18000.0f;
constexpr float highestHiSplit = 20000.0f;
// Keeps the upper split above the lower one. The lower stops at 18000 Hz, so there is room for the
// gap below the upper limit of 20000.
constexpr float splitGap = 10.0f;
constexpr float lowestPreparedHi = 30.0f;
constexpr double detectorRate = 10000.0; // windows of a tenth of a millisecond
constexpr float crestToReleaseMs = 20.0f;
constexpr float shortestAutoReleaseMs = 0.005f;
constexpr float longestAutoReleaseMs = 5000.0f;
constexpr float meterCeilingDb = 20.0f;
const juce::Identifier bankBKey { "bankB" };

// log2 and exp2 cost a fraction of log10 and pow; the levels differ by float rounding only.
constexpr float sculptDecibelsPerOctave = 6.0205999f; // 20 log10 (2)
constexpr float octavesPerDecibel = 0.16609640f; // log2 (10) / 20

// A level of 0.5 gives about -6.02 dB. Zero, negative and NaN levels all fail the comparison and
// give the floor, so no logarithm of them is taken.
float sculptDb (float level) noexcept
{
    return level > 0.0f ? juce::jmax (sculptSilenceDb, sculptDecibelsPerOctave * std::log2 (level)) : sculptSilenceDb;
}

// 20 dB gives 10 and 0 dB gives 1; -100 dB or less gives 0, so the bottom of a range is true
// silence.
float sculptGain (float db) noexcept
{
    return db > sculptSilenceDb ? std::pow (10.0f, db * 0.05f) : 0.0f;
}

// The share of the distance to the target that is left after one sample; after ms milliseconds 1/e
// of it remains. 10 ms at 44.1 kHz gives exp (-1 / 441), about 0.9977.
double coefficientFor (double ms, double rate) noexcept
{
    return std::exp (-1000.0 / (ms * rate));
}

void setUpSculptToggle (MidiParam& p, const juce::String& shortName, juce::Colour colour, float defaultValue)
{
    p.setRange (0.0f, 1.0f);
    makeParamToggle (p, false);
    p.setName (shortName, false);
    p.setRealValue (0.0f);
    p.setDefault (defaultValue, true);
    p.getValueObject()->setColour (colour, false);
}

// NaN stands for no skew, because 0 is a real centre: the post gain uses it.
void setUpSculptParam (MidiParam& p, float lo, float hi, const char* units, float centre, float value, bool hasDefault)
{
    p.setRange (lo, hi);
    p.setUnits (units);
    if (! std::isnan (centre))
        p.setSkewForCentre (centre);
    if (hasDefault)
        p.setDefault (value, false);
    p.setRealValue (value);
}

// Saved curve points are on a -60 .. 0 dB scale whatever the effect's own floor.
constexpr float savedScaleDb = 60.0f;
const juce::Identifier valueKey { "value" };
} // namespace

SculptaneAP::SculptaneAP()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    , loCrossover ("Lo Crossover", SharedConstants::spectrumRange())
    , hiCrossover ("Hi Crossover", SharedConstants::spectrumRange())
{
    effectTypeId = typeId;

    enabledAlias.setName ("Enabled", false);
    addParam (&enabledAlias);
    addParam (&mixAlias);
    mixParam.setValueNormalised (1.0f, true);

    const float none = std::numeric_limits<float>::quiet_NaN();
    setUpSculptParam (preGain, -24.0f, 24.0f, "dB", none, 0.0f, true);
    addParam (&preGain);
    // The split points start at the two ends of the spectrum, so the worked band covers nearly all
    // of it until one is moved.
    loCrossover.setUnits ("Hz");
    loCrossover.setRealValue (20.0f);
    loCrossover.setDefault (20.0f, false);
    addParam (&loCrossover);
    hiCrossover.setUnits ("Hz");
    hiCrossover.setRealValue (20000.0f);
    hiCrossover.setDefault (20000.0f, false);
    addParam (&hiCrossover);
    setUpSculptParam (morph, 0.0f, 100.0f, "%", none, 0.0f, false);
    // The editor's morph switch makes it active; until then "bankB" picks the bank.
    morph.setActive (false);
    addParam (&morph);
    setUpSculptParam (drive, -48.0f, 48.0f, "dB", none, 0.0f, true);
    addParam (&drive);
    setUpSculptParam (attack, 0.001f, 400.0f, "ms", 10.0f, 10.0f, true);
    addParam (&attack);
    // The knob's travel spans 0 .. 5000 ms; the value is held above 0.01 ms.
    setUpSculptParam (release, 0.0f, 5000.0f, "ms", 100.0f, 100.0f, true);
    release.setRanges (0.01f, 5000.0f);
    addParam (&release);
    setUpSculptParam (smooth, 0.001f, 10.0f, "ms", 1.0f, 1.0f, false);
    addParam (&smooth);
    setUpSculptParam (postGain, -80.0f, 24.0f, "dB", 0.0f, 0.0f, true);
    postGain.setName ("Post", false);
    addParam (&postGain);
    setUpSculptToggle (autoMakeup, "Auto", juce::Colours::purple, 0.0f);
    addParam (&autoMakeup);
    setUpSculptToggle (autoRelease, "Auto", juce::Colours::purple, 0.0f);
    addParam (&autoRelease);
    setUpSculptToggle (usePeak, "Peak", juce::Colours::whitesmoke, 1.0f);
    addParam (&usePeak);

    for (auto& bank : gainTables)
        for (auto& table : bank)
        {
            // new leaves the atomics without a set value, so each entry is stored before a reader
            // can see it.
            table.reset (new std::atomic<float>[(size_t) tableSize]);
            for (int i = 0; i < tableSize; ++i)
                table[(size_t) i].store (0.0f, std::memory_order_relaxed);
        }

    // Both banks get a curve and a table here, so the audio side has something to read whichever
    // bank is picked.
    for (int b = 0; b < numBanks; ++b)
    {
        addDefaultPoints (curves[(size_t) b]);
        rebuildGainTable (b);
    }

    registerParameters();
}

SculptaneAP::~SculptaneAP()
{
    // Called in the destructor's body, while the curves, tables and parameters it may still
    // concern exist.
    shutDownProcessor();
}

void SculptaneAP::addDefaultPoints (Curve& curve)
{
    const juce::ScopedLock sl (curve.points.getLock());
    // x is the input and y the output, each from 0 at the floor to 1 at 0 dB. On the 60 dB scale
    // of saved points the three are -60 to -60, about -40 to -20, and 0 to -3 dB.
    for (const auto& [x, y] : { std::pair { 0.0f, 0.0f }, std::pair { 0.333f, 0.667f }, std::pair { 1.0f, 0.95f } })
    {
        auto* p = new CurvePoint();
        p->x = x;
        p->y = y;
        p->active = false;
        p->curve_x = 0.5f;
        p->curve_y = 0.5f;
        p->curveType = CurvePoint::quadratic;
        curve.points.add (p);
    }
    curve.rebuildPath (0.0f, 1.0f);
}

juce::AudioProcessorEditor* SculptaneAP::createEditor()
{
    return EffectPanels::createSeededEditor (*this, juce::Colours::olive.withBrightness (0.1f));
}

juce::Component* SculptaneAP::createPanel()
{
    return EditorRegistry::createPanel (*this);
}

void SculptaneAP::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    // process calls the analyser directly, so it gets the play head from here.
    analyser.setPlayHead (newPlayHead);
}

//==============================================================================
void SculptaneAP::rebuildGainTable (int bank)
{
    // Samples the curve evenly from 0 to 1 into the spare table and then makes that one live. The
    // lock is held throughout, so two rebuilds of one bank cannot pick the same spare. An empty
    // curve keeps the table that is live.
    auto& curve = curves[(size_t) bank];
    const juce::ScopedLock sl (curve.points.getLock());
    if (curve.points.isEmpty())
        return;

    // Written into the table the audio thread is not reading, then published.
    const int spare = 1 - liveTable[(size_t) bank].load (std::memory_order_acquire);
    auto& table = gainTables[(size_t) bank][(size_t) spare];
    for (int i = 0; i < tableSize; ++i)
    {
        const float a = curve.getValueAt ((float) i / (float) (tableSize - 1), false);
        // Holds the output level in dB with its sign turned: a curve value of 1 stores 0 and a
        // value of 0 stores -floorDb. Readers negate it again. With a floor of -60, a = 0.95 would
        // store 3.
        table[(size_t) i].store (-(floorDb - floorDb * a), std::memory_order_relaxed);
    }
    // Release here pairs with the acquire of the readers: whoever sees the new index also sees the
    // entries written before it.
    liveTable[(size_t) bank].store (spare, std::memory_order_release);
}

// Interpolates linearly between the two entries around position. Entries outside the table count
// as 0 instead of being read.
float SculptaneAP::tableValue (int bank, float position) const noexcept
{
    const auto& table = gainTables[(size_t) bank][(size_t) liveTable[(size_t) bank].load (std::memory_order_acquire)];
    const auto entry = [&] (int i)
    { return i >= 0 && i < tableSize ? table[(size_t) i].load (std::memory_order_relaxed) : 0.0f; };
    const int below = (int) std::floor (position);
    // From 0 up the remainder is the part above the floor, which the subtraction gives exactly.
    const float fraction = position >= 0.0f ? position - std::floor (position) : std::fmod (position, 1.0f);
    return entry (below) + fraction * (entry ((int) std::ceil (position)) - entry (below));
}

// Returns the gain in dB, the curve's output minus the input level e, with m weighing bank 1
// against bank 0. The floor maps to position 0 and 0 dB to n - 1. computeGains does the same sum
// per sample, so a change to one must be made in both.
float SculptaneAP::getGainForLevel (float level, float m) const noexcept
{
    const float e = juce::jlimit (floorDb, 0.0f, sculptDb (level));
    const float n = (float) tableSize;
    // The position runs from n to 2n - 1, where taking n off is the remainder, exactly.
    const float unwrapped = (n - 1.0f) * (1.0f - e / floorDb) + n;
    const float p = unwrapped >= n && unwrapped < 2.0f * n ? unwrapped - n : std::fmod (unwrapped, n);
    const float out0 = -tableValue (0, p);
    const float out1 = -tableValue (1, p);
    return (1.0f - m) * out0 + m * out1 - e;
}

void SculptaneAP::setBankB (bool useBankB)
{
    // The property is what gets saved; the flag is a copy that the audio thread can read without
    // touching the state tree.
    setStateProperty (bankBKey, useBankB);
    bankBFlag.store (useBankB, std::memory_order_relaxed);
}

// The flag does not follow the property by itself, so this must run after the state has been
// replaced.
void SculptaneAP::refreshBankB()
{
    bankBFlag.store ((bool) getStateProperty (bankBKey, false), std::memory_order_relaxed);
}

bool SculptaneAP::transportIsPlaying() const
{
    const auto position = sharedData->getTransport().getPosition();
    // With no position to be had, the transport counts as stopped.
    return position.hasValue() && position->getIsPlaying();
}

//==============================================================================
void SculptaneAP::tuneSections (float lo, float hi) noexcept
{
    // The same split points give the same tuning: the tangents only where one moved.
    if (lo == tunedLo && hi == tunedHi)
        return;
    tunedLo = lo;
    tunedHi = hi;
    // The upper split gives way to the lower: lo = 5000 with hi = 3000 gives 5000 and 5010. A lo
    // of 19000 is held at 18000.
    const float loSplit = juce::jlimit (lowestLoSplit, highestLoSplit, lo);
    const float hiSplit = hi < loSplit + splitGap ? loSplit + splitGap : juce::jmin (hi, highestHiSplit);
    auto& s = crossoverSections;
    s[lowSplit].setParameters (loSplit, splitQ, 0.0f);
    s[highSplit].setParameters (hiSplit, splitQ, 0.0f);
    // The second sections and the all-pass borrow a split's tuning but keep states of their own.
    // The all-pass takes the upper split's, since that is the phase the low band has to match.
    s[lowSecond].copyTuning (s[lowSplit]);
    s[highSecond].copyTuning (s[highSplit]);
    s[lowAllPass].copyTuning (s[highSplit]);
}

// Sizes every buffer for the largest piece, so processing can stay within this memory, and clears
// the filters for the new rate.
void SculptaneAP::prepare (double sampleRate, int blockSize)
{
    const int n = juce::jmax (1, blockSize);
    preparedBlockSize = n;
    analyser.setRateAndBufferSizeDetails (sampleRate, n);
    analyser.prepareToPlay (sampleRate, n);
    for (auto* b : { &bandBuffer, &inputCopy, &outsideBands })
    {
        b->setSize (2, n);
        b->clear();
    }
    for (auto& g : gainBuffers)
        g.assign ((size_t) n, 0.0f);

    const int steps = (int) std::floor (rampSeconds * sampleRate);
    for (auto* s : { &loSmoother, &hiSmoother, &preGainSmoother, &driveSmoother, &makeupSmoother })
    {
        s->reset (steps);
        s->setCurrentAndTargetValue (s->getTargetValue());
    }
    loSmoother.setCurrentAndTargetValue (juce::jlimit (lowestLoSplit, highestHiSplit, loCrossover.getRealValue()));
    hiSmoother.setCurrentAndTargetValue (juce::jlimit (lowestPreparedHi, highestLoSplit, hiCrossover.getRealValue()));

    for (auto& s : crossoverSections)
    {
        s.sampleRate = sampleRate;
        s.reset();
    }
    // NaN equals nothing, itself included, so the next tuneSections cannot take its early return.
    // Without this, unchanged split points would keep tunings made for the old rate.
    tunedLo = tunedHi = std::numeric_limits<float>::quiet_NaN();
    if ((float) sampleRate > 0.0f)
        tuneSections (loSmoother.getCurrentValue(), hiSmoother.getCurrentValue());

    // 48 kHz and 44.1 kHz both give 4 samples. Under 10 kHz the result is 0, which
    // setDetectorLength ignores.
    const int window = (int) (sampleRate / detectorRate);
    setDetectorLength (window);
    // Room for the samples kept from earlier blocks, followed by one whole block.
    detectorLine.assign ((size_t) (longestDetectorWindow - 1 + n), 0.0f);
    rmsLevels.assign ((size_t) n, 0.0f);
    peakLevels.assign ((size_t) n, 0.0f);
    for (auto* w : { &inputMeterWindow, &outputMeterWindow })
        w->setWindowLength (window);
}

// computeGains calls this for every piece, so the early return for an unchanged length is what
// lets the history live on between pieces.
void SculptaneAP::setDetectorLength (int window) noexcept
{
    // Rates above 640 kHz keep the longest window; a new length starts from silence.
    const int length = juce::jmin (window, longestDetectorWindow);
    if (length <= 0 || length == detectorLength)
        return;
    detectorLength = length;
    for (auto& h : detectorHistory)
        h.fill (0.0f);
}

// Fills rmsLevels and peakLevels for channel c from a sliding window over the band. Both are
// shared by the channels, so a channel's levels must be used before the next call. n must not
// exceed the prepared block size.
void SculptaneAP::readDetector (int c, int n, bool wantRms, bool wantPeak) noexcept
{
    // The line holds the kept samples, then the block: sample i's window ends at first[i + w - 1].
    constexpr int kept = longestDetectorWindow - 1;
    auto& history = detectorHistory[(size_t) c];
    float* line = detectorLine.data();
    std::copy (history.begin(), history.end(), line);
    std::copy (bandBuffer.getReadPointer (c), bandBuffer.getReadPointer (c) + n, line + kept);
    const int w = detectorLength;
    // With w = 4 this lies three samples before the block, so the first level covers three kept
    // samples and the block's first.
    const float* first = line + kept - (w - 1);

    // Whole passes over the block for each place in the window, which the compiler vectorises.
    if (wantRms)
    {
        // The squares are summed afresh for every window, so no rounding error builds up as it
        // would in a running sum.
        float* squares = rmsLevels.data();
        std::fill (squares, squares + n, 0.0f);
        for (int k = 0; k < w; ++k)
            for (int i = 0; i < n; ++i)
                squares[i] += first[i + k] * first[i + k];
        const float perSample = 1.0f / (float) w;
        for (int i = 0; i < n; ++i)
            squares[i] = std::sqrt (squares[i] * perSample);
    }
    if (wantPeak)
    {
        float* peaks = peakLevels.data();
        std::fill (peaks, peaks + n, 0.0f);
        for (int k = 0; k < w; ++k)
            for (int i = 0; i < n; ++i)
                peaks[i] = juce::jmax (peaks[i], std::abs (first[i + k]));
    }
    // Keeps the newest samples of the line. When the block is shorter than the history, part of
    // them is older history moved along, so the window still has no gap.
    std::copy (line + n, line + n + kept, history.begin());
}

// Moves the smoother n samples on and applies the value reached there to the whole piece. The gain
// is therefore constant within a piece and steps from one piece to the next.
void SculptaneAP::applyGainStage (Smoother& smoother, float target, juce::AudioBuffer<float>& block, int n) noexcept
{
    smoother.setTargetValue (target);
    const float g = smoother.skip (n);
    block.applyGainRamp (0, n, g, g);
}

void SculptaneAP::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (enabledParam.getNormalisedValue() == 0.0f || preparedBlockSize == 0)
        return;

    // Read once, so all pieces of a block agree on whether the transport runs.
    const bool playing = transportIsPlaying();
    juce::AudioBuffer<float> used (buffer.getArrayOfWritePointers(), juce::jmin (2, buffer.getNumChannels()), buffer.getNumSamples());
    // The analyser gets the block before it is cut up and changed below. When the effect is off it
    // is not run.
    analyser.processBlock (used, midi);

    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (2, buffer.getNumChannels());
    for (int start = 0; start < n; start += preparedBlockSize)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), channels, start, juce::jmin (preparedBlockSize, n - start));
        processPiece (piece, midi, playing);
    }
}

// Works one piece in place. The order matters: input level and copy are taken after the pre gain,
// and gains are computed from the driven band.
void SculptaneAP::processPiece (juce::AudioBuffer<float>& block, juce::MidiBuffer&, bool playing)
{
    const int n = block.getNumSamples();
    const int channels = block.getNumChannels();
    if (n == 0 || channels == 0)
        return;

    // Resizes within the memory already held where that is enough. Contents are not kept; each
    // buffer is written before it is read.
    for (auto* b : { &bandBuffer, &inputCopy, &outsideBands })
        if (b->getNumSamples() != n || b->getNumChannels() != channels)
            b->setSize (channels, n, false, false, true);

    loSmoother.setTargetValue (loCrossover.getRealValue());
    hiSmoother.setTargetValue (hiCrossover.getRealValue());

    applyGainStage (preGainSmoother, sculptGain (preGain.getRealValue()), block, n);
    // Measured after the pre gain, so automatic make-up does not undo that gain.
    for (int c = 0; c < 2; ++c)
        inputRms[(size_t) c] = c < channels ? block.getRMSLevel (c, 0, n) : 0.0f;
    // The splitter and the input meter read this copy, as the block itself is overwritten further
    // down.
    for (int c = 0; c < channels; ++c)
        inputCopy.copyFrom (c, 0, block, c, 0, n);

    splitBands (n, channels);
    // Only the band is driven. The detector reads it afterwards, so more drive also pushes the
    // level further up the curve.
    applyGainStage (driveSmoother, sculptGain (drive.getRealValue()), bandBuffer, n);
    computeGains (n, channels, playing);

    for (int c = 0; c < channels; ++c)
    {
        // The block becomes the band times its gains. The parts below and above the band are added
        // back untouched, unless only the band is to be heard.
        juce::FloatVectorOperations::multiply (bandBuffer.getWritePointer (c), gainBuffers[(size_t) (c % 2)].data(), n);
        block.copyFrom (c, 0, bandBuffer, c, 0, n);
        if (! bandOnly.load (std::memory_order_relaxed))
            block.addFrom (c, 0, outsideBands, c, 0, n);
    }

    // Metered before make-up and limiter, so the output meter shows the effect of the curve and
    // not of the gain that follows.
    if (playing)
        updateMeters (block, n, playing);

    if (autoMakeup.getNormalisedValue() == 1.0f)
    {
        // The square root gives back half the change in dB: 0.4 in and 0.1 out is about 12 dB
        // lost, and the gain becomes 2, about 6 dB. A silent output would divide by zero, so it
        // leaves the target where it was.
        for (int c = 0; c < 2; ++c)
            if (n > 0 && ! block.hasBeenCleared() && c < channels)
                if (const float outRms = block.getRMSLevel (c, 0, n); outRms != 0.0f)
                    makeupSmoother.setTargetValue (std::sqrt (inputRms[(size_t) c] / outRms));
        const float g = makeupSmoother.skip (n);
        block.applyGainRamp (0, n, g, g);
    }
    else
    {
        // The post gain applies only without automatic make-up. Both branches use the same
        // smoother, so switching between them glides from the gain in force.
        applyGainStage (makeupSmoother, sculptGain (postGain.getRealValue()), block, n);
    }

    // Last, so that it also holds what the make-up or post gain has raised.
    limiter.process (block);
}

forcedinline void SculptaneAP::splitSample (const Sections& s, float x, SplitStates& st, float& band, float& outside) noexcept
{
    // The lower split comes first, and its high side goes on to the upper split. The band is what
    // lies between; the rest is summed into outside. Only st is changed, so one tuning can serve
    // many channels.
    const auto lower = s[lowSplit].split (x, st[lowSplit], st[lowSecond]);
    const auto upper = s[highSplit].split (lower.high, st[highSplit], st[highSecond]);
    band = upper.low;
    // The low band meets the upper split's phase, so the three bands sum flat.
    outside = s[lowAllPass].allPass (lower.low, st[lowAllPass]) + upper.high;
}

void SculptaneAP::splitBands (int n, int channels) noexcept
{
    auto& s = crossoverSections;
    // Collects a channel's section states into a local set, and keep writes them back. A channel
    // worked without keep would start its next sample or block from old states.
    const auto states = [&s] (int c)
    {
        SplitStates st;
        for (int k = 0; k < numSections; ++k)
            st[(size_t) k] = s[(size_t) k].getState (c);
        return st;
    };
    const auto keep = [&s] (int c, const SplitStates& st)
    {
        for (int k = 0; k < numSections; ++k)
            s[(size_t) k].setState (c, st[(size_t) k]);
    };

    if (loSmoother.isSmoothing() || hiSmoother.isSmoothing())
    {
        // Gliding split points: the tuning may change every sample.
        for (int i = 0; i < n; ++i)
        {
            // The split points advance once per sample, outside the channel loop, so all channels
            // share one tuning at each moment.
            tuneSections (loSmoother.getNextValue(), hiSmoother.getNextValue());
            for (int c = 0; c < channels; ++c)
            {
                auto st = states (c);
                float band, outside;
                splitSample (s, inputCopy.getSample (c, i), st, band, outside);
                keep (c, st);
                bandBuffer.setSample (c, i, band);
                outsideBands.setSample (c, i, outside);
            }
        }
        return;
    }

    // At rest: one tuning for the block, copied with each channel's states into locals, which
    // the band writes cannot alias.
    tuneSections (loSmoother.getTargetValue(), hiSmoother.getTargetValue());
    const Sections tuning = s;
    for (int c = 0; c < channels; ++c)
    {
        auto st = states (c);
        const auto* x = inputCopy.getReadPointer (c);
        auto* band = bandBuffer.getWritePointer (c);
        auto* outside = outsideBands.getWritePointer (c);
        for (int i = 0; i < n; ++i)
            splitSample (tuning, x[i], st, band[i], outside[i]);
        keep (c, st);
    }
}

// Turns the band into one gain per sample and channel: detector level, envelope, curve, then
// smoothing. Envelopes and smoothed gains belong to each channel and carry over from block to
// block.
void SculptaneAP::computeGains (int n, int channels, bool playing) noexcept
{
    const double rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    const int window = (int) (rate / detectorRate);
    // 0 is the first bank and 1 the second. Only an active morph gives values in between;
    // otherwise the flag picks one of the two.
    const float m = morph.isActive() ? morph.getNormalisedValue() : (bankBFlag.load (std::memory_order_relaxed) ? 1.0f : 0.0f);
    const double attackCoef = coefficientFor (attack.getRealValue(), rate);
    double releaseCoef = coefficientFor (release.getRealValue(), rate);
    const double smoothCoef = coefficientFor (smooth.getRealValue(), rate);
    const bool peakMode = usePeak.getRealValue() != 0.0f;
    const bool autoReleaseOn = autoRelease.getRealValue() != 0.0f;
    // Samples between two history readings, at least 1 so that it can serve as a divisor.
    const int historyEvery = juce::jmax (1, (int) (rate / (double) historyRate.load (std::memory_order_relaxed)));
    setDetectorLength (window);

    // The tables are taken once a block; a bank weighed 0 is not read (it would add 0).
    const std::atomic<float>* tables[numBanks];
    for (int b = 0; b < numBanks; ++b)
        tables[b] = gainTables[(size_t) b][(size_t) liveTable[(size_t) b].load (std::memory_order_acquire)].get();
    const auto lookUp = [] (const std::atomic<float>* table, float p) noexcept
    {
        // p lies in 0 .. tableSize - 1, so truncating floors it; at the top the fraction is 0.
        const int below = (int) p;
        const float fraction = p - (float) below;
        const float a = table[below].load (std::memory_order_relaxed);
        const float b = table[juce::jmin (below + 1, tableSize - 1)].load (std::memory_order_relaxed);
        return -(a + fraction * (b - a));
    };
    const auto bankGain = [&] (float p) noexcept
    {
        if (m == 0.0f)
            return lookUp (tables[0], p);
        if (m == 1.0f)
            return lookUp (tables[1], p);
        return (1.0f - m) * lookUp (tables[0], p) + m * lookUp (tables[1], p);
    };

    float releaseMs = lastReleaseMs.load (std::memory_order_relaxed);
    // NaN differs from every release time, so the first automatic one has its coefficient worked
    // out. After that the exponential is taken only when the time changes.
    float coefficientMs = std::numeric_limits<float>::quiet_NaN();
    for (int c = 0; c < juce::jmin (2, channels); ++c)
    {
        // Automatic release needs the ratio of peak to RMS, so both are then read; otherwise only
        // the one in use.
        readDetector (c, n, ! peakMode || autoReleaseOn, peakMode || autoReleaseOn);
        const float* levels = peakMode ? peakLevels.data() : rmsLevels.data();
        auto& gains = gainBuffers[(size_t) c];
        auto& env = envelopes[(size_t) c];
        auto& smoothed = smoothedGains[(size_t) c];
        for (int i = 0; i < n; ++i)
        {
            const float level = levels[i];
            if (autoReleaseOn && rmsLevels[(size_t) i] > 0.0f)
            {
                // A peak of 0.6 over an RMS of 0.3 gives 40 ms, and a steady level gives 20. The
                // ratio cannot exceed the square root of the window length, so 4 samples keep it
                // between 20 and 40 ms.
                releaseMs = juce::jlimit (shortestAutoReleaseMs, longestAutoReleaseMs, peakLevels[(size_t) i] / rmsLevels[(size_t) i] * crestToReleaseMs);
                if (releaseMs != coefficientMs)
                {
                    releaseCoef = coefficientFor (releaseMs, rate);
                    coefficientMs = releaseMs;
                }
            }

            const double coef = level > env ? attackCoef : releaseCoef;
            // Moves the envelope towards the level, keeping the share coef of the distance. From
            // 0.2 towards 1 with 0.9 it becomes -0.8 * 0.9 + 1 = 0.28.
            env = (float) ((env - level) * coef + level);

            const float e = juce::jlimit (floorDb, 0.0f, sculptDb (env));
            constexpr float size = (float) tableSize;
            // The position runs from size to 2 size - 1, where taking size off is the remainder, exactly.
            const float unwrapped = (size - 1.0f) * (1.0f - e / floorDb) + size;
            const float p = unwrapped >= size && unwrapped < 2.0f * size ? unwrapped - size : std::fmod (unwrapped, size);
            // Output level minus input level. An envelope at -20 dB that the curve maps to -26
            // gives g = -6, so a target of about 0.5.
            const float g = bankGain (p) - e;
            const float target = g > sculptSilenceDb ? std::exp2 (g * octavesPerDecibel) : 0.0f;
            // Smoothed as a linear factor, not in dB, so a target of 0 can be approached as well.
            smoothed = (float) ((smoothed - target) * smoothCoef + target);
            gains[(size_t) i] = smoothed;

            if (c == 0)
            {
                // The remainder is taken only when the counter reaches the limit, which spares a
                // division on most samples. It also brings the counter back in range when the
                // interval has become shorter.
                historyCounter = historyCounter + 1 < historyEvery ? historyCounter + 1 : (historyCounter + 1) % historyEvery;
                // The first channel's level after its gain, for the history display. The counter
                // runs on while the transport is stopped, but nothing is stored.
                if (historyCounter == 0 && playing)
                    historyLevel.store (juce::jlimit (floorDb, 0.0f, sculptDb (envelopes[0] * smoothedGains[0])), std::memory_order_relaxed);
            }
        }
    }
    lastReleaseMs.store (releaseMs, std::memory_order_relaxed);
}

// Reads inputCopy, gainBuffers and the finished block, so it has to follow computeGains. It
// overwrites rmsLevels and peakLevels, which the next detector pass fills again.
void SculptaneAP::updateMeters (const juce::AudioBuffer<float>& block, int n, bool) noexcept
{
    const double rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    const int window = (int) (rate / detectorRate);
    if (window > 0)
        for (auto* w : { &inputMeterWindow, &outputMeterWindow })
            if (w->getWindowLength() != window)
                w->setWindowLength (window);
    // The factor 2 makes meter readings half as frequent as history readings.
    const int every = juce::jmax (1, (int) (2.0 * rate / (double) historyRate.load (std::memory_order_relaxed)));
    const bool peakMode = usePeak.getRealValue() != 0.0f;
    const int right = block.getNumChannels() > 1 ? 1 : 0;

    // The level buffers are free once the gains are made: they take the mixed input and
    // output, which go into the windows in runs that end where a reading is due.
    float* in = rmsLevels.data();
    float* out = peakLevels.data();
    const auto* inLeft = inputCopy.getReadPointer (0);
    const auto* inRight = inputCopy.getReadPointer (right);
    const auto* outLeft = block.getReadPointer (0);
    const auto* outRight = block.getReadPointer (right);
    for (int i = 0; i < n; ++i)
    {
        // The mean of the two channels' absolute values. In mono, right is channel 0 as well, so
        // the sum is just that channel's absolute value.
        in[i] = 0.5f * std::abs (inRight[i]) + 0.5f * std::abs (inLeft[i]);
        out[i] = 0.5f * std::abs (outRight[i]) + 0.5f * std::abs (outLeft[i]);
    }

    // The interval can change between blocks. A counter left beyond a shorter one would make
    // untilReading negative.
    meterCounter %= every;
    for (int i = 0; i < n;)
    {
        // A reading falls on the sample whose counter is 0. With every = 100 and the counter at
        // 98, untilReading is 2 and three samples are pushed, at 98, 99 and 0; the counter then
        // goes on from 1.
        const int untilReading = meterCounter == 0 ? 0 : every - meterCounter;
        const int count = juce::jmin (n - i, untilReading + 1);
        inputMeterWindow.pushBlock (in + i, count);
        outputMeterWindow.pushBlock (out + i, count);
        if (count == untilReading + 1)
        {
            // The meter queues get RMS in dB, while the level queues below get linear values, peak
            // or RMS as the detector is set.
            const float inDb = juce::jlimit (floorDb, meterCeilingDb, sculptDb (inputMeterWindow.getRms()));
            const float outDb = juce::jlimit (floorDb, meterCeilingDb, sculptDb (outputMeterWindow.getRms()));
            inputMeterQueue->push (&inDb, 1);
            outputMeterQueue->push (&outDb, 1);
            inputLevelQueue->writeValue (peakMode ? inputMeterWindow.getMax() : inputMeterWindow.getRms());
            outputLevelQueue->writeValue (peakMode ? outputMeterWindow.getMax() : outputMeterWindow.getRms());
            if (! gainBuffers[0].empty())
            {
                // The gain at the sample that ends this run, so it belongs to the same moment as
                // the two levels.
                const auto g = gainBuffers[0][(size_t) juce::jmin (i + count - 1, (int) gainBuffers[0].size() - 1)];
                gainQueue->writeValue (juce::jlimit (floorDb, -floorDb, sculptDb (g)));
            }
        }
        meterCounter = (meterCounter + count) % every;
        i += count;
    }
}

//==============================================================================
void SculptaneAP::saveExtraState (juce::ValueTree tree)
{
    tree.setProperty ("midCompBy", midCompBy, nullptr);
    tree.setProperty ("sideCompBy", sideCompBy, nullptr);
    tree.setProperty ("useMidSideMode", useMidSideMode, nullptr);
    tree.setProperty ("bandOnly", bandOnly.load(), nullptr);

    for (int b = 0; b < numBanks; ++b)
    {
        // The first bank has no suffix, so its points are cntl0, cntl1 and so on, and the second
        // bank's are cntlB0, cntlB1. loadExtraState builds the same names.
        const juce::String suffix = b == 0 ? "" : "B";
        auto& curve = curves[(size_t) b];
        const juce::ScopedLock sl (curve.points.getLock());
        tree.setProperty ("numCntlPoints" + suffix, curve.points.size(), nullptr);
        for (int i = 0; i < curve.points.size(); ++i)
        {
            const auto* p = curve.points[i];
            auto child = tree.getOrCreateChildWithName ("cntl" + suffix + juce::String (i), nullptr);
            // An x of 0.5 is saved as -30 dB; 0 and 1 become -60 and 0.
            child.getOrCreateChildWithName ("in_dB", nullptr).setProperty (valueKey, savedScaleDb * p->x - savedScaleDb, nullptr);
            child.getOrCreateChildWithName ("out_dB", nullptr).setProperty (valueKey, savedScaleDb * p->y - savedScaleDb, nullptr);
            child.setProperty ("active", p->active, nullptr);
            child.setProperty ("curve_x", 0.5f, nullptr);
            child.setProperty ("curve_y", p->curve_y, nullptr);
            child.setProperty ("curveType", p->curveType, nullptr);
        }
    }
    // The limiter writes into the same tree, and loadExtraState reads it back from there.
    limiter.saveState (tree);
}

void SculptaneAP::loadExtraState (juce::ValueTree tree)
{
    midCompBy = (int) tree.getProperty ("midCompBy", 0);
    sideCompBy = (int) tree.getProperty ("sideCompBy", 0);
    useMidSideMode = (bool) tree.getProperty ("useMidSideMode", false);
    bandOnly = (bool) tree.getProperty ("bandOnly", false);

    for (int b = 0; b < numBanks; ++b)
    {
        const juce::String suffix = b == 0 ? "" : "B";
        auto& curve = curves[(size_t) b];
        const juce::ScopedLock sl (curve.points.getLock());
        curve.points.clear();

        // A preset's count is checked before use: a huge one would hang the load.
        const int count = (int) tree.getProperty ("numCntlPoints" + suffix, -1);
        if (count < 0)
            continue;

        // Capped at maxSavedPoints, so the loop stays short whatever count the tree holds. Points
        // whose child is absent are passed over.
        for (int i = 0; i < juce::jmin (count, maxSavedPoints); ++i)
        {
            const auto child = tree.getChildWithName ("cntl" + suffix + juce::String (i));
            if (! child.isValid())
                continue;
            // An absent value reads as -60 dB, which becomes 0 on the curve's scale.
            const auto readDb = [&] (const char* name)
            { return (float) (double) child.getChildWithName (name).getProperty (valueKey, -savedScaleDb); };
            // Checked before the limits are applied, because NaN passes through jlimit and would
            // spread into the path and the gain table.
            if (! std::isfinite (readDb ("in_dB")) || ! std::isfinite (readDb ("out_dB")))
                continue;
            auto* p = new CurvePoint();
            // Undoes the saved scale: -15 dB gives 45 / 60 = 0.75. Values outside -60 .. 0 dB are
            // held to the ends.
            p->x = juce::jlimit (0.0f, 1.0f, (readDb ("in_dB") + savedScaleDb) / savedScaleDb);
            p->y = juce::jlimit (0.0f, 1.0f, (readDb ("out_dB") + savedScaleDb) / savedScaleDb);
            p->active = (bool) child.getProperty ("active", false);
            p->curve_x = 0.5f;
            p->curve_y = juce::jlimit (0.0f, 1.0f, (float) (double) child.getProperty ("curve_y", 0.5));
            p->curveType = (int) child.getProperty ("curveType", 0);
            curve.points.add (p);
        }
        curve.rebuildPath (0.0f, 1.0f);
        // Takes the curve's lock again while it is held here, which works because a
        // CriticalSection can be re-entered by the same thread.
        rebuildGainTable (b);
    }
    sendChangeMessage();
    limiter.loadState (tree);
    refreshBankB();
}
