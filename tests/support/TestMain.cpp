#include "online/API_Adaptor.h"
#include "support/LoopbackService.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>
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
} // namespace

int main (int argc, char** argv)
{
    // The tests run without a display, on every machine alike. With DISPLAY unset JUCE opens
    // ":0", where another program's server may come and go, and its going ends this process.
    setenv ("DISPLAY", ":65535", 1);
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

    if (std::getenv ("TAMBERLO_KEEP_TEST_HOME") == nullptr)
        juce::File (home).deleteRecursively();

    return result;
}
