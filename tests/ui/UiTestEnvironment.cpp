#include "support/XvfbDisplay.h"
#include "ui/shell/UiFactories.h"

#include <gtest/gtest.h>

namespace
{
bool selectionHasWindowTests()
{
    const auto& unit = *::testing::UnitTest::GetInstance();

    for (int i = 0; i < unit.total_test_suite_count(); ++i)
    {
        const auto& suite = *unit.GetTestSuite (i);

        for (int j = 0; j < suite.total_test_count(); ++j)
            if (const auto& test = *suite.GetTestInfo (j); test.should_run() && juce::String (test.name()).contains ("Gui"))
                return true;
    }
    return false;
}

// The UI's tests run with the UI registered, as the deliverables do before their first processor.
// Painting needs no display; only a run that selects window tests starts an X server, before
// the framework first looks for one.
class UiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (selectionHasWindowTests())
            tamberlo::test::XvfbDisplay::get().start();

        registerUiFactories();
    }
};

const auto* const uiEnvironment = ::testing::AddGlobalTestEnvironment (new UiEnvironment());
} // namespace
