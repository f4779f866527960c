#pragma once

#include "parameters/MessageThreadPoll.h"

#include <juce_events/juce_events.h>

/** One tick for the display polls of every control on the message thread, instead of a timer
    each: values that hosts and the audio thread set arrive without a message, so they are
    polled, but a single wake-up serves all. It rides on the process's message-thread poll, so
    it adds no wake-up of its own. After a second in which no control saw anything move, the
    ticker rests at a slow pace until one does again. */
class DisplayTicker : private MessageThreadPoll::Client
{
public:
    static constexpr int activeIntervalMs = MessageThreadPoll::intervalMs;
    static constexpr int restingIntervalMs = 250;
    static constexpr int quietTicksBeforeRest = 30;

    class Client
    {
    public:
        Client();
        virtual ~Client();

        /** One tick: polls what the control shows; true when something moved (or still fades). */
        virtual bool displayTick() = 0;

        /** Joins or leaves the ticks (call while the control is showing or not). */
        void setTicking (bool shouldTick);
        bool isTicking() const noexcept { return ticking; }

    private:
        juce::SharedResourcePointer<DisplayTicker> ticker;
        bool ticking = false;

        JUCE_DECLARE_NON_COPYABLE (Client)
    };

    DisplayTicker() = default;
    ~DisplayTicker() override;

    /** Back to the fast pace at once: what the controls show may have changed while they could
        not look (their window was out of sight). Message thread. */
    static void wakeShared();

    /** One tick of every client, as the timer does it. */
    void tick();

    bool isResting() const noexcept { return resting; }
    /** The pace it ticks at: 0 while no control takes part. */
    int getIntervalMs() const noexcept;

private:
    void poll() override;
    void add (Client&);
    void remove (Client&);
    void wake();

    juce::Array<Client*> clients;
    int quietTicks = 0;
    bool resting = false;
    juce::uint32 lastTickMs = 0;

    JUCE_DECLARE_NON_COPYABLE (DisplayTicker)
};
