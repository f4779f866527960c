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
    attack = samples;
    holdLength = (int) (samples * 0.5f);
}

void SimpleLimiter::restartRamp (float lengthInSamples) noexcept
{
    ramp.setCurrentAndTargetValue (gain);
    rampLength = (int) lengthInSamples;
    ramp.reset (rampLength);
}

void SimpleLimiter::process (juce::AudioBuffer<float>& buffer) noexcept
{
    if (!enabled)
        return;

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();
    auto* const* channels = buffer.getArrayOfWritePointers();

    if (passesSilence (channels, numChannels, numSamples))
    {
        if (numChannels > 0 && numSamples > 0)
            buffer.setNotClear();
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        float peak = 0.0f;
        for (int c = 0; c < numChannels; ++c)
            peak = juce::jmax (peak, std::abs (channels[c][i]));

        const auto level = peak > silencePeak ? 20.0f * std::log10 (peak) : silenceDb;

        ++holdCounter;
        if (level > heldPeak || holdCounter >= holdLength)
        {
            heldPeak = level;
            holdCounter = 0;
        }

        const auto targetGain = heldPeak > threshold ? std::pow (10.0f, (threshold - heldPeak) / 20.0f) : 1.0f;

        if (targetGain < gain && !attacking)
        {
            attacking = true;
            restartRamp (attack);
        }
        else if (targetGain >= gain && attacking)
        {
            attacking = false;
            restartRamp (release);
        }

        // The framework's ramp jumps when its length is 0 and otherwise runs for that length.
        if (!sameGain (targetGain, ramp.getTargetValue()))
            ramp.setTargetValue (targetGain);
        gain = ramp.getNextValue();

        for (int c = 0; c < numChannels; ++c)
            channels[c][i] *= gain;
    }

    if (numChannels > 0 && numSamples > 0)
        buffer.setNotClear();
}

bool SimpleLimiter::passesSilence (float* const* channels, int numChannels, int numSamples) noexcept
{
    // At rest (unity gain, no ramp, the held peak under the threshold) a block of silence
    // leaves every sample as it is: only the peak hold moves on, as each sample would move it.
    if (attacking || gain != 1.0f || ramp.isSmoothing() || ramp.getTargetValue() != 1.0f || heldPeak > threshold
        || silenceDb > threshold)
        return false;

    for (int c = 0; c < numChannels; ++c)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (channels[c], numSamples);
        if (juce::jmax (-range.getStart(), range.getEnd()) > silencePeak)
            return false;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        ++holdCounter;
        if (silenceDb > heldPeak || holdCounter >= holdLength)
        {
            heldPeak = silenceDb;
            holdCounter = 0;
        }
    }
    return true;
}

void SimpleLimiter::loadState (const juce::ValueTree& tree)
{
    enabled = (bool) tree.getProperty (useLimiterId, true);
    setThreshold ((float) tree.getProperty (thresholdId, loadedThresholdDefault));
    setAttack ((float) tree.getProperty (attackId, loadedAttackDefault));
    setRelease ((float) tree.getProperty (releaseId, loadedReleaseDefault));
    sendChangeMessage();
}

void SimpleLimiter::saveState (juce::ValueTree& tree) const
{
    tree.setProperty (useLimiterId, enabled, nullptr);
    tree.setProperty (thresholdId, threshold, nullptr);
    tree.setProperty (attackId, attack, nullptr);
    tree.setProperty (releaseId, release, nullptr);
}
