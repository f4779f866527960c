#include "parameters/MessageThreadPoll.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{
struct CountingClient : MessageThreadPoll::Client
{
    void poll() override
    {
        if (stopped.load())
            ++pollsAfterStop;
        ++polls;
    }

    std::atomic<int> polls { 0 }, pollsAfterStop { 0 };
    std::atomic<bool> stopped { false };
};
} // namespace

// Processors start and stop their polls on whatever thread makes and ends them, while the
// message thread polls: a client that stopped is never polled again, and one that is deleted
// right after stopping is not touched.
TEST (MessageThreadPollThreads, ClientsComeAndGoOnAnotherThreadWhilePolled)
{
    juce::SharedResourcePointer<MessageThreadPoll> shared;
    CountingClient resident;
    resident.startPolling();

    constexpr int rounds = 2000;
    std::atomic<bool> done { false };
    std::atomic<int> latePolls { 0 };
    std::thread maker ([&]
                       {
        for (int i = 0; i < rounds; ++i)
        {
            auto client = std::make_unique<CountingClient>();
            client->startPolling();
            std::this_thread::yield();
            client->stopPolling();
            client->stopped = true;
            latePolls += client->pollsAfterStop.load();
        }
        done = true; });

    int polls = 0;
    while (! done.load())
    {
        shared->pollAll();
        ++polls;
    }
    maker.join();

    EXPECT_EQ (latePolls.load(), 0);
    EXPECT_GE (resident.polls.load(), polls);
    EXPECT_TRUE (resident.isPolling());
}
