#include "ui/widgets/DisplayTicker.h"

#include <gtest/gtest.h>

#include <functional>

namespace display_ticker
{
struct Control : DisplayTicker::Client
{
    bool displayTick() override
    {
        ++ticks;
        if (onTick)
            onTick();
        return moving;
    }

    int ticks = 0;
    bool moving = false;
    std::function<void()> onTick;
};

// Every control is polled once a tick; a second without movement rests the ticker at its slow
// pace, and one control that moves brings the fast pace back.
TEST (DisplayTicker, RestsWhenNothingMovesAndWakesWhenSomethingDoes)
{
    juce::SharedResourcePointer<DisplayTicker> ticker;
    Control a, b;
    a.setTicking (true);
    b.setTicking (true);
    ASSERT_EQ (ticker->getIntervalMs(), DisplayTicker::activeIntervalMs);

    for (int i = 0; i < DisplayTicker::quietTicksBeforeRest - 1; ++i)
        ticker->tick();
    EXPECT_EQ (a.ticks, DisplayTicker::quietTicksBeforeRest - 1);
    EXPECT_EQ (b.ticks, a.ticks);
    EXPECT_FALSE (ticker->isResting());
    ticker->tick();
    EXPECT_TRUE (ticker->isResting());
    EXPECT_EQ (ticker->getIntervalMs(), DisplayTicker::restingIntervalMs);

    b.moving = true;
    ticker->tick();
    EXPECT_FALSE (ticker->isResting());
    EXPECT_EQ (ticker->getIntervalMs(), DisplayTicker::activeIntervalMs);

    // Movement keeps it awake however long it lasts.
    for (int i = 0; i < 2 * DisplayTicker::quietTicksBeforeRest; ++i)
        ticker->tick();
    EXPECT_FALSE (ticker->isResting());

    b.moving = false;
    for (int i = 0; i < DisplayTicker::quietTicksBeforeRest; ++i)
        ticker->tick();
    EXPECT_TRUE (ticker->isResting());
    DisplayTicker::wakeShared();
    EXPECT_FALSE (ticker->isResting());
    EXPECT_EQ (ticker->getIntervalMs(), DisplayTicker::activeIntervalMs);

    // The last control to leave stops the timer.
    a.setTicking (false);
    b.setTicking (false);
    EXPECT_EQ (ticker->getIntervalMs(), 0);
}

// A control that leaves during a tick (one hidden by another's tick, or its own) is not polled
// again, in that tick or later; one that joins is polled from the next tick.
TEST (DisplayTicker, ControlsLeavingDuringATickAreNotPolled)
{
    juce::SharedResourcePointer<DisplayTicker> ticker;
    Control first, second, self;
    first.setTicking (true);
    second.setTicking (true);
    self.setTicking (true);
    first.onTick = [&]
    { second.setTicking (false); };
    self.onTick = [&]
    { self.setTicking (false); };

    ticker->tick();
    EXPECT_EQ (second.ticks, 0);
    EXPECT_EQ (self.ticks, 1);
    EXPECT_FALSE (self.isTicking());

    ticker->tick();
    EXPECT_EQ (first.ticks, 2);
    EXPECT_EQ (second.ticks, 0);
    EXPECT_EQ (self.ticks, 1);

    first.onTick = nullptr;
    second.setTicking (true);
    ticker->tick();
    EXPECT_EQ (second.ticks, 1);
}
} // namespace display_ticker
