/*
 * Checks how nested panels derive their colours from their parents, when a panel counts as ready
 * to paint, and what the light edge and light spot draw. A panel reads its parent's present
 * colours when shiftColoursFromParent is called, so parents have to be shifted before their
 * children. The strength of the light comes from the StyleSheet set as look and feel; under a
 * different one it is zero and the drawing functions leave the image alone. Drawing is judged by
 * the pixels of images painted in memory, so most tests need no window.
 */
#include "core/shared/SharedDataTestSupport.h"

#include "UiSnapshot.h"
#include "support/XvfbDisplay.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/MonitorArea.h"
#include "ui/widgets/StyleSheet.h"

namespace
{
class ColorShiftingComponentTest : public tamberlo::test::SharedDataTest
{
protected:
    void SetUp() override
    {
        SharedDataTest::SetUp();
        shared = MySharedData::getInstance();
    }

    void TearDown() override
    {
        // The flag lives in the shared data. Clearing it lets the next test start in the state
        // before any frame was painted.
        shared->graphPaintingAllowed.store (false);
        shared.reset();
        SharedDataTest::TearDown();
    }

    // Only the extent of a is walked, so both images must have the same size, as they do in the
    // calls below.
    static bool imagesEqual (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }

    std::shared_ptr<MySharedData> shared;
};

// A component gets colourChanged when setColour really alters a colour, so the count shows whether
// a shift did any work.
struct CountingPanel : ColorShiftingComponent
{
    void colourChanged() override { ++changes; }
    int changes = 0;
};

// Signed shortest way from hue a to hue b on a circle of length 1. From 0.95 to 0.05 it gives 0.1,
// where a plain difference would give -0.9. The other way round, 0.9 is more than half a turn and
// becomes -0.1. Adding 1 keeps the argument of fmod from going negative for hues between 0 and 1.
float hueDistance (float a, float b)
{
    auto d = std::fmod (b - a + 1.0f, 1.0f);
    return d > 0.5f ? d - 1.0f : d;
}
} // namespace

// The call without a parent comes first: it notes its shift of 0.02 but sets no colour. Only then
// does the parent get a colour of its own for the child to derive from.
TEST_F (ColorShiftingComponentTest, AChildTakesItsParentsColoursRotatedAndDarkened)
{
    ColorShiftingComponent parent;
    CountingPanel child;
    parent.addAndMakeVisible (child);

    parent.shiftColoursFromParent();
    EXPECT_FLOAT_EQ (parent.appliedHueShift, 0.02f);
    EXPECT_FALSE (parent.isColourSpecified (10000)) << "without a parent the palette stays as it is";
    // A saturated mid tone, so that 8-bit channels show the rotation.
    parent.setColour (10000, juce::Colour::fromHSV (0.3f, 0.8f, 0.8f, 1.0f));

    child.shiftColoursFromParent();
    const auto from = parent.findColour (10000);
    const auto to = child.findColour (10000);
    // The comparison is exact, so the order of the three steps matters: each one yields a new
    // 8-bit colour and rounds. Here the hue goes from 0.3 to about 0.32 and the brightness from
    // 0.8 to about 0.76.
    EXPECT_EQ (to, from.withRotatedHue (0.02f).withMultipliedSaturation (1.01f).withMultipliedBrightness (0.95f));
    EXPECT_NEAR (hueDistance (from.getHue(), to.getHue()), 0.02f, 0.01f);
    EXPECT_NEAR (to.getBrightness(), from.getBrightness() * 0.95f, 1.0f / 255.0f);
    // Labels take the child's own 10006, which is already shifted, and not the parent's.
    EXPECT_EQ (child.findColour (juce::Label::textColourId), child.findColour (10006));
    EXPECT_TRUE (child.findColour (juce::Label::outlineColourId).isTransparent());

    const auto changesAfterFirst = child.changes;
    EXPECT_GT (changesAfterFirst, 0);
    // Panels shift whenever they paint, so a repeat with the same parent colours must not set them
    // again, as that would notify the panel once more on each frame.
    child.shiftColoursFromParent();
    EXPECT_EQ (child.changes, changesAfterFirst) << "an unchanged parent sets nothing";

    // A parent that changes is followed.
    parent.setColour (10000, juce::Colours::darkred);
    child.shiftColoursFromParent();
    EXPECT_GT (child.changes, changesAfterFirst);
    EXPECT_EQ (child.findColour (10000), juce::Colours::darkred.withRotatedHue (0.02f).withMultipliedSaturation (1.01f).withMultipliedBrightness (0.95f));
}

// Each level shifts the result of its direct parent, so the hue moves on by 0.02 per level and
// level 4 stands at about 0.3 + 4 * 0.02 = 0.38. The outermost panel has no parent and keeps its
// colour.
TEST_F (ColorShiftingComponentTest, NestingRotatesOncePerLevel)
{
    constexpr int depth = 5;
    // Array elements are destroyed from the last to the first, so each child goes before its
    // parent.
    ColorShiftingComponent levels[depth];
    for (int i = 1; i < depth; ++i)
        levels[i - 1].addAndMakeVisible (levels[i]);

    levels[0].setColour (10000, juce::Colour::fromHSV (0.3f, 0.8f, 0.9f, 1.0f));

    // Each panel shifts at the start of its paint, parents before children.
    for (auto& level : levels)
        level.shiftColoursFromParent();

    const auto base = levels[0].findColour (10000);
    auto expected = base;
    for (int n = 1; n < depth; ++n)
    {
        SCOPED_TRACE (n);
        // Built up from the rounded colour of the level before, as the panels do it. A single
        // shift of n * 0.02 from the base would round differently and could miss by a step.
        expected = expected.withRotatedHue (0.02f).withMultipliedSaturation (1.01f).withMultipliedBrightness (0.95f);
        const auto actual = levels[n].findColour (10000);
        EXPECT_EQ (actual, expected);
        EXPECT_NEAR (hueDistance (base.getHue(), actual.getHue()), 0.02f * (float) n, 0.015f);
    }
}

// A painted frame, a window and a width above zero are all needed. The window is missing
// throughout, so neither the flag nor the size can make the panel ready.
TEST_F (ColorShiftingComponentTest, IsNotReadyToPaintWithoutAWindow)
{
    ColorShiftingComponent panel;
    panel.setSize (100, 100);
    EXPECT_FALSE (panel.isReadyToPaint()) << "before any frame painted";
    shared->graphPaintingAllowed.store (true);
    EXPECT_FALSE (panel.isReadyToPaint()) << "no window";
    panel.setSize (0, 100);
    EXPECT_FALSE (panel.isReadyToPaint());
}

// With a window in place, the flag and the width are each taken away while the other conditions
// hold, which shows that each of them counts by itself.
TEST_F (ColorShiftingComponentTest, IsReadyToPaintOnAWindowOnceAFramePaintedGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    juce::Component window;
    ColorShiftingComponent panel;
    window.setSize (200, 100);
    window.addAndMakeVisible (panel);
    panel.setSize (120, 80);
    window.addToDesktop (0);
    window.setVisible (true);
    // Without a peer the next check would pass for lack of a window and say nothing about the
    // flag.
    ASSERT_NE (panel.getPeer(), nullptr);

    EXPECT_FALSE (panel.isReadyToPaint()) << "before any frame painted";
    shared->graphPaintingAllowed.store (true);
    EXPECT_TRUE (panel.isReadyToPaint());
    panel.setSize (0, 80);
    EXPECT_FALSE (panel.isReadyToPaint()) << "at zero width";
    panel.setSize (120, 80);
    shared->graphPaintingAllowed.store (false);
    EXPECT_FALSE (panel.isReadyToPaint());
    window.removeFromDesktop();
}

TEST_F (ColorShiftingComponentTest, LightStrengthIsTheSheetsContrastTimesItsIntensity)
{
    juce::Component panel;
    StyleSheet sheet;
    sheet.setSeedColour (juce::Colour (0xff203040), 1.5f);
    sheet.lightIntensity = 0.5f;
    panel.setLookAndFeel (&sheet);
    // Contrast 1.5 times intensity 0.5 gives 0.75.
    EXPECT_FLOAT_EQ (getLightStrength (panel), 0.75f);

    juce::LookAndFeel_V4 other;
    panel.setLookAndFeel (&other);
    EXPECT_FLOAT_EQ (getLightStrength (panel), 0.0f);
    // Locals are destroyed in reverse order, so both look and feel objects go before the panel,
    // which has to let go of them first.
    panel.setLookAndFeel (nullptr);
}

TEST_F (ColorShiftingComponentTest, LightEdgeSkipsThinRectanglesAndFillsInTheBounds)
{
    ColorShiftingComponent panel;
    panel.setSize (120, 60);
    const auto blank = juce::Image (juce::Image::ARGB, 120, 60, true);

    // Only 3 pixels high, which is too thin for an edge, so the image must stay blank.
    juce::Rectangle<float> thin (10.0f, 10.0f, 50.0f, 3.0f);
    const auto thinImage = tamberlo::test::drawAndSnapshot (120, 60, "light-edge-thin", [&] (juce::Graphics& g)
                                                            { drawLightEdge (g, panel, thin, 4.0f, 1.0f, false); });
    EXPECT_TRUE (imagesEqual (thinImage, blank));

    for (auto flip : { false, true })
    {
        // Declared inside the loop so that it starts empty in both rounds. An empty area stands
        // for the whole component, and drawLightEdge writes those bounds back into it.
        juce::Rectangle<float> whole;
        const auto image = tamberlo::test::drawAndSnapshot (120, 60, flip ? "light-edge-flipped" : "light-edge", [&] (juce::Graphics& g)
                                                            { drawLightEdge (g, panel, whole, 4.0f, 1.0f, flip); });
        EXPECT_EQ (whole, panel.getLocalBounds().toFloat()) << "the bounds are written back";
        EXPECT_GT (image.getPixelAt (60, 0).getAlpha(), 0) << "the outline runs along the top";
        EXPECT_EQ (image.getPixelAt (60, 30).getAlpha(), 0) << "and only the outline";
    }
}

// Both functions run at strength zero here, so over an even ground each pixel has to keep exactly
// the colour it had.
TEST_F (ColorShiftingComponentTest, UnderAnotherLookAndFeelTheLightsChangeNoPixel)
{
    juce::LookAndFeel_V4 other;
    juce::Component panel;
    panel.setLookAndFeel (&other);
    panel.setSize (100, 50);

    juce::Image image (juce::Image::ARGB, 100, 50, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::teal);
    juce::Rectangle<float> area;
    drawLightEdge (g, panel, area, 2.0f, 1.0f, false);
    drawLightSpot (g, panel);

    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ (image.getPixelAt (x, y), juce::Colours::teal) << x << ", " << y;

    panel.setLookAndFeel (nullptr);
}

// Over black the two soft spots of a white light add up to no more than their two alphas
// (0.15 and 0.2 of the strength) allow, wherever the component lies: no opaque disc.
TEST_F (ColorShiftingComponentTest, TheLightSpotOverBlackStaysWithinItsAlpha)
{
    StyleSheet sheet;
    // The strengths, contrast times intensity, are 1, 0.75, 2 and 0.15, each with another size and
    // proportion.
    const struct
    {
        float contrast, intensity;
        int width, height;
    } cases[] = { { 1.0f, 1.0f, 400, 300 }, { 1.5f, 0.5f, 200, 120 }, { 2.0f, 1.0f, 700, 190 }, { 0.5f, 0.3f, 300, 200 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.contrast) + " x " + juce::String (c.intensity) + ", " + juce::String (c.width) + " x " + juce::String (c.height));
        sheet.setSeedColour (juce::Colour (0xff203040), c.contrast);
        sheet.lightIntensity = c.intensity;
        ColorShiftingComponent panel;
        panel.setLookAndFeel (&sheet);
        panel.setSize (c.width, c.height);
        panel.setColour (10036, juce::Colours::white);
        const auto s = getLightStrength (panel);

        juce::Image image (juce::Image::ARGB, c.width, c.height, true);
        {
            // The inner block ends the Graphics object before the pixels are read.
            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);
            drawLightSpot (g, panel);
        }
        int brightest = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                brightest = juce::jmax (brightest, (int) pixel.getRed(), (int) pixel.getGreen(), (int) pixel.getBlue());
            }
        // Two layers with alphas a and b together cover at most 1 - (1 - a) * (1 - b). Strength 1
        // gives 1 - 0.85 * 0.8 = 0.32, or 81.6 of 255, and strength 2 gives 1 - 0.7 * 0.6 = 0.58,
        // or 147.9. jmin keeps an alpha from exceeding 1, and the 2 added below leaves room for
        // rounding.
        const auto limit = 255.0f * (1.0f - (1.0f - juce::jmin (1.0f, 0.15f * s)) * (1.0f - juce::jmin (1.0f, 0.2f * s)));
        EXPECT_LE ((float) brightest, limit + 2.0f);
        EXPECT_GT (brightest, 0) << "the spot shows";
        panel.setLookAndFeel (nullptr);
    }
}

// The spot is kept between frames: drawn again after other components' spots it gives the
// same pixels, and a new light colour shows at once.
TEST_F (ColorShiftingComponentTest, AKeptLightSpotFollowsItsColour)
{
    StyleSheet sheet;
    sheet.lightIntensity = 1.0f;
    ColorShiftingComponent panel, other;
    for (auto* c : { &panel, &other })
    {
        c->setLookAndFeel (&sheet);
        c->setColour (10036, juce::Colours::white);
    }
    panel.setSize (300, 200);
    other.setSize (120, 80);

    // Starts from a fresh black image each time, so two results can differ only by the spot
    // itself.
    const auto spotOf = [] (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        drawLightSpot (g, c);
        return image;
    };
    const auto first = spotOf (panel);
    // Forty widths, from 120 to 159, call for as many other spots in between. Whether the panel's
    // own spot is still kept after them or is made again, its pixels must be the same.
    for (int i = 0; i < 40; ++i)
    {
        other.setSize (120 + i, 80);
        spotOf (other);
    }
    EXPECT_TRUE (imagesEqual (spotOf (panel), first));

    panel.setColour (10036, juce::Colours::red);
    const auto red = spotOf (panel);
    EXPECT_FALSE (imagesEqual (red, first));
    // A red light adds no green to black, so a strong green value would come from the white spot
    // drawn before.
    int greenest = 0;
    for (int y = 0; y < red.getHeight(); ++y)
        for (int x = 0; x < red.getWidth(); ++x)
            greenest = juce::jmax (greenest, (int) red.getPixelAt (x, y).getGreen());
    EXPECT_LT (greenest, 40) << "the red light's spot carries no white one";
    for (auto* c : { &panel, &other })
        c->setLookAndFeel (nullptr);
}

// The framework's monitor lookup dereferences a missing display; headless painting has none.
TEST_F (ColorShiftingComponentTest, WithoutADisplayTheMonitorIsTheTopLevelComponent)
{
    // With a display the lookup would give that display's area instead of the top-level
    // component's, so the check below would not apply.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        GTEST_SKIP() << "this run has a display (it holds window tests); the headless entries check this";

    ColorShiftingComponent top, child;
    top.setBounds (10, 20, 300, 200);
    top.addAndMakeVisible (child);
    child.setBounds (30, 40, 100, 50);

    // The result keeps the top component's own position (10, 20); the child's offset inside it
    // plays no part.
    EXPECT_EQ (getMonitorAreaOf (child), top.getBounds());

    child.setColour (10036, juce::Colours::white);
    // No pixel of this picture is checked: the point is that the panel's paint gets through
    // without a display.
    const auto image = tamberlo::test::paintAndSnapshot (child, "light-without-display");
    juce::Image lit (juce::Image::ARGB, 100, 50, true);
    {
        juce::Graphics g (lit);
        drawLightSpot (g, child);
        // Left empty, so the edge follows the child's whole bounds and crosses the point (50, 0)
        // tested below.
        juce::Rectangle<float> area;
        drawLightEdge (g, child, area, 3.0f, 1.0f, false);
    }
    tamberlo::test::saveSnapshot (lit, "light-spot-and-edge-without-display");
    EXPECT_GT (lit.getPixelAt (50, 0).getAlpha(), 0);
}
