/*
 * Turns the input level of a block into a modulation curve between 0 and 1. process maps the level
 * through the decibel window, lets a hold stage delay a fall of the target, then moves a one-pole
 * smoother towards that target sample by sample. Smoothed value, target and remaining hold are
 * read from the ModState at the start of a block and written back at its end. The window bounds
 * are two relaxed atomics, which setRange leaves in order.
 */
#include "parameters/EnvFollMod.h"

#include <cmath>

namespace
{
constexpr float immediateAttackMs = 0.01f;
// Far beyond any hold the parameter allows; keeps the conversions to int defined.
constexpr float maxHoldSamples = 1.0e9f;
const juce::Identifier rangeMinId ("envRange_min");
const juce::Identifier rangeMaxId ("envRange_max");

void configureWindowControl (MidiParam& param, const juce::String& shownName, const juce::String& units,
                float min, float max, float skew, float normalisedDefault)
{
    param.setName (shownName, false);
    param.setRange (min, max);
    if (skew != 1.0f)
        param.setSkew (skew);
    param.setUnits (units);
    param.setDefault (normalisedDefault, true);
}

float readFinite (const juce::ValueTree& tree, const juce::Identifier& key, float fallback)
{
    // NaN must not reach setRange: its comparisons would be false and the bound would be stored as
    // it is.
    const auto v = (double) tree.getProperty (key, fallback);
    return std::isfinite (v) ? (float) v : fallback;
}
} // namespace

EnvFollMod::EnvFollMod()
{
    configureWindowControl (attackParam, "A", "ms", 0.1f, 6000.0f, 0.3f, 0.05f);
    attackParam.setValueNormalised (0.3f, false);
    configureWindowControl (releaseParam, "R", "ms", 1.0f, 5000.0f, 0.3f, 0.3f);
    releaseParam.setRealValue (500.0f);
    configureWindowControl (attackSlopeParam, "slope", "%", -100.0f, 100.0f, 1.0f, 0.3f);
    attackSlopeParam.setValueNormalised (0.5f, false);
    configureWindowControl (releaseSlopeParam, "slope", "%", -100.0f, 100.0f, 1.0f, 0.7f);
    releaseSlopeParam.setValueNormalised (0.5f, false);
    configureWindowControl (holdParam, "hold", "ms", 0.1f, 100.0f, 0.3f, 0.05f);
    holdParam.setValueNormalised (0.3f, false);

    kind = envelopeFollower;
}

EnvFollMod::~EnvFollMod() = default;

//==============================================================================
float EnvFollMod::smoothingCoefficient (float milliseconds, double sampleRate) noexcept
{
    // The negated comparisons also catch NaN, which ends in the immediate step. Otherwise 10 ms at
    // 48000 Hz is 480 samples and gives about 0.0021 per sample.
    if (! (milliseconds > immediateAttackMs) || ! (sampleRate > 0.0))
        return 1.0f;
    return (float) (1.0 - std::exp (-1.0 / ((double) milliseconds * sampleRate * 0.001)));
}

float EnvFollMod::mapLevel (float level, float minDb, float maxDb) noexcept
{
    // With a window of -60 to 0 dB, a level of 0.1 is -20 dB and maps to 40 / 60, about 0.67. Zero
    // and NaN fail the test below and count as silence, so log10 never sees them.
    const auto magnitude = std::abs (level);
    const auto db = magnitude > 0.0f ? juce::jmax (silenceDb, 20.0f * std::log10 (magnitude)) : silenceDb;

    // A window without width (or one caught half-way through an edit) divides by nothing:
    // it becomes a threshold at its top.
    if (! (maxDb > minDb))
        return db >= maxDb ? 1.0f : 0.0f;

    return juce::jlimit (0.0f, 1.0f, (db - minDb) / (maxDb - minDb));
}

void EnvFollMod::setRange (float minDb, float maxDb)
{
    // Each store is followed by a push of the other bound, so the upper one, set last, wins when
    // they cross: setRange (-10, -40) ends with both at -40.
    rangeMinDb.store (minDb, std::memory_order_relaxed);
    if (minDb > getRangeMaxDb())
        rangeMaxDb.store (minDb, std::memory_order_relaxed);

    rangeMaxDb.store (maxDb, std::memory_order_relaxed);
    if (maxDb < getRangeMinDb())
        rangeMinDb.store (maxDb, std::memory_order_relaxed);
}

void EnvFollMod::process (ModState* state)
{
    if (state == nullptr || ! isEnabled() || getType() == none)
        return;

    // The consumer's own rate: the oversampled one for the master.
    const auto sampleRate = state->sampleRate;
    if (! (sampleRate > 0.0))
        return;

    const auto attack = smoothingCoefficient (attackParam.getRealValue(), sampleRate);
    const auto release = smoothingCoefficient (releaseParam.getRealValue(), sampleRate);
    const auto holdMs = holdParam.getRealValue();
    const auto holdSamples = holdMs > 0.0f ? (int) juce::jmin ((double) maxHoldSamples, (double) holdMs * sampleRate * 0.001) : 0;

    const auto numSamples = juce::jmax (0, state->numSamples);
    state->ensureOutputLength (numSamples);

    // The level is one value per block.
    const auto target = mapLevel (state->inputLevel, getRangeMinDb(), getRangeMaxDb());

    // A state that holds NaN or infinity restarts from zero instead of feeding it back block after
    // block.
    auto value = std::isfinite (state->phase) ? state->phase : 0.0f;
    auto held = std::isfinite (state->followerTarget) ? state->followerTarget : 0.0f;
    auto holdLeft = state->holdCounter > 0.0f ? (int) juce::jmin (maxHoldSamples, state->holdCounter) : 0;
    auto* out = state->output.data();

    for (int i = 0; i < numSamples; ++i)
    {
        if (target >= held)
        {
            // An equal level refills the hold too, so the countdown starts only once the level
            // drops below the held target.
            holdLeft = holdSamples;
            held = target;
        }
        else if (holdLeft > 0)
        {
            --holdLeft;
        }
        else
        {
            // With the hold spent the target drops in one step. The next sample finds both equal
            // and refills the hold, so a further fall waits a full hold again.
            held = target;
        }

        value += (held - value) * (held > value ? attack : release);
        value = juce::jlimit (0.0f, 1.0f, value);
        out[i] = value;
    }

    state->phase = value;
    state->followerTarget = held;
    state->holdCounter = (float) holdLeft;
    pushDisplayValue (state);
}

//==============================================================================
void EnvFollMod::saveState (juce::ValueTree tree)
{
    for (auto* param : { &attackParam, &releaseParam, &attackSlopeParam, &releaseSlopeParam, &holdParam, &rangeParam, &syncParam })
        param->saveState (tree);
    tree.setProperty (rangeMinId, getRangeMinDb(), nullptr);
    tree.setProperty (rangeMaxId, getRangeMaxDb(), nullptr);
}

void EnvFollMod::loadState (juce::ValueTree tree)
{
    AutoMod::loadState (tree);

    for (auto* param : { &attackParam, &releaseParam, &attackSlopeParam, &releaseSlopeParam, &holdParam, &rangeParam, &syncParam })
        param->loadState (tree);

    // Goes through setRange so that crossed bounds in a tree are ordered; a missing bound takes
    // its default.
    setRange (readFinite (tree, rangeMinId, defaultRangeMinDb), readFinite (tree, rangeMaxId, defaultRangeMaxDb));
}
