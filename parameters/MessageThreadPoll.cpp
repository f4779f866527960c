#include "parameters/MessageThreadPoll.h"

MessageThreadPoll::~MessageThreadPoll()
{
    stopTimer();
}

void MessageThreadPoll::add (Client& client)
{
    const juce::ScopedLock sl (lock);
    clients.addIfNotAlreadyThere (&client);
    if (! isTimerRunning())
        startTimer (intervalMs);
}

void MessageThreadPoll::remove (Client& client)
{
    // Waits for a poll under way: the client may be going.
    const juce::ScopedLock sl (lock);
    clients.removeFirstMatchingValue (&client);
    if (clients.isEmpty())
        stopTimer();
}

void MessageThreadPoll::pollAll()
{
    const juce::ScopedLock sl (lock);
    // A poll may stop clients, itself included: walk a copy and skip those gone.
    const auto current = clients;
    for (auto* client : current)
        if (clients.contains (client))
            client->poll();
}

//==============================================================================
MessageThreadPoll::Client::Client() = default;

MessageThreadPoll::Client::~Client()
{
    stopPolling();
}

void MessageThreadPoll::Client::startPolling()
{
    if (! polling.exchange (true))
        shared->add (*this);
}

void MessageThreadPoll::Client::stopPolling()
{
    if (polling.exchange (false))
        shared->remove (*this);
}
