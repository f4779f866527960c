/*
 * Loops one grain of the recorded input over the live signal. Each part of a block first makes
 * sure the buffers match the current measure length, then applies the noted parameter changes,
 * records into the ring, copies finished halves to the snapshot, and plays the grain through the
 * speed reader, the grain delay and the stutter node. The order matters: lengths in measures
 * depend on activeMeasure, and a pending recut reads what the same part has just recorded. prepare
 * has to run before process, which leaves the buffer untouched while there is no capture set.
 */
#include "effects/time/StutterProcessor.h"

#include "core/shared/MySharedData.h"
#include "dsp/filters/RingBufferRamp.h"
#include "effects/time/BlockParts.h"
#include "effects/EffectPanels.h"

#include <cmath>

namespace
{
constexpr float shortestBeatLength = 0.00390625f; // 1/256 measure
constexpr float longestBeatLength = 0.5f;
constexpr float longestMs = 500.0f;
constexpr float shortestMs = 0.01f;
constexpr float msCentre = 50.0f;
constexpr float stutterDefaultLength = 0.125f;
// Puts 1/16 measure in the middle of the beat range: log 0.5 / log ((1/16 - 1/256) / (1/2 - 1/256)).
const float beatLengthSkew = std::log (0.5f) / std::log (0.11811024f);
constexpr float moveLimit = 4.0f;
constexpr float moveSkew = 0.25f;
constexpr int commonBeats = 5, straightBeats = 3;
constexpr int everySemitone = 4095;
constexpr float semitoneLimit = 24.0f;
constexpr double rateRampSeconds = 0.01, dynamicsRampSeconds = 0.05;
constexpr float snapToNextWindow = 0.8f;
constexpr int jumpGranularity = 256;
constexpr int swapPollMs = 20;

// A level that is NaN or infinite counts as silence, so it can't reach the dynamics ratio and stay
// in its smoother.
float rmsOrZero (const juce::AudioBuffer<float>& buffer, int channel, int n)
{
    const auto r = buffer.getRMSLevel (channel, 0, n);
    return std::isfinite (r) ? r : 0.0f;
}

// Copies length samples of the ring from start on into the grain, going round the ring as
// often as the grain needs.
void copyAroundRing (juce::AudioBuffer<float>& grain, const juce::AudioBuffer<float>& ring, int start, int length)
{
    const int m = ring.getNumSamples();
    const int channels = juce::jmin (grain.getNumChannels(), ring.getNumChannels());
    int written = 0, from = start;
    // start must lie inside the ring. With a ring of 1000, start 900 and length 300, the first
    // pass copies 100 samples and the second copies 200 from the ring's beginning. The m > 0 test
    // keeps an empty ring from looping forever.
    while (written < length && m > 0)
    {
        const int count = juce::jmin (length - written, m - from);
        for (int ch = 0; ch < channels; ++ch)
            grain.copyFrom (ch, written, ring, ch, from, count);
        written += count;
        from = 0;
    }
}
} // namespace

//==============================================================================
StutterProcessor::CaptureSet::CaptureSet (int m)
    : measure (juce::jmax (2, m))
{
    ring.setSize (2, measure);
    snapshot.setSize (2, measure);
    // Room for the longest grain: half a measure at four times the rate, plus the edge sample.
    grain.setSize (2, 2 * measure + 2);
    ring.clear();
    snapshot.clear();
    grain.clear();
    // Shortens only the length in use: the last argument keeps the larger allocation, so cutGrain
    // can resize on the audio thread without allocating.
    grain.setSize (2, measure / 2, false, false, true);
}

//==============================================================================
StutterProcessor::StutterProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;

    addParam (&enabledAlias);
    addParam (&mixAlias);

    const auto lengthParam = [] (MidiParam& p, const char* shortName, int beatType)
    {
        p.setRange (shortestMs, longestMs);
        p.setUnits ("ms");
        p.setSkewForCentre (msCentre);
        p.setQuantisedRange (1, juce::NormalisableRange<float> (shortestBeatLength, longestBeatLength), 0, 0);
        p.setBeatQuantisation (beatType);
        p.setSkew (beatLengthSkew);
        p.setRealValue (stutterDefaultLength);
        p.setDefault (stutterDefaultLength, false);
        p.setName (shortName, false);
    };
    lengthParam (grainLength, "Size", commonBeats);
    lengthParam (grainWindow, "Window", straightBeats);

    grainFreq.setRange (50.0f, 200.0f);
    grainFreq.setUnits ("%");
    // 24 semitones up is 2^(24/12) = 4, which is fastestRate; 24 down is a quarter of the speed.
    grainFreq.setQuantisedRange (2, juce::NormalisableRange<float> (-semitoneLimit, semitoneLimit), 0, 0);
    grainFreq.setPitchQuantisation (everySemitone);
    grainFreq.setRealValue (0.0f);
    grainFreq.setDefault (0.5f, true);
    grainFreq.setName ("Freq", false);

    grainMove.setRange (-moveLimit, moveLimit);
    grainMove.setUnits ("%");
    // The symmetric skew gives small moves most of the travel: 0.25 is 0.0625 of the way from 0 to
    // 4, and 0.0625^0.25 = 0.5, so it sits at 0.75 of the normalised range.
    grainMove.setQuantisedRange (1, juce::NormalisableRange<float> (-moveLimit, moveLimit, 0.0f, moveSkew, true), 0, 0);
    grainMove.setBeatQuantisation (commonBeats);
    grainMove.setRealValue (0.0f);
    grainMove.setDefault (0.5f, true);
    grainMove.setName ("Move", false);

    grainPosition.setRange (0.0f, 100.0f);
    grainPosition.setUnits ("%");
    grainPosition.setName ("Position", false);

    fadeLength.setRange (0.0f, 100.0f);
    fadeLength.setUnits ("%");
    fadeLength.setName ("Fade", false);

    // The order fixes the parameter indices. After the two aliases at 0 and 1, Grain Freq is 4,
    // Grain Position 6 and Fade Length 7, as ParameterIndex says; a parameter inserted before them
    // would send the listener's cases to the wrong one.
    for (auto* p : { &grainLength, &grainWindow, &grainFreq, &grainMove, &grainPosition, &fadeLength, &thru, &stutters })
        addParam (p);

    registerParameters();
    startTimer (swapPollMs);
}

StutterProcessor::~StutterProcessor()
{
    shutDownProcessor();
    // The timer callback uses the capture sets, so it is stopped before the members are destroyed.
    stopTimer();
}

//==============================================================================
float StutterProcessor::lengthInSamples (const MidiParam& param) const
{
    const auto v = param.getRealValue();
    const auto units = param.getUnits();
    // Measures are taken from the ring in use, not from the host's newest bar length, so a length
    // always fits the buffers it indexes. 0.125 of a 96000-sample measure is 12000 samples, and so
    // is 250 ms at 48 kHz.
    if (units == "meas")
        return v * (float) activeMeasure.load (std::memory_order_relaxed);
    if (units == "ms")
        return v * (float) rate / 1000.0f;
    return v;
}

float StutterProcessor::getGrainLengthSamples() const { return lengthInSamples (grainLength); }
float StutterProcessor::getGrainWindowSamples() const { return lengthInSamples (grainWindow); }
float StutterProcessor::getEffectiveGrainLength() const { return getGrainLengthSamples() * grainRateTarget(); }
bool StutterProcessor::isActive() const { return enabledAlias.getRealValue() != 0.0f; }

float StutterProcessor::grainRateTarget() const
{
    const auto v = grainFreq.getRealValue();
    const auto units = grainFreq.getUnits();
    // 12 semitones give 2, 50 % gives 0.5. The negated comparison below also catches NaN.
    auto x = units == "semis" ? std::pow (2.0f, v / 12.0f) : (units == "%" ? v / 100.0f : v);
    // The reader source has room for the fastest rate only; a rate of 0 or less loops nothing.
    if (! (x > 0.0f))
        x = 1.0f;
    return juce::jmin (x, fastestRate);
}

void StutterProcessor::setGateEnabled (bool shouldGate) noexcept
{
    // Switching the gate on first asks for an open thru path, which then stays open until a jump
    // closes it. Switching it off needs no request, because applyPendingChanges opens the path
    // whenever the gate is off.
    gateOn.store (shouldGate);
    if (shouldGate)
        pendingThruOpen.store (true);
}

//==============================================================================
void StutterProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    const auto m = sharedData->getSamplesPerBar();
    // Only a request: the timer can build the new set before the next block needs it, while the
    // audio thread keeps the current one.
    if (m != activeMeasure.load())
        requestedMeasure.store (m);
}

void StutterProcessor::prepare (double sampleRate, int blockSize)
{
    rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    maxPart = juce::jmax (1, blockSize);
    reader.prepare (sampleRate, blockSize);
    grainDelay.setMaxLength ((int) (rate / 20.0));

    capture = std::make_unique<CaptureSet> (sharedData->getSamplesPerBar());
    activeMeasure.store (capture->measure);
    {
        const juce::SpinLock::ScopedLockType lock (captureSwapLock);
        incoming.reset();
    }
    // 0 means that no measure is asked for; the timer builds only for a value above 0.
    requestedMeasure.store (0);

    // processPart reads at most ceil (4 n + fraction) + 1 samples: for n = 512 that is 2050, and
    // 2051 are allocated here.
    readerSource.setSize (2, (int) std::ceil (fastestRate * (float) maxPart) + 3);
    readerSource.clear();
    stutterBuffer.setSize (2, maxPart);
    stutterBuffer.clear();
    speeds.assign ((size_t) juce::jmax (maxPart, (int) rate), 1.0f);

    thruNode.prepare (rate, maxPart);
    stutterNode.prepare (rate, maxPart);

    rateSmoother.reset ((int) std::floor (rate * rateRampSeconds));
    // Ends any ramp left over from before, so playback starts at the target; the same goes for the
    // two smoothers below.
    rateSmoother.setCurrentAndTargetValue (rateSmoother.getTargetValue());
    thruSmoother.reset ((int) std::floor (rate * rateRampSeconds));
    thruSmoother.setCurrentAndTargetValue (thruSmoother.getTargetValue());
    dynamicsSmoother.reset ((int) std::floor (rate * dynamicsRampSeconds));
    dynamicsSmoother.setCurrentAndTargetValue (dynamicsSmoother.getTargetValue());

    capturePosition = grainPos = displayNext = 0;
    displayCount = 0;
    recordPositionShown.store (0);
    grainPhase = 0.0f;
    grainSamples = capture->grain.getNumSamples();
    lastSpeed = 0.0f;
    recutPending = false;
    // Taking the present state keeps the first block from treating it as a switch and jumping.
    wasActive = isActive();
    grainPositionShown.store (0);
    grainLengthShown.store (grainSamples);
}

//==============================================================================
void StutterProcessor::timerCallback()
{
    // Clears out first, then builds. Once the audio thread has swapped, the set waiting here has
    // the old measure, differs from the wanted one and is dropped; a set that already has the
    // wanted measure is left to be taken.
    const auto wanted = requestedMeasure.load();
    std::unique_ptr<CaptureSet> stale;
    bool offered = false;
    {
        const juce::SpinLock::ScopedLockType lock (captureSwapLock);
        // What waits here is either an offer not taken yet or the set the audio thread gave back.
        if (incoming != nullptr && incoming->measure != wanted)
            stale = std::move (incoming);
        offered = incoming != nullptr;
    }
    // Freed after the lock is released, so the audio thread's try-lock doesn't fail for as long as
    // the memory takes to free.
    stale.reset();

    if (wanted > 0 && wanted != activeMeasure.load() && ! offered)
        offerCaptureSet (wanted);
}

void StutterProcessor::offerCaptureSet (int measure)
{
    // Allocated before the lock is taken, which then covers just a pointer swap. The lock is
    // declared after made, so it is released before a set swapped out is deleted.
    auto made = std::make_unique<CaptureSet> (measure);
    const juce::SpinLock::ScopedLockType lock (captureSwapLock);
    std::swap (incoming, made);
}

bool StutterProcessor::takeCaptureSet (int measure)
{
    // Never waits: if the timer holds the lock or the waiting set has another measure, the caller
    // tries again at the next block.
    const juce::SpinLock::ScopedTryLockType lock (captureSwapLock);
    if (! lock.isLocked() || incoming == nullptr || incoming->measure != measure)
        return false;

    // The old set goes back to the timer, which frees it on the message thread.
    std::swap (capture, incoming);
    activeMeasure.store (measure);
    // Every position refers to the old ring, and the new ring may be shorter, so all start over
    // together with the grain length.
    capturePosition = grainPos = displayNext = 0;
    displayCount = 0;
    recordPositionShown.store (0);
    grainPhase = 0.0f;
    grainSamples = capture->grain.getNumSamples();
    grainPositionShown.store (0);
    grainLengthShown.store (grainSamples);
    return true;
}

//==============================================================================
void StutterProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    // Any thread may call this: only note the change, the next block applies it.
    switch (parameterIndex)
    {
        case grainPositionIndex:
            if (! writingPosition.load())
                if (const auto m = activeMeasure.load(); m > 0)
                    pendingJump.store (juce::jlimit (0, m - 1, (int) ((float) m * newValue) % m));
            break;
        case fadeLengthIndex:
            pendingRecut.store (true);
            break;
        default:
            break;
    }
}

void StutterProcessor::applyPendingChanges()
{
    // The switch is watched here rather than in the listener: it is shared with the base's
    // own enable parameter, whose changes reach no listener of this list.
    const bool active = isActive();
    // Switching on asks for a grain at the record position, switching off reopens the thru path.
    // Both restart the phase.
    if (active != wasActive && liveParam.getRealValue() == 1.0f)
    {
        if (active)
            pendingJump.store (jumpToCapture);
        else
            pendingThruOpen.store (true);
        pendingPhaseReset.store (true);
    }
    wasActive = active;

    // exchange reads and clears in one step, so a change noted at the same moment is kept for the
    // next block.
    if (pendingPhaseReset.exchange (false))
        grainPhase = 0.0f;
    if (pendingThruOpen.exchange (false) || ! gateOn.load() || ! isActive())
        thruSmoother.setTargetValue (1.0f);
    // Handled after the opening above, so when both come in the same block, the gate closed by the
    // jump wins.
    if (const auto jump = pendingJump.exchange (noJump); jump != noJump)
        jumpTo (jump);
    if (pendingRecut.exchange (false))
        recutPending = true;
}

void StutterProcessor::jumpTo (int position)
{
    const int m = capture->measure;
    const auto L = getGrainLengthSamples();
    // Grains no longer than 1/256 of the measure stay where they are.
    if (L <= (float) (m / jumpGranularity))
        return;

    // A window shorter than a sample would divide by zero.
    const int W = juce::jmax (1, (int) getGrainWindowSamples());
    if (position == jumpToCapture)
        position = capturePosition;
    // A position asked for before a measure change may lie past the new ring's end.
    position = juce::jmax (0, position) % m;
    // The current grain already covers this position and goes on looping.
    if (grainPos <= position && position <= grainPos + (int) (L * grainRateTarget()))
        return;

    // Snaps down to the window grid, or up when more than 0.8 of the window has passed. With W =
    // 1000, position 2700 goes to 2000, but 2850 goes to 3000. The modulo brings a snap past the
    // measure's end back into the ring.
    const int r = position % W;
    int newPosition = position - r;
    if ((float) r / (float) W > snapToNextWindow)
        newPosition = (position - r + W) % m;

    grainPos = newPosition;
    grainPositionShown.store (grainPos);
    // While this flag is up the listener ignores Grain Position, so writing the snapped value back
    // doesn't ask for another jump.
    writingPosition.store (true);
    grainPosition.setValueNormalised ((float) newPosition / (float) m, true);
    writingPosition.store (false);
    recutPending = true;
    if (gateOn.load())
        thruSmoother.setTargetValue (0.0f);
}

void StutterProcessor::startGrain (bool flush)
{
    // Cleared even when the effect is off, so a recut asked for then is dropped instead of waiting
    // for the switch.
    recutPending = false;
    if (! isActive())
        return;

    if (flush && grainPhase != 0.0f)
    {
        // The unfinished rest of the grain fades out in the grain delay.
        grainDelay.addGrain (grainPhase, capture->grain, 1.0f, lastSpeed);
        grainPhase = 0.0f;
    }
    cutGrain();
}

void StutterProcessor::cutGrain()
{
    auto& grain = capture->grain;
    const int m = capture->measure;
    // The buffer was made for the longest grain; longer ones (a long "ms" length at a short
    // measure) are cut to it.
    const int capacity = 2 * m + 2;
    // The grain holds length times rate samples and is read at that rate, so the pitch changes but
    // the loop time does not. A length of 12000 at rate 2 takes 24001 samples, the last one being
    // the edge sample.
    const auto wanted = std::ceil ((double) getGrainLengthSamples() * grainRateTarget()) + 1.0;
    if (! (wanted > 0.0))
        return;
    // The minimum is taken in double, so a huge length can't overflow the conversion to int.
    const int e = (int) juce::jmin ((double) capacity, wanted);

    // A grain that holds the write head would contain the seam between this measure and the
    // last: it comes from the snapshot of the completed half measures.
    const bool outside = capturePosition < grainPos || grainPos + e < capturePosition;
    const auto& source = outside ? capture->ring : capture->snapshot;

    grain.setSize (2, e, false, false, true);
    copyAroundRing (grain, source, grainPos, e);

    const int minimumFade = (int) (rate / 1000.0);
    // Each fade gets half the Fade share of the grain, at least 1 ms and at most half the grain,
    // so the two never overlap. With e = 12001 at 48 kHz, 10 % gives 600 samples and 0 % gives 48;
    // a grain of 60 gets 30.
    const int fade = juce::jmin (e / 2, juce::jmax ((int) (fadeLength.getNormalisedValue() * (float) e * 0.5f), minimumFade));
    if (fade > 0)
    {
        grain.applyGainRamp (0, fade, 0.0f, 1.0f);
        grain.applyGainRamp (e - fade, fade, 1.0f, 0.0f);
    }
    grainSamples = e;
    grainLengthShown.store (e);
}

//==============================================================================
void StutterProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int total = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (capture == nullptr || total <= 0 || channels == 0)
        return;

    // The scratch buffers are sized for maxPart samples, so a longer block is worked through in
    // parts.
    BlockParts::forEachPart (buffer, partBuffer, maxPart, [this] (juce::AudioBuffer<float>& part, int) { processPart (part); });
}

void StutterProcessor::fillReaderSource (int numSamples, float& base)
{
    const auto* grain = &capture->grain;
    const int m = capture->measure;
    // Lays out the grain from its whole-sample position on, repeating or recutting it at each end.
    // base tells the caller which source sample is position 0 of the grain last laid out; it is
    // negative while that grain began before this block.
    int index = (int) std::fmod (grainPhase, (float) grainSamples);
    base = (float) -index;
    int k = 0;
    while (k < numSamples)
    {
        const int count = juce::jmin (numSamples - k, grainSamples - index);
        for (int ch = 0; ch < 2; ++ch)
            readerSource.copyFrom (ch, k, *grain, ch, index, count);
        k += count;
        index += count;
        // Stopping short of the grain's end means the request is filled.
        if (index < grainSamples)
            break;

        index = 0;
        const auto move = grainMove.getRealValue();
        // With a move set, every pass is cut afresh, even when the units are not "meas" and the
        // position stays put.
        if (move != 0.0f && isActive())
        {
            if (grainMove.getUnits() == "meas")
            {
                // At grainPos 90000, length 0.125, move 1 and m = 96000 the sum is 198000, which
                // wraps to 6000. Moves to the left can make the sum negative, hence the second
                // modulo.
                const auto step = (long long) ((float) grainPos + grainLength.getRealValue() * (float) m * move + (float) m);
                grainPos = (int) (((step % m) + m) % m);
                grainPositionShown.store (grainPos);
            }
            // The pass that ended faded out at its own end; the next one starts here.
            cutGrain();
            // The new grain may have another length, so its start is set directly instead of being
            // counted on from the old one.
            base = (float) k;
        }
        else
        {
            // From position 95 of a 100-sample grain, base goes from -95 to 5, the source sample
            // where the next pass begins.
            base += (float) grainSamples;
        }
    }
}

void StutterProcessor::pushDisplayLevels (const juce::AudioBuffer<float>& block, int start)
{
    // One level per stride of the measure: the RMS of each channel over the stride, averaged
    // (a missing channel counts as silence). A stride split by a jump starts over.
    const int m = capture->measure;
    const int stride = getDisplayStride (m);
    const int n = block.getNumSamples();
    const auto* left = block.getReadPointer (0);
    const auto* right = block.getNumChannels() > 1 ? block.getReadPointer (1) : nullptr;
    // start is negative when the block has just crossed the bar line: -412 becomes 95588 in a
    // measure of 96000.
    int position = ((start % m) + m) % m;
    if (position != displayNext)
    {
        displaySquares[0] = displaySquares[1] = 0.0;
        displayCount = 0;
    }
    for (int i = 0; i < n; ++i)
    {
        displaySquares[0] += (double) left[i] * left[i];
        if (right != nullptr)
            displaySquares[1] += (double) right[i] * right[i];
        ++displayCount;
        position = position + 1 == m ? 0 : position + 1;
        // Position 0 also ends a stride, so the last one may be shorter. A measure of 88200 has
        // strides of 88 and a last one of 24; dividing by displayCount keeps its level right.
        if (position % stride == 0)
        {
            if (displayCount > 0)
                displayQueue->writeValue (0.5f * (float) (std::sqrt (displaySquares[0] / displayCount)
                                                          + std::sqrt (displaySquares[1] / displayCount)));
            displaySquares[0] = displaySquares[1] = 0.0;
            displayCount = 0;
        }
    }
    displayNext = position;
}

void StutterProcessor::processPart (juce::AudioBuffer<float>& block)
{
    const int n = block.getNumSamples();
    const int channels = block.getNumChannels();

    BlockParts::zeroNonFiniteSamples (block);

    const int measure = sharedData->getSamplesPerBar();
    if (capture->measure != measure)
    {
        // The request is repeated each block until the timer's set arrives.
        requestedMeasure.store (measure);
        if (! takeCaptureSet (measure))
        {
            thruNode.process (block);
            return;
        }
    }

    // Comes after the measure check, because jumps and lengths are worked out against the ring now
    // in use.
    applyPendingChanges();
    const int m = capture->measure;

    const auto target = grainRateTarget();
    rateSmoother.setTargetValue (target);
    // Must stay the same formula as in cutGrain: if the two differed, the grain would be cut again
    // at every block.
    const auto wantedLength = juce::jmin (2.0 * m + 2.0, std::ceil ((double) getGrainLengthSamples() * target) + 1.0);
    if (wantedLength != (double) grainSamples)
        startGrain (true);

    // Measured before the thru node and the gate change the block, so the dynamics follow the
    // input itself.
    const auto left = rmsOrZero (block, 0, n);
    const auto inputLevel = channels > 1 ? 0.5f * (left + rmsOrZero (block, 1, n)) : left;

    // The phase within the measure.
    double phase = 0.0;
    if (const auto position = sharedData->getTransport().getPosition())
    {
        const auto bpm = position->getBpm().orFallback (CustomPlayHead::defaultBpm);
        if (bpm != 0.0)
        {
            const auto signature = position->getTimeSignature();
            const int beats = juce::jlimit (2, 20, signature.hasValue() ? signature->numerator : 4);
            const auto q = position->getPpqPosition().orFallback (0.0);
            // Quarter note 6 with 4 beats gives 2 / 4 = 0.5, the middle of the ring. A negative
            // position leaves a negative remainder, which counts as phase 0.
            phase = std::fmod (q, (double) beats) / beats;
            if (! (phase >= 0.0 && phase < 1.0))
                phase = 0.0;
        }
    }

    // Set from the transport at each block, not counted on, so the ring stays lined up with the
    // bar when the host loops or relocates.
    capturePosition = juce::jlimit (0, m - 1, (int) (m * phase));
    copyToRingWithRamp (capture->ring, capturePosition, block, 1.0f, 1.0f);
    capturePosition = (capturePosition + n) % m;

    // Every half measure the ring completes goes into the same half of the snapshot.
    const int h = m / 2;
    // True when this block has reached or crossed a half-measure boundary.
    if (h > 0 && capturePosition % h < n)
    {
        // With m = 96000 and n = 512, position 48100 means the first half is done, position 100
        // the second. The second half is m - h long, so an odd measure keeps its last sample.
        const int from = capturePosition >= n ? 0 : h;
        const int count = capturePosition >= n ? h : m - h;
        for (int ch = 0; ch < 2; ++ch)
            capture->snapshot.copyFrom (ch, from, capture->ring, ch, from, count);
    }

    pushDisplayLevels (block, capturePosition - n);
    // The release store comes after the levels are queued, so a reader that sees this position
    // also sees them.
    recordPositionShown.store (capturePosition, std::memory_order_release);

    // Jumps and fade changes wait until here, so the grain can include the samples just recorded.
    if (recutPending)
        startGrain (true);

    thruNode.process (block);
    {
        // One linear ramp per block from the smoother's present value to its value n samples on;
        // with both at 1 the block is left alone.
        const auto startGain = thruSmoother.getCurrentValue();
        const auto endGain = thruSmoother.skip (n);
        if (startGain != 1.0f || endGain != 1.0f)
            for (int ch = 0; ch < channels; ++ch)
                block.applyGainRamp (ch, 0, n, startGain, endGain);
    }

    // Written through raw pointers by the grain delay, so never left flagged as clear.
    stutterBuffer.setSize (2, n, false, false, true);
    stutterBuffer.setNotClear();
    stutterBuffer.clear();
    stutterBuffer.setNotClear();

    if (isActive() && grainSamples > 0)
    {
        // The reader gets only the fraction of the phase; the whole samples are already in where
        // fillReaderSource begins.
        const auto f0 = std::fmod (grainPhase, 1.0f);
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
        {
            speeds[(size_t) i] = rateSmoother.getNextValue();
            sum += speeds[(size_t) i];
        }
        lastSpeed = speeds[(size_t) n - 1];
        const auto S = (float) sum;

        // Covers the distance travelled plus one sample to interpolate towards: S = 10 and f0 =
        // 0.5 need 12.
        const int E = juce::jmin (readerSource.getNumSamples(), (int) std::ceil (S + f0) + 1);
        readerSource.setSize (2, E, false, false, true);
        readerSource.clear();
        float base = 0.0f;
        fillReaderSource (E, base);

        reader.process (readerSource, stutterBuffer, speeds.data(), n, f0);
        // Starting at phase 95.5 in a grain of 100, S = 10 and base = 5 leave 0.5 + 10 - 5 = 5.5,
        // just as 105.5 wraps to 5.5.
        grainPhase = std::fmod (f0 + S - base, (float) grainSamples);
        // When the source ends exactly at the grain's end, base equals E and lies beyond the
        // distance travelled; the negative phase then becomes the new pass's start.
        if (! (grainPhase >= 0.0f))
            grainPhase = 0.0f;
        // Back to full length: the limit on E above reads this size, so a short block would
        // otherwise cap the next longer one.
        readerSource.setSize (2, (int) std::ceil (fastestRate * (float) maxPart) + 3, false, false, true);
    }

    // Runs while the effect is off too, so tails already started can finish.
    grainDelay.process (stutterBuffer);

    if (dynamicsOn.load())
    {
        const auto stutterLevel = 0.5f * (rmsOrZero (stutterBuffer, 0, n) + rmsOrZero (stutterBuffer, 1, n));
        // Input 0.2 over loop 0.1 aims at a gain of 2. A silent loop under a sounding input gives
        // infinity, which is limited to maximumDynamics.
        const auto ratio = inputLevel / stutterLevel;
        // Silence on both sides leaves the level where it was.
        if (! std::isnan (ratio))
            dynamicsSmoother.setTargetValue (juce::jlimit (minimumDynamics, maximumDynamics, ratio));
        const auto startGain = dynamicsSmoother.getCurrentValue();
        const auto endGain = dynamicsSmoother.skip (n);
        stutterBuffer.applyGainRamp (0, n, startGain, endGain);
    }

    stutterNode.process (stutterBuffer);

    // A mono block receives only the loop's left channel.
    for (int ch = 0; ch < juce::jmin (2, channels); ++ch)
        block.addFrom (ch, 0, stutterBuffer, ch, 0, n);
}

//==============================================================================
void StutterProcessor::loadExtraState (juce::ValueTree)
{
    // Nothing is read from the tree; only the current range of Grain Move is reset, provided it
    // has a value object.
    if (auto vo = grainMove.getValueObject())
        vo->resetCurrentRange();
}

juce::AudioProcessorEditor* StutterProcessor::createEditor()
{
    EffectPanels::seedPalette (juce::Colour (0xff7fffd4).interpolatedWith (juce::Colour (0xffee82ee), 0.8f).withBrightness (0.1f));
    return EditorRegistry::frame (*this, createPanel());
}

juce::Component* StutterProcessor::createPanel()
{
    return EditorRegistry::createPanel (*this);
}
