#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace tamberlo::test
{
// Runs the message loop for a while, so posted calls and timers fire inside a test.
inline void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Pumps until the condition holds or the limit passes; returns the condition's last value.
inline bool pumpUntil (const std::function<bool()>& condition, int limitMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return condition();
        pumpMessages (5);
    }
    return true;
}
} // namespace tamberlo::test
