#include "effect_editors/GraphTestSupport.h"

#include "RepaintCounter.h"
#include "UiSnapshot.h"
#include "core/processor/AudioNode.h"
#include "support/TestProcessor.h"
#include "ui/widgets/AudioLevelIndicator.h"

#include <cmath>

using namespace tamberlo::test;

namespace
{
constexpr double meterRate = 48000.0;
constexpr int meterBlock = 480;
constexpr int meterWidth = 20;
constexpr int meterHeight = 300;
// Lit pixels are those drawn with some opacity; the meter paints at 0.75.
constexpr int litAlpha = 30;

// 300 ms of a cosine at a quarter of the rate (samples a, 0, -a, 0): its peak is a and its
// RMS a / sqrt 2 exactly, so the 100 ms level windows read both without rounding.
void feed (TestProcessor& processor, float left, float right)
{
    juce::AudioBuffer<float> buffer (2, meterBlock);
    juce::MidiBuffer midi;
    for (int b = 0; b < 30; ++b)
    {
        for (int i = 0; i < meterBlock; ++i)
        {
            const float shape = (i % 4 == 0) ? 1.0f : (i % 4 == 2 ? -1.0f : 0.0f);
            buffer.setSample (0, i, left * shape);
            buffer.setSample (1, i, right * shape);
        }
        processor.processBlock (buffer, midi);
    }
}

float rmsPosition (float amplitude, float floorDb, float topDb)
{
    const auto db = amplitude > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (amplitude / std::sqrt (2.0f))) : -100.0f;
    return juce::jlimit (0.0f, 1.0f, (db - floorDb) / (topDb - floorDb));
}

// Top of the bar in one column: below the first lit run (the peak marker) the next lit pixel;
// -1 when there is none.
int barTop (const juce::Image& image, int x)
{
    int y = 0;
    const auto lit = [&] (int row)
    { return image.getPixelAt (x, row).getAlpha() > litAlpha; };
    while (y < image.getHeight() && ! lit (y))
        ++y;
    while (y < image.getHeight() && lit (y))
        ++y;
    while (y < image.getHeight() && ! lit (y))
        ++y;
    return y < image.getHeight() ? y : -1;
}

class AudioLevelIndicatorTest : public GraphWindowTest
{
protected:
    void SetUp() override
    {
        GraphWindowTest::SetUp();
        processor = std::make_unique<TestProcessor> (0);
        processor->prepareToPlay (meterRate, meterBlock);
        node = &processor->getOutNode();
        node->getLevel (0); // metering starts with the first question
    }

    void TearDown() override
    {
        meter.reset();
        processor.reset();
        GraphWindowTest::TearDown();
    }

    AudioLevelIndicator& showMeter (int width = meterWidth, int height = meterHeight)
    {
        meter = std::make_unique<AudioLevelIndicator> (node, "out");
        EXPECT_TRUE (showOnWindow (*meter, width, height));
        return *meter;
    }

    // One paint, as the display's refresh gives it (the fader is a child: not painted).
    juce::Image paintOnce (const juce::String& snapshot = {})
    {
        juce::Image image (juce::Image::ARGB, meter->getWidth(), meter->getHeight(), true);
        {
            juce::Graphics g (image);
            meter->paint (g);
        }
        if (snapshot.isNotEmpty())
            saveSnapshot (image, snapshot);
        return image;
    }

    std::unique_ptr<TestProcessor> processor;
    AudioNode* node = nullptr;
    std::unique_ptr<AudioLevelIndicator> meter;
};
} // namespace

// The scale is the node's Volume range, -80 .. 6 dB; each bar's top sits at its RMS.
TEST_F (AudioLevelIndicatorTest, LitHeightFollowsTheLevelGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto& m = showMeter();
    m.setLayoutMode (0);
    EXPECT_FLOAT_EQ (m.floorDb, -80.0f);
    EXPECT_FLOAT_EQ (m.topDb, 6.0f);

    struct Case
    {
        float left, right;
    };
    for (const auto& c : { Case { 0.5f, 0.05f }, Case { 0.01f, 1.0f }, Case { 1.5f, 0.002f } })
    {
        SCOPED_TRACE (juce::String (c.left) + " / " + juce::String (c.right));
        feed (*processor, c.left, c.right);
        const auto image = paintOnce ("level-meter-" + juce::String (c.left));
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto n = rmsPosition (channel == 0 ? c.left : c.right, m.floorDb, m.topDb);
            EXPECT_NEAR (barTop (image, channel == 0 ? meterWidth / 4 : 3 * meterWidth / 4), (1.0f - n) * meterHeight, 2.0f) << channel;
        }
    }
}

// Silence draws no bar; the hold falls by 5 % per paint towards the peak of 0.
TEST_F (AudioLevelIndicatorTest, SilenceDrawsNoBarAndTheHoldFallsGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto& m = showMeter();
    m.setLayoutMode (0);
    feed (*processor, 0.5f, 0.5f);
    paintOnce();
    const auto loud = m.peakHold[0];
    EXPECT_NEAR (loud, (20.0 * std::log10 (0.5) + 80.0) / 86.0, 1.0e-4);

    feed (*processor, 0.0f, 0.0f);
    for (int k = 1; k <= 10; ++k)
    {
        const auto image = paintOnce (k == 1 ? "level-meter-silence" : juce::String());
        EXPECT_NEAR (m.peakHold[0], loud * std::pow (0.95, k), 1.0e-6) << k;
        EXPECT_NEAR (m.peakHold[1], loud * std::pow (0.95, k), 1.0e-6) << k;
        const auto markerTop = (int) std::ceil ((1.0 - m.peakHold[0]) * meterHeight) + 3;
        for (int y = markerTop; y < meterHeight; ++y)
            ASSERT_LE (image.getPixelAt (meterWidth / 4, y).getAlpha(), litAlpha) << "no bar, at " << y;
    }
}

// Blanks repaint while the level moves and while the falling peak marker still has a pixel
// to go; a silent meter whose marker has landed asks for nothing, and a new level repaints.
TEST_F (AudioLevelIndicatorTest, BlanksRepaintOnlyWhileSomethingMoves)
{
    juce::Component holder;
    holder.setSize (meterWidth, meterHeight);
    holder.setVisible (true);
    meter = std::make_unique<AudioLevelIndicator> (node, "out");
    meter->setLayoutMode (0);
    holder.addAndMakeVisible (*meter);
    meter->setBounds (holder.getLocalBounds());
    auto* counter = new CountingImage (holder);
    holder.setCachedComponentImage (counter);
    counter->counting = true;

    double now = 1.0;
    // One blank as the window gives it, then the paint it asked for.
    const auto blank = [&]
    {
        counter->requests.clear();
        meter->onVerticalBlank (now += 1.0);
        if (! counter->requests.isEmpty())
        {
            juce::Image image (juce::Image::ARGB, meterWidth, meterHeight, true);
            juce::Graphics g (image);
            meter->drawMeter (g);
        }
        return ! counter->requests.isEmpty();
    };

    feed (*processor, 0.5f, 0.5f);
    EXPECT_TRUE (blank()) << "a new level";
    feed (*processor, 0.0f, 0.0f);
    int falling = 0;
    while (blank() && falling < 1000)
        ++falling;
    EXPECT_GT (falling, 5) << "the marker falls over several frames";
    EXPECT_LT (falling, 1000) << "and lands";
    for (int k = 0; k < 10; ++k)
        EXPECT_FALSE (blank()) << "silence, landed: " << k;

    feed (*processor, 0.2f, 0.0f);
    EXPECT_TRUE (blank());
    holder.setCachedComponentImage (nullptr);
}

// A peak over the top holds at 1 with the tint at 0.33; at exactly 0.975 of the scale there is
// none. A cosine of peak 1 (0 dB) on a scale of -39 .. 1 dB peaks at 39 / 40 = 0.975.
TEST_F (AudioLevelIndicatorTest, OverloadTintGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto& m = showMeter();
    m.setLayoutMode (0);
    // The green stop, inside every bar below.
    const int y = (int) (0.55f * meterHeight);

    feed (*processor, 0.9f, 0.9f);
    const auto plain = paintOnce().getPixelAt (meterWidth / 4, y);

    feed (*processor, 4.0f, 4.0f);
    for (int k = 0; k < 3; ++k)
        paintOnce();
    EXPECT_DOUBLE_EQ (m.peakHold[0], 1.0);
    const auto tinted = paintOnce ("level-meter-overload").getPixelAt (meterWidth / 4, y);
    // Red at 0.33 over the bar: red rises by a third of the way to full.
    EXPECT_NEAR (tinted.getRed(), plain.getRed() + 0.33f * (255 - plain.getRed()), 12.0f);
    EXPECT_LT (tinted.getGreen(), plain.getGreen());

    MidiParam scale ("scale", juce::NormalisableRange<float> (-39.0f, 1.0f));
    m.setParameter (&scale, true);
    m.setLayoutMode (0);
    feed (*processor, 1.0f, 1.0f);
    ASSERT_FLOAT_EQ (m.toPosition (node->getChannelLevel (0)), 0.975f);
    const auto atEdge = paintOnce().getPixelAt (meterWidth / 4, y);
    EXPECT_NEAR (atEdge.getRed(), plain.getRed(), 3) << "no tint at 0.975";

    EXPECT_EQ (AudioLevelIndicator::overloadAlpha (0.975f), 0.0f);
    EXPECT_NEAR (AudioLevelIndicator::overloadAlpha (0.976f), 0.001f * 0.33f / 0.025f, 1.0e-4f);
    EXPECT_FLOAT_EQ (AudioLevelIndicator::overloadAlpha (1.0f), 0.33f);
    m.setSource (node);
}

// The fader shows only in layout mode 1 above 10 x 30 pixels; setParameter brings mode 1 back.
TEST_F (AudioLevelIndicatorTest, FaderHiddenWhenSmallOrInModeZero)
{
    AudioLevelIndicator m (node, "out");
    ASSERT_NE (m.getSlider(), nullptr);
    EXPECT_EQ (m.getSlider()->sliderStyle, juce::Slider::LinearVertical);
    EXPECT_EQ (m.getSlider()->getParameter(), &node->getVolume());
    EXPECT_EQ (m.getSlider()->getName(), "out");

    struct Case
    {
        int w, h;
        bool shown;
    };
    for (const auto& c : { Case { 20, 120, true }, Case { 10, 120, false }, Case { 20, 30, false }, Case { 11, 31, true } })
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        m.setSize (c.w, c.h);
        EXPECT_EQ (m.getSlider()->isVisible(), c.shown);
        EXPECT_EQ (m.getSlider()->getBounds(), m.getLocalBounds());
    }

    m.setSize (20, 120);
    m.setLayoutMode (0);
    EXPECT_FALSE (m.getSlider()->isVisible());
    m.setParameter (&node->getVolume(), true);
    EXPECT_EQ (m.layoutMode, 1);
    EXPECT_TRUE (m.getSlider()->isVisible());
}

// The fader's default is where 0 dB lies, where the range holds it; a range without 0, or of
// no width, leaves the default alone. A range that starts above its end makes the scale a step
// at its end.
TEST_F (AudioLevelIndicatorTest, RangeSetsScaleAndDefault)
{
    AudioLevelIndicator m (node, "out");
    EXPECT_NEAR (node->getVolume().getDefaultValue(), node->getVolume().getMaxRange().convertTo0to1 (0.0f), 1.0e-3f);

    struct Case
    {
        const char* what;
        float start, end;
        bool zeroInside;
        float floorDb, topDb;
    };
    const Case cases[] = {
        { "around 0", -40.0f, 10.0f, true, -40.0f, 10.0f },
        { "all above 0", 10.0f, 40.0f, false, 10.0f, 40.0f },
        { "no width", -10.0f, -10.0f, false, -10.0f, -10.0f },
        { "start above end", 10.0f, -20.0f, true, -20.0f, -20.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiParam p ("p", juce::NormalisableRange<float> (0.0f, 1.0f));
        p.setDefault (0.7f, true);
        auto range = p.getMaxRange();
        p.getValueObject()->getActiveRangeMode().maxRange = juce::NormalisableRange<float> (c.start, c.end);
        range = p.getMaxRange();
        ASSERT_EQ (range.start, c.start);
        ASSERT_EQ (range.end, c.end);

        m.setParameter (&p, true);
        EXPECT_FLOAT_EQ (m.floorDb, c.floorDb);
        EXPECT_FLOAT_EQ (m.topDb, c.topDb);
        const auto expectedDefault = c.zeroInside ? (0.0f - c.start) / (c.end - c.start) : 0.7f;
        EXPECT_NEAR (p.getValueObject()->getDefault(), expectedDefault, 1.0e-5f);
        EXPECT_TRUE (std::isfinite (p.getValueObject()->getDefault()));

        // The position is finite everywhere: a flat scale is 0 below its top, 1 from it up.
        for (float level : { 0.0f, 0.01f, 0.1f, 1.0f, 10.0f })
        {
            const auto n = m.toPosition (level);
            EXPECT_TRUE (n >= 0.0f && n <= 1.0f) << level;
        }
        if (c.floorDb == c.topDb)
        {
            const auto top = std::pow (10.0f, c.topDb / 20.0f);
            EXPECT_EQ (m.toPosition (top * 0.9f), 0.0f);
            EXPECT_EQ (m.toPosition (top), 1.0f);
            EXPECT_EQ (m.toPosition (top * 2.0f), 1.0f);
        }
        m.setSource (node);
    }
}

// An emptied slot: no fader and an empty meter, until a node comes back.
TEST_F (AudioLevelIndicatorTest, NoSourceDrawsAnEmptyMeterGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto& m = showMeter();
    feed (*processor, 0.5f, 0.5f);
    m.setSource (nullptr);
    EXPECT_EQ (m.getSlider(), nullptr);
    EXPECT_EQ (m.getNumChildComponents(), 0);
    const auto image = paintAndSnapshot (m, "level-meter-no-source");
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
    m.setSource (node);
    EXPECT_NE (m.getSlider(), nullptr);
    EXPECT_TRUE (m.getSlider()->isVisible());
    paintAndSnapshot (m, "level-meter-with-fader");
}

// The first channel whose RMS reaches the fader lights it: when channel 0 does, channel 1 is
// not looked at.
TEST_F (AudioLevelIndicatorTest, GlowTakesTheFirstChannelThatReachesTheFaderGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto& m = showMeter();
    MidiParam fader ("Threshold", juce::NormalisableRange<float> (-80.0f, 6.0f));
    m.setParameter (&fader, false);
    fader.setValueNormalised (0.5f, false);
    auto* slider = m.getSlider();

    struct Case
    {
        float left, right;
        int channel; // -1: none
    };
    for (const auto& c : { Case { 0.001f, 0.002f, -1 }, Case { 1.0f, 4.0f, 0 }, Case { 0.01f, 2.0f, 1 } })
    {
        SCOPED_TRACE (c.channel);
        slider->glowLevel = 0.0f;
        slider->glowColour = {};
        feed (*processor, c.left, c.right);
        paintOnce();
        if (c.channel < 0)
        {
            EXPECT_EQ (slider->glowLevel, 0.0f);
            continue;
        }
        const auto z = rmsPosition (c.channel == 0 ? c.left : c.right, m.floorDb, m.topDb);
        EXPECT_NEAR (slider->glowLevel, z - 0.5f + 0.3f, 1.0e-3f);
        EXPECT_EQ (slider->glowColour, m.levelGradient.getColourAtPosition (0.5));
    }
}
