/*
 * Renders a low-frequency oscillator into an internal stereo block and copies it over the caller's
 * buffer. Change messages from the parameters update the generator and the cached units, while
 * renderBlock reads the live values, aims the smoothers and picks one of two sample loops. A main
 * phase sets the rate; when the tear control is raised, a faster second phase is heard instead and
 * restarts with each turn of the main one. The jumps this leaves are scheduled as events and
 * corrected from step tables once the samples are written. prepare sets the sample rate and the
 * smoothers' length and clears old events.
 */
#include "effects/time/WaveGenProcessor.h"

#include "core/processor/EditorRegistry.h"
#include "core/shared/BlockLength.h"
#include "core/shared/MySharedData.h"
#include "dsp/MeasuresToHz.h"
#include "effects/time/StepCorrectionTables.h"

#include <cmath>

namespace
{
constexpr double lfoTwoPi = juce::MathConstants<double>::twoPi;
constexpr double lfoPi = juce::MathConstants<double>::pi;
// Glide time of the four smoothers; at 44100 Hz it comes to 2205 samples.
constexpr double smootherSeconds = 0.05;
constexpr double lowestHz = 0.001;
constexpr double highestHz = 20000.0;
constexpr double fallbackRate = 44100.0;
constexpr double fallbackMeasures = 0.5;
// A frequency ratio, not semitones: the tear starts at about 0.017 semitones, so a control resting
// at 0, ratio 1, leaves it off.
constexpr float tearThreshold = 1.001f;
constexpr float blockEdgeJump = 0.01f;
// In samples: two waiting corrections closer together than this are merged into one.
constexpr double sameOffset = 0.001;
constexpr int lastTableIndex = StepCorrectionTables::numTables - 1;
constexpr float maxTableIndex = 9.0f;
constexpr float deepestTear = 6.0f;

const juce::Identifier extraStateId ("WaveGenProcessor");

float semitonesToRatio (float semitones) noexcept { return std::pow (2.0f, semitones / 12.0f); }

// A generator child is used only when every setting it carries reads as a finite number
// and its wave type is one the generator knows.
bool isUsableGeneratorState (const juce::ValueTree& child)
{
    for (int i = 0; i < child.getNumProperties(); ++i)
    {
        const auto& value = child.getProperty (child.getPropertyName (i));
        if (! (value.isDouble() || value.isInt() || value.isInt64() || value.isBool()))
            return false;
        if (! std::isfinite ((double) value))
            return false;
    }

    // A missing type reads as 0 and has to pass the same test; 1.5 fails because it is not whole.
    const auto type = (double) child.getProperty ("waveType", 0);
    return type >= WaveGenerator::sine && type <= WaveGenerator::random && type == std::floor (type);
}
} // namespace

WaveGenProcessor::WaveGenProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    , generator (std::make_shared<WaveGenerator>())
{
    effectTypeId = typeId;
    enabledParam.setRealValue (1.0f);
    output.clear();

    juce::NormalisableRange<float> cycle (0.015625f, 1.0f);
    cycle.setSkewForCentre (0.25f);
    // The free mode counts a cycle in measures, from 1/64 to 1 with 1/4 at mid-travel. The pitch
    // mode reads the same parameter as semitones, so getRateInHz needs the unit before it can use
    // the value.
    freqParam.setRange (cycle.start, cycle.end);
    freqParam.setSkewForCentre (0.25f);
    freqParam.setQuantisedRange (ParameterValueObject::beatMode, cycle, 0, 0);
    freqParam.setQuantisedRange (ParameterValueObject::pitchMode, juce::NormalisableRange<float> (-24.0f, 24.0f), 0, 0);
    freqParam.setUnits ("meas");
    freqParam.setDefault (0.5f, false);
    freqParam.setRealValue (0.25f);

    ampParam.setRange (0.0f, 100.0f);
    ampParam.setUnits ("%");
    ampParam.setDefault (0.9f, true);
    ampParam.setRealValue (100.0f);

    warpParam.setName ("Skew", false);
    warpParam.setRange (-100.0f, 100.0f);
    warpParam.setUnits ("%");
    warpParam.setDefault (0.5f, true);
    warpParam.setRealValue (0.0f);

    phaseParam.setRange (-180.0f, 180.0f);
    phaseParam.setUnits (juce::CharPointer_UTF8 ("\xc2\xb0"));
    phaseParam.setQuantisedRange (ParameterValueObject::beatMode, juce::NormalisableRange<float> (-0.5f, 0.5f, 0.0f, 0.5f, true), 0, 0);
    phaseParam.setBeatQuantisation (3);
    phaseParam.setDefault (0.5f, true);
    phaseParam.setRealValue (0.0f);

    // Shown as "Tear" although the member is toneParam; toneDepthParam is the one shown as "Tone".
    // This one holds the semitones by which the second phase outruns the main one, and 0 switches
    // the tear off.
    toneParam.setName ("Tear", false);
    toneParam.setRange (0.0f, 24.0f);
    toneParam.setBeatQuantisation (ParameterValueObject::wholeNumberBeats);
    toneParam.setDefault (0.0f, true);
    toneParam.setRealValue (0.0f);

    toneDepthParam.setName ("Tone", false);
    toneDepthParam.setRange (0.0f, 100.0f);
    toneDepthParam.setUnits ("%");
    toneDepthParam.setSkew (0.5f);
    toneDepthParam.setBeatQuantisation (ParameterValueObject::wholeNumberBeats);
    toneDepthParam.setDefault (0.5f, true);
    toneDepthParam.setRealValue (0.0f);

    pitchOffsetParam.setRange (-24.0f, 24.0f);
    pitchOffsetParam.setUnits ("semis");
    pitchOffsetParam.setBeatQuantisation (ParameterValueObject::wholeNumberBeats);
    pitchOffsetParam.setDefault (0.5f, true);
    pitchOffsetParam.setRealValue (0.0f);

    for (auto* p : { &freqParam, &ampParam, &warpParam, &phaseParam, &toneParam, &toneDepthParam, &pitchOffsetParam })
    {
        addParam (p);
        p->addChangeListener (this);
    }

    generator->setWaveType (WaveGenerator::sine);
    loadDefaultPresetOnPrepare = false;
    registerParameters();

    refreshUnits();
    displayQueue = new LockFreeQueue (displayQueueSize);
    // Built here, off the audio thread, rather than by the first tearing block.
    StepCorrectionTables::getInstance();
}

WaveGenProcessor::~WaveGenProcessor()
{
    shutDownProcessor();
    // The listeners go before the generator is released, because changeListenerCallback uses the
    // generator without a null test.
    for (auto* p : { &freqParam, &ampParam, &warpParam, &phaseParam, &toneParam, &toneDepthParam, &pitchOffsetParam })
        p->removeChangeListener (this);
    output.setSize (0, 0);
    displayQueue = nullptr;
    generator.reset();
}

juce::Component* WaveGenProcessor::createGraph()
{
    return EditorRegistry::createPart (*this, "graph");
}

//==============================================================================
void WaveGenProcessor::prepare (double newSampleRate, int blockSize)
{
    if (output.getNumSamples() != blockSize || output.getNumChannels() != 2)
        output.setSize (2, blockSize);
    setPlayConfigDetails (2, 2, newSampleRate, blockSize);
    sampleRate = newSampleRate;
    generator->prepare ((float) newSampleRate);
    refreshUnits();

    // Order matters: updateFrequency works out incrementTarget from the new rate, the smoothers
    // take their targets, and the loop below then puts each current value on its target. Rate and
    // phase so start on their values instead of gliding there.
    updateFrequency();
    phaseIncrement.setTargetValue (incrementTarget.load (std::memory_order_relaxed));
    phaseOffset.setTargetValue ((float) getPhaseOffsetTarget());

    const int steps = (int) std::floor (smootherSeconds * newSampleRate);
    for (auto* smoother : { &phaseIncrement, &phaseOffset, &channelAmp[0], &channelAmp[1] })
    {
        smoother->reset (steps);
        smoother->setCurrentAndTargetValue (smoother->getTargetValue());
    }

    slavePhase = 0.0;
    // One display point a millisecond: 44 samples at 44100 Hz, and at least 1 so that the display
    // loop in renderBlock moves on.
    displayStep = juce::jmax ((int) (newSampleRate * 0.001), 1);
    for (auto& event : corrections)
        event.makeIdle();
}

// The incoming samples are not read. renderBlock fills output, which is then laid over the buffer,
// channels past the second repeating left and right in turn. A channel that already is output's
// own memory needs no copy.
void WaveGenProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    generator->setStereo (false);
    renderBlock (n);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        if (buffer.getWritePointer (ch) != output.getReadPointer (ch % 2))
            buffer.copyFrom (ch, 0, output, ch % 2, 0, n);
}

//==============================================================================
WaveGenProcessor::RateUnit WaveGenProcessor::unitFromText (const juce::String& units)
{
    if (units == "meas")
        return RateUnit::measures;
    if (units == "Hz")
        return RateUnit::hertz;
    if (units == "semis")
        return RateUnit::semitones;
    return RateUnit::unknown;
}

// Turns the unit strings into atomics, so that rendering loads a value instead of comparing text.
// It has to run again after a change of units, which is why prepare, loadExtraState and the change
// listener call it.
void WaveGenProcessor::refreshUnits()
{
    if (const auto vo = freqParam.getValueObject())
        freeRateUnit.store (unitFromText (vo->getRangeMode (ParameterValueObject::freeMode).units), std::memory_order_relaxed);
    ampInDecibels.store (ampParam.getUnits() == "dB", std::memory_order_relaxed);
}

// The beat and pitch modes fix the unit themselves, and the free mode goes by the cached one.
// Without a value object the free mode is assumed.
WaveGenProcessor::RateUnit WaveGenProcessor::getRateUnit() const noexcept
{
    const auto vo = freqParam.getValueObject();
    const auto mode = vo != nullptr ? vo->getActiveMode() : (int) ParameterValueObject::freeMode;
    if (mode == ParameterValueObject::beatMode)
        return RateUnit::measures;
    if (mode == ParameterValueObject::pitchMode)
        return RateUnit::semitones;
    return freeRateUnit.load (std::memory_order_relaxed);
}

double WaveGenProcessor::getRateInHz (RateUnit unit) const
{
    const auto& transport = sharedData->getTransport();
    const auto value = (double) freqParam.getRealValue();

    if (unit == RateUnit::hertz)
        return value;

    if (unit == RateUnit::semitones)
    {
        const auto range = freqParam.getCurrentRange();
        // A range such as -24 to 24 is read as an offset from note 60, a higher one as the note
        // number itself. The cast drops fractions: 9.7 becomes note 69, so 440 Hz, and 0 gives
        // note 60, about 261.6 Hz.
        const int note = range.start <= 0.0f && range.end <= 24.0f ? (int) (value + 60.0) : (int) value;
        return 440.0 * std::pow (2.0, (note - 69) / 12.0);
    }

    // An unknown unit runs at half a measure, so the value is not read on a scale it may not
    // belong to.
    const auto measures = unit == RateUnit::measures ? value : fallbackMeasures;
    return measuresToHz (measures, transport.getBpm(), (double) transport.getTimeSigNumerator());
}

void WaveGenProcessor::updateFrequency()
{
    // With no shared rate yet, or a result that is not a number, the previous increment stays in
    // force. The NaN test has to come before the limiting, which would let a NaN through.
    if (sharedData->getSampleRate() <= 0.0)
        return;

    const auto hz = getRateInHz (getRateUnit());
    if (std::isnan (hz))
        return;

    const auto clamped = juce::jlimit (lowestHz, highestHz, hz);
    const auto rate = sampleRate > 0.0 ? sampleRate : fallbackRate;
    // Radians per sample: 2 Hz at 48000 Hz gives about 0.00026.
    const auto increment = (float) (clamped / rate * lfoTwoPi);
    rateHz.store (clamped, std::memory_order_relaxed);
    incrementTarget.store (increment, std::memory_order_relaxed);
    generator->setFrequency (increment);
}

double WaveGenProcessor::getPhaseOffsetTarget() const
{
    // In its beat mode the phase is a part of a cycle ("meas"), else degrees.
    const auto value = (double) phaseParam.getRealValue();
    const auto vo = phaseParam.getValueObject();
    // Both scales end in radians: 0.25 of a cycle and 90 degrees each give pi / 2.
    return vo != nullptr && vo->isBeatQuantised() ? value * lfoTwoPi : value / 180.0 * lfoPi;
}

float WaveGenProcessor::wave (const WaveGenerator::Lookup& lookup, double phase) noexcept
{
    return lookup ((float) WaveGenerator::wrapPhase (phase));
}

int WaveGenProcessor::getNumActiveCorrections() const noexcept
{
    int count = 0;
    for (const auto& event : corrections)
        count += event.isIdle() ? 0 : 1;
    return count;
}

// The order of steps matters: the rate is worked out first, then a transport start may reseed the
// phases from it, then the jump test reads the phases before a sample loop advances them.
void WaveGenProcessor::renderBlock (int n)
{
    updateFrequency();
    phaseIncrement.setTargetValue (incrementTarget.load (std::memory_order_relaxed));

    // 12 semitones make the second phase run at twice the main one, 24 at four times.
    const auto ratio = semitonesToRatio (toneParam.getRealValue());
    const bool tearing = ratio > tearThreshold;

    const auto& transport = sharedData->getTransport();
    const auto position = transport.getPosition();
    const bool playing = position.hasValue() && position->getIsPlaying();
    if (playing != wasPlaying)
    {
        // Only the change from stopped to playing reseeds, and only for a rate in measures. Rates
        // in hertz or semitones run on through a transport start.
        if (playing && getRateUnit() == RateUnit::measures)
        {
            const auto ppq = position->getPpqPosition().orFallback (0.0);
            const auto seed = transportCyclePhase (ppq, transport.getBpm(), rateHz.load (std::memory_order_relaxed));
            masterPhase = (float) seed;
            // The synced phase keeps its ratio to the main one, as after any reset by it.
            slavePhase = WaveGenerator::wrapPhase (seed * (tearing ? ratio : 1.0));
        }
        wasPlaying = playing;
    }

    BlockLength::fit (output, 2, n);

    auto ampTarget = 0.0f;
    if (ampInDecibels.load (std::memory_order_relaxed))
    {
        const auto db = ampParam.getRealValue();
        // -100 dB and below is plain silence; -6 dB gives about 0.5.
        ampTarget = db > -100.0f ? juce::Decibels::decibelsToGain (db, -100.0f) : 0.0f;
    }
    else
        ampTarget = ampParam.getNormalisedValue();
    // A value that is not a number leaves the amplitude where it was heading.
    if (std::isfinite (ampTarget))
        for (auto& amp : channelAmp)
            amp.setTargetValue (juce::jlimit (0.0f, 1.0f, ampTarget));

    phaseOffset.setTargetValue ((float) getPhaseOffsetTarget());

    // A "Tone" of 0 % gives index 6, 50 % index 3 and 100 % index 0. Fractions are kept, as
    // addStepCorrections blends the two tables around them.
    const auto tableIndex = juce::jmin (deepestTear - toneDepthParam.getRealValue() / 100.0f * deepestTear, maxTableIndex);
    generator->setOvertoneDepth (100.0f - toneDepthParam.getRealValue());

    const auto rate = sampleRate > 0.0 ? sampleRate : fallbackRate;
    // Table entries to move per sample. The sample rate cancels out and leaves a tenth of the
    // frequency, so 2 Hz moves 0.2 entries a sample.
    correctionRate = phaseIncrement.getCurrentValue() * rate / (20.0 * lfoPi);

    // The grid's row and the skew are taken once for the block.
    const auto lookup = generator->makeLookup (generator->getWavetable().get(), 1.0f);
    auto* left = output.getWritePointer (0);
    auto* right = output.getWritePointer (1);

    if (tearing)
    {
        // Compared at the phase the output plays: the synced one.
        const auto first = wave (lookup, phaseOffset.getCurrentValue() + slavePhase) * channelAmp[0].getCurrentValue();
        // A last sample of 0.5 against 0.2 due now leaves a jump of 0.3, scheduled at the block's
        // very start. The left channel's jump serves both channels.
        if (std::abs (lastOut[0] - first) > blockEdgeJump)
            scheduleStepCorrection (0.0, lastOut[0] - first, lastOut[0] - first, tableIndex);
    }

    // renderSteady has no synced restart and reads each smoother's target once, so an active tear
    // or a single moving smoother sends the block to renderMoving.
    const bool steady = ! tearing && ! phaseIncrement.isSmoothing() && ! phaseOffset.isSmoothing()
                        && ! channelAmp[0].isSmoothing() && ! channelAmp[1].isSmoothing();
    if (steady)
        renderSteady (lookup, ratio, left, right, n);
    else
        renderMoving (lookup, ratio, tearing, tableIndex, left, right, n);

    if (n > 0)
    {
        // Taken before the corrections are added, so the next block's jump test compares the bare
        // wave with the bare wave.
        lastOut[0] = left[n - 1];
        lastOut[1] = right[n - 1];
    }

    if (tearing)
        addStepCorrections (left, right, n);

    // The stride starts afresh with each block: 100 samples at a step of 44 write points 0, 44 and
    // 88.
    for (int i = 0; i < n; i += displayStep)
        displayQueue->writeValue (-left[i]);

    generator->setDisplayPhase (masterPhase);
}

// The loop for tearing or gliding values. Each smoother advances once a sample, which keeps them
// in step with one another. Jumps are scheduled with offsets counted in samples from the block's
// start, and addStepCorrections plays them after the loop.
void WaveGenProcessor::renderMoving (const WaveGenerator::Lookup& lookup, float ratio, bool tearing, float tableIndex,
                                     float* left, float* right, int n) noexcept
{
    const auto twoPiF = (float) lfoTwoPi;
    for (int i = 0; i < n; ++i)
    {
        const auto off = phaseOffset.getNextValue();
        const auto inc = phaseIncrement.getNextValue();

        const auto prev = masterPhase;
        masterPhase += inc;
        const bool wrapped = masterPhase >= twoPiF;
        if (wrapped)
            masterPhase = std::fmod (masterPhase, twoPiF);

        const auto slaveInc = (double) ratio * inc;
        const auto prevSlave = slavePhase;
        slavePhase += slaveInc;

        if (tearing && wrapped && inc > 0.0f)
        {
            // How far into this step the main phase crossed 2 pi: from 6.2 with an increment of
            // 0.2, t is about 0.416. The wave is read on both sides of that instant, where the
            // second phase had got to and where it restarts.
            const auto t = (twoPiF - prev) / inc;
            const auto before = wave (lookup, prevSlave + slaveInc * t + off);
            const auto after = wave (lookup, off);
            const auto w = (before - after) * channelAmp[0].getCurrentValue();
            scheduleStepCorrection (i + t, w, w, tableIndex);
            // Restarted at the crossing, not at the sample: the main phase's overshoot of about
            // 0.117 becomes 0.234 at a ratio of 2.
            slavePhase = (double) masterPhase * ratio;
        }

        if (slavePhase >= lfoTwoPi)
        {
            slavePhase = std::fmod (slavePhase, lfoTwoPi);
            if (tearing && slaveInc > 0.0)
            {
                const auto before = wave (lookup, prevSlave + off);
                const auto after = wave (lookup, slavePhase + off);
                const auto w = (before - after) * channelAmp[0].getCurrentValue();
                // slavePhase is now the overshoot past the wrap. 0.05 with a step of 0.2 means a
                // quarter of a step ago, so the event lands at i + 0.75.
                scheduleStepCorrection (i + 1.0 - slavePhase / slaveInc, w, w, tableIndex);
            }
        }

        // The second phase is tracked in either case but heard only while tearing.
        const auto s = wave (lookup, off + (tearing ? slavePhase : (double) masterPhase));
        left[i] = channelAmp[0].getNextValue() * s;
        right[i] = channelAmp[1].getNextValue() * s;
    }
}

// Needs a block without tear and with all four smoothers settled, since it reads their targets and
// does not advance them. The phases are worked on as local copies and stored back at the end, so
// that the next block carries on from there.
void WaveGenProcessor::renderSteady (const WaveGenerator::Lookup& lookup, float ratio, float* left, float* right, int n) noexcept
{
    // renderMoving's phases and samples, with the block's steady values read once.
    const auto off = (double) phaseOffset.getTargetValue();
    const auto inc = phaseIncrement.getTargetValue();
    const auto slaveInc = (double) ratio * inc;
    const auto ampL = channelAmp[0].getTargetValue();
    const auto ampR = channelAmp[1].getTargetValue();
    const auto twoPiF = (float) lfoTwoPi;
    auto phase = masterPhase;
    auto slave = slavePhase;

    const auto render = [&] (const auto& sample)
    {
        for (int i = 0; i < n; ++i)
        {
            phase += inc;
            if (phase >= twoPiF)
                phase = std::fmod (phase, twoPiF);
            slave += slaveInc;
            if (slave >= lfoTwoPi)
                slave = std::fmod (slave, lfoTwoPi);

            // With the ranges set in the constructor, off stays within half a turn, so the sum
            // runs from -pi to below 3 pi, at most one turn outside the cycle.
            left[i] = sample ((float) WaveGenerator::wrapNearPhase (off + (double) phase));
        }
    };
    // A copy of the lookup: the loop's calls to fmod cannot change it, so its row and size
    // stay in registers. A row read straight takes the block's angles all together.
    const auto local = lookup;
    if (local.readsRowStraight())
    {
        // This pass leaves bare angles in left, which inRange then turns into samples in place.
        render ([] (float a)
                { return a; });
        local.inRange (left, left, n);
    }
    else
        render (local);

    // The amplitudes afterwards, a channel at a time: the same products.
    juce::FloatVectorOperations::multiply (right, left, ampR, n);
    // Left is scaled last, because the right channel is made from its unscaled samples.
    juce::FloatVectorOperations::multiply (left, ampL, n);

    masterPhase = phase;
    slavePhase = slave;
}

//==============================================================================
void WaveGenProcessor::scheduleStepCorrection (double offset, float weightL, float weightR, float tableIndex)
{
    for (auto& event : corrections)
    {
        if (event.pendingDelay >= 0.0 && event.position < 0.0 && std::abs (event.pendingDelay - offset) < sameOffset)
        {
            event.weightL += weightL;
            event.weightR += weightR;
            return;
        }
    }

    auto* target = corrections[0].isIdle() ? &corrections[0] : corrections[1].isIdle() ? &corrections[1]
                                                                                       : nullptr;
    // Both busy: the one starting later gives way (a running event counts as -1).
    if (target == nullptr)
        target = corrections[0].pendingDelay > corrections[1].pendingDelay ? &corrections[1] : &corrections[0];

    target->pendingDelay = offset;
    // A negative position marks an event that is still waiting; addStepCorrections sets it once
    // the delay has run down.
    target->position = -1.0;
    target->weightL = weightL;
    target->weightR = weightR;
    target->tableIndex = tableIndex;
}

// Adds the events to samples already written. Delay and position live in the event, so one that
// outlasts the block goes on in the next.
void WaveGenProcessor::addStepCorrections (float* left, float* right, int n)
{
    const auto& tables = StepCorrectionTables::getInstance();

    for (auto& event : corrections)
    {
        if (event.isIdle())
            continue;

        // k stops one short of the last table so that k + 1 exists. An index of 0.5 blends tables
        // 0 and 1 half and half.
        const int k = juce::jlimit (0, lastTableIndex - 1, (int) event.tableIndex);
        const auto f = event.tableIndex - (float) k;
        const auto& lower = tables[k];
        const auto& upper = tables[k + 1];
        const int len = juce::jmin (lower.length, upper.length);
        // Long tables would smear the tear over seconds; such events just run out.
        if (len > maxAppliedTableLength)
        {
            event.makeIdle();
            continue;
        }

        // The last tenth fades out in a straight line, so the correction ends without a step of
        // its own. With len = 100 the fade starts at entry 90 and entry 95 is halved.
        const int taper = (int) (0.9 * len);
        const auto entry = [&] (int j)
        {
            auto v = lower.stepTable[(size_t) j] + f * (upper.stepTable[(size_t) j] - lower.stepTable[(size_t) j]);
            if (j >= taper)
                v *= 1.0f - (float) (j - taper) / (float) (len - taper);
            return v;
        };

        for (int i = 0; i < n; ++i)
        {
            if (event.position < 0.0)
            {
                // A delay of 3.25 lets samples 0 to 2 pass, then starts at sample 3 with position
                // 0.75, the part of a sample that has gone by since the jump.
                if (event.pendingDelay >= 1.0)
                {
                    event.pendingDelay -= 1.0;
                    continue;
                }
                event.position = 1.0 - event.pendingDelay;
                event.pendingDelay = -1.0;
            }

            const int j = (int) event.position;
            // The interpolation below reads entry (j + 1), so the last usable j is len - 2.
            if (j >= len - 1)
            {
                event.makeIdle();
                break;
            }

            const auto frac = (float) (event.position - j);
            const auto value = entry (j) + frac * (entry (j + 1) - entry (j));
            left[i] += value * event.weightL;
            // One buffer passed as both channels takes the correction once, not twice.
            if (right != left)
                right[i] += value * event.weightR;
            event.position += correctionRate;
        }
    }
}

//==============================================================================
void WaveGenProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback (source);

    if (source == &warpParam)
    {
        generator->setSkew (warpParam.getRealValue() / 100.0f);
        generator->refreshWavetable();
    }
    else if (source == &phaseParam)
    {
        generator->setPhaseTarget ((float) getPhaseOffsetTarget());
    }
    else if (source == &freqParam)
    {
        if (unitFromText (freqParam.getUnits()) == RateUnit::unknown)
        {
            // An unknown unit becomes measures here, off the audio thread.
            freqParam.setUnits ("meas");
            freqParam.setValueNormalised (0.5f, true);
        }
        refreshUnits();
        updateFrequency();
    }
    else if (source == &toneParam)
    {
        generator->setToneOffset (toneParam.getRealValue());
        generator->refreshWavetable();
        updateFrequency();
    }
    else if (source == &pitchOffsetParam)
    {
        const auto semitones = 12.0f * std::log2 (generator->getToneRatio()) + pitchOffsetParam.getRealValue();
        generator->setToneOffset (juce::jlimit (-WaveGenerator::maxToneOffset, WaveGenerator::maxToneOffset, semitones));
        generator->refreshWavetable();
    }
    else if (source == &ampParam)
    {
        // The unit may have changed to or from dB, which decides how renderBlock reads the value.
        refreshUnits();
    }
    else if (source != &toneDepthParam)
    {
        // A source that is none of the seven parameters sends nothing on. The tone depth needs no
        // work here, because renderBlock reads it for each block, but it still reaches the message
        // below.
        return;
    }

    sendChangeMessage();
}

void WaveGenProcessor::saveExtraState (juce::ValueTree tree)
{
    // A ValueTree is a handle to shared data, so the child made here lands in the caller's tree
    // although the tree is passed by value.
    auto child = tree.getOrCreateChildWithName (extraStateId, nullptr);
    generator->saveState (child);
}

void WaveGenProcessor::loadExtraState (juce::ValueTree tree)
{
    // The parameters were loaded before this, their units too.
    refreshUnits();

    const auto child = tree.getChildWithName (extraStateId);
    // Without a usable child the generator keeps its present settings, and the change message at
    // the end is not sent.
    if (! child.isValid() || ! isUsableGeneratorState (child))
        return;

    generator->loadState (child);
    // The loaded Warp and Phase are what the host shows; the child's copies can be older (saved
    // before their change message came), and a change message this load sends may already have
    // run, so nothing would mend them later.
    generator->setSkew (warpParam.getRealValue() / 100.0f);
    generator->setPhaseTarget ((float) getPhaseOffsetTarget());
    sendChangeMessage();
}
