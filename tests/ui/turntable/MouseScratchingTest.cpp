#include "TurntableUiSupport.h"

#include "ui/turntable/DeckControl.h"
#include "ui/turntable/MouseScratcher.h"
#include "ui/turntable/TT_LinearWaveDisplay.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace tamberlo::test;

namespace mouse_scratching_test
{
using MouseScratcherTest = DeckViewTest;
using MouseScratching = DeckViewTest;

// The scratcher alone, ticked by hand: what each tick hands the deck.
TEST_F (MouseScratcherTest, TicksHandTheRampsStepOverSixToTheDeck)
{
    constexpr float unset = 123.0f;
    struct Case
    {
        const char* name;
        std::vector<float> targets; // scratchTo before tick i (NaN: none)
        std::vector<float> speeds;
    };
    const float none = std::nanf ("");
    const float step = 60.0f / 36.0f;
    const Case cases[] = {
        { "no drag", { none, none, none }, { 0.0f, 0.0f, 0.0f } },
        { "one move of 60", { 60.0f, none, none, none, none, none, none, none }, { step, step, step, step, step, step, 0.0f, 0.0f } },
        // The same target again leaves the running ramp alone.
        { "same target", { 60.0f, 60.0f, 60.0f, none, none, none, none }, { step, step, step, step, step, step, 0.0f } },
        // A new target mid-ramp restarts it from where the value is: 20 + (80 - 20) / 6 per tick.
        { "new target", { 60.0f, none, 90.0f, none }, { step, step, (90.0f - 2.0f * 10.0f) / 36.0f, (90.0f - 2.0f * 10.0f) / 36.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MouseScratcher scratcher (&deck());
        deck().setMouseSpeed (unset);
        scratcher.beginScratch (0.0f);
        EXPECT_EQ (deck().getMouseSpeed(), 0.0f) << "a block before the first tick holds the platter still";
        EXPECT_TRUE (deck().isMouseTouched());
        EXPECT_EQ (rig->param (Turntable::touchIndex).getRealValue(), 1.0f);
        for (size_t i = 0; i < c.targets.size(); ++i)
        {
            if (! std::isnan (c.targets[i]))
                scratcher.scratchTo (c.targets[i]);
            scratcher.timerCallback();
            EXPECT_NEAR (deck().getMouseSpeed(), c.speeds[i], 1.0e-5f) << "tick " << i;
        }
        scratcher.endScratch();
        EXPECT_FALSE (deck().isMouseTouched());
        EXPECT_EQ (rig->param (Turntable::touchIndex).getRealValue(), 0.0f);
    }
}

// Outside a scratch the scratcher leaves the deck alone: its timer is off, ticks hand nothing,
// and a second end (or an end without a begin) does not touch "Touch" that something else holds.
TEST_F (MouseScratcherTest, OutsideAScratchNothingReachesTheDeck)
{
    MouseScratcher scratcher (&deck());
    EXPECT_FALSE (scratcher.isTimerRunning());
    scratcher.beginScratch (5.0f);
    EXPECT_TRUE (scratcher.isTimerRunning());
    scratcher.scratchTo (50.0f);
    scratcher.endScratch();
    EXPECT_FALSE (scratcher.isTimerRunning());
    deck().setMouseSpeed (7.0f);
    scratcher.scratchTo (500.0f);
    scratcher.timerCallback();
    EXPECT_EQ (deck().getMouseSpeed(), 7.0f);

    deck().setMidiTouch (true);
    ASSERT_EQ (rig->param (Turntable::touchIndex).getRealValue(), 1.0f);
    scratcher.endScratch();
    MouseScratcher never (&deck());
    never.endScratch();
    EXPECT_EQ (rig->param (Turntable::touchIndex).getRealValue(), 1.0f) << "the controller's hold stays";
    deck().setMidiTouch (false);

    // Without a deck begin, end and ticks do nothing.
    MouseScratcher loose (nullptr);
    loose.beginScratch (1.0f);
    EXPECT_FALSE (loose.isActive());
    EXPECT_FALSE (loose.isTimerRunning());
    loose.scratchTo (100.0f);
    loose.timerCallback();
    loose.endScratch();
    EXPECT_EQ (deck().getMouseSpeed(), 7.0f);
}

enum class View
{
    disc,
    strip
};

/** A view on the deck, pressed, dragged and released as the user would. */
struct ViewUnderTest
{
    ViewUnderTest (View kind, Turntable& deck)
    {
        if (kind == View::disc)
        {
            auto d = std::make_unique<TT_DiscUI> (&deck);
            d->setSize (120, 120);
            scratcher = &d->scratcher;
            component = std::move (d);
        }
        else
        {
            auto s = std::make_unique<TT_LinearWaveDisplay> (&deck);
            s->setSize (720, 141);
            scratcher = &s->scratcher;
            component = std::move (s);
        }
    }

    std::unique_ptr<juce::Component> component;
    MouseScratcher* scratcher = nullptr;
};

// The whole road: mouse events on a view, the scratcher's ticks, the deck's blocks and the
// player's position, for both views in every direction, with the motor off and at the lowest
// "Sensitivity".
TEST_F (MouseScratching, DragsMoveThePlatterByTheMouseThroughTheDeck)
{
    constexpr float drag = 12.0f; // pixels per tick
    constexpr double msPerTick = 1000.0 * blockSize / rate;
    struct Case
    {
        View view;
        juce::Point<float> direction;
        bool play;
        bool lowestSensitivity;
    };
    const Case cases[] = {
        { View::strip, { 1.0f, 0.0f }, true, false },  { View::strip, { -1.0f, 0.0f }, true, false },
        { View::strip, { 0.0f, -1.0f }, true, false }, { View::strip, { 0.0f, 1.0f }, true, false },
        { View::disc, { 1.0f, 0.0f }, true, false },   { View::disc, { -1.0f, 0.0f }, true, false },
        { View::disc, { 0.0f, -1.0f }, true, false },  { View::disc, { 0.0f, 1.0f }, true, false },
        { View::strip, { 1.0f, 0.0f }, false, false }, { View::disc, { 1.0f, 0.0f }, false, false },
        { View::strip, { 1.0f, 0.0f }, true, true },   { View::disc, { 1.0f, 0.0f }, true, true },
    };
    for (const auto& c : cases)
    {
        const auto name = juce::String (c.view == View::disc ? "disc" : "strip") + " " + c.direction.toString()
                          + (c.play ? "" : ", Play off") + (c.lowestSensitivity ? ", lowest Sensitivity" : "");
        SCOPED_TRACE (name);
        rig = std::make_unique<DeckRig> (rate, blockSize, 1, 1);
        auto& sensitivity = rig->param (Turntable::sensitivityIndex);
        if (c.lowestSensitivity)
            sensitivity.setRealValue (sensitivity.getCurrentRange().start);
        rig->param (Turntable::playIndex).setRealValue (c.play ? 1.0f : 0.0f);
        const float motor = deck().getMotorSpeed();
        for (int b = 0; b < 20; ++b)
        {
            deck().setPlatterSpeed (motor);
            rig->runBlocks (1);
        }
        player().queueLaunch (100000.0, 0.0, 1.0f);
        rig->runBlocks (2);
        ASSERT_TRUE (player().isActive());

        ViewUnderTest view (c.view, deck());
        auto& target = *view.component;
        const juce::Point<float> start (60.0f, 60.0f);
        double position = player().getPlayPosition();
        const auto tick = [&]
        {
            view.scratcher->timerCallback();
            rig->runBlocks (1);
        };

        // Press: held, the platter brakes to a stop and the record stands.
        target.mouseDown (mouse (target, start, start, false));
        EXPECT_EQ (rig->param (Turntable::touchIndex).getRealValue(), 1.0f);
        int ticks = 0;
        do
        {
            tick();
        } while (std::abs (blockSpeed()) >= 0.02f && ++ticks < 100);
        std::printf ("[ %s ] press: speed under 0.02 after %.1f ms\n", name.toRawUTF8(), (ticks + 1) * msPerTick);
        EXPECT_LE ((ticks + 1) * msPerTick, 100.0);
        for (int i = 0; i < 10; ++i)
            tick();
        position = player().getPlayPosition();
        for (int i = 0; i < 10; ++i)
            tick();
        EXPECT_NEAR (player().getPlayPosition(), position, 1.0) << "the record stands under the hand";

        // Drag: a fixed step per tick gives a steady speed; the record moves by the speeds.
        const auto s = c.view == View::disc ? 2.0f * sensitivity.getNormalisedValue() : 1.0f;
        const auto sign = c.direction.x - c.direction.y;
        const auto expected = sign * s * drag / 6.0f * sensitivity.getRealValue() / 200.0f * motor;
        position = player().getPlayPosition();
        auto phase = deck().getMeasurePhase();
        double travel = 0.0, phaseTravel = 0.0, steady = 0.0;
        constexpr int dragTicks = 60;
        for (int i = 1; i <= dragTicks; ++i)
        {
            const auto at = start + c.direction * drag * (float) i;
            target.mouseDrag (mouse (target, at, start, true));
            tick();
            const auto* speeds = deck().getSpeeds (blockSize);
            for (int k = 0; k < blockSize; ++k)
                travel += speeds[k];
            auto step = deck().getMeasurePhase() - phase;
            step -= std::round (step);
            phaseTravel += step;
            phase = deck().getMeasurePhase();
            if (i > dragTicks - 10)
                steady += blockSpeed() / 10.0;
        }
        if (expected == 0.0f)
            EXPECT_NEAR (steady, 0.0, 1.0e-4);
        else
            EXPECT_NEAR (steady, expected, 0.02 * std::abs (expected)) << "steady speed";
        const auto moved = player().getPlayPosition() - position;
        EXPECT_NEAR (moved, travel, juce::jmax (1.0, 0.005 * std::abs (travel))) << "the record follows the platter";
        EXPECT_NEAR (phaseTravel * deck().getSamplesPerMeasure(), travel, juce::jmax (1.0, 0.005 * std::abs (travel)));
        if (expected < 0.0f)
            EXPECT_LT (moved, 0.0);

        // Held still: the speed falls to 0 within the ramp's six ticks and the low-pass.
        ticks = 0;
        do
        {
            tick();
        } while (std::abs (blockSpeed()) >= 0.02f && ++ticks < 100);
        EXPECT_LE (ticks + 1, 6 + 20) << "ticks to stand still";
        EXPECT_EQ (rig->param (Turntable::touchIndex).getRealValue(), 1.0f);

        // Release: the motor takes the platter back in the time its friction gives.
        target.mouseUp (mouse (target, start, start, true));
        EXPECT_EQ (rig->param (Turntable::touchIndex).getRealValue(), 0.0f);
        const auto frictionStep = Turntable::frictionStep (rig->param (Turntable::frictionIndex).getRealValue(), blockSize, rate);
        const int frictionBlocks = motor > 0.05f ? (int) std::ceil (std::log (0.05f / motor) / std::log (1.0f - frictionStep)) : 0;
        ticks = 0;
        do
        {
            tick();
        } while (std::abs (deck().getSpeedAt (blockSize - 1) - motor) >= 0.05f && ++ticks < 1000);
        std::printf ("[ %s ] release: within 0.05 of the motor after %.1f ms (friction %.1f ms)\n", name.toRawUTF8(),
                     (ticks + 1) * msPerTick, frictionBlocks * msPerTick);
        EXPECT_LE (ticks + 1, frictionBlocks + 10);
        if (! c.play)
            EXPECT_EQ (blockSpeed(), 0.0f);
    }
}

// An editor closed mid-drag sends no mouse-up: the view's end lets the deck go.
TEST_F (MouseScratching, AViewDeletedMidDragLetsTheDeckGo)
{
    for (const auto kind : { View::disc, View::strip })
    {
        SCOPED_TRACE (kind == View::disc ? "disc" : "strip");
        for (int b = 0; b < 10; ++b)
        {
            deck().setPlatterSpeed (1.0f);
            rig->runBlocks (1);
        }
        auto view = std::make_unique<ViewUnderTest> (kind, deck());
        auto& target = *view->component;
        const juce::Point<float> start (60.0f, 60.0f);
        target.mouseDown (mouse (target, start, start, false));
        for (int i = 1; i <= 5; ++i)
        {
            target.mouseDrag (mouse (target, start + juce::Point<float> (-10.0f * (float) i, 0.0f), start, true));
            view->scratcher->timerCallback();
            rig->runBlocks (1);
        }
        ASSERT_TRUE (deck().isTouched());
        view.reset();
        rig->runBlocks (1);
        EXPECT_EQ (rig->param (Turntable::touchIndex).getRealValue(), 0.0f);
        EXPECT_FALSE (deck().isMouseTouched());
        EXPECT_TRUE (pumpUntil ([&] { rig->runBlocks (1); return deck().isAtMotorSpeed(); }, slowWorkLimitMs))
            << "the platter returns to the motor";
    }
}

/** Runs the rig's blocks on a thread of its own until stopped. */
struct BlockThread
{
    explicit BlockThread (DeckRig& r)
        : rig (r)
        , thread ([this]
                  {
                      while (! stop.load())
                      {
                          rig.runBlocks (1);
                          blocks.fetch_add (1);
                          std::this_thread::yield();
                      }
                  })
    {
    }
    ~BlockThread()
    {
        stop = true;
        thread.join();
    }
    /** Waits for n more blocks (a failure bound only). */
    bool waitBlocks (int n)
    {
        const auto target = blocks.load() + n;
        return pumpUntil ([&] { return blocks.load() >= target; }, slowWorkLimitMs);
    }

    DeckRig& rig;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};

// On a window with the real 5 ms timer and blocks on a thread of their own: a drag to the right
// plays forwards, a drag to the left backwards, and the release gives the platter back.
TEST_F (MouseScratching, ScratchingOnAWindowWithTheRealTimerGui)
{
    TT_LinearWaveDisplay strip (&deck());
    ASSERT_TRUE (showOnWindow (strip, 720, 141));
    BlockThread blocks (*rig);
    ASSERT_TRUE (blocks.waitBlocks (20));
    const juce::Point<float> start (300.0f, 70.0f);
    strip.mouseDown (mouse (strip, start, start, false));
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (deck().getLastSpeed()) < 0.05f; }, slowWorkLimitMs));

    for (const float direction : { 1.0f, -1.0f })
    {
        SCOPED_TRACE (direction);
        float x = start.x;
        const auto moving = [&]
        {
            x += direction * 6.0f;
            strip.mouseDrag (mouse (strip, { x, start.y }, start, true));
            return deck().getLastSpeed() * direction > 0.1f;
        };
        EXPECT_TRUE (pumpUntil (moving, slowWorkLimitMs));
    }
    strip.mouseUp (mouse (strip, start, start, true));
    EXPECT_EQ (rig->param (Turntable::touchIndex).getRealValue(), 0.0f);
    EXPECT_TRUE (pumpUntil ([&] { return deck().isAtMotorSpeed(); }, slowWorkLimitMs));
}

// Scratching from the message thread while the deck's blocks run on another.
TEST_F (MouseScratching, ScratchingWhileBlocksRunThreads)
{
    BlockThread blocks (*rig);
    for (int round = 0; round < 20; ++round)
    {
        TT_DiscUI disc (&deck());
        disc.setSize (120, 120);
        const juce::Point<float> start (60.0f, 60.0f);
        disc.mouseDown (mouse (disc, start, start, false));
        for (int i = 1; i <= 10; ++i)
        {
            disc.mouseDrag (mouse (disc, start + juce::Point<float> ((float) (i * (round % 2 == 0 ? 3 : -3)), 0.0f), start, true));
            disc.scratcher.timerCallback();
        }
        ASSERT_TRUE (blocks.waitBlocks (1));
        if (round % 3 != 0)
            disc.mouseUp (mouse (disc, start, start, true));
    }
    EXPECT_EQ (rig->param (Turntable::touchIndex).getRealValue(), 0.0f);
}
} // namespace mouse_scratching_test
