/*
 * Paces callbacks on a shared poll: starting sets a due time and joins the poll, and a poll that
 * finds the time reached sets the next one and calls back.
 */
#include "parameters/PacedTimer.h"

void PacedTimer::startTimer (int intervalMs)
{
    const auto ms = juce::jmax (1, intervalMs);
    due = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    interval = ms;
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
    const auto ms = interval.load();
    if (ms <= 0 || (juce::int32) (due.load() - now) > 4 || MessageThreadPoll::areWindowsOutOfSight())
        return;
    // Counted from now and not from the old due time, so missed intervals are not made up.
    due = now + (juce::uint32) ms;
    timerCallback();
}
