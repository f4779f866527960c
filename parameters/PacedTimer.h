#pragma once

#include "parameters/MessageThreadPoll.h"

/** A message-thread timer of the framework's kind (start, stop, interval, callback) that rides
    on the process's message-thread poll instead of a timer of its own: every timer of its own
    wakes the process at its own moments, while the poll (itself riding on the windows' blanks
    while they are on screen) serves them all in one wake-up. Its pace is a whole number of
    polls: intervals below the poll's are taken at the poll's. Started and stopped on any thread
    (a stop off the message thread waits for a callback under way); called on the message thread.
    While every window of the program is out of sight its callbacks wait: the timers of this
    kind keep displays up to date. */
class PacedTimer : private MessageThreadPoll::Client
{
public:
    PacedTimer() = default;
    ~PacedTimer() override { stopTimer(); }

    virtual void timerCallback() = 0;

    void startTimer (int intervalMs);
    void startTimerHz (int timesPerSecond);
    void stopTimer();
    bool isTimerRunning() const noexcept { return interval.load() > 0; }
    int getTimerInterval() const noexcept { return interval.load(); }

private:
    void poll() override;

    std::atomic<int> interval { 0 };
    std::atomic<juce::uint32> due { 0 };

    JUCE_DECLARE_NON_COPYABLE (PacedTimer)
};
