#include "online/API_Adaptor.h"
#include "support/LoopbackService.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Every test process gets a home of its own, so no test reads or writes the user's real folders,
// and a temporary folder of its own: a program's whole run and its threads run go side by side,
// and test files of one name in a shared folder would be rewritten and deleted under each other.
std::string makeTemporaryHome()
{
    std::string pattern = "/tmp/tamberlo-test-home-XXXXXX";
    if (mkdtemp (pattern.data()) == nullptr)
        std::abort();

    setenv ("HOME", pattern.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (pattern + "/.config").c_str(), 1);
    setenv ("XDG_DATA_HOME", (pattern + "/.local/share").c_str(), 1);
    const auto temporary = pattern + "/tmp";
    if (mkdir (temporary.c_str(), 0700) != 0)
        std::abort();
    setenv ("TMPDIR", temporary.c_str(), 1);
    return pattern;
}

size_t countThreads()
{
    std::error_code error;
    size_t count = 0;
    for (std::filesystem::directory_iterator it ("/proc/self/task", error), end; ! error && it != end; it.increment (error))
        ++count;
    return count;
}

// JUCE's threads are detached: one that was told to stop and has said it finished may still be
// winding down when main returns, and the leak check that runs at exit cannot stop a thread
// that is going away under it. The bound only keeps a thread that never ends from holding the
// exit up.
void waitForThreadsToEnd (size_t threadsAtStart)
{
    constexpr auto limit = std::chrono::seconds (10);
    const auto end = std::chrono::steady_clock::now() + limit;
    while (countThreads() > threadsAtStart && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
}
} // namespace

int main (int argc, char** argv)
{
    // The tests run without a display, on every machine alike. With DISPLAY unset JUCE opens
    // ":0", where another program's server may come and go, and its going ends this process.
    setenv ("DISPLAY", ":65535", 1);
    const auto threadsAtStart = countThreads();
    const auto home = makeTemporaryHome();
    ::testing::InitGoogleTest (&argc, argv);

    // Without an application object JUCE installs no X error handlers; windows then need this factory.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase*
    { return nullptr; };

    // No test reaches another host: the web service is a loopback port nothing listens on
    // unless a test starts its own service there, and no link leads elsewhere.
    API_Adaptor::setServiceAddress (tamberlo::test::LoopbackService::refusedBase());
    API_Adaptor::setOffServiceLinksAllowed (false);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        juce::DeletedAtShutdown::deleteAll();
    }
    waitForThreadsToEnd (threadsAtStart);

    if (std::getenv ("TAMBERLO_KEEP_TEST_HOME") == nullptr)
        juce::File (home).deleteRecursively();

    return result;
}
