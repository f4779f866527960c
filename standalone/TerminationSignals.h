#pragma once

#include <functional>

/** Turns SIGTERM and SIGHUP (a logout, a system shutdown, `kill`) into a call on the message
    thread, so the program ends as its close button ends it: the session and the device state
    are saved, the device closes. SIGINT stays the framework's, which quits the same way.
    One at a time; stop() (or the destructor) puts the default handlers back. */
class TerminationSignals
{
public:
    TerminationSignals() = default;
    ~TerminationSignals();

    /** False when no pipe could be made; the signals then keep their default action. */
    bool start (std::function<void()> onSignal);
    void stop();

private:
    std::function<void()> callback;
    bool running = false;
};
