/*
 * Keeps eight cue fractions in atomics and turns real changes into change messages. Setters swap
 * the new value in and compare it with the one it displaced, then go through announceChange, which
 * broadcasts on the message thread and elsewhere leaves a flag for sendPendingChange. triggerCue
 * either fires a set cue or records the position through setCue.
 */
#include "sampler/CueControl.h"

#include <cmath>

CueControl::CueControl()
{
    for (auto& cue : items)
        cue.store (unset, std::memory_order_relaxed);
}

CueControl::~CueControl() = default;

float CueControl::sanitise (float fraction) noexcept
{
    // NaN fails the negative test, so the finite test has to catch it; positive infinity becomes
    // unset too, not 1.
    return (fraction < 0.0f || ! std::isfinite (fraction)) ? unset : juce::jmin (1.0f, fraction);
}

float CueControl::getCue (int index) const noexcept
{
    if (! juce::isPositiveAndBelow (index, numCues))
        return 0.0f;
    return items[(size_t) index].load (std::memory_order_relaxed);
}

void CueControl::announceChange()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // Lowered before sending: this message also covers a change left by another thread, and
        // one arriving later raises the flag again.
        changePending.store (false);
        sendChangeMessage();
    }
    else
    {
        changePending.store (true);
    }
}

void CueControl::sendPendingChange()
{
    if (changePending.exchange (false))
        sendChangeMessage();
}

void CueControl::setCue (int index, float fraction)
{
    if (! juce::isPositiveAndBelow (index, numCues))
        return;

    const auto stored = sanitise (fraction);
    if (items[(size_t) index].exchange (stored, std::memory_order_relaxed) != stored)
        announceChange();
}

void CueControl::clearCue (int index)
{
    if (! juce::isPositiveAndBelow (index, numCues))
        return;
    if (items[(size_t) index].exchange (unset, std::memory_order_relaxed) != unset)
        announceChange();
}

bool CueControl::triggerCue (int index, float position, float velocity)
{
    if (! juce::isPositiveAndBelow (index, numCues))
        return false;

    // A cue at 0, the clip's very start, counts as set.
    if (getCue (index) >= 0.0f)
    {
        if (onTrigger)
            onTrigger (index, velocity);
        return false;
    }

    if (position > 0.0f && position < 1.0f && velocity >= 0.5f)
    {
        setCue (index, position);
        return true;
    }
    return false;
}

void CueControl::resetCues()
{
    for (int i = 0; i < numCues; ++i)
        items[(size_t) i].store (i < 4 ? (float) i * 0.25f : unset, std::memory_order_relaxed);
    announceChange();
}

void CueControl::clearAll()
{
    bool changed = false;
    // The exchange stands left of the || so that it runs for every cue; the other way round,
    // clearing would stop after the first set one.
    for (auto& cue : items)
        changed = cue.exchange (unset, std::memory_order_relaxed) != unset || changed;
    if (changed)
        announceChange();
}
