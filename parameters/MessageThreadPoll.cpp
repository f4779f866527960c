#include "parameters/MessageThreadPoll.h"

#include <algorithm>

MessageThreadPoll::~MessageThreadPoll()
{
    stopTimer();

    // The last client may go on another thread while the message thread walks the list.
    std::unique_lock<std::mutex> sl (lock);
    if (! juce::MessageManager::existsAndIsCurrentThread())
        pollEnded.wait (sl, [&] { return ! pollingAll; });
}

void MessageThreadPoll::add (Client& client)
{
    const std::lock_guard<std::mutex> sl (lock);
    if (std::find (clients.begin(), clients.end(), &client) == clients.end())
        clients.push_back (&client);
    if (! isTimerRunning())
        startTimer (displayDriven.load() ? watchIntervalMs : intervalMs);
}

void MessageThreadPoll::remove (Client& client)
{
    std::unique_lock<std::mutex> sl (lock);
    clients.erase (std::remove (clients.begin(), clients.end(), &client), clients.end());
    if (clients.empty())
        stopTimer();

    // A client that stops from within its own poll is not waited for; any other waits for its
    // poll under way to end, since it may be going.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        pollEnded.wait (sl, [&] { return beingPolled != &client; });
}

void MessageThreadPoll::displayTick()
{
    juce::SharedResourcePointer<MessageThreadPoll>()->tickFromDisplay();
}

void MessageThreadPoll::tickFromDisplay()
{
    const auto now = juce::Time::getMillisecondCounter();
    lastDisplayTickMs = now;
    if (! displayDriven.load())
    {
        const std::lock_guard<std::mutex> sl (lock);
        displayDriven = true;
        if (! clients.empty())
            startTimer (watchIntervalMs);
    }
    // Blanks come at whole frames: a poll due within a few milliseconds is taken now.
    if (now - lastPollMs + 4 >= (juce::uint32) intervalMs)
        pollAll();
}

void MessageThreadPoll::timerCallback()
{
    if (displayDriven.load())
    {
        if (juce::Time::getMillisecondCounter() - lastDisplayTickMs <= (juce::uint32) displayTickTimeoutMs)
            return;
        // The windows that ticked are gone or no longer blank.
        const std::lock_guard<std::mutex> sl (lock);
        displayDriven = false;
        if (! clients.empty())
            startTimer (intervalMs);
    }
    pollAll();
}

void MessageThreadPoll::pollAll()
{
    lastPollMs = juce::Time::getMillisecondCounter();
    std::vector<Client*> current;
    {
        const std::lock_guard<std::mutex> sl (lock);
        current = clients;
        pollingAll = true;
    }

    // A poll may stop clients, itself included: skip those gone since the copy.
    for (auto* client : current)
    {
        {
            const std::lock_guard<std::mutex> sl (lock);
            if (std::find (clients.begin(), clients.end(), client) == clients.end())
                continue;
            beingPolled = client;
        }

        client->poll();

        const std::lock_guard<std::mutex> sl (lock);
        beingPolled = nullptr;
        pollEnded.notify_all();
    }

    // Notified under the lock: a waiting destructor may free the condition once it is free.
    const std::lock_guard<std::mutex> sl (lock);
    pollingAll = false;
    pollEnded.notify_all();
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
