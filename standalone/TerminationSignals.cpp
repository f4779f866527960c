/*
 * Carries a signal over to the message loop through a pipe: the handler writes one byte, the loop
 * finds the read end readable, drains it and runs the stored callback there. The pipe ends are
 * file-level variables because a plain signal handler receives no object, so one started instance
 * at a time can use them. start() has the pipe and its reader ready before it installs the
 * handlers, and stop() takes the same steps back in reverse.
 */
#include "standalone/TerminationSignals.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// The handler may only write: the byte wakes the message thread's poll on the pipe's other end.
volatile sig_atomic_t writeEnd = -1;
int readEnd = -1;
constexpr int handledSignals[] = { SIGTERM, SIGHUP };

void onSignal (int)
{
    const int fd = writeEnd;
    if (fd >= 0)
    {
        const char byte = 1;
        // The result is dropped on purpose: on a full pipe the non-blocking write fails instead of
        // hanging the interrupted thread, and the bytes already waiting wake the loop anyway.
        [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
    }
}
} // namespace

TerminationSignals::~TerminationSignals()
{
    stop();
}

bool TerminationSignals::start (std::function<void()> whenSignalled)
{
    stop();
    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;

    readEnd = fds[0];
    writeEnd = fds[1];
    callback = std::move (whenSignalled);
    juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int fd)
                                              {
                                                  char bytes[16];
                                                  bool signalled = false;
                                                  // Reads until the non-blocking pipe is empty, so
                                                  // three signals that arrive before the poll give one
                                                  // callback, not three.
                                                  while (::read (fd, bytes, sizeof (bytes)) > 0)
                                                      signalled = true;
                                                  if (signalled && callback)
                                                      callback();
                                              });

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : handledSignals)
        sigaction (signal, &action, nullptr);
    running = true;
    return true;
}

void TerminationSignals::stop()
{
    if (! running)
        return;
    running = false;

    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset (&action.sa_mask);
    for (const int signal : handledSignals)
        sigaction (signal, &action, nullptr);

    // Unregistered before the close, so the loop never polls a descriptor number that the system
    // may already have given to something else.
    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    const int fd = writeEnd;
    writeEnd = -1;
    ::close (fd);
    ::close (readEnd);
    readEnd = -1;
    callback = nullptr;
}
