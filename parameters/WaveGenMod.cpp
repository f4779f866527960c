/*
 * Fills a modulation state's output block with a slow periodic wave. process reads the parameter
 * stores, hands volume, skew and phase to the oscillator and takes one lookup from it, then
 * advances the phase itself in double precision. The running phase lives in the caller's state, so
 * several states can share one modulator. Rate and phase travel as Reading values, which lets the
 * getters and the audio thread convert units by the same code.
 */
#include "parameters/WaveGenMod.h"

#include "dsp/MeasuresToHz.h"
#include "parameters/ParameterHost.h"

#include <cmath>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double pi = juce::MathConstants<double>::pi;
constexpr float shortestCycleMeasures = 1.0f / 64.0f;
constexpr float longestCycleMeasures = 2.0f;
const juce::Identifier oscillatorChildId ("WaveGenProcessor");
} // namespace

WaveGenMod::WaveGenMod()
    : oscillator (std::make_shared<WaveGenerator>())
{
    kind = lfo;
    oscillator->refreshWavetable();

    freqParam.setRange (0.1f, 10.0f);
    freqParam.setSkew (0.5f);
    juce::NormalisableRange<float> cycleLength (shortestCycleMeasures, longestCycleMeasures);
    cycleLength.setSkewForCentre (0.5f);
    freqParam.setQuantisedRange (ParameterValueObject::beatMode, cycleLength, 0, 0);
    freqParam.setUnits ("Hz");
    freqParam.setDefault (0.5f, true);
    freqParam.setRealValue (1.0f);

    ampParam.setRange (0.0f, 100.0f);
    ampParam.setUnits ("%");
    ampParam.setDefault (50.0f, false);
    ampParam.setRealValue (50.0f);

    offsetParam.setRealValue (0.0f);

    phaseParam.setRange (-180.0f, 180.0f);
    // The symmetric skew gives finer control around zero: three quarters of the travel is 0.125 of
    // a cycle, where a linear range would give 0.25.
    phaseParam.setQuantisedRange (ParameterValueObject::beatMode, juce::NormalisableRange<float> (-0.5f, 0.5f, 0.0f, 0.5f, true), 0, 0);
    phaseParam.setUnits (juce::CharPointer_UTF8 ("\xc2\xb0"));
    phaseParam.setDefault (0.0f, false);
    phaseParam.setRealValue (0.0f);

    skewParam.setRange (-100.0f, 100.0f);
    skewParam.setUnits ("%");
    skewParam.setDefault (0.0f, false);
    skewParam.setRealValue (0.0f);
}

WaveGenMod::~WaveGenMod() = default;

//==============================================================================
WaveGenMod::Reading WaveGenMod::readingOf (const ParameterValueObject* store) noexcept
{
    // A null store reads as zero outside beat mode, so a missing rate means 0 Hz and a missing
    // phase adds no offset.
    return store != nullptr ? Reading { (double) store->getValue(), store->isBeatQuantised() } : Reading {};
}

double WaveGenMod::rateInHzOf (Reading freq) const
{
    if (! freq.beat)
        return freq.value;
    return measuresToHz (freq.value, sharedData->getTransportBpm(), (double) sharedData->getTransportBeatsPerBar());
}

double WaveGenMod::phaseOffsetOf (Reading phase) noexcept
{
    // Both units meet in radians: 0.25 of a cycle and 90 degrees each give pi / 2.
    return phase.beat ? phase.value * twoPi : phase.value / 180.0 * pi;
}

double WaveGenMod::getRateInHz() const
{
    return rateInHzOf (freqParam.readValueObject (readingOf));
}

double WaveGenMod::getPhaseOffsetRadians() const
{
    return phaseOffsetOf (phaseParam.readValueObject (readingOf));
}

void WaveGenMod::setOscillatorRate (double rateHz, double sampleRate)
{
    if (sampleRate <= 0.0)
        return;
    oscillator->setFrequency ((float) (rateHz / sampleRate * twoPi));
}

void WaveGenMod::updateOscillatorRate (double sampleRate)
{
    setOscillatorRate (getRateInHz(), sampleRate);
}

double WaveGenMod::getStartPhase (const ModState& state, double rateHz, bool synced) const
{
    // The precise phase holds unless someone else has set the rounded one since.
    if (! synced)
        return WaveGenerator::wrapPhase ((float) state.precisePhase == state.phase ? state.precisePhase : (double) state.phase);

    const auto position = sharedData->getTransportPosition();
    const auto quarters = position.hasValue() ? position->getPpqPosition().orFallback (0.0) : 0.0;
    return WaveGenerator::wrapPhase (transportCyclePhase (quarters, sharedData->getTransportBpm(), rateHz));
}

void WaveGenMod::process (ModState* state)
{
    // Leaving here touches neither the output nor the state's phase and sample clock, so a
    // free-running wave resumes where it stopped.
    if (state == nullptr || ! isEnabled() || getType() == none)
        return;

    // The consumer's own rate: the oversampled one for the master.
    const auto sampleRate = state->sampleRate;
    const auto rateHz = rateInHzOf (readingOf (freqStore.get()));
    setOscillatorRate (rateHz, sampleRate);

    const auto valueOf = [] (const ParameterValueObject* store)
    { return store != nullptr ? store->getValue() : 0.0f; };
    const auto amp = valueOf (ampStore.get()) / 100.0f;
    const auto offset = phaseOffsetOf (readingOf (phaseStore.get()));
    oscillator->setVolume (juce::jlimit (0.0f, 1.0f, amp));
    // The skew has to be stored before makeLookup, which reads it back to pick the grid frame and
    // the warp.
    oscillator->setSkew (valueOf (skewStore.get()) / 100.0f);
    // The grid's row and the skew are taken once for the block.
    const auto lookup = oscillator->makeLookup (oscillator->getWavetable().get(), 1.0f);
    oscillator->setPhaseTarget ((float) offset);
    oscillator->setPhaseOffset ((float) offset);

    // The negated comparison also turns away a rate that is NaN; the increment below divides by
    // it.
    if (! (sampleRate > 0.0))
        return;
    lastSampleRate.store (sampleRate, std::memory_order_relaxed);

    const auto numSamples = juce::jmax (0, state->numSamples);
    state->ensureOutputLength (numSamples);

    const auto increment = rateHz / sampleRate * twoPi;
    // For a wave between -1 and 1 at an Amp of 50 the gain is 0.25: a non-zero Range (bias 0)
    // yields -0.25 to 0.25, a zero one (bias 1) yields 0 to 0.5.
    const auto bias = MidiParam::normalisedValueOf (rangeStore.get()) != 0.0f ? 0.0f : 1.0f;
    const auto gain = 0.5f * amp;

    auto t = getStartPhase (*state, rateHz, valueOf (syncStore.get()) != 0.0f);
    auto* out = state->output.data();
    const auto render = [&] (const auto& sample)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // Adding 2 pi keeps the sum positive for offsets down to -pi. With t at 1.5 pi and an
            // offset of pi it reaches 4.5 pi, past the single-step range, and wrapNearPhase falls
            // back to the remainder, 0.5 pi.
            const auto a = WaveGenerator::wrapNearPhase (t + offset + twoPi);
            out[i] = (sample ((float) a) + bias) * gain;
            t = WaveGenerator::wrapNearPhase (t + increment);
        }
    };
    // The angles are wrapped already: a row read straight skips the lookup's checks, and
    // takes the block's angles all together.
    if (lookup.readsRowStraight())
    {
        // out doubles as scratch: it holds the angles, then the samples, then the scaled result.
        // The phase must advance exactly as in render, or a change of path between blocks would
        // shift the wave.
        for (int i = 0; i < numSamples; ++i)
        {
            out[i] = (float) WaveGenerator::wrapNearPhase (t + offset + twoPi);
            t = WaveGenerator::wrapNearPhase (t + increment);
        }
        lookup.inRange (out, out, numSamples);
        for (int i = 0; i < numSamples; ++i)
            out[i] = (out[i] + bias) * gain;
    }
    else
        render (lookup);

    // t is already the angle of the next block's first sample, before the offset. Both forms are
    // stored together because getStartPhase compares them to notice a phase set from outside.
    state->precisePhase = t;
    state->phase = (float) t;
    state->sampleClock += numSamples;
    pushDisplayValue (state);

    if (state->isDisplaySource)
        oscillator->setDisplayPhase ((float) WaveGenerator::wrapNearPhase (t + offset + twoPi));
}

//==============================================================================
void WaveGenMod::saveState (juce::ValueTree tree)
{
    for (auto* param : { &freqParam, &ampParam, &skewParam, &phaseParam, &offsetParam, &rangeParam, &syncParam })
        param->saveState (tree);
    oscillator->saveState (tree);
}

void WaveGenMod::loadState (juce::ValueTree tree)
{
    AutoMod::loadState (tree);

    for (auto* param : { &freqParam, &ampParam, &offsetParam, &phaseParam, &skewParam, &rangeParam, &syncParam })
        param->loadState (tree);

    const auto child = tree.getChildWithName (oscillatorChildId);
    oscillator->loadState (child.isValid() ? child : tree);

    // A rate outside beat mode is in Hz whatever unit the tree carried.
    if (const auto vo = freqParam.getValueObject(); vo != nullptr && ! vo->isBeatQuantised() && freqParam.getUnits() != "Hz")
        freqParam.setUnits ("Hz");

    // Until a block has been processed the stored rate is 0 and this call changes nothing; process
    // sets the frequency itself.
    updateOscillatorRate (lastSampleRate.load (std::memory_order_relaxed));
}
