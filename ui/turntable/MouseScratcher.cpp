/*
 * Smooths a drag into platter speed: beginScratch seeds a ramp and starts the timer, scratchTo
 * moves its target, and each tick sends one step's change to the deck until endScratch.
 */
#include "ui/turntable/MouseScratcher.h"

#include "turntable/Turntable.h"

MouseScratcher::MouseScratcher (Turntable* deckToScratch)
    : deck (deckToScratch)
{
    position.reset (rampSteps);
    position.setCurrentAndTargetValue (0.0f);
}

MouseScratcher::~MouseScratcher()
{
    // A view closed mid-drag never sees its mouse-up: the platter must not stay held.
    endScratch();
}

void MouseScratcher::beginScratch (float x)
{
    if (deck == nullptr)
        return;
    position.setCurrentAndTargetValue (x);
    deck->setMouseSpeed (0.0f);
    deck->setMouseTouch (true);
    active = true;
    startTimer (tickIntervalMs);
}

void MouseScratcher::scratchTo (float x)
{
    position.setTargetValue (x);
}

void MouseScratcher::endScratch()
{
    stopTimer();
    if (! active)
        return;
    active = false;
    if (deck != nullptr)
        deck->setMouseTouch (false);
}

void MouseScratcher::timerCallback()
{
    if (deck == nullptr || ! active)
        return;
    const auto previous = position.getCurrentValue();
    const auto now = position.getNextValue();
    // A jump of 36 pixels makes six steps of 6, so six ticks each send 6 / 6 = 1, then 0 once the
    // ramp arrives.
    deck->setMouseSpeed ((now - previous) / (float) rampSteps);
}
