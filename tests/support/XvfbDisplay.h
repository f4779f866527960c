#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace tamberlo::test
{
/** A top-level window on the X display, as xwininfo lists the root's children. */
struct TopLevelWindow
{
    juce::String id, name;
    int width = 0, height = 0;
};

/** The X server of a test program: an Xvfb that the program starts before its first window
    test, with DISPLAY pointing at it (and, on request, the window-manager atoms interned), so
    that windows and the programs the tests start use it. A test that needs it fails with the
    reason when it could not start. */
class XvfbDisplay
{
public:
    static XvfbDisplay& get();

    bool isRunning() const noexcept { return serverPid > 0 && failure.isEmpty(); }
    const juce::String& getFailure() const noexcept { return failure; }
    const juce::String& getName() const noexcept { return displayName; }

    /** The root window's children; empty when xwininfo fails. */
    juce::Array<TopLevelWindow> listTopLevelWindows() const;

    /** Starts the server once; `atomInterner`, when given, is a program that interns the
        window-manager atoms on it (`<program> --intern` prints "interned"). */
    void start (const juce::String& atomInterner = {});
    void stop();

private:
    pid_t serverPid = -1;
    juce::String displayName, failure;
};

/** Runs a program with arguments and returns its output, or an empty text when it failed. */
juce::String runAndRead (const juce::StringArray& arguments, int limitMs = 30000);
} // namespace tamberlo::test

/** Fails the current test when there is no X server. */
#define TAMBERLO_REQUIRE_DISPLAY()                               \
    ASSERT_TRUE (tamberlo::test::XvfbDisplay::get().isRunning()) \
        << "no X server for this window test: " << tamberlo::test::XvfbDisplay::get().getFailure()
