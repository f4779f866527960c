#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

/** One message-thread timer for the polls of many objects (what the audio thread flags for the
    message thread to do), instead of a timer each: every timer that fires costs the process a
    wake-up of its own. Clients may start and stop from any thread; polls run on the message
    thread, and a client that stops is never polled after stopPolling returns. */
class MessageThreadPoll : private juce::Timer
{
public:
    static constexpr int intervalMs = 30;
    /** While windows tick the poll, its own timer only checks at this pace that they still do. */
    static constexpr int watchIntervalMs = 250;
    /** Display ticks older than this count as stopped: the poll's own timer takes over. */
    static constexpr int displayTickTimeoutMs = 100;

    class Client
    {
    public:
        Client();
        virtual ~Client();

        /** Message thread: one poll. */
        virtual void poll() = 0;

        void startPolling();
        void stopPolling();
        bool isPolling() const noexcept { return polling; }

    private:
        juce::SharedResourcePointer<MessageThreadPoll> shared;
        std::atomic<bool> polling { false };

        JUCE_DECLARE_NON_COPYABLE (Client)
    };

    MessageThreadPoll() = default;
    ~MessageThreadPoll() override;

    /** Polls every client once, as the timer does. */
    void pollAll();

    /** Message thread, at each vertical blank of a window on screen: polls when the interval
        has passed since the last poll. While such ticks come, the poll's own timer does not wake
        the process for each poll: the windows already wake it at their blanks. */
    static void displayTick();

    /** Whether every window of the program is out of sight (unmapped, hidden or covered), as
        the interface's window watch tells it: what only keeps a display up to date then rests.
        The engine's polls go on. */
    static void setWindowsOutOfSight (bool outOfSight) noexcept { windowsOutOfSight.store (outOfSight); }
    static bool areWindowsOutOfSight() noexcept { return windowsOutOfSight.load(); }

    bool isDisplayDriven() const noexcept { return displayDriven.load(); }
    /** How often its own timer wakes the process: 0 while it has no client. */
    int getOwnTimerIntervalMs() const noexcept { return getTimerInterval(); }

private:
    void timerCallback() override;
    void tickFromDisplay();
    void add (Client&);
    void remove (Client&);

    // Held only to change or copy the list, never while a client polls: a poll may wait for a
    // thread that is stopping another client.
    std::mutex lock;
    std::condition_variable pollEnded;
    std::vector<Client*> clients;
    Client* beingPolled = nullptr;
    bool pollingAll = false;
    std::atomic<bool> displayDriven { false };
    static inline std::atomic<bool> windowsOutOfSight { false };
    juce::uint32 lastPollMs = 0, lastDisplayTickMs = 0;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadPoll)
};
