#include "core/shared/NormalisePath.h"

#include <gtest/gtest.h>

// Stored paths come from either platform; here they take "/" and no drive.
TEST (NormalisePath, BackslashesBecomeThisPlatformsSeparator)
{
    struct Case
    {
        const char* stored;
        const char* expected;
    };
    const Case cases[] = {
        { "\\Users\\me\\drum.wav", "/Users/me/drum.wav" },
        { "/home/me/drum.wav", "/home/me/drum.wav" },
        { "Downloads\\API/Media\\7", "Downloads/API/Media/7" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (normalisePath (c.stored), juce::String (c.expected)) << c.stored;
}
