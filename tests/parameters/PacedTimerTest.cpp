#include "parameters/PacedTimer.h"

#include <gtest/gtest.h>

namespace
{
struct CountingTimer : PacedTimer
{
    void timerCallback() override { ++fired; }
    int fired = 0;
};

struct CountingClient : MessageThreadPoll::Client
{
    void poll() override { ++polls; }
    int polls = 0;
};

template <typename Condition>
bool dispatchUntil (Condition condition, int limitMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}
} // namespace

// The timers ride on the shared poll: they fire at their pace from its polls, not before, and
// never once stopped.
TEST (PacedTimer, FiresFromThePollsAtItsPaceAndNotOnceStopped)
{
    juce::SharedResourcePointer<MessageThreadPoll> shared;
    CountingTimer timer;
    EXPECT_FALSE (timer.isTimerRunning());
    timer.startTimer (200);
    EXPECT_EQ (timer.getTimerInterval(), 200);

    // Polled at once, before its interval has passed: nothing.
    shared->pollAll();
    shared->pollAll();
    EXPECT_EQ (timer.fired, 0);

    ASSERT_TRUE (dispatchUntil ([&]
                                { return timer.fired >= 2; }));
    timer.stopTimer();
    const auto fired = timer.fired;
    juce::Thread::sleep (220);
    shared->pollAll();
    EXPECT_EQ (timer.fired, fired);
    EXPECT_FALSE (timer.isTimerRunning());

    timer.startTimerHz (0);
    EXPECT_FALSE (timer.isTimerRunning());
}

// While a window's blanks tick the poll, its own timer only watches at a slow pace; when the
// blanks stop (the window went), the own timer polls again at the poll's pace.
TEST (PacedTimer, ThePollRidesOnDisplayTicksAndTakesOverWhenTheyStop)
{
    juce::SharedResourcePointer<MessageThreadPoll> shared;
    CountingClient client;
    client.startPolling();
    ASSERT_TRUE (dispatchUntil ([&]
                                { return ! shared->isDisplayDriven(); }));
    EXPECT_EQ (shared->getOwnTimerIntervalMs(), MessageThreadPoll::intervalMs);

    MessageThreadPoll::displayTick();
    EXPECT_TRUE (shared->isDisplayDriven());
    EXPECT_EQ (shared->getOwnTimerIntervalMs(), MessageThreadPoll::watchIntervalMs);

    // Blanks that come faster than the poll's interval poll only once it has passed.
    const auto before = client.polls;
    MessageThreadPoll::displayTick();
    MessageThreadPoll::displayTick();
    EXPECT_LE (client.polls - before, 1);
    const auto settled = client.polls;
    ASSERT_TRUE (dispatchUntil ([&]
                                {
        MessageThreadPoll::displayTick();
        return client.polls > settled; }));
    EXPECT_TRUE (shared->isDisplayDriven());

    ASSERT_TRUE (dispatchUntil ([&]
                                { return ! shared->isDisplayDriven(); }));
    EXPECT_EQ (shared->getOwnTimerIntervalMs(), MessageThreadPoll::intervalMs);
    const auto afterTicks = client.polls;
    ASSERT_TRUE (dispatchUntil ([&]
                                { return client.polls >= afterTicks + 3; }));
    client.stopPolling();
    EXPECT_EQ (shared->getOwnTimerIntervalMs(), 0);
}
