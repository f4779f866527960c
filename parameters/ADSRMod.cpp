/*
 * Runs an attack-decay-sustain-release envelope in two ways over one set of stage rules. process
 * works on a consumer's state: the input level opens and closes the gate, and a smoother writes
 * one value per sample. The plain calls work on ownState: noteOn and noteOff choose the stage,
 * getNextSample and applyToBuffer move it on. Both add time to stageTime, let advanceStages end
 * the stages it has passed, and read the level from curveOf. Stage lengths, slopes and sustain
 * level are shared atomics, filled from the parameters by updateTimes or refreshTimes.
 */
#include "parameters/ADSRMod.h"

#include "parameters/ModulatorSupport.h"

namespace
{
// The range comes first because the default and the start value are proportions of it, not
// milliseconds. A skew under 1 gives the short times more of the control's travel.
void configureTime (MidiParam& param, float min, float max, float defaultProportion, float proportion)
{
    param.setRange (min, max);
    param.setSkew (0.3f);
    param.setUnits ("ms");
    param.setDefault (defaultProportion, true);
    param.setValueNormalised (proportion, false);
}

// The start value 0.5 is the middle of -100 to 100, so 0 %, which the curves read as a straight
// line.
void configureSlope (MidiParam& param, float defaultProportion)
{
    param.setRange (-100.0f, 100.0f);
    param.setUnits ("%");
    param.setDefault (defaultProportion, true);
    param.setValueNormalised (0.5f, false);
}

// Index of the block's last sample: with 64 samples in an output of 512 it is 63. Without a block
// length the whole output counts. An empty output gives -1, so callers must rule that out before
// they index.
int lastIndex (const AutoMod::ModState& state) noexcept
{
    const auto size = (int) state.output.size();
    return state.numSamples > 0 ? juce::jmin (state.numSamples, size) - 1 : size - 1;
}
} // namespace

//==============================================================================
ADSRMod::ADSRMod()
{
    configureTime (attackParam, 0.1f, 6000.0f, 0.05f, 0.3f);
    configureTime (decayParam, 0.1f, 5000.0f, 0.1f, 0.3f);

    sustainParam.setRange (0.0f, 100.0f);
    sustainParam.setUnits ("%");
    sustainParam.setDefault (0.5f, true);
    sustainParam.setRealValue (50.0f);

    // The start proportion 0 is only passing: the real value set next, 500 ms, replaces it.
    configureTime (releaseParam, 1.0f, 5000.0f, 0.3f, 0.0f);
    releaseParam.setRealValue (500.0f);

    configureSlope (attackSlopeParam, 0.3f);
    configureSlope (decaySlopeParam, 0.7f);
    configureSlope (releaseSlopeParam, 0.7f);

    kind = adsr;

    ModulatorSupport::listenOnMessageThread (*this, { &releaseSlopeParam, &decaySlopeParam, &attackSlopeParam, &releaseParam,
                                                      &sustainParam, &attackParam, &decayParam });

    // The plain-envelope operations always have a state: the envelope's own, made current.
    ownState = ModulatorSupport::makeOwnState (*this);
    // Puts the parameters' values in place of the header's defaults, so that the curves are right
    // even before setSampleRate is called.
    updateTimes();
}

ADSRMod::~ADSRMod()
{
    // Weak references must read null before the rest of the object is torn down; the own state is
    // taken off the list after that.
    masterReference.clear();
    removeState (ownState.get());
}

//==============================================================================
float ADSRMod::attackCurve (float u, float s) noexcept
{
    return (u - u * u) * 2.0f * (1.0f - s) + u * u;
}

// The share of a fall already done, from 0 to 1; it equals attackCurve (u, 1 - s). So a larger s
// drops faster at first: at u = 0.5, s = 1 has done 0.75 of the fall and s = 0 only 0.25.
float ADSRMod::fallCurve (float u, float s) noexcept
{
    return (u - u * u) * 2.0f * s + u * u;
}

float ADSRMod::lastOutput (const ModState& state) noexcept
{
    return state.getCurrentValue();
}

void ADSRMod::setLastOutput (ModState& state, float value)
{
    // A state that has not run a block has no sample to overwrite, so it gets one; noteOff and the
    // soft noteOn find their level there later.
    if (state.output.empty())
        state.output.push_back (value);
    else
        state.output[(size_t) lastIndex (state)] = value;
}

// Takes a copy of the atomics, so that one curve keeps its length and slope while another thread
// stores new ones. Idle and sustain have no length to copy and keep the struct's defaults.
ADSRMod::StageCurve ADSRMod::curveOf (const ModState& state) const noexcept
{
    StageCurve curve;
    curve.stage = state.stage;
    curve.sustainValue = sustainLevel;
    curve.releaseStart = state.releaseStartLevel;
    switch (state.stage)
    {
        case attack:
            curve.length = attackMs;
            curve.slope = attackSlope;
            break;
        case decay:
            curve.length = decayMs;
            curve.slope = decaySlope;
            break;
        case release:
            curve.length = releaseMs;
            curve.slope = releaseSlope;
            break;
        default:
            break;
    }
    return curve;
}

float ADSRMod::StageCurve::operator() (float stageTime) const noexcept
{
    // A stage without length counts as finished, which also avoids a division by zero.
    const auto u = juce::jlimit (0.0f, 1.0f, length > 0.0f ? stageTime / length : 1.0f);

    switch (stage)
    {
        case attack:
            return attackCurve (u, slope);
        case decay:
            // Falls from 1 to the sustain level. With sustain 0.5 and a straight slope, the middle
            // of the decay gives 0.5 * 0.5 + 0.5 = 0.75.
            return (1.0f - fallCurve (u, slope)) * (1.0f - sustainValue) + sustainValue;
        case sustain:
            return sustainValue;
        case release:
            // Starts at the level the release began from rather than at 1, so a note let go during
            // its attack does not jump up.
            return (1.0f - fallCurve (u, slope)) * releaseStart;
        default:
            return 0.0f;
    }
}

void ADSRMod::StageCurve::fill (float* times, int n) const noexcept
{
    // Idle, sustain and stages without length go through operator(), which handles them one by
    // one. Past this point l can be divided by, and the stage is attack, decay or release.
    if (n <= 0 || ! (length > 0.0f) || (stage != attack && stage != decay && stage != release))
    {
        for (int i = 0; i < n; ++i)
            times[i] = (*this) (times[i]);
        return;
    }

    const auto l = length, s = slope, sv = sustainValue, r0 = releaseStart;
    const auto apply = [&] (auto unit)
    {
        if (stage == attack)
            for (int i = 0; i < n; ++i)
                times[i] = attackCurve (unit (times[i]), s);
        else if (stage == decay)
            for (int i = 0; i < n; ++i)
                times[i] = (1.0f - fallCurve (unit (times[i]), s)) * (1.0f - sv) + sv;
        else
            for (int i = 0; i < n; ++i)
                times[i] = (1.0f - fallCurve (unit (times[i]), s)) * r0;
    };
    // A run's times only grow: when its ends are inside the stage every time is, the limits
    // change none of them, and a loop without them is a stream the compiler can widen.
    if (times[0] / l >= 0.0f && times[n - 1] / l <= 1.0f)
        apply ([l] (float t)
               { return t / l; });
    else
        apply ([l] (float t)
               { return juce::jlimit (0.0f, 1.0f, t / l); });
}

float ADSRMod::getLevelAt (const ModState& state) const noexcept
{
    return curveOf (state) (state.stageTime);
}

// Inverts the stage curve: halves the interval around the state's level 12 times, then draws a
// straight line between the last two bounds. For a 1000 ms attack the bounds end about 0.24 ms
// apart. The caller must set the stage first, since that decides which curve is searched; stages
// other than attack and release give 0.
float ADSRMod::findStageTime (const ModState* state) const noexcept
{
    if (state == nullptr)
        state = ownState.get();

    const auto y = lastOutput (*state);
    constexpr int bisections = 12;

    if (state->stage == attack)
    {
        const float a = attackMs;
        // Near the ends the answer is known, and the search is skipped.
        if (y <= 0.001f)
            return 0.0f;
        if (y >= 0.999f)
            return a;

        const float s = attackSlope;
        const auto curveAt = [a, s] (float t)
        { return attackCurve (juce::jlimit (0.0f, 1.0f, t / a), s); };
        float lo = 0.0f, hi = a;
        for (int i = 0; i < bisections; ++i)
        {
            const auto mid = (lo + hi) * 0.5f;
            // The attack rises, so a level above y lies too late and moves the upper bound down.
            if (curveAt (mid) > y)
                hi = mid;
            else
                lo = mid;
        }
        const auto yl = curveAt (lo), yh = curveAt (hi);
        // Bounds of equal level would make the divisor zero; the lower bound is then close enough.
        return yl >= yh ? lo : lo + (y - yl) / (yh - yl) * (hi - lo);
    }

    if (state->stage == release)
    {
        const float r = releaseMs;
        const auto r0 = ownState->releaseStartLevel;
        // noteOff stores the present level as the release start just before it calls this, so a
        // new release takes this exit and begins at time 0.
        if (y >= 0.999f * r0)
            return 0.0f;
        if (y <= 0.001f)
            return r;

        const float s = releaseSlope;
        const auto curveAt = [r, r0, s] (float t)
        { return (1.0f - fallCurve (juce::jlimit (0.0f, 1.0f, t / r), s)) * r0; };
        float lo = 0.0f, hi = r;
        for (int i = 0; i < bisections; ++i)
        {
            const auto mid = (lo + hi) * 0.5f;
            // The release falls, so the comparison is the other way round from the attack: a level
            // already below y lies too late.
            if (y > curveAt (mid))
                hi = mid;
            else
                lo = mid;
        }
        const auto yl = curveAt (lo), yh = curveAt (hi);
        return yh >= yl ? lo : lo + (y - yl) / (yh - yl) * (hi - lo);
    }

    return 0.0f;
}

//==============================================================================
ADSRMod::Reading ADSRMod::read (const ParameterValueObject* store) noexcept
{
    return store != nullptr ? Reading { store->getValue(), store->getUnitCode() } : Reading {};
}

ADSRMod::TimeInputs ADSRMod::readTimeInputs (bool blockThread) noexcept
{
    // Value and units from one look at each store.
    const auto readOne = [blockThread] (const MidiParam& param, MidiParam::StoreReader& store)
    { return blockThread ? read (store.get()) : param.readValueObject (read); };
    TimeInputs inputs;
    inputs.attack = readOne (attackParam, attackStore);
    inputs.decay = readOne (decayParam, decayStore);
    inputs.release = readOne (releaseParam, releaseStore);
    inputs.sustain = readOne (sustainParam, sustainStore);
    inputs.bpm = ModulatorSupport::bpm (sharedData.get());
    inputs.beatsPerBar = ModulatorSupport::beatsPerBar (sharedData.get());
    return inputs;
}

// A length in bars follows the tempo: 0.25 bars of 4 beats at 120 bpm is 0.25 * 4 * 60 / 120 *
// 1000 = 500 ms. Units that are neither milliseconds nor bars keep the current length, which is
// still held to the limits.
float ADSRMod::stageLengthMs (const Reading& reading, const TimeInputs& inputs, float current) noexcept
{
    auto length = current;
    if (reading.units == ParameterValueObject::millisecondUnit)
        length = reading.value;
    else if (reading.units == ParameterValueObject::measureUnit)
        length = (float) (reading.value * inputs.beatsPerBar * 60.0 / inputs.bpm * 1000.0);
    return juce::jlimit (minStageMs, maxStageMs, length);
}

void ADSRMod::applyTimeInputs (const TimeInputs& inputs) noexcept
{
    // Each value stands alone, and blocks store them all every time: relaxed, without a fence.
    constexpr auto order = std::memory_order_relaxed;
    attackMs.store (stageLengthMs (inputs.attack, inputs, attackMs.load (order)), order);
    decayMs.store (stageLengthMs (inputs.decay, inputs, decayMs.load (order)), order);
    releaseMs.store (stageLengthMs (inputs.release, inputs, releaseMs.load (order)), order);

    // The sustain ends up as a gain from 0 to 1 whatever its units: 50 % gives 0.5, -6 dB gives
    // about 0.5, and -100 dB or less gives exactly 0. Other units are taken as a gain already.
    auto x = inputs.sustain.value;
    if (inputs.sustain.units == ParameterValueObject::decibelUnit)
        x = x > -100.0f ? std::pow (10.0f, x / 20.0f) : 0.0f;
    else if (inputs.sustain.units == ParameterValueObject::percentUnit)
        x = x / 100.0f;
    x = juce::jlimit (0.0f, 1.0f, x);
    // Writes only on a change, so an unchanged level costs the other threads' reads nothing.
    if (x != sustainLevel.load (order))
        sustainLevel.store (x, order);
}

void ADSRMod::updateSlopes (bool blockThread) noexcept
{
    // Read once here rather than per sample: the plain path runs them for every sample.
    const auto slopeOf = [blockThread] (const MidiParam& param, MidiParam::StoreReader& store)
    { return blockThread ? MidiParam::normalisedValueOf (store.get()) : param.getNormalisedValue(); };
    constexpr auto order = std::memory_order_relaxed;
    attackSlope.store (slopeOf (attackSlopeParam, attackSlopeStore), order);
    decaySlope.store (slopeOf (decaySlopeParam, decaySlopeStore), order);
    releaseSlope.store (slopeOf (releaseSlopeParam, releaseSlopeStore), order);
}

// Reads straight from the parameters and leaves lastTimeInputs and the store readers alone,
// because those belong to the audio thread and this also runs on others.
void ADSRMod::updateTimes()
{
    applyTimeInputs (readTimeInputs (false));
    updateSlopes (false);
}

void ADSRMod::refreshTimes() noexcept
{
    const auto inputs = readTimeInputs (true);
    // The first call must always work the lengths out: until then lastTimeInputs holds only
    // defaults, which could happen to match.
    if (! timeInputsKnown || ! (inputs == lastTimeInputs))
    {
        applyTimeInputs (inputs);
        lastTimeInputs = inputs;
        timeInputsKnown = true;
    }
    // Slopes are not part of the compared inputs, so they are read again in every block.
    updateSlopes (true);
}

void ADSRMod::setSampleRate (int rate)
{
    // A rate of 0 or less keeps the previous one, since the plain path divides by sampleRate.
    if (rate <= 0)
        return;
    sampleRate = (float) rate;
    updateTimes();
}

void ADSRMod::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (sampleRate == 0.0f)
        return;
    updateTimes();
    sendChangeMessage();
}

//==============================================================================
inline void ADSRMod::advanceStages (ModState& state, bool severalStages) noexcept
{
    do
    {
        if (state.stage == attack && state.stageTime >= attackMs)
        {
            state.stageTime -= attackMs;
            state.stage = decayEnabled ? decay : sustain;
        }
        else if (state.stage == decay && state.stageTime >= decayMs)
        {
            state.stageTime -= decayMs;
            state.stage = sustain;
        }
        else if (state.stage == release && state.stageTime >= releaseMs)
        {
            // The end of a release also closes the gate, which is what isActive reports and what
            // sends process's target to 0.
            state.stage = idle;
            setLastOutput (state, 0.0f);
            state.gate = false;
            if (severalStages)
                state.stageTime = 0.0f;
            return;
        }
        else
        {
            if (state.stage == idle && ! severalStages)
                state.gate = false;
            return;
        }
    } while (severalStages);
}

void ADSRMod::process (ModState* state)
{
    if (state == nullptr || ! isEnabled() || getType() == none)
        return;

    refreshTimes();
    const auto level = state->inputLevel;
    lastInputLevel.store (level, std::memory_order_relaxed);
    // Taken once, so that both tests below compare against the same threshold even if the editor
    // moves it meanwhile. A level exactly at the threshold changes nothing.
    const auto threshold = triggerLevel.load (std::memory_order_relaxed);
    const auto rate = state->sampleRate > 0.0 ? state->sampleRate : (double) sampleRate;

    // Opens from a closed gate, from idle or out of a release, and then starts again from 0.
    // During attack, decay or sustain a high level does not restart the envelope.
    if (level > threshold && (! state->gate || state->stage == idle || state->stage == release))
    {
        state->stage = attack;
        state->gate = true;
        // The ramp is counted in samples: 10 ms at 48 kHz is 480.
        state->smoother.reset ((int) std::floor (rate * smootherSeconds));
        state->smoother.setCurrentAndTargetValue (0.0f);
        setLastOutput (*state, 0.0f);
        state->stageTime = 0.0f;
        if (state->isDisplaySource)
            pushDisplayValue (state);
    }
    else if (state->gate && (state->stage == attack || state->stage == decay || state->stage == sustain) && level < threshold)
    {
        state->stage = release;
        // The release starts from the smoothed output, not from the curve's level, so it goes on
        // from what was last written.
        state->releaseStartLevel = lastOutput (*state);
        state->stageTime = 0.0f;
    }

    // A closed envelope still writes its smoother's way down to 0: a release shorter than
    // the smoother would otherwise leave the output where the stage ended.
    if (! state->gate && ! state->smoother.isSmoothing())
    {
        state->stage = idle;
        pushDisplayValue (state);
        return;
    }

    const auto n = juce::jmax (0, state->numSamples);
    // The loop below writes n entries by index, so the output must be that long first.
    state->ensureOutputLength (n);
    // At 48 kHz each sample adds about 0.0208 ms.
    const auto msPerSample = (float) (1000.0 / rate);

    for (int i = 0; i < n; ++i)
    {
        state->stageTime += msPerSample;
        advanceStages (*state, false);

        // Once the gate closes, the target is 0 and the smoother alone brings the output down,
        // into the next block if need be.
        const auto target = state->gate ? getLevelAt (*state) : 0.0f;
        state->smoother.setTargetValue (target);
        state->output[(size_t) i] = state->smoother.getNextValue();
    }

    // A trigger on a disabled modulator closes the gate but leaves the stage as it was. If the
    // modulator is then enabled while its smoother still runs, this brings the stage back in line.
    if (! state->gate && state->stage != idle)
        state->stage = idle;

    pushDisplayValue (state);
}

//==============================================================================
void ADSRMod::trigger (ModState* state, bool hard)
{
    if (state == nullptr)
        return;

    if (isEnabled() && getType() != none)
    {
        AutoMod::trigger (state, hard);
        return;
    }

    // A disabled modulator is closed here instead of started, so that no old gate stays open.
    state->gate = false;
    state->stageTime = 0.0f;
}

// Restarts the state current at the moment, or the envelope's own when there is none.
void ADSRMod::retrigger (bool hard)
{
    if (! isEnabled() || getType() == none)
        return;

    auto current = getCurrentState();
    noteOn (hard, current != nullptr ? current.get() : ownState.get());
}

void ADSRMod::noteOn (bool hard, ModState* state)
{
    if (state == nullptr)
        state = ownState.get();

    // The stage must be set before findStageTime runs, because the level is looked up on the
    // attack curve. A soft start at level 0.5 with a straight 1000 ms attack goes on at about 500
    // ms.
    state->stage = attack;
    state->gate = true;

    if (hard)
    {
        state->sampleClock = 0;
        state->stageTime = 0.0f;
        setLastOutput (*state, 0.0f);
    }
    else
    {
        state->stageTime = findStageTime (state);
    }
}

void ADSRMod::noteOff (bool allowRelease)
{
    auto& state = *ownState;
    if (allowRelease)
    {
        // A second note-off must not restart a release already under way.
        if (state.stage == release)
            return;
        state.releaseStartLevel = lastOutput (state);
        // The gate stays open here; advanceStages closes it when the release has run out, so
        // isActive holds through the tail.
        state.stage = release;
        state.stageTime = findStageTime (&state);
        return;
    }

    // Without a release the envelope stops at once, with level, stage, time and gate all cleared
    // together.
    setLastOutput (state, 0.0f);
    state.stage = idle;
    state.stageTime = 0.0f;
    state.gate = false;
}

float ADSRMod::advancePlain (int n) noexcept
{
    auto& state = *ownState;
    if (state.stage == idle)
        return 0.0f;

    // 441 samples at 44.1 kHz add 10 ms. Such a step may pass a whole stage, hence the several
    // stages below.
    state.stageTime += (float) n * 1000.0f / sampleRate;
    advanceStages (state, true);

    const auto level = getLevelAt (state);
    setLastOutput (state, level);
    return level;
}

float ADSRMod::getNextSample (int n)
{
    const auto level = advancePlain (n);
    // An idle envelope at 0 has nothing new to show, so idle calls push nothing.
    if (ownState->stage != idle || level != 0.0f)
        pushDisplayValue (ownState.get());
    return level;
}

void ADSRMod::applyToBuffer (juce::AudioBuffer<float>& buffer)
{
    refreshTimes();
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = juce::jmin (2, buffer.getNumChannels());
    bool cleared = false;

    // Both must hold: a state that is idle but still has a level goes the other way, where its
    // samples are scaled by 0.
    if (lastOutput (*ownState) == 0.0f && ownState->stage == idle)
    {
        buffer.clear();
        cleared = true;
    }
    else
    {
        float* channels[2] = { numChannels > 0 ? buffer.getWritePointer (0) : nullptr,
                               numChannels > 1 ? buffer.getWritePointer (1) : nullptr };
        const auto scale = [&channels] (int start, int count, float gain)
        {
            for (auto* channel : channels)
                if (channel != nullptr)
                    juce::FloatVectorOperations::multiply (channel + start, gain, count);
        };

        // One sample at a time as advancePlain (1) steps, with the output written once at the
        // end; a sustain holds its level to the block's end and idle is silence.
        auto& state = *ownState;
        const float step = 1000.0f / sampleRate;
        float level = 0.0f;
        bool advanced = false;
        int i = 0;
        while (i < numSamples && state.stage != idle)
        {
            advanced = true;
            // No end needs watching in a sustain, so the rest of the block takes one gain.
            if (state.stage == sustain)
            {
                // Nothing reads the time inside a sustain (a release or a new attack finds its own
                // from the level): one product stands for the block's additions.
                state.stageTime += step * (float) (numSamples - i);
                level = sustainLevel;
                scale (i, numSamples - i, level);
                i = numSamples;
                break;
            }
            // Inside a stage its curve holds: the samples before its end take it as it is. A run
            // of them goes in passes: the times (a local chain of additions, which the state's
            // field would make wait on a reload after every sample written), then the levels
            // of the whole run, then the gains.
            const auto curve = curveOf (state);
            auto t = state.stageTime;
            // The strict comparison mirrors the >= in advanceStages: the sample that reaches the
            // stage's length is left for the single step below.
            while (i < numSamples && t + step < curve.length)
            {
                constexpr int run = 256;
                float levels[run];
                const auto limit = juce::jmin (run, numSamples - i);
                int m = 0;
                // The outer condition makes sure that at least one sample enters, so m is 1 or
                // more and levels[m - 1] exists.
                for (; m < limit && t + step < curve.length; ++m)
                {
                    t += step;
                    levels[m] = t;
                }
                curve.fill (levels, m);
                for (auto* channel : channels)
                    if (channel != nullptr)
                        juce::FloatVectorOperations::multiply (channel + i, levels, m);
                level = levels[m - 1];
                i += m;
            }
            state.stageTime = t;
            if (i == numSamples)
                break;

            // The sample that crosses the stage's end: it may pass several short stages at once,
            // and takes its level from wherever it lands.
            state.stageTime += step;
            advanceStages (state, true);
            level = getLevelAt (state);
            for (auto* channel : channels)
                if (channel != nullptr)
                    channel[i] *= level;
            ++i;
        }
        // A block without samples must not overwrite the stored level with the initial 0, or a
        // later soft start would resume from silence.
        if (advanced)
            setLastOutput (state, level);
        // If the envelope went idle inside the block, the rest is silenced; otherwise the count is
        // 0.
        scale (i, numSamples - i, 0.0f);
        // Per-sample display pushes would only fill the display queue: one per buffer.
        pushDisplayValue (ownState.get());
    }

    // Four running sums a channel: one would make every addition wait for the one before.
    // Both channels go through one loop, so that their sums overlap too.
    double sums[2][4] = {};
    // A cleared or empty buffer and a missing channel count as 0, which also keeps the division
    // away from zero samples.
    const auto measured = [&] (int channel)
    { return ! cleared && numSamples > 0 && channel < buffer.getNumChannels(); };
    const auto rmsOf = [&] (int channel)
    {
        const auto* s = sums[channel];
        return measured (channel) ? std::sqrt (((s[0] + s[1]) + (s[2] + s[3])) / numSamples) : 0.0;
    };
    const auto addSquares = [&] (double* s, const float* data)
    {
        int i = 0;
        for (; i + 4 <= numSamples; i += 4)
            for (int k = 0; k < 4; ++k)
                s[k] += (double) data[i + k] * (double) data[i + k];
        // Samples left over after the groups of four join the first sum: of 10 samples, 8 are
        // spread and 2 go here.
        for (; i < numSamples; ++i)
            s[0] += (double) data[i] * (double) data[i];
    };
    if (measured (0) && measured (1))
    {
        const auto* left = buffer.getReadPointer (0);
        const auto* right = buffer.getReadPointer (1);
        int i = 0;
        for (; i + 4 <= numSamples; i += 4)
            for (int k = 0; k < 4; ++k)
            {
                sums[0][k] += (double) left[i + k] * (double) left[i + k];
                sums[1][k] += (double) right[i + k] * (double) right[i + k];
            }
        for (; i < numSamples; ++i)
        {
            sums[0][0] += (double) left[i] * (double) left[i];
            sums[1][0] += (double) right[i] * (double) right[i];
        }
    }
    else
        for (int channel = 0; channel < 2; ++channel)
            if (measured (channel))
                addSquares (sums[channel], buffer.getReadPointer (channel));
    // Each channel weighs half, so a mono buffer with an RMS of 0.4 gives 0.2.
    outputRms = (float) (0.5 * rmsOf (0) + 0.5 * rmsOf (1));
}

bool ADSRMod::isActive() const noexcept
{
    return ownState->gate;
}

float ADSRMod::getLevel() const noexcept
{
    // An own state that has not been played has no output to read, so that case is answered first.
    return ownState->output.empty() ? 0.0f : juce::jlimit (0.0f, 1.0f, lastOutput (*ownState));
}

void ADSRMod::reset()
{
    auto& state = *ownState;
    state.stage = idle;
    state.gate = false;
    setLastOutput (state, 0.0f);
    state.stageTime = 0.0f;
    sendChangeMessage();
}

//==============================================================================
void ADSRMod::saveState (juce::ValueTree tree)
{
    for (auto* p : { &attackParam, &decayParam, &sustainParam, &releaseParam, &attackSlopeParam, &decaySlopeParam,
                     &releaseSlopeParam, &rangeParam, &syncParam })
        p->saveState (tree);
    tree.setProperty ("triggerLevel", (double) triggerLevel.load(), nullptr);
}

void ADSRMod::loadState (juce::ValueTree tree)
{
    AutoMod::loadState (tree);
    for (auto* p : { &attackParam, &decayParam, &releaseParam, &attackSlopeParam, &decaySlopeParam, &releaseSlopeParam,
                     &rangeParam, &syncParam, &sustainParam })
        p->loadState (tree);
    // A tree without the property keeps the present threshold.
    triggerLevel.store ((float) (double) tree.getProperty ("triggerLevel", (double) triggerLevel.load()));
    // The new values have to reach the stage lengths and slopes, since the curves never read the
    // parameters themselves.
    updateTimes();
}
