#include "GraphTestSupport.h"

#include "UiSnapshot.h"
#include "core/chain/GainProcessor.h"
#include "effects/time/StereoizerProcessor.h"
#include "ui/effect_editors/CircleScope.h"
#include "ui/effect_editors/OscScope.h"

using namespace tamberlo::test;

namespace
{
constexpr double scopeRate = 44100.0;
constexpr int scopeBlock = 256;

void runSine (InternalPlugin& p, int blocks, float amplitude, double hz, int& index)
{
    juce::AudioBuffer<float> buffer (2, scopeBlock);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < scopeBlock; ++i, ++index)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * index / scopeRate));
        p.processBlock (buffer, midi);
    }
}

// The ys of a trace's own points (the two guard sub-paths left out).
std::vector<float> traceYs (const juce::Path& path)
{
    std::vector<float> ys;
    int element = 0;
    for (juce::Path::Iterator it (path); it.next(); ++element)
        if (element >= 2)
            ys.push_back (it.y1);
    return ys;
}

class ScopesTest : public GraphWindowTest
{
};
} // namespace

TEST_F (ScopesTest, OscilloscopeDrainsItsFeedAndSpansTheMiddle90Percent)
{
    GainProcessor gain;
    gain.prepareToPlay (scopeRate, scopeBlock);
    OscScope scope (&gain);
    scope.setSize (400, 100);
    ASSERT_EQ (scope.numPoints, 200);

    {
        SCOPED_TRACE ("silence");
        const auto ys = traceYs (scope.buildTrace (400.0f, 100.0f));
        ASSERT_EQ ((int) ys.size(), 200);
        for (auto y : ys)
            EXPECT_FLOAT_EQ (y, 50.0f) << "a flat line in the middle";
    }

    paintAndSnapshot (scope, "osc-scope-silence"); // the first paint asks for the feed
    auto feed = gain.getOutNode().getOrCreateFifo (0);
    int index = 0;
    runSine (gain, 40, 0.8f, 7.0, index);
    ASSERT_GT (feed->getNumReady(), 0);

    paintAndSnapshot (scope, "osc-scope-sine");
    EXPECT_EQ (feed->getNumReady(), 0) << "the paint read everything waiting";

    const auto ys = traceYs (scope.buildTrace (400.0f, 100.0f));
    ASSERT_FALSE (ys.empty());
    EXPECT_NEAR (*std::min_element (ys.begin(), ys.end()), 5.0f, 0.5f);
    EXPECT_NEAR (*std::max_element (ys.begin(), ys.end()), 95.0f, 0.5f);
}

// Blanks repaint a scope for new samples from its processor's blocks and while their trail
// fades, then no more: a scope with no audio costs nothing.
TEST_F (ScopesTest, ScopesRepaintOnlyForNewSamplesAndTheirFadingTrail)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<SyncRepaintComponent> (InternalPlugin*)> make;
        int fadingFrames;
    };
    const Case cases[] = {
        { "oscilloscope", [] (InternalPlugin* p)
          { return std::make_unique<OscScope> (p); },
          OscScope::fadingFrames },
        { "circle scope", [] (InternalPlugin* p)
          { return std::make_unique<CircleScope> (p); },
          CircleScope::fadingFrames },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GainProcessor gain;
        gain.prepareToPlay (scopeRate, scopeBlock);
        auto scope = c.make (&gain);
        scope->setSize (400, 100);
        double now = 1000.0;
        // Blanks at 30 Hz, each due; a blank that repaints is followed by the paint.
        auto repaintsOver = [&] (int blanks)
        {
            int repainted = 0;
            for (int k = 0; k < blanks; ++k)
            {
                now += 1.0 / 30.0;
                if (scope->onVerticalBlank (now))
                {
                    ++repainted;
                    scope->createComponentSnapshot (scope->getLocalBounds());
                }
            }
            return repainted;
        };

        EXPECT_EQ (repaintsOver (1), 1) << "the first frame, which takes the feed";
        EXPECT_EQ (repaintsOver (c.fadingFrames), c.fadingFrames);
        EXPECT_EQ (repaintsOver (100), 0) << "no audio";

        int index = 0;
        runSine (gain, 4, 0.8f, 7.0, index);
        EXPECT_EQ (repaintsOver (1), 1) << "new samples";
        EXPECT_EQ (repaintsOver (c.fadingFrames), c.fadingFrames) << "the trail fades";
        EXPECT_EQ (repaintsOver (100), 0) << "silent again";
    }
}

// The goniometer's canvas repaints for a frame's worth of new pairs from the widener's blocks;
// with nothing new its picture stays as it is.
TEST_F (ScopesTest, GoniometerRepaintsOnlyForNewSamples)
{
    StereoizerProcessor widener;
    widener.prepareToPlay (scopeRate, scopeBlock);
    Goniometer scope (widener.getLeftDisplayQueue(), widener.getRightDisplayQueue());
    scope.setSize (200, 200);
    double now = 1000.0;
    // A blank that repaints is followed by the render the canvas's paint does on a window.
    auto repaintsOver = [&] (int blanks)
    {
        int repainted = 0;
        for (int k = 0; k < blanks; ++k)
        {
            now += 1.0 / 30.0;
            if (scope.canvas.onVerticalBlank (now))
            {
                ++repainted;
                scope.renderFrame();
            }
        }
        return repainted;
    };

    EXPECT_EQ (repaintsOver (100), 0) << "no audio";
    int index = 0;
    runSine (widener, 8, 0.8f, 7.0, index);
    ASSERT_GE (widener.getLeftDisplayQueue()->getNumReady(), 20);
    EXPECT_EQ (repaintsOver (1), 1) << "new samples";
    EXPECT_EQ (widener.getLeftDisplayQueue()->getNumReady(), 0);
    EXPECT_EQ (repaintsOver (100), 0) << "silent again";
}

TEST_F (ScopesTest, OscilloscopeBelow50PixelsKeepsItsPointCount)
{
    OscScope scope (nullptr);
    scope.setSize (300, 100);
    scope.setSize (49, 100);
    EXPECT_EQ (scope.numPoints, 150);
    EXPECT_EQ (scope.images[0].getWidth(), 300);
    scope.setSize (4000, 100);
    EXPECT_EQ (scope.numPoints, 1024);
}

// Left along x, right along y: L = R lights the falling diagonal of the picture, L = -R the
// rising one; a backlog under 20 pairs draws nothing and stays in the queues.
TEST_F (ScopesTest, GoniometerDrawsStereoOnItsDiagonalsGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    struct Case
    {
        const char* name;
        float sign;
    };
    for (const auto& c : { Case { "same", 1.0f }, Case { "opposite", -1.0f } })
    {
        SCOPED_TRACE (c.name);
        StereoizerProcessor widener;
        Goniometer scope (widener.getLeftDisplayQueue(), widener.getRightDisplayQueue());
        ASSERT_TRUE (showOnWindow (scope, 200, 200));

        for (int i = 0; i < 19; ++i)
        {
            widener.getLeftDisplayQueue()->writeValue (0.5f);
            widener.getRightDisplayQueue()->writeValue (0.5f * c.sign);
        }
        paintCanvas (scope);
        for (int y = 0; y < 200; y += 7)
            for (int x = 0; x < 200; x += 7)
                ASSERT_EQ (scope.getFrontImage().getPixelAt (x, y).getAlpha(), 0);
        EXPECT_EQ (widener.getLeftDisplayQueue()->getNumReady(), 19);

        for (int i = 0; i < 300; ++i)
        {
            const float l = std::sin ((float) i * 0.05f) * 1.6f;
            widener.getLeftDisplayQueue()->writeValue (l);
            widener.getRightDisplayQueue()->writeValue (l * c.sign);
        }
        widener.getLeftDisplayQueue()->writeValue (std::numeric_limits<float>::quiet_NaN());
        widener.getRightDisplayQueue()->writeValue (std::numeric_limits<float>::infinity());
        paintCanvas (scope);
        const auto& picture = scope.getFrontImage();
        saveSnapshot (picture, juce::String ("goniometer-") + c.name);

        int lit = 0;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                if (picture.getPixelAt (x, y).getAlpha() > 64)
                {
                    ++lit;
                    const float off = c.sign > 0.0f ? (float) (x - y) : (float) (x + y - 200);
                    ASSERT_LE (std::abs (off) / std::sqrt (2.0f), 1.5f) << x << ", " << y;
                }
        EXPECT_GT (lit, 100);
        EXPECT_EQ (widener.getLeftDisplayQueue()->getNumReady(), 0);
        window.removeFromDesktop();
        window.removeChildComponent (&scope);
    }
}

TEST_F (ScopesTest, NonNumbersAndFarSamplesLandInsideOrNowhere)
{
    EXPECT_EQ (Goniometer::pixelFor (std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 200, 100), juce::Point<int> (100, 50));

    LockFreeQueue queue (16);
    for (float v : { 1.0f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(), 0.5f })
        queue.writeValue (v);
    juce::Array<float> ring;
    ring.insertMultiple (0, 9.0f, 3);
    EXPECT_EQ (readQueueIntoRing (queue, ring, -1), 0);
    EXPECT_EQ (queue.getNumReady(), 4);
    EXPECT_EQ (readQueueIntoRing (queue, ring, 2), 3) << "the oldest surplus goes";
    EXPECT_EQ (ring[2], 0.0f);
    EXPECT_EQ (ring[0], 0.0f);
    EXPECT_EQ (ring[1], 0.5f);
}
