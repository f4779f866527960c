/*
 * Checks the drawing geometry of three deck displays against numbers worked out by hand: a bar for
 * a parameter's value, a line of the speed history and a bar for a speed ratio. The displays paint
 * straight into cleared in-memory images, and the tests then read single pixels on either side of
 * an expected edge, or the bounds of the path that was built. The history and speed tests create a
 * full instrument first, because their displays are built on its turntable.
 */
#include "effect_editors/GraphTestSupport.h"

#include "UiSnapshot.h"
#include "core/instrument/TamberloProcessor.h"
#include "ui/shell/FreqBarDisplay.h"
#include "ui/shell/PlaySpeedControl.h"
#include "ui/shell/TT_FreqGraph.h"

using namespace tamberlo::test;

namespace deck_displays_test
{
// Compares a single pixel by summing the absolute differences of its four channels. A total of up
// to 2 still counts as equal, so a rounding step is not taken for drawing.
bool columnDiffers (const juce::Image& a, const juce::Image& b, int x, int y)
{
    const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
    return std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue()) + std::abs (p.getAlpha() - q.getAlpha()) > 2;
}

class DeckDisplaysTest : public GraphWindowTest
{
};
} // namespace deck_displays_test

using namespace deck_displays_test;

TEST_F (DeckDisplaysTest, FreqBarDeflectionIsCompressedAboveOneAndPushedLeftBelowZero)
{
    struct Case
    {
        float value, deflection;
    };
    // Between 0 and 1 the deflection is simply value - 1; the root sets in above 1 and below 0,
    // and at 0 both rules meet at -1.
    const Case cases[] = {
        { 1.0f, 0.0f },
        { 0.5f, -0.5f },
        { 0.0f, -1.0f },
        { 5.0f, 1.0f }, // sqrt ((5 - 1) / 4)
        { 2.0f, 0.5f }, // sqrt (1 / 4)
        { -4.0f, -2.0f }, // -1 - sqrt (4 / 4)
    };
    for (const auto& c : cases)
        EXPECT_NEAR (FreqBarDisplay::deflection (c.value), c.deflection, 1.0e-6f) << c.value;
}

// The bar spans from the middle by w / 6 x the deflection, over the middle half of the height.
TEST_F (DeckDisplaysTest, FreqBarFillsFromTheMiddleTowardsItsSide)
{
    MidiParam param ("Freq", juce::NormalisableRange<float> (-10.0f, 10.0f));
    FreqBarDisplay bar (&param);
    bar.setSize (120, 40);
    struct Case
    {
        float value;
        int inside, outside;
    };
    // At a width of 120 one unit of deflection is 20 pixels, counted from the middle at 60.
    const Case cases[] = { { 5.0f, 75, 50 }, { 0.0f, 45, 70 } }; // bar 60..80 and 40..60
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        param.setRealValue (c.value);
        // Each case gets a cleared image, so an alpha of 0 means this paint left the pixel alone.
        juce::Image image (juce::Image::ARGB, 120, 40, true);
        juce::Graphics g (image);
        bar.paint (g);
        EXPECT_GT (image.getPixelAt (c.inside, 20).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (c.outside, 20).getAlpha(), 0);
        // At a height of 40 the bar covers y 10..30, so row 5 lies above it.
        EXPECT_EQ (image.getPixelAt (c.inside, 5).getAlpha(), 0) << "above the middle half";
    }
}

TEST_F (DeckDisplaysTest, FreqGraphDrawsNothingWithoutHistoryAndKeepsItsExtentWithIt)
{
    TamberloProcessor instrument;
    auto* deck = instrument.getTurntable();
    ASSERT_NE (deck, nullptr);
    TT_FreqGraph graph (deck);
    graph.setSize (200, 40);

    juce::Image empty (juce::Image::ARGB, 200, 40, true);
    {
        juce::Graphics g (empty);
        graph.paint (g);
    }
    ASSERT_EQ (deck->getSpeedHistorySize(), 0);
    EXPECT_TRUE (graph.getLine().isEmpty()) << "no history, no path";

    instrument.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Two entries are the least that give the line a width; the cap of 20 blocks turns a history
    // that never grows into a failure instead of a hang.
    for (int i = 0; i < 20 && deck->getSpeedHistorySize() < 2; ++i)
        instrument.processBlock (buffer, midi);
    ASSERT_GE (deck->getSpeedHistorySize(), 2);

    juce::Image image (juce::Image::ARGB, 200, 40, true);
    juce::Graphics g (image);
    graph.paint (g);
    const auto bounds = graph.getLine().getBounds();
    // The path keeps its own units, not pixels, and spans at least -1.5..1.5 vertically whatever
    // speeds were recorded.
    EXPECT_LE (bounds.getY(), -1.5f);
    EXPECT_GE (bounds.getBottom(), 1.5f);
    // x counts entries from 0, so two entries end at x = 1.
    EXPECT_FLOAT_EQ (bounds.getRight(), (float) (deck->getSpeedHistorySize() - 1));
}

// d = speed - 1 moves the bar's end to d x 0.5 (h - 20) + h / 2: down for faster, up for slower.
TEST_F (DeckDisplaysTest, PlaySpeedBarRunsFromTheMiddleBySpeedRatio)
{
    TamberloProcessor instrument;
    auto* deck = instrument.getTurntable();
    PlaySpeedControl control (&deck->getDeckParam (Turntable::playSpeedIndex), deck);
    control.setSize (40, 120);
    struct Case
    {
        float ratio;
        int inside, outside;
    };
    // For 1.5 the end is 0.5 x 0.5 x 100 + 60 = 85, so 70 is covered and 50 is not.
    const Case cases[] = { { 1.5f, 70, 50 }, { 0.5f, 50, 70 } }; // ends at y 85 and 35
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ratio);
        juce::Image bar (juce::Image::ARGB, 40, 120, true), none (juce::Image::ARGB, 40, 120, true);
        {
            juce::Graphics g (bar);
            control.paintSpeedBar (g, c.ratio);
        }
        EXPECT_TRUE (columnDiffers (bar, none, 20, c.inside));
        EXPECT_FALSE (columnDiffers (bar, none, 20, c.outside));
    }
}
