#include "core/processor/SimpleLimiter.h"

#include <cmath>
#include <limits>

namespace
{
const juce::Identifier useLimiterId { "useLimiter" };
const juce::Identifier thresholdId { "limThreshold" };
const juce::Identifier attackId { "limAtt" };
const juce::Identifier releaseId { "limRel" };

// Defaults of a saved tree that lacks the keys; they differ from the member defaults.
constexpr float loadedThresholdDefault = -6.0f;
constexpr float loadedAttackDefault = 250.0f;
constexpr float loadedReleaseDefault = 10000.0f;

constexpr float silencePeak = 1.0e-7f;
constexpr float log2Of10 = 3.3219281f;

bool sameGain (float a, float b) noexcept
{
    return std::abs (a - b) <= std::numeric_limits<float>::epsilon() * juce::jmax (1.0f, std::abs (a), std::abs (b));
}
} // namespace

SimpleLimiter::SimpleLimiter (float thresholdDb, float attackSamples, float releaseSamples)
{
    setThreshold (thresholdDb);
    setAttack (attackSamples);
    setRelease (releaseSamples);
}

void SimpleLimiter::setAttack (float samples) noexcept
{
    // Stored one after the other: a block may take the new hold with the old attack.
    holdLength.store ((int) (samples * 0.5f), std::memory_order_relaxed);
    attack.store (samples, std::memory_order_relaxed);
}

void SimpleLimiter::restartRamp (float lengthInSamples) noexcept
{
    ramp.setCurrentAndTargetValue (gain);
    rampLength = (int) lengthInSamples;
    ramp.reset (rampLength);
}

void SimpleLimiter::process (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! enabled.load (std::memory_order_relaxed))
        return;

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();
    // Read through the read pointers so a block marked silent keeps its mark while nothing
    // writes; the gain loop below marks the block as written.
    const bool markedSilent = buffer.hasBeenCleared();
    auto* const* channels = const_cast<float* const*> (buffer.getArrayOfReadPointers());
    const auto thresholdDb = threshold.load (std::memory_order_relaxed);
    const auto attackLength = attack.load (std::memory_order_relaxed);
    const auto releaseLength = release.load (std::memory_order_relaxed);
    const auto hold = holdLength.load (std::memory_order_relaxed);

    if (passesSilence (channels, numChannels, numSamples, thresholdDb, hold, markedSilent))
    {
        // Silence left as it was keeps its mark.
        if (! markedSilent && numChannels > 0 && numSamples > 0)
            buffer.setNotClear();
        return;
    }

    // The target gain and the rise bound change only with the held peak.
    auto gainFor = [thresholdDb] (float held) noexcept
    { return held > thresholdDb ? std::pow (10.0f, (thresholdDb - held) / 20.0f) : 1.0f; };
    // A peak at or below the bound has a level clearly under the held one (a margin far wider
    // than the rounding of log10), so its level need not be taken; under the silence level a
    // silent sample would rise above it, so there every level is taken.
    auto riseBoundFor = [] (float held) noexcept
    { return held >= silenceDb ? 0.999f * std::exp2 (held * (log2Of10 / 20.0f)) : -1.0f; };
    auto targetGain = gainFor (heldPeak);
    auto riseBound = riseBoundFor (heldPeak);

    for (int i = 0; i < numSamples; ++i)
    {
        float peak = 0.0f;
        for (int c = 0; c < numChannels; ++c)
            peak = juce::jmax (peak, std::abs (channels[c][i]));

        ++holdCounter;
        if (peak > riseBound || holdCounter >= hold)
        {
            const auto level = peak > silencePeak ? 20.0f * std::log10 (peak) : silenceDb;
            if (level > heldPeak || holdCounter >= hold)
            {
                heldPeak = level;
                holdCounter = 0;
                targetGain = gainFor (heldPeak);
                riseBound = riseBoundFor (heldPeak);
            }
        }

        if (targetGain < gain && !attacking)
        {
            attacking = true;
            restartRamp (attackLength);
        }
        else if (targetGain >= gain && attacking)
        {
            attacking = false;
            restartRamp (releaseLength);
        }

        // The framework's ramp jumps when its length is 0 and otherwise runs for that length.
        if (!sameGain (targetGain, ramp.getTargetValue()))
            ramp.setTargetValue (targetGain);
        gain = ramp.getNextValue();

        for (int c = 0; c < numChannels; ++c)
            channels[c][i] *= gain;
    }

    shownGain.store (gain, std::memory_order_relaxed);
    if (numChannels > 0 && numSamples > 0)
        buffer.setNotClear();
}

bool SimpleLimiter::passesSilence (float* const* channels, int numChannels, int numSamples, float thresholdDb, int hold,
                                   bool markedSilent) noexcept
{
    // At rest (unity gain, no ramp, the held peak under the threshold) a block of silence
    // leaves every sample as it is: only the peak hold moves on, as each sample would move it.
    if (attacking || gain != 1.0f || ramp.isSmoothing() || ramp.getTargetValue() != 1.0f || heldPeak > thresholdDb
        || silenceDb > thresholdDb)
        return false;

    for (int c = 0; c < numChannels && ! markedSilent; ++c)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (channels[c], numSamples);
        if (juce::jmax (-range.getStart(), range.getEnd()) > silencePeak)
            return false;
    }

    // The hold as each sample would move it (count up, back to 0 and the silence level at
    // the hold length), counted for the block at once.
    int left = juce::jmax (0, numSamples);
    if (left > 0 && silenceDb > heldPeak)
    {
        heldPeak = silenceDb;
        holdCounter = 0;
        --left;
    }
    if (left > 0)
    {
        const int toReset = juce::jmax (1, hold - holdCounter);
        if (left < toReset)
        {
            holdCounter += left;
        }
        else
        {
            left -= toReset;
            heldPeak = silenceDb;
            holdCounter = hold > 1 ? left % hold : 0;
        }
    }
    return true;
}

void SimpleLimiter::loadState (const juce::ValueTree& tree)
{
    setEnabled ((bool) tree.getProperty (useLimiterId, true));
    setThreshold ((float) tree.getProperty (thresholdId, loadedThresholdDefault));
    setAttack ((float) tree.getProperty (attackId, loadedAttackDefault));
    setRelease ((float) tree.getProperty (releaseId, loadedReleaseDefault));
    sendChangeMessage();
}

void SimpleLimiter::saveState (juce::ValueTree& tree) const
{
    tree.setProperty (useLimiterId, isEnabled(), nullptr);
    tree.setProperty (thresholdId, getThreshold(), nullptr);
    tree.setProperty (attackId, getAttack(), nullptr);
    tree.setProperty (releaseId, getRelease(), nullptr);
}
