/*
 * Drives the metronome bar and its beat display against the shared transport, with tap times that
 * are simulated, not waited for. A test gives the widget a clock that reads a local variable,
 * calls the button and timer callbacks itself, and reads the tempo back from the transport. What a
 * test writes to that transport would still be there for the next one, so the fixture sets the
 * tempo before each test and copies a standard host position in afterwards. Host tempo, numerator
 * and position arrive through a fake play head, and drawing is checked by the pixels of an image.
 */
#include "ui/shell/MetronomeWidget.h"

#include "ShellEvents.h"
#include "UiSnapshot.h"
#include "core/shared/MySharedData.h"
#include "support/MessagePump.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

using namespace tamberlo::test;

namespace
{
class MetronomeTest : public ::testing::Test
{
protected:
    void SetUp() override { shared->getTransport().setBpm (120.0f); }
    void TearDown() override
    {
        // A host copy puts back the numerator and the position as well as the tempo; setBpm()
        // alone would leave the 3 or 0 of the display test behind.
        TestPlayHead standard (120.0, 4, false, 0.0);
        shared->getTransport().copyFromHost (&standard);
    }

    double transportBpm() const { return shared->getTransport().getBpm(); }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
};
} // namespace

// Two taps set 60000 / interval, within 20..300; a first tap left for more than 2 s expires,
// so the next one starts again.
TEST_F (MetronomeTest, TwoTapsSetTheTempoFromTheirIntervalAndAnOldTapExpires)
{
    struct Case
    {
        // Milliseconds between the two taps.
        double intervalMs;
        double expectedBpm;
    };
    // 60000 / 500 = 120; 60000 / 100 = 600, limited to 300; 60000 / 1500 = 40.
    const Case cases[] = { { 500.0, 120.0 }, { 100.0, 300.0 }, { 1500.0, 40.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.intervalMs);
        MetronomeWidget widget;
        // Milliseconds of simulated time. The clock captures it by reference, so adding to now is
        // all it takes to move the widget's time on.
        double now = 10000.0;
        widget.clock = [&now]
        { return now; };
        // None of the cases expects 77, so taps that set nothing would fail the check below.
        shared->getTransport().setBpm (77.0f);

        // triggerClick() delivers the click through a posted message, so the messages have to run
        // before the tap counts. The second tap calls the callback directly, after the clock has
        // moved.
        widget.tapButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&]
                                { return widget.isTapPending(); }));
        now += c.intervalMs;
        // A tick between the taps must leave the first one pending: the longest interval here,
        // 1500 ms, is still within the 2 s.
        widget.timerCallback();
        widget.buttonClicked (&widget.tapButton);
        EXPECT_FALSE (widget.isTapPending());
        EXPECT_NEAR (transportBpm(), c.expectedBpm, 1.0e-3);
    }

    MetronomeWidget widget;
    double now = 10000.0;
    widget.clock = [&now]
    { return now; };
    shared->getTransport().setBpm (77.0f);
    widget.buttonClicked (&widget.tapButton);
    // 4000 ms is past the limit, so after the tick the first tap is gone. Were it still counted,
    // the next tap would give 60000 / 4000 = 15, limited to 20, in place of the 77 expected at the
    // end.
    now += 4000.0;
    widget.timerCallback();
    EXPECT_FALSE (widget.isTapPending()) << "expired after 2 s";
    widget.buttonClicked (&widget.tapButton);
    EXPECT_TRUE (widget.isTapPending()) << "a new first tap";
    EXPECT_NEAR (transportBpm(), 77.0, 1.0e-3);
}

// Typed text: the nearest tempo in 20..300; text that is no number gives 20, an infinite one 300,
// and the transport never sees a tempo that is not finite.
TEST_F (MetronomeTest, TypedTempoIsLimitedAndNeverNotFinite)
{
    // 1e999 is too large for a double and counts as infinite. 140.5 shows that a tempo within the
    // range keeps its fraction.
    const std::pair<const char*, double> cases[] = { { "15", 20.0 }, { "", 20.0 }, { "abc", 20.0 }, { "nan", 20.0 }, { "inf", 300.0 }, { "1e999", 300.0 }, { "-inf", 20.0 }, { "140.5", 140.5 }, { "301", 300.0 } };
    MetronomeWidget widget;
    for (const auto& [text, expected] : cases)
    {
        SCOPED_TRACE (text);
        // 99 is not among the expected values, so a text that left the tempo alone would be
        // noticed.
        shared->getTransport().setBpm (99.0f);
        // The synchronous notification runs the label's listeners before setText() returns, so the
        // transport can be read at once.
        widget.bpmLabel.setText (text, juce::sendNotificationSync);
        EXPECT_TRUE (std::isfinite (transportBpm()));
        EXPECT_NEAR (transportBpm(), expected, 1.0e-3);
    }
}

TEST_F (MetronomeTest, FieldShowsTheWholePartOfTheHostTempo)
{
    // 97.6 tells cutting off from rounding, which would show 98.
    TestPlayHead host (97.6, 4, true, 0.0);
    shared->getTransport().copyFromHost (&host);
    MetronomeWidget widget;
    widget.setSize (MetronomeWidget::barWidth, 24);
    widget.timerCallback();
    EXPECT_EQ (widget.bpmLabel.getText(), "97");
    paintAndSnapshot (widget, "MetronomeWidget");
}

// Cells of width / numerator lit from the first up to the beat: (int) position modulo the
// numerator. A numerator below 1 from a host counts as 4.
TEST_F (MetronomeTest, DisplayLightsTheCellsUpToTheBeat)
{
    struct Case
    {
        int numerator;
        double ppq;
        int cells, lit;
    };
    // For 4.5 in 3 the beat is 4 % 3 = 1, so cells 0 and 1 are lit; for 7.9 in 4 it is 7 % 4 = 3,
    // so all four are. Numerator 0 is drawn as 4 cells, and 1 % 4 = 1 lights two.
    const Case cases[] = { { 3, 4.5, 3, 2 }, { 3, 0.0, 3, 1 }, { 4, 7.9, 4, 4 }, { 0, 1.5, 4, 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.numerator) + "/4 at " + juce::String (c.ppq));
        TestPlayHead host (120.0, c.numerator, true, c.ppq);
        shared->getTransport().copyFromHost (&host);

        MetronomeDisplay display;
        display.setSize (120, 16);
        const auto image = paintAndSnapshot (display, "MetronomeDisplay " + juce::String (c.numerator) + " at " + juce::String (c.ppq));
        // 120 divides evenly by 3 and by 4, giving cells of 40 or 30 px; the samples are taken at
        // the middle of each cell, away from its edges.
        const auto cellWidth = 120 / c.cells;
        for (int k = 0; k < c.cells; ++k)
            EXPECT_EQ (isPainted (image, k * cellWidth + cellWidth / 2, 8), k < c.lit) << "cell " << k;
    }
}

// "BPM" keeps clear of the tap button beside it: no lit pixel of the word reaches x = 25.
TEST_F (MetronomeTest, TheWordBpmKeepsClearOfTheTapButton)
{
    MetronomeWidget widget;
    widget.setSize (MetronomeWidget::barWidth, 24);
    // Only the widget's own paint() runs, not that of its children, so the tap button adds no
    // bright pixels to the count.
    const auto image = drawAndSnapshot (widget.getWidth(), widget.getHeight(), "MetronomeWidget own paint",
                                        [&] (juce::Graphics& g)
                                        { widget.paint (g); });
    int rightmost = -1, lit = 0;
    // The scan leaves out 2 px at the edges and goes on 10 px past the button's left edge, so that
    // a letter reaching under the button is found.
    for (int y = 2; y < image.getHeight() - 2; ++y)
        for (int x = 2; x < MetronomeWidget::tapButtonX + 10; ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.5f)
            {
                rightmost = juce::jmax (rightmost, x);
                ++lit;
            }
    // Without this count an empty image would pass, since rightmost would stay at -1.
    EXPECT_GT (lit, 20) << "the word is drawn";
    EXPECT_LT (rightmost, MetronomeWidget::tapButtonX);
}
