/*
 * Checks an XY graph bound to parameters of the flow filter that the fixture owns: which axes get
 * a parameter, how large the image buffers become, when a render happens and which picture a paint
 * puts on screen. A counting subclass swaps the real rendering for one flat colour, so a painted
 * pixel tells which render it came from. Paints run one render behind while the graph animates, so
 * the tests that look at pixels paint more than once or fix the colour first.
 */
#include "GraphTestSupport.h"

#include "dsp/filters/FlowFilterProcessor.h"
#include "parameters/HostParameter.h"
#include "parameters/MidiParam.h"

using namespace tamberlo::test;

namespace
{
struct CountingGraph : XY_Graph
{
    using XY_Graph::XY_Graph;
    // Each render stamps 40 x its number into blue, unless a fixed colour is set.
    void renderGraph() override
    {
        // The count goes up before the colour is built, so the first render is blue 40 and the
        // third blue 120. Six renders fit in the blue byte (240); a seventh gives 280, which
        // carries into green.
        ++renders;
        getBackImage().clear (getBackImage().getBounds(), fixed.value_or (juce::Colour (0xff000000 | (juce::uint32) (40 * renders))));
    }
    int renders = 0;
    // Once set, each render looks the same, and two paints differ only in what is drawn over the
    // picture.
    std::optional<juce::Colour> fixed;
};

class XY_GraphTest : public GraphWindowTestWith<FlowFilterProcessor>
{
};

// The largest difference of two images in a box around a point.
int differenceAround (const juce::Image& a, const juce::Image& b, juce::Point<int> centre, int radius)
{
    int most = 0;
    // The box may hang over the edge: points outside the first image are skipped. The second image
    // is read at the same coordinates, so both need the same size.
    for (int y = centre.y - radius; y <= centre.y + radius; ++y)
        for (int x = centre.x - radius; x <= centre.x + radius; ++x)
            if (a.getBounds().contains (x, y))
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                // Sums the three colour channels and ignores alpha, so the result runs from 0 to
                // 765.
                most = juce::jmax (most, std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue()));
            }
    return most;
}
} // namespace

TEST_F (XY_GraphTest, ParameterIndexesOutsideTheListGiveNoNode)
{
    auto& effect = *owner;
    struct Case
    {
        int x, y;
        bool xBound, yBound;
    };
    // A negative index on either axis leaves both axes unbound, while an index past the end
    // unbinds just its own axis.
    const Case cases[] = { { -1, 3, false, false }, { 2, -1, false, false }, { 2, 99, true, false }, { 99, 3, false, true }, { 2, 3, true, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + ", " + juce::String (c.y));
        CountingGraph graph (&effect, c.x, c.y);
        EXPECT_EQ (graph.xParam != nullptr, c.xBound);
        EXPECT_EQ (graph.yParam != nullptr, c.yBound);
    }

    // Without a processor, a press and release must still be accepted, and must not reach
    // parameter 2 of the fixture's effect.
    CountingGraph none (nullptr, 2, 3);
    none.setSize (200, 100);
    EXPECT_EQ (none.xParam, nullptr);
    const auto before = effect.getParam (2)->getValue();
    none.mouseDown (mouseAt (none, { 20.0f, 20.0f }, { 20.0f, 20.0f }, false));
    none.mouseUp (mouseAt (none, { 20.0f, 20.0f }, { 20.0f, 20.0f }, false));
    EXPECT_EQ (effect.getParam (2)->getValue(), before);
    EXPECT_TRUE (none.isAnimated()) << "a graph without parameters animates while enabled";
}

TEST_F (XY_GraphTest, ImagesFollowTheSizeUpTo1280By720)
{
    auto& effect = *owner;
    CountingGraph graph (&effect, 2, 3);
    struct Case
    {
        int w, h, imageW, imageH;
    };
    // 40 x 10 or less keeps the previous size.
    const Case cases[] = { { 2000, 1000, 1280, 720 }, { 300, 200, 300, 200 }, { 40, 100, 300, 200 }, { 100, 10, 300, 200 }, { 41, 11, 41, 11 } };
    // One graph goes through the rows in order, so the order matters: the third and fourth rows
    // expect the 300 x 200 left by the second.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        graph.setSize (c.w, c.h);
        for (auto& image : graph.images)
        {
            EXPECT_EQ (image.getWidth(), c.imageW);
            EXPECT_EQ (image.getHeight(), c.imageH);
        }
        // The canvas takes the full component size even where the images are capped or keep their
        // old size.
        EXPECT_EQ (graph.canvas.getBounds(), graph.getLocalBounds());
    }
}

TEST_F (XY_GraphTest, ALargeGraphRendersAt1280By720Gui)
{
    auto& effect = *owner;
    TAMBERLO_REQUIRE_DISPLAY();
    CountingGraph graph (&effect, 2, 3);
    ASSERT_TRUE (showOnWindow (graph, 2000, 1000));
    paintCanvas (graph);
    const auto shown = paintCanvas (graph); // what is on screen is one paint old
    EXPECT_EQ (graph.renders, 2);
    EXPECT_EQ (graph.getFrontImage().getBounds(), juce::Rectangle<int> (1280, 720));
    // This point lies outside 1280 x 720, so unstretched pixels could not reach it. The stamp has
    // no red; the margin of 16 is for the light spot.
    EXPECT_LT (shown.getPixelAt (1900, 900).getRed(), 16) << "the picture is stretched over the whole graph (under the light spot)";
    EXPECT_EQ (shown.getPixelAt (1900, 900).getAlpha(), 255);
}

// A graph that stops animating renders once more, then shows that newest picture without
// rendering; the older image never comes back.
TEST_F (XY_GraphTest, AStillGraphRendersOnceMoreThenKeepsItsNewestPictureGui)
{
    auto& effect = *owner;
    TAMBERLO_REQUIRE_DISPLAY();
    CountingGraph graph (&effect, 2, 3);
    ASSERT_TRUE (showOnWindow (graph, 300, 200));
    auto* x = graph.xParam.get();
    auto* y = graph.yParam.get();
    x->beginGesture();
    y->beginGesture();
    ASSERT_TRUE (graph.isAnimated());
    paintCanvas (graph);
    paintCanvas (graph);
    EXPECT_EQ (graph.renders, 2);

    // Both gestures are still open here, so switching off has to stop the graph in spite of them.
    effect.getEnabledParam().setRealValue (0.0f); // a switched-off processor stops the graph
    ASSERT_FALSE (graph.isAnimated());
    paintCanvas (graph);
    EXPECT_EQ (graph.renders, 3) << "once more";
    for (int i = 0; i < 3; ++i)
    {
        const auto shown = paintCanvas (graph);
        EXPECT_EQ (graph.renders, 3);
        // The tolerance of 12 is well below the step of 40, so the picture before it, at blue 80,
        // would fail.
        EXPECT_NEAR (shown.getPixelAt (150, 150).getBlue(), 3 * 40, 12) << "the newest picture stays";
    }
    x->endGesture();
    y->endGesture();
}

// A host change of the x parameter moves the node there.
TEST_F (XY_GraphTest, HostChangeMovesTheNodeGui)
{
    auto& effect = *owner;
    TAMBERLO_REQUIRE_DISPLAY();
    CountingGraph graph (&effect, 2, 3);
    ASSERT_TRUE (showOnWindow (graph, 400, 200));
    graph.fixed = juce::Colour (0xff202020);
    auto* x = graph.xParam.get();
    auto* y = graph.yParam.get();
    ASSERT_TRUE (graph.isAnimated()) << "bound parameters with live targets animate";
    // Puts the node halfway down the 200 px height, which is the y of 100 used for the comparison
    // below.
    y->setValueNormalised (0.5f, true);

    for (float value : { 0.25f, 0.75f })
    {
        SCOPED_TRACE (value);
        x->getHostParameter()->setValueNotifyingHost (value);
        // The host's value reaches the parameter by way of the message loop, so messages are
        // pumped until it arrives.
        ASSERT_TRUE (pumpUntil ([&]
                                { return std::abs (x->getValue() - value) < 1.0e-3f; }));
        // The two paints differ in the node alone. Without the fixed colour, a new stamp would
        // change blue by 40 and pass the limit of 30 by itself.
        graph.showNode = false;
        const auto without = paintCanvas (graph);
        graph.showNode = true;
        const auto with = paintCanvas (graph);
        const juce::Point<int> at ((int) graph.valueToX (value), 100);
        EXPECT_GT (differenceAround (with, without, at, 5), 30) << "a node where the host put it";
    }
}

TEST_F (XY_GraphTest, FrameRateReadoutShowsNothingForAZeroInterval)
{
    auto& effect = *owner;
    struct Case
    {
        double seconds;
        const char* text;
    };
    // Zero, negative, two-second and NaN intervals all give empty text; 1/40 s gives 40 frames a
    // second.
    const Case cases[] = { { 0.0, "" }, { -1.0, "" }, { 2.0, "" }, { 1.0 / 40.0, "FPS 40" }, { std::numeric_limits<double>::quiet_NaN(), "" } };
    for (const auto& c : cases)
        EXPECT_EQ (XY_Graph::frameRateText (c.seconds), juce::String (c.text)) << c.seconds;
}

TEST_F (XY_GraphTest, TheEdgeMaskIsMadeWhenMissing)
{
    auto& effect = *owner;
    ensureEdgeFadeMask (*shared);
    const auto& mask = shared->getGlowImage();
    ASSERT_TRUE (mask.isValid());
    EXPECT_EQ (mask.getFormat(), juce::Image::SingleChannel);
    EXPECT_EQ (mask.getBounds(), juce::Rectangle<int> (128, 128));
    // A single-channel image holds alpha alone, so the fade is read there: opaque in the centre,
    // clear in the corner.
    EXPECT_EQ (mask.getPixelAt (64, 64).getAlpha(), 255);
    EXPECT_EQ (mask.getPixelAt (0, 0).getAlpha(), 0);
}
