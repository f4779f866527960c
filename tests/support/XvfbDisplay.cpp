#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tamberlo::test
{
namespace
{
// Xvfb writes its display number once it accepts clients; on a loaded machine that can take a while.
constexpr int serverStartLimitMs = 30000;

juce::String readLineWithin (int fd, int limitMs)
{
    juce::String line;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;

    while (juce::Time::getMillisecondCounter() < end)
    {
        pollfd p { fd, POLLIN, 0 };
        if (poll (&p, 1, 100) <= 0)
            continue;

        char c = 0;
        const auto got = read (fd, &c, 1);
        if (got <= 0 || c == '\n')
            return got <= 0 && line.isEmpty() ? juce::String() : line;
        line += c;
    }
    return {};
}

// Stopped only after the framework has closed its connection at the end of main: a server
// gone under a live connection ends the process through Xlib's fatal I/O error.
struct ServerStopper
{
    ~ServerStopper() { XvfbDisplay::get().stop(); }
} serverStopper;
} // namespace

XvfbDisplay& XvfbDisplay::get()
{
    static XvfbDisplay display;
    return display;
}

void XvfbDisplay::start (const juce::String& atomInterner)
{
    if (serverPid > 0)
        return;

    int fds[2];
    if (pipe (fds) != 0)
    {
        failure = "no pipe for Xvfb";
        return;
    }

    const auto writeEnd = juce::String (fds[1]).toStdString();
    serverPid = fork();

    if (serverPid == 0)
    {
        close (fds[0]);
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        const int devNull = open ("/dev/null", O_WRONLY);
        dup2 (devNull, STDOUT_FILENO);
        dup2 (devNull, STDERR_FILENO);
        execlp ("Xvfb", "Xvfb", "-displayfd", writeEnd.c_str(), "-screen", "0", "1600x1200x24",
                "-nolisten", "tcp", "-noreset", (char*) nullptr);
        _exit (127);
    }

    close (fds[1]);

    if (serverPid < 0)
    {
        close (fds[0]);
        failure = "could not fork for Xvfb";
        return;
    }

    const auto number = readLineWithin (fds[0], serverStartLimitMs).trim();
    close (fds[0]);

    if (number.isEmpty() || ! number.containsOnly ("0123456789"))
    {
        failure = "Xvfb did not start (is the xvfb package installed?)";
        stop();
        return;
    }

    displayName = ":" + number;
    setenv ("DISPLAY", displayName.toRawUTF8(), 1);

    // The framework unloads Xlib when it shuts down, before the leak check runs: kept loaded,
    // what Xlib holds for the process is found under its own name (see lsan.supp).
    dlopen ("libX11.so.6", RTLD_NOW | RTLD_NODELETE);

    // Without a window manager nobody interns these, and the framework looks them up without
    // creating them: a window made before they exist ignores the delete-window message.
    if (atomInterner.isEmpty())
        return;

    const auto interned = runAndRead ({ atomInterner, "--intern" });
    if (! interned.contains ("interned"))
        failure = "the window-manager atoms could not be interned on " + displayName;
}

void XvfbDisplay::stop()
{
    if (serverPid > 0)
    {
        kill (serverPid, SIGTERM);
        int status = 0;
        waitpid (serverPid, &status, 0);
    }
    serverPid = -1;
}

juce::Array<TopLevelWindow> XvfbDisplay::listTopLevelWindows() const
{
    juce::Array<TopLevelWindow> windows;

    // Lines look like:      0x200006 "Tamberlo": ("Tamberlo" "Tamberlo")  500x200+390+412  +390+412
    for (const auto& line : juce::StringArray::fromLines (runAndRead ({ "xwininfo", "-root", "-children" })))
    {
        const auto trimmed = line.trim();
        if (! trimmed.startsWith ("0x"))
            continue;

        TopLevelWindow window;
        window.id = trimmed.upToFirstOccurrenceOf (" ", false, false);
        if (trimmed.contains ("\""))
            window.name = trimmed.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);

        const auto geometry = trimmed.fromLastOccurrenceOf (")", false, false).trim().upToFirstOccurrenceOf ("+", false, false);
        window.width = geometry.upToFirstOccurrenceOf ("x", false, false).getIntValue();
        window.height = geometry.fromFirstOccurrenceOf ("x", false, false).getIntValue();
        windows.add (window);
    }
    return windows;
}

juce::String runAndRead (const juce::StringArray& arguments, int limitMs)
{
    juce::ChildProcess process;
    if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};

    const auto output = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (limitMs) || process.getExitCode() != 0)
        return {};
    return output;
}
} // namespace tamberlo::test
