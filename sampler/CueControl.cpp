#include "sampler/CueControl.h"

#include <cmath>

CueControl::CueControl()
{
    clearAll();
}

float CueControl::getCue (int index) const noexcept
{
    if (! juce::isPositiveAndBelow (index, numCues))
        return 0.0f;
    return cues[(size_t) index].load (std::memory_order_relaxed);
}

void CueControl::setCue (int index, float fraction) noexcept
{
    if (! juce::isPositiveAndBelow (index, numCues))
        return;

    // Anything negative means unset; NaN and stray values never reach a launch position.
    const auto stored = (fraction < 0.0f || ! std::isfinite (fraction)) ? -1.0f : juce::jmin (1.0f, fraction);
    cues[(size_t) index].store (stored, std::memory_order_relaxed);
}

void CueControl::clearAll() noexcept
{
    for (auto& cue : cues)
        cue.store (-1.0f, std::memory_order_relaxed);
}
