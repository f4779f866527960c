/*
 * Ticks a shared list of clients and slows down when none of them reports movement. Clients join
 * and leave through setTicking; each poll that gets through runs tick, and enough quiet ticks in a
 * row set the resting state, which ends when a client moves or wake is called.
 */
#include "ui/widgets/DisplayTicker.h"

DisplayTicker::~DisplayTicker()
{
    stopPolling();
}

int DisplayTicker::getIntervalMs() const noexcept
{
    if (! isPolling())
        return 0;
    return resting ? restingIntervalMs : activeIntervalMs;
}

void DisplayTicker::poll()
{
    // Nothing to show while no window can be seen: the controls look again when one comes back.
    if (MessageThreadPoll::areWindowsOutOfSight())
        return;
    // The unsigned subtraction stays right when the millisecond counter wraps round to 0.
    if (resting && juce::Time::getMillisecondCounter() - lastTickMs < (juce::uint32) restingIntervalMs)
        return;
    tick();
}

void DisplayTicker::add (Client& client)
{
    clients.addIfNotAlreadyThere (&client);
    wake();
}

void DisplayTicker::remove (Client& client)
{
    clients.removeFirstMatchingValue (&client);
    if (clients.isEmpty())
        stopPolling();
}

void DisplayTicker::wake()
{
    quietTicks = 0;
    resting = false;
    if (! clients.isEmpty())
        startPolling();
}

void DisplayTicker::wakeShared()
{
    juce::SharedResourcePointer<DisplayTicker>()->wake();
}

void DisplayTicker::tick()
{
    lastTickMs = juce::Time::getMillisecondCounter();
    bool moved = false;
    // A tick may make clients leave (a control that finds itself hidden): walk a copy.
    const auto current = clients;
    // The contains test skips clients that left during this tick. displayTick stands before the ||
    // so that it is called even when moved is already true.
    for (auto* client : current)
        if (clients.contains (client))
            moved = client->displayTick() || moved;

    if (moved)
    {
        if (resting)
            wake();
        quietTicks = 0;
        return;
    }
    if (! resting && ++quietTicks >= quietTicksBeforeRest)
        resting = true;
}

//==============================================================================
DisplayTicker::Client::Client() = default;

DisplayTicker::Client::~Client()
{
    // Leaves the ticker's list, which holds plain pointers, before the client is gone.
    setTicking (false);
}

void DisplayTicker::Client::setTicking (bool shouldTick)
{
    // Repeated calls with the same value do nothing, so setTicking (true) on a ticking client does
    // not wake a resting ticker.
    if (shouldTick == ticking)
        return;
    ticking = shouldTick;
    if (shouldTick)
        ticker->add (*this);
    else
        ticker->remove (*this);
}

