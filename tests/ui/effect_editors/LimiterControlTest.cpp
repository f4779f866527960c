/*
 * Checks a limiter's control strip against a real limiter in both directions: slider and button
 * changes must reach the limiter, and a loaded state or the current gain must show on the strip.
 * The fixture owns both objects, and the strip holds the limiter it was built on, so the strip
 * goes first at teardown. Lengths are milliseconds on the sliders but samples in the limiter, so
 * the tests set the shared sample rate before they compare the two. Button clicks and loaded
 * states arrive through posted messages, which have to be pumped before anything is read.
 */
#include "GraphTestSupport.h"

#include "UiSnapshot.h"
#include "core/processor/SimpleLimiter.h"
#include "ui/effect_editors/LimiterControl.h"

#include <cmath>
#include <limits>

using namespace tamberlo::test;

namespace limiter_control_test
{
constexpr int limiterStripWidth = 80, limiterStripHeight = 300;

class LimiterControlTest : public GraphWindowTest
{
protected:
    // The base fixture is set up first. The strip starts 80 px wide, above the 50 px limit, so its
    // knobs already have their places in each test.
    void SetUp() override
    {
        GraphWindowTest::SetUp();
        strip = std::make_unique<LimiterControl> (limiter);
        strip->setSize (limiterStripWidth, limiterStripHeight);
    }

    void TearDown() override
    {
        // The strip has a parent only after a test has shown it on a window; it is detached before
        // it is destroyed.
        if (strip != nullptr && strip->getParentComponent() != nullptr)
            strip->getParentComponent()->removeChildComponent (strip.get());
        strip.reset();
        // The rate is shared state, so it goes back to 0 and the next test does not inherit 44100
        // or 48000.
        shared->setHostSampleRate (0.0f);
        GraphWindowTest::TearDown();
    }

    // The strip's own painting, without its controls on top.
    juce::Image paintStrip()
    {
        juce::Image image (juce::Image::ARGB, strip->getWidth(), strip->getHeight(), true);
        juce::Graphics g (image);
        strip->paint (g);
        return image;
    }

    // The rows of the ceiling bar's middle column in the bar's gold hue.
    int reductionRows (const juce::Image& image) const
    {
        // The slider's bounds are in the strip's coordinates, which are also the image's.
        // Saturation separates the coloured bar from greyish pixels without depending on an exact
        // shade.
        const auto bar = strip->ceilingSlider.getBounds();
        int rows = 0;
        for (int y = bar.getY(); y < bar.getBottom(); ++y)
        {
            const auto c = image.getPixelAt (bar.getCentreX(), y);
            if (c.getSaturation() > 0.5f)
                ++rows;
        }
        return rows;
    }

    // Full-scale noise through the limiter until its gain has settled near the target.
    bool limitNoiseUntil (float gain)
    {
        // The fixed seed gives the same noise on each run. Every 64th sample is exactly 1.0, so a
        // block of 256 has four full-scale peaks per channel and the level does not depend on
        // chance. The loop gives up after 4000 blocks and returns false.
        juce::AudioBuffer<float> block (2, 256);
        juce::Random random (7);
        for (int b = 0; b < 4000; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    block.setSample (c, i, i % 64 == 0 ? 1.0f : 2.0f * random.nextFloat() - 1.0f);
            limiter.process (block);
            if (std::abs (limiter.getGain() - gain) < 0.005f)
                return true;
        }
        return false;
    }

    // Declared before the strip, so it is also destroyed after it.
    SimpleLimiter limiter;
    std::unique_ptr<LimiterControl> strip;
};
} // namespace limiter_control_test

using namespace limiter_control_test;

// Each control writes its limiter field; attack and release go in samples at the shared rate,
// the hold with the attack.
TEST_F (LimiterControlTest, ControlsWriteTheLimiterAtTheSharedRate)
{
    shared->setHostSampleRate (48000.0f);
    // The synchronous notification runs the slider's callback before setValue returns, so the
    // limiter can be read at once. 10 ms at 48000 Hz is 480 samples, and the hold is half of that,
    // 240.
    strip->attackSlider.setValue (10.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (limiter.getAttack(), 480.0f);
    EXPECT_EQ (limiter.getHoldLength(), 240);
    strip->releaseSlider.setValue (100.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (limiter.getRelease(), 4800.0f);
    strip->ceilingSlider.setValue (-7.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (limiter.getThreshold(), -7.5f);

    ASSERT_TRUE (limiter.isEnabled());
    // triggerClick only posts the click; the button and the limiter change when the queue is
    // pumped.
    strip->enableButton.triggerClick();
    ASSERT_TRUE (pumpPostedCalls());
    EXPECT_FALSE (strip->enableButton.getToggleState());
    EXPECT_FALSE (limiter.isEnabled());
    strip->enableButton.triggerClick();
    ASSERT_TRUE (pumpPostedCalls());
    EXPECT_TRUE (limiter.isEnabled());

    EXPECT_EQ (strip->enableButton.getName(), "enable");
    EXPECT_EQ (strip->enableButton.iconIndex[0], 0);
    EXPECT_EQ (strip->enableButton.iconIndex[4], 1);
}

TEST_F (LimiterControlTest, WithoutARateTheLengthsStayAsTheyAre)
{
    // Both sources of a rate are cleared, as milliseconds cannot become samples without one. The
    // 300 samples set directly must then survive the slider's change.
    shared->setHostSampleRate (0.0f);
    shared->getDeviceSetup().sampleRate = 0.0;
    limiter.setAttack (300.0f);
    strip->attackSlider.setValue (10.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (limiter.getAttack(), 300.0f);
}

// 6 dB of reduction fills a quarter of the ceiling bar from its top; off, there is no bar.
TEST_F (LimiterControlTest, ReductionBarFollowsTheLimitersGain)
{
    struct Case
    {
        float gain, reduction;
    };
    // The full bar stands for 24 dB: a gain of 0.5 is 6.02 dB down and 6.02 / 24 = 0.2509. A gain
    // of 0.01 is 40 dB down and stops at 1, as does 0, whose logarithm has no finite value.
    const Case cases[] = { { 1.0f, 0.0f }, { 0.5f, 0.2509f }, { std::pow (10.0f, -12.0f / 20.0f), 0.5f }, { 0.01f, 1.0f }, { 0.0f, 1.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (LimiterControl::reductionFor (c.gain), c.reduction, 1.0e-3f) << c.gain;

    // Full-scale input over a -6 dB threshold needs a gain of about 0.501, within the 0.005 that
    // the wait accepts around 0.5.
    limiter.setThreshold (-6.0f);
    limiter.setAttack (44.1f);
    ASSERT_TRUE (limitNoiseUntil (0.5f)) << limiter.getGain();
    const auto image = paintStrip();
    saveSnapshot (image, "limiter-strip-reducing");
    // No audio runs after the painting, so the gain read here is the one that was drawn. For a bar
    // 226 px high, a reduction of 0.25 gives 56 rows.
    const int expected = (int) ((float) strip->ceilingSlider.getHeight() * LimiterControl::reductionFor (limiter.getGain()));
    EXPECT_NEAR (reductionRows (image), strip->ceilingSlider.getHeight() / 4, 1);
    EXPECT_NEAR (reductionRows (image), expected, 1);
    EXPECT_EQ (image.getPixelAt (strip->ceilingSlider.getBounds().getCentreX(), strip->ceilingSlider.getY() + 1).getSaturation() > 0.5f, false)
        << "the bar starts 2 px inside";

    limiter.setEnabled (false);
    EXPECT_EQ (reductionRows (paintStrip()), 0);
}

// The knobs take their places only on a strip wider than 50 px, and keep them when narrower.
TEST_F (LimiterControlTest, KnobsArePlacedOnlyAbove50Pixels)
{
    // This strip has never been wider than 50 px, so its knobs still have empty bounds, while the
    // ceiling bar is laid out at that width too.
    LimiterControl narrow (limiter);
    narrow.setSize (50, 300);
    EXPECT_TRUE (narrow.attackSlider.getBounds().isEmpty());
    EXPECT_EQ (narrow.ceilingSlider.getBounds(), juce::Rectangle<int> (0, 70, 20, 226));

    struct Case
    {
        int width, height;
        juce::Rectangle<int> attack, release;
    };
    // The order matters: the last two sizes expect the places left by 51 x 100. When placed, a
    // knob ends 4 px from the right edge: 43 + 33 = 76 of 80, and 14 + 33 = 47 of 51.
    const Case cases[] = {
        { 80, 300, { 43, 83, 33, 33 }, { 43, 193, 33, 33 } },
        { 51, 100, { 14, 16, 33, 33 }, { 14, 59, 33, 33 } },
        { 50, 300, { 14, 16, 33, 33 }, { 14, 59, 33, 33 } },
        { 10, 50, { 14, 16, 33, 33 }, { 14, 59, 33, 33 } },
    };
    for (const auto& c : cases)
    {
        strip->setSize (c.width, c.height);
        EXPECT_EQ (strip->attackSlider.getBounds(), c.attack) << c.width << " x " << c.height;
        EXPECT_EQ (strip->releaseSlider.getBounds(), c.release) << c.width << " x " << c.height;
        EXPECT_EQ (strip->enableButton.getBounds(), juce::Rectangle<int> (0, 0, 20, 20));
    }
}

// A restored limiter comes back through its change message; values outside a control's range
// show as its nearest end and only finite values go back.
TEST_F (LimiterControlTest, LoadedStateReachesTheControlsGui)
{
    shared->setHostSampleRate (44100.0f);
    ASSERT_TRUE (showOnWindow (*strip, limiterStripWidth, limiterStripHeight));
    ASSERT_TRUE (pumpPostedCalls());

    // The loaded attack and release are in samples, the shown ones in milliseconds: at 44100 Hz,
    // 441 samples show as 10 ms. 441000 samples would be 10000 ms and show as 2500, the slider's
    // upper end. NaN shows as the lower end.
    struct Case
    {
        bool on;
        double threshold, attack, release;
        double shownCeiling, shownAttack, shownRelease;
    };
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    // Each case changes every shown value, so each control writes back what it shows.
    const Case cases[] = {
        { false, -9.0, 441.0, 4410.0, -9.0, 10.0, 100.0 },
        { true, nan, nan, nan, -12.0, 0.1, 5.0 },
        { true, -6.0, 1.0e9, inf, -6.0, 20.0, 2500.0 },
        { true, -6.5, -1.0, 0.0, -6.5, 0.1, 5.0 },
        { true, 0.0, 44.1, 441000.0, -3.0, 1.0, 2500.0 },
        { true, -20.0, 0.0, -5.0, -12.0, 0.1, 5.0 },
    };
    for (const auto& c : cases)
    {
        juce::ValueTree state ("state");
        state.setProperty ("useLimiter", c.on, nullptr);
        state.setProperty ("limThreshold", c.threshold, nullptr);
        state.setProperty ("limAtt", c.attack, nullptr);
        state.setProperty ("limRel", c.release, nullptr);
        limiter.loadState (state);
        // The change message arrives later, so the test waits until all three sliders show the new
        // values.
        ASSERT_TRUE (pumpUntil ([&]
                                { return std::abs (strip->attackSlider.getValue() - c.shownAttack) < 1.0e-6
                                         && std::abs (strip->releaseSlider.getValue() - c.shownRelease) < 1.0e-6
                                         && std::abs (strip->ceilingSlider.getValue() - c.shownCeiling) < 1.0e-6; }))
            << c.threshold << " " << c.attack << " " << c.release;
        ASSERT_TRUE (pumpPostedCalls()); // the sliders' own notifications
        EXPECT_EQ (strip->enableButton.getToggleState(), c.on);
        // The limiter now holds what the sliders show, not what was loaded: a loaded attack of
        // 1.0e9 samples has become 20 ms, or 882 samples.
        EXPECT_NEAR (limiter.getThreshold(), c.shownCeiling, 1.0e-5);
        EXPECT_NEAR (limiter.getAttack(), c.shownAttack * 44.1, 1.0e-3);
        EXPECT_NEAR (limiter.getRelease(), c.shownRelease * 44.1, 1.0e-2);
    }
    paintAndSnapshot (*strip, "limiter-strip");
}
