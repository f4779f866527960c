#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace tamberlo::test
{
// Runs the message loop for a while, so posted calls and timers fire inside a test.
// Only the message thread may run the loop: two threads reading its queue corrupt it.
inline void pumpMessages (int milliseconds)
{
    if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        std::fputs ("pumpMessages called off the message thread\n", stderr);
        std::abort();
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// A limit for waits on work another thread does (renders, loads, analyses): generous, since
// under a thread sanitizer on a loaded machine that thread may get few turns. A wait that
// succeeds returns as soon as its condition holds.
constexpr int slowWorkLimitMs = 60000;

// The bound of every other wait: far above what a step takes even on a loaded machine, only
// there so that a hang fails instead of stalling the run.
constexpr int waitLimitMs = 30000;

// Pumps until the condition holds or the limit passes; returns the condition's last value.
inline bool pumpUntil (const std::function<bool()>& condition, int limitMs = waitLimitMs)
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

// Pumps until every call posted before this one has run (posted calls run in order).
inline bool pumpPostedCalls (int limitMs = waitLimitMs)
{
    auto reached = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([reached] { *reached = true; });
    return pumpUntil ([reached] { return reached->load(); }, limitMs);
}

// Pumps until every timer that falls due within periodMs from now has fired, so a timer that
// polls at that period has had its turn: a timer of that period started now fires after
// them, as timers fire in the order they fall due.
inline bool pumpTimersDue (int periodMs, int limitMs = waitLimitMs)
{
    struct Probe : juce::Timer
    {
        void timerCallback() override
        {
            fired = true;
            stopTimer();
        }
        bool fired = false;
    } probe;
    probe.startTimer (periodMs);
    return pumpUntil ([&] { return probe.fired; }, limitMs) && pumpPostedCalls (limitMs);
}
} // namespace tamberlo::test
