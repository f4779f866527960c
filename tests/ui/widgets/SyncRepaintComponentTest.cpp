/*
 * Checks the pacing of repaints to the display's vertical blanks, and the masks that fade a
 * picture at its edges. The pacing tests feed computed times to onVerticalBlank and collect its
 * answers as a string, so they need neither a display nor waiting, and a failure shows which blank
 * went wrong. The panel and the proxy go through the same helper and have to give the same
 * pattern. The mask tests read single pixels and compare them with the filter's integer
 * arithmetic.
 */
#include "core/shared/SharedDataTestSupport.h"

#include "UiSnapshot.h"
#include "ui/widgets/SyncRepaintComponent.h"

namespace
{
class SyncRepaintComponentTest : public tamberlo::test::SharedDataTest
{
protected:
    void SetUp() override
    {
        // The base class prepares the ground first, and only then is the shared state fetched.
        // TearDown goes the other way round.
        SharedDataTest::SetUp();
        shared = MySharedData::getInstance();
    }

    void TearDown() override
    {
        // The switch lives in the shared state, so it is cleared here even when a test has failed
        // halfway, and before this reference is given up.
        shared->noGraphPainting.store (false);
        shared.reset();
        SharedDataTest::TearDown();
    }

    // Which of `count` blanks of a display at `rate` Hz repainted, as a string of 0 and 1.
    template <typename Paced>
    static std::string blanksThatRepaint (Paced& paced, double rate, int count)
    {
        constexpr double start = 1000.0; // seconds, as the high-resolution counter gives them
        std::string pattern;
        // Each time is worked out from k instead of being summed up, so rounding errors do not
        // build up. At 60 Hz, blank 3 comes at 1000.05 s.
        for (int k = 0; k < count; ++k)
            pattern += paced.onVerticalBlank (start + k / rate) ? '1' : '0';
        return pattern;
    }

    static std::string everyNth (int n, int count)
    {
        // Blank 0 counts as a hit, so the very first blank has to repaint: everyNth (4, 8) is
        // "10001000".
        std::string pattern;
        for (int k = 0; k < count; ++k)
            pattern += k % n == 0 ? '1' : '0';
        return pattern;
    }

    std::shared_ptr<MySharedData> shared;
};
} // namespace

// At most 40 repaints a second, whatever the display's refresh rate.
TEST_F (SyncRepaintComponentTest, RepaintsArePacedToTheDisplaysBlanks)
{
    struct Case
    {
        double rate;
        int every;
    };
    // 1/40 s = 25 ms: four 144 Hz blanks (27.8 ms), two at 60 Hz (33.3 ms), each at 30 Hz.
    const Case cases[] = { { 144.0, 4 }, { 60.0, 2 }, { 30.0, 1 } };
    constexpr int blanks = 48;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        // A new panel for each rate, since the answer to a blank depends on the repaints before
        // it.
        SyncRepaintComponent panel;
        EXPECT_EQ (blanksThatRepaint (panel, c.rate, blanks), everyNth (c.every, blanks));

        juce::Component target;
        SyncRepaintProxy proxy (target);
        EXPECT_EQ (blanksThatRepaint (proxy, c.rate, blanks), everyNth (c.every, blanks));
    }
}

TEST_F (SyncRepaintComponentTest, DisabledPanelsAndPausedGraphsAreNotRepainted)
{
    const std::string never (24, '0');

    SyncRepaintComponent panel;
    panel.setEnabled (false);
    EXPECT_EQ (blanksThatRepaint (panel, 60.0, 24), never);

    juce::Component target;
    // The proxy follows the state of its target: it falls silent when the target is disabled, with
    // nothing set on the proxy itself.
    SyncRepaintProxy proxy (target);
    target.setEnabled (false);
    EXPECT_EQ (blanksThatRepaint (proxy, 60.0, 24), never);
    // Enabled again so that the switch is the only possible cause of the next silence.
    target.setEnabled (true);

    // The developer switch pauses the proxy only; the panel itself keeps going.
    shared->noGraphPainting.store (true);
    EXPECT_EQ (blanksThatRepaint (proxy, 60.0, 24), never);
    // A second panel is needed because the first one is disabled and would stay silent anyway.
    SyncRepaintComponent other;
    EXPECT_EQ (blanksThatRepaint (other, 60.0, 24), everyNth (2, 24));
}

TEST_F (SyncRepaintComponentTest, TheSharedEdgeMaskRampsOverItsOuterFifteenPixels)
{
    const auto& mask = shared->getGlowImage();
    ASSERT_TRUE (mask.isValid());
    EXPECT_EQ (mask.getFormat(), juce::Image::SingleChannel);
    EXPECT_EQ (mask.getBounds(), juce::Rectangle<int> (0, 0, 128, 128));

    const juce::Image::BitmapData pixels (mask, juce::Image::BitmapData::readOnly);
    // The image has a single channel, so the byte at a pixel's address is its whole value.
    const auto at = [&] (int x, int y)
    { return (int) *pixels.getPixelPointer (x, y); };

    EXPECT_EQ (at (0, 0), 0) << "outside the outer square's rounded corner";
    EXPECT_EQ (at (64, 64), 255);
    EXPECT_EQ (at (16, 64), 255);
    // The ramp may stay level from one pixel to the next but must not fall on its way inwards.
    for (int x = 1; x < 16; ++x)
        EXPECT_GE (at (x, 64), at (x - 1, 64)) << x;
    EXPECT_LT (at (3, 64), 128);
}

TEST_F (SyncRepaintComponentTest, EdgeFadeScalesTheMarginByTheMask)
{
    struct Case
    {
        // The margin comes from the height in the first case, 300 and not 2000. The second case
        // reaches the cap.
        int width, height, margin;
    };
    // int(300 x 0.03) = 9; int(2000 x 0.03) = 60, capped at 40.
    const Case cases[] = { { 2000, 300, 9 }, { 2000, 2000, 40 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        EdgeFadeFilter filter;
        EXPECT_EQ (EdgeFadeFilter::marginFor (c.width, c.height, filter.fadeProportion), c.margin);

        const auto colour = juce::Colour (0xffc86432);
        juce::Image source (juce::Image::ARGB, c.width, c.height, false);
        source.clear (source.getBounds(), colour);

        // Starts out cleared, so whatever is read back was drawn by the filter.
        juce::Image faded (juce::Image::ARGB, c.width, c.height, true);
        {
            // The inner block ends the Graphics object before the pixels are read, so that its
            // drawing is complete.
            juce::Graphics g (faded);
            filter.applyEffect (source, g, 1.0f, 1.0f);
        }

        const juce::Image::BitmapData maskPixels (filter.getMask(), juce::Image::BitmapData::readOnly);
        const auto maskAt = [&] (int x, int y)
        { return (juce::uint32) *maskPixels.getPixelPointer (x, y); };

        EXPECT_EQ (faded.getPixelAt (0, 0).getAlpha(), 0) << "the corner is transparent";
        EXPECT_EQ (faded.getPixelAt (c.width / 2, c.height / 2), colour) << "the centre is unchanged";

        // A margin pixel: every channel x (m + 1) / 256.
        const auto x = c.margin / 2, y = c.height / 2;
        const auto m = maskAt (x, y);
        // The pixel has to lie within the ramp. At 0 or 255 the comparison below would not show
        // the scaling at work.
        ASSERT_GT (m, 0u);
        ASSERT_LT (m, 255u);
        // The pixels are premultiplied, so the colours shrink together with alpha. With m = 127
        // the red 200 becomes 200 x 128 >> 8 = 100, and with m = 255 the factor is 256 / 256,
        // which leaves each channel as it was.
        const auto expected = juce::PixelARGB ((juce::uint8) ((255u * (m + 1)) >> 8), (juce::uint8) ((0xc8u * (m + 1)) >> 8),
                                               (juce::uint8) ((0x64u * (m + 1)) >> 8), (juce::uint8) ((0x32u * (m + 1)) >> 8));
        const juce::Image::BitmapData out (faded, juce::Image::BitmapData::readOnly);
        // Read in its stored form, because getPixelAt would undo the premultiplication and bring
        // in rounding.
        const auto* pixel = reinterpret_cast<const juce::PixelARGB*> (out.getPixelPointer (x, y));
        EXPECT_EQ (pixel->getNativeARGB(), expected.getNativeARGB()) << "mask " << m;
        EXPECT_EQ (maskAt (c.margin + 1, y), 255u) << "inside the margin the mask is whole";

        if (c.height == 300)
            tamberlo::test::saveSnapshot (faded.rescaled (1000, 150), "edge-fade-2000x300");
    }
}

TEST_F (SyncRepaintComponentTest, TheEdgeMaskIsRebuiltOnlyForANewSize)
{
    EdgeFadeFilter filter;
    juce::Image target (juce::Image::ARGB, 200, 100, true);
    juce::Graphics g (target);

    juce::Image first (juce::Image::ARGB, 200, 100, true);
    filter.applyEffect (first, g, 1.0f, 1.0f);
    const auto* mask = filter.getMask().getPixelData();

    juce::Image again (juce::Image::ARGB, 200, 100, true);
    filter.applyEffect (again, g, 1.0f, 1.0f);
    // The same pixel data object shows that the mask was kept and not built again with equal
    // contents.
    EXPECT_EQ (filter.getMask().getPixelData(), mask);

    // Only the width differs, so a change in one dimension has to be enough for a rebuild.
    juce::Image larger (juce::Image::ARGB, 300, 100, true);
    filter.applyEffect (larger, g, 1.0f, 1.0f);
    EXPECT_EQ (filter.getMask().getWidth(), 300);
}
