/*
 * Measures how fast a two-channel tone runs against a reference frequency and writes the result as
 * one speed per sample. A block is cleaned, optionally band-filtered, then scanned for rising
 * crossings of the left channel; each measurement or decay step becomes an event, and a second
 * pass turns the events into a ramped, optionally low-passed curve. The speed, the crossing clock,
 * the running means and the filter histories carry over between blocks, so a period may span a
 * block boundary. prepare sizes all buffers, and later calls stay within those sizes so that the
 * audio thread need not allocate.
 */
#include "turntable/VinylSignalDetector.h"

#include <cmath>

namespace
{
constexpr double vinylBandQ = 1.4142;
constexpr double vinylPreparedOutputQ = 0.7071;
constexpr double vinylOutputQScale = 0.70710677;
// A gate at or below this level becomes a threshold of 0, which lets through any amplitude above
// zero.
constexpr float vinylGateFloorDb = -120.0f;
constexpr float vinylSilentGainDb = -100.0f;
} // namespace

//==============================================================================
void VinylSignalDetector::SpeedRamp::setTarget (float newTarget) noexcept
{
    // An unchanged target must not restart the countdown, or a ramp under way would be stretched
    // by each equal measurement.
    if (newTarget == target)
        return;

    target = newTarget;
    if (steps <= 0)
    {
        current = target;
        countdown = 0;
        return;
    }
    countdown = steps;
    // The ramp starts from the present value even in the middle of an earlier ramp, so the speed
    // never jumps. From 0 to 1 in 240 steps, each step adds 1/240.
    step = (target - current) / (float) steps;
}

float VinylSignalDetector::SpeedRamp::next() noexcept
{
    if (countdown <= 0)
        return target;

    --countdown;
    // The last step returns the target itself, so rounding in the added steps leaves no lasting
    // speed error.
    current = countdown > 0 ? current + step : target;
    return current;
}

//==============================================================================
void VinylSignalDetector::RunningMean::prepare (int longest)
{
    ring.assign ((size_t) juce::jmax (1, longest), 0.0f);
    reset (windowLength);
}

void VinylSignalDetector::RunningMean::reset (int length) noexcept
{
    // Only the first windowLength slots of the ring are used, so a length beyond its size must be
    // clipped. The mean divides by the full length from the start, with the cleared slots counting
    // as silence.
    windowLength = juce::jlimit (1, juce::jmax (1, (int) ring.size()), length);
    std::fill (ring.begin(), ring.end(), 0.0f);
    position = sinceResum = nonZero = 0;
    sum = 0.0;
    mean = 0.0f;
}

void VinylSignalDetector::RunningMean::push (float x) noexcept
{
    if (ring.empty())
        return;

    auto& slot = ring[(size_t) position];
    const auto leaving = slot;
    slot = x;
    // Counts the nonzero samples in the window: a nonzero one replacing a zero adds 1, the reverse
    // takes 1 away, and like for like changes nothing.
    nonZero += (x != 0.0f ? 1 : 0) - (leaving != 0.0f ? 1 : 0);
    if (++position == windowLength)
        position = 0;

    if (nonZero == 0)
    {
        // With only zeros inside, the sum is set exactly, so a rounding residue cannot shift the
        // level against which crossings are tested.
        sum = 0.0;
    }
    else if (++sinceResum >= resumPeriod)
    {
        sinceResum = 0;
        sum = 0.0;
        for (int i = 0; i < windowLength; ++i)
            sum += (double) ring[(size_t) i];
    }
    else
    {
        sum += (double) x - (double) leaving;
    }
    mean = (float) (sum / (double) windowLength);
}

//==============================================================================
void VinylSignalDetector::OutputLowPass::setLowPass (double sampleRate, double cutoffHz, double q) noexcept
{
    // The framework's low-pass design, kept in double.
    const auto n = 1.0 / std::tan (juce::MathConstants<double>::pi * cutoffHz / sampleRate);
    const auto nSquared = n * n;
    const auto invQ = 1.0 / q;
    // The coefficients give unity gain for a constant input: b0 + b1 + b2 and 1 + a1 + a2 both
    // equal 4 * c1. At 10 Hz and 44100 Hz, n is about 1404 and c1 about 5e-7, so small rounding
    // errors would upset that balance.
    const auto c1 = 1.0 / (1.0 + invQ * n + nSquared);

    // The lock is taken only after the trigonometry, so the audio thread spins no longer than five
    // assignments take.
    const juce::SpinLock::ScopedLockType sl (lock);
    b0 = c1;
    b1 = c1 * 2.0;
    b2 = c1;
    a1 = c1 * 2.0 * (1.0 - nSquared);
    a2 = c1 * (1.0 - invQ * n + nSquared);
}

void VinylSignalDetector::OutputLowPass::reset() noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);
    z1 = z2 = 0.0;
}

void VinylSignalDetector::OutputLowPass::process (float* samples, int numSamples) noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto in = (double) samples[i];
        const auto out = b0 * in + z1;
        z1 = b1 * in - a1 * out + z2;
        z2 = b2 * in - a2 * out;
        samples[i] = (float) out;
    }
    // Clears a tail that has all but died away, before it sinks into denormal numbers, which are
    // slow to compute.
    if (std::abs (z1) < 1.0e-15 && std::abs (z2) < 1.0e-15)
        z1 = z2 = 0.0;
}

//==============================================================================
VinylSignalDetector::VinylSignalDetector() = default;

// The sign holds the direction convention. For a negative reference, forward motion is the case
// where the right channel is below its mean when the left one rises; for a positive reference it
// is above. 0 means no usable type.
float VinylSignalDetector::referenceFrequencyOf (int vinylType) noexcept
{
    switch (vinylType)
    {
        case 1:
        case 4:
        case 6:
            return 1200.0f;
        case 2:
            return -2000.0f;
        case 3:
            return -3000.0f;
        case 5:
            return -1000.0f;
        case 7:
            return 3000.0f;
        default:
            return 0.0f;
    }
}

void VinylSignalDetector::prepare (double sampleRate, int maximumBlockSize)
{
    const int newRate = (int) sampleRate;
    rate.store (newRate, std::memory_order_relaxed);
    maximumBlockSize = juce::jmax (1, maximumBlockSize);
    output.reserve ((size_t) maximumBlockSize);
    // A left crossing needs two samples, a decay step a tenth of a second: one block holds
    // fewer events than samples.
    events.reserve ((size_t) maximumBlockSize + 1);

    if (newRate > 0)
    {
        outputFilter.setLowPass (newRate, preparedOutputCutoffHz, vinylPreparedOutputQ);
        outputCutoff.store ((float) preparedOutputCutoffHz, std::memory_order_relaxed);
    }
    outputFilter.reset();

    ramp = {};
    // At 48000 Hz the 5 ms ramp takes 240 steps. A rate too low for one step gives 0, and
    // setTarget then jumps straight to the target.
    ramp.steps = (int) std::floor (newRate * rampSeconds);

    // The windows grow to the longest length once here, so a later change never allocates
    // on the audio thread.
    longestWindow = juce::jmax (1, (int) (newRate / 1000.0 * longestWindowMs));
    for (auto* window : { &leftWindow, &rightWindow })
        window->setWindowLength (juce::jmax (longestWindow, window->getWindowLength()) + 1);
    // Needs longestWindow from above, because the setter clips to it. At 48000 Hz, 1.7 ms is 81.6,
    // cut to 81 samples.
    setLevelWindowLength ((int) (newRate / 1000.0 * preparedWindowMs));
    for (auto* window : { &leftWindow, &rightWindow })
        window->setWindowLength (getLevelWindowLength());
    for (auto* m : { &leftMean, &rightMean })
    {
        m->prepare (longestWindow + 1);
        m->reset (getLevelWindowLength());
    }
    scaledLeft.assign ((size_t) maximumBlockSize, 0.0f);
    scaledRight.assign ((size_t) maximumBlockSize, 0.0f);

    updateBandFilters();
}

// The caller must hold the lock that process runs under, since type, reference and filters change
// one after another. The current speed and ramp are kept.
void VinylSignalDetector::setType (int newType)
{
    const auto reference = referenceFrequencyOf (newType);
    // Anything outside 1..7 is stored as 0, so nobody reads a stale output as a speed.
    type.store (reference != 0.0f ? newType : 0, std::memory_order_relaxed);
    enabled.store (reference != 0.0f, std::memory_order_relaxed);
    referenceFrequency.store (reference, std::memory_order_relaxed);
    updateBandFilters();
}

void VinylSignalDetector::setSharpness (float proportion) noexcept
{
    sharpness.store (juce::jlimit (0.0f, 1.0f, proportion), std::memory_order_relaxed);
}

void VinylSignalDetector::updateBandFilters()
{
    const int r = getRate();
    const auto reference = getReferenceFrequency();
    if (r == 0 || reference == 0.0f)
        return;

    const auto f = (double) std::abs (reference);
    // The divisor runs from 8 at sharpness 0 down to 1 at sharpness 1. At 0.5 it is 4.5, so a 1000
    // Hz reference passes about 222 to 4500 Hz.
    const auto d = 8.0 - (double) sharpness.load (std::memory_order_relaxed) * 7.0;
    // The upper edge stays at or below a quarter of the rate: 3000 Hz times 8 would be 24000 Hz,
    // but at 48000 Hz it is held to 12000 Hz.
    const auto lowPass = juce::IIRCoefficients::makeLowPass (r, juce::jmin (f * d, (double) (r / 4)), vinylBandQ);
    const auto highPass = juce::IIRCoefficients::makeHighPass (r, juce::jmax (f / d, (double) (r / 1000)), vinylBandQ);
    for (int ch = 0; ch < 2; ++ch)
    {
        // Both channels get the same design, so they are delayed alike and keep the quarter-period
        // offset that gives the direction.
        lowPasses[ch].setCoefficients (lowPass);
        highPasses[ch].setCoefficients (highPass);
        lowPasses[ch].reset();
        highPasses[ch].reset();
    }
}

void VinylSignalDetector::setOutputFilter (float cutoffHz, float bandwidthPercent)
{
    const int r = getRate();
    if (r == 0)
        return;

    outputCutoff.store (cutoffHz, std::memory_order_relaxed);
    const auto cutoff = juce::jmax (juce::jmin ((double) cutoffHz, r / 2.0), 1.0 / r);
    // A bandwidth of 0 % gives a Q of about 1.41, 50 % about 0.88 and 100 % about 0.35. The floor
    // of 0.01 below keeps Q positive for percentages beyond the range.
    const auto q = vinylOutputQScale * (2.0 - (double) bandwidthPercent * 1.5 / 100.0);
    outputFilter.setLowPass (r, cutoff, juce::jmax (0.01, q));
    outputFilter.reset();
}

void VinylSignalDetector::setLevelWindowLength (int samples) noexcept
{
    // Only stores the request; measure applies it at the start of a block, so the windows
    // themselves change on the audio thread.
    levelWindowLength.store (juce::jlimit (1, longestWindow, samples), std::memory_order_relaxed);
}

//==============================================================================
void VinylSignalDetector::sanitise (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = samples[i];
        // A single NaN or infinity would stay in the recursive filters' history and spoil every
        // later sample, so it becomes silence.
        samples[i] = std::isfinite (x) ? juce::jlimit (-inputLimit, inputLimit, x) : 0.0f;
    }
}

void VinylSignalDetector::process (float* left, float* right, int numSamples) noexcept
{
    const auto reference = getReferenceFrequency();
    if (getRate() == 0 || reference == 0.0f || ! isEnabled() || getType() == 0)
        return;

    // Clips to the prepared sizes; samples beyond them are neither filtered nor measured.
    numSamples = juce::jlimit (0, juce::jmin ((int) output.capacity(), (int) scaledLeft.size()), numSamples);
    events.clear();

    sanitise (left, numSamples);
    sanitise (right, numSamples);
    if (bandFiltering)
    {
        lowPasses[0].processSamples (left, numSamples);
        highPasses[0].processSamples (left, numSamples);
        lowPasses[1].processSamples (right, numSamples);
        highPasses[1].processSamples (right, numSamples);
    }

    measure (left, right, numSamples);
    renderOutput (numSamples);
}

void VinylSignalDetector::catchUpLeftWindow (int index) noexcept
{
    // Pushes only the samples not yet taken: with 10 pushed and index 14, samples 10 to 14 go in
    // as one run.
    if (index + 1 > leftPushed)
    {
        leftWindow.pushBlock (scaledLeft.data() + leftPushed, index + 1 - leftPushed);
        leftPushed = index + 1;
    }
    else
    {
        leftWindow.publish();
    }
}

void VinylSignalDetector::addEvent (int sampleIndex, float eventSpeed) noexcept
{
    // A full list drops the event instead of growing, which would allocate on the audio thread.
    if (events.size() < events.capacity())
    {
        catchUpLeftWindow (sampleIndex);
        events.push_back ({ (float) sampleIndex, eventSpeed, leftWindow.getRms() });
    }
}

void VinylSignalDetector::measure (const float* inputLeft, const float* inputRight, int numSamples) noexcept
{
    const auto gate = gateDb > vinylGateFloorDb ? juce::Decibels::decibelsToGain (gateDb, vinylGateFloorDb) : 0.0f;
    const auto g = juce::Decibels::decibelsToGain (inputGainDb, vinylSilentGainDb);
    const auto r = (float) getRate();
    const auto reference = getReferenceFrequency();
    const auto decaySamples = r * (float) decaySeconds;

    if (const int length = getLevelWindowLength(); length != leftWindow.getWindowLength())
    {
        leftWindow.setWindowLength (length);
        rightWindow.setWindowLength (length);
        leftMean.reset (length);
        rightMean.reset (length);
    }

    auto* left = scaledLeft.data();
    auto* right = scaledRight.data();
    juce::FloatVectorOperations::multiply (left, inputLeft, g, numSamples);
    juce::FloatVectorOperations::multiply (right, inputRight, g, numSamples);
    leftPushed = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto l = left[i];
        const auto rr = right[i];
        // The means are read before this sample is pushed, so each sample is compared with the
        // ones before it and does not shift its own threshold.
        const auto lm = leftMean.getMean();
        const auto rm = rightMean.getMean();
        const bool leftNow = l > lm, rightNow = rr > rm;
        const bool leftRises = ! leftAbove && leftNow;
        const bool rightRises = ! rightAbove && rightNow;
        leftAbove = leftNow;
        rightAbove = rightNow;
        leftMean.push (l);
        rightMean.push (rr);

        // When both channels rise on the same sample the direction is undecided, so the crossing
        // is not counted and the clock runs on.
        if (leftRises && ! rightRises)
        {
            // A first crossing after a pause only starts the clock, as there is no earlier one to
            // measure a period from.
            if (! armed)
            {
                armed = true;
                samplesSinceCrossing = 0.0f;
                continue;
            }

            const auto dl = l - lm, dr = rr - rm;
            // Combines both channels, because the left one is near its mean at a crossing while
            // the right one is near its peak. With dl at 0 and dr at 0.1 this gives about 0.07,
            // above a -30 dB gate of about 0.032.
            const auto amplitude = std::sqrt (0.5f * dr * dr + 0.5f * dl * dl);
            if (amplitude > gate)
            {
                // Where between the two samples the crossing lies.
                const auto span = std::abs (l) + std::abs (previousLeft);
                // With -0.1 before and 0.3 now, the crossing lies 0.25 of the way from the earlier
                // sample to this one.
                const auto fraction = span > 0.0f ? std::abs (previousLeft) / span : 0.0f;
                auto v = speed;
                if (samplesSinceCrossing >= (float) minimumCrossingSamples)
                {
                    // At 48000 Hz, a clock of 47.75 plus a fraction of 0.25 is a period of 48
                    // samples, or 1000 Hz, which is speed 1 for a reference of 1000 Hz.
                    v = r / (samplesSinceCrossing + fraction) / reference;
                    if (! rightNow)
                        v = -v;
                    // Removes tiny jitter around normal speed: 0.9995 becomes exactly 1. Reverse
                    // play at -1 is not snapped.
                    if (std::abs (v - 1.0f) < snapTolerance)
                        v = 1.0f;
                    if (! std::isfinite (v))
                        v = speed;
                }
                speed = v;
                // The clock starts with the part of this sample interval that lies after the
                // crossing, so fractions carry from one period to the next without loss.
                samplesSinceCrossing = 1.0f - fraction;
                addEvent (i, v);
            }
            else
            {
                speed *= gateFactor;
                addEvent (i, speed);
                samplesSinceCrossing = 0.0f;
                // Disarmed, the next crossing merely restarts the clock, so a steady weak signal
                // lowers the speed at every second crossing: 1, 0.9, 0.81.
                armed = false;
            }
        }
        else if (samplesSinceCrossing >= decaySamples && speed != 0.0f)
        {
            speed *= decayFactor;
            // Multiplying alone would never reach zero. From speed 1 the cut-off comes after 273
            // steps, about 27 seconds.
            if (std::abs (speed) < stopSpeed)
                speed = 0.0f;
            samplesSinceCrossing = 0.0f;
            armed = false;
            addEvent (i, speed);
        }
        else
        {
            samplesSinceCrossing += 1.0f;
        }

        previousLeft = l;
        previousRight = rr;
    }

    // Takes in the samples after the last event, so the window is complete before the next block
    // sets leftPushed back to 0.
    if (numSamples > 0)
        catchUpLeftWindow (numSamples - 1);
    rightWindow.pushBlock (right, numSamples);
}

void VinylSignalDetector::renderOutput (int numSamples) noexcept
{
    output.resize ((size_t) numSamples);
    size_t next = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        // Events lie in rising sample order, so one forward index is enough. The target is set
        // before the ramp advances, so a new speed takes effect on the very sample that measured
        // it.
        while (next < events.size() && (int) events[next].sampleIndex == i)
            ramp.setTarget (events[next++].speed);
        output[(size_t) i] = ramp.next();
    }

    if (outputFiltering)
        outputFilter.process (output.data(), numSamples);
}
