#pragma once

#include <juce_events/juce_events.h>

class Turntable;

/** Turns a mouse drag into platter speeds for one deck: while a scratch runs, every 5 ms it
    hands the deck the smoothed movement since the last tick and holds the deck mouse-touched.
    Positions carry the owning view's unit (pixels); only tick-to-tick differences reach the
    deck. The timer runs only during a scratch; a scratcher destroyed mid-scratch (its view
    gone before the mouse-up) lets the deck go. Message thread only.
*/
class MouseScratcher : public juce::Timer
{
public:
    static constexpr int tickIntervalMs = 5;
    static constexpr int rampSteps = 6;

    explicit MouseScratcher (Turntable* deck);
    ~MouseScratcher() override;

    /** Holds the deck and starts from this position; nothing without a deck. */
    void beginScratch (float position);
    /** The position the drag is at now; the ramp heads there over six ticks. */
    void scratchTo (float position);
    /** Lets the deck go; only a running scratch is ended. */
    void endScratch();

    bool isActive() const noexcept { return active; }
    Turntable* getDeck() const noexcept { return deck; }

    /** One tick: the ramp's step, divided by the ramp's length, becomes the mouse speed. */
    void timerCallback() override;

private:
    Turntable* deck;
    bool active = false;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> position;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MouseScratcher)
};
