#include "parameters/PacedTimer.h"

void PacedTimer::startTimer (int intervalMs)
{
    interval = juce::jmax (1, intervalMs);
    due = juce::Time::getMillisecondCounter() + (juce::uint32) interval;
    startPolling();
}

void PacedTimer::startTimerHz (int timesPerSecond)
{
    if (timesPerSecond > 0)
        startTimer (1000 / timesPerSecond);
    else
        stopTimer();
}

void PacedTimer::stopTimer()
{
    interval = 0;
    stopPolling();
}

void PacedTimer::poll()
{
    const auto now = juce::Time::getMillisecondCounter();
    // Polls come at whole poll intervals: one due within a few milliseconds is taken now.
    if (interval <= 0 || (juce::int32) (due - now) > 4)
        return;
    due = now + (juce::uint32) interval;
    timerCallback();
}
