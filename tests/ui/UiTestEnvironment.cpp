#include "ui/shell/UiFactories.h"

#include <gtest/gtest.h>

namespace
{
// The UI's tests run with the UI registered, as the deliverables do before their first processor.
class UiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { registerUiFactories(); }
};

const auto* const uiEnvironment = ::testing::AddGlobalTestEnvironment (new UiEnvironment());
} // namespace
