#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

namespace
{
// Every test of this program works in windows: the server starts before the first one.
class XvfbEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { tamberlo::test::XvfbDisplay::get().start (TAMBERLO_DELETE_WINDOW_PROGRAM); }
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new XvfbEnvironment());
} // namespace
