#include "core/processor/LevelWindow.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
void pushRepeated (LevelWindow& window, float x, int count)
{
    for (int i = 0; i < count; ++i)
        window.pushSample (x);
}
} // namespace

// A spike of p in silence reads p for exactly n pushes, its own included, then 0; lengths on
// both sides of the summarised chunks.
TEST (LevelWindow, SpikeShowsForExactlyTheWindowLength)
{
    for (const int n : { 1, 2, 5, LevelWindow::chunkSize - 1, LevelWindow::chunkSize, LevelWindow::chunkSize + 3, 1000 })
    {
        SCOPED_TRACE (n);
        LevelWindow window (n);
        pushRepeated (window, 0.0f, 3 * n + 11);
        window.pushSample (-0.75f);
        for (int k = 1; k < n; ++k)
        {
            ASSERT_EQ (window.getMax(), 0.75f) << "push " << k;
            window.pushSample (0.0f);
        }
        ASSERT_EQ (window.getMax(), 0.75f) << "the n-th push";
        window.pushSample (0.0f);
        EXPECT_EQ (window.getMax(), 0.0f);
    }
}

// After a length change the pushes not made yet count as zeros: k pushes of x give a mean of
// k x / n and an RMS of |x| sqrt (k / n).
TEST (LevelWindow, PartlyFilledWindowDividesByItsLength)
{
    struct Case
    {
        int n, k;
        float x;
    };
    const Case cases[] = { { 8, 2, 0.5f }, { 100, 37, -0.25f }, { 300, 299, 1.0f }, { 4410, 1000, -0.8f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.n);
        LevelWindow window (7);
        pushRepeated (window, 3.0f, 20);
        window.setWindowLength (c.n);
        EXPECT_EQ (window.getRms(), 0.0f);
        EXPECT_EQ (window.getMean(), 0.0f);
        EXPECT_EQ (window.getMax(), 0.0f);

        pushRepeated (window, c.x, c.k);
        const double share = (double) c.k / c.n;
        EXPECT_NEAR (window.getMean(), c.x * share, 1.0e-6);
        EXPECT_NEAR (window.getRms(), std::abs (c.x) * std::sqrt (share), 1.0e-6);
        EXPECT_EQ (window.getMax(), std::abs (c.x));
    }
}

TEST (LevelWindow, WindowOfOneReadsTheLastSample)
{
    LevelWindow window (1);
    for (const float x : { 0.5f, -0.25f, 0.0f, -1.0f })
    {
        window.pushSample (x);
        EXPECT_FLOAT_EQ (window.getMean(), x);
        EXPECT_FLOAT_EQ (window.getRms(), std::abs (x));
        EXPECT_EQ (window.getMax(), std::abs (x));
    }
}

// A falling ramp of magnitudes: the oldest sample still inside is the maximum.
TEST (LevelWindow, FallingRampReadsItsOldestSample)
{
    constexpr int n = 10;
    LevelWindow window (n);
    for (int i = 0; i < 200; ++i)
    {
        window.pushSample ((i % 2 == 0 ? 1.0f : -1.0f) * (float) (200 - i));
        const int oldest = juce::jmax (0, i - n + 1);
        ASSERT_EQ (window.getMax(), (float) (200 - oldest)) << "push " << i;
    }
}

// Shrinking keeps the larger ring, so positions wrap at the old length; the readings still
// cover exactly the last n pushes.
TEST (LevelWindow, ShrunkWindowStillCoversTheLastPushes)
{
    LevelWindow window (500);
    window.setWindowLength (3);
    EXPECT_EQ (window.getWindowLength(), 3);

    // Long enough to wrap the 1000-sample ring several times.
    for (int i = 0; i < 3500; ++i)
    {
        const float x = (float) (i % 7) - 3.0f;
        window.pushSample (x);
        if (i < 2)
            continue;
        float expectedMax = 0.0f;
        double sum = 0.0, squares = 0.0;
        for (int j = i - 2; j <= i; ++j)
        {
            const float v = (float) (j % 7) - 3.0f;
            expectedMax = juce::jmax (expectedMax, std::abs (v));
            sum += v;
            squares += (double) v * v;
        }
        ASSERT_EQ (window.getMax(), expectedMax) << "push " << i;
        ASSERT_NEAR (window.getMean(), sum / 3.0, 1.0e-5) << "push " << i;
        ASSERT_NEAR (window.getRms(), std::sqrt (squares / 3.0), 1.0e-5) << "push " << i;
    }
}
