#pragma once

#include "online/API_Adaptor.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

/** One exchange with a web address: redirects followed by hand (only where links may go),
    bounded in time and size, cut short from another thread through `cancel`. */
struct API_Adaptor::Exchange
{
    juce::URL url;
    bool post = true;
    bool followRedirects = true;
    /** The connection's time-out; the whole exchange ends readAllowanceMs after it. */
    int timeoutMs = textTimeoutMs;
    juce::OutputStream* sink = nullptr; // none: the answer is kept as text
    /** With a sink: bytes past this many are left unread, and the answer counts as whole. */
    juce::int64 maxBytes = -1;
    std::function<void (juce::int64, juce::int64)> progress;

    juce::String text;
    bool ok = false;
    /** The last answer's HTTP status; 0 while no answer came (the service was not reached). */
    int httpStatus = 0;

    juce::CriticalSection lock;
    juce::WebInputStream* stream = nullptr;
    std::atomic<bool> cancelled { false };
    std::atomic<bool> expired { false }; // the deadline's watch cut the stream

    /** How long past its deadline an exchange stuck inside the stream is cut short. */
    static constexpr int watchGraceMs = 500;

    /** Any thread: the exchange in flight ends at once, and a later perform does nothing. */
    void cancel();
    bool perform();

private:
    bool performHops (juce::uint32 limit);
};
