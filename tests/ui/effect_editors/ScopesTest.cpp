#include "GraphTestSupport.h"

#include "KeptPictures.h"
#include "UiSnapshot.h"
#include "core/chain/GainProcessor.h"
#include "effects/time/StereoizerProcessor.h"
#include "ui/effect_editors/CircleScope.h"
#include "ui/effect_editors/GraphColourIds.h"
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

// The oscilloscope composes its frame itself (background, trail, the light kept in an image) and
// fades only its edges: after each change the kept light and the frame depend on (the light's
// place and strength, the colours, the size) the picture is the one painted through the edge
// fade, and over a window's content the faded edges still show it.
TEST_F (ScopesTest, OscilloscopeComposedFrameIsThePictureThroughTheEdgeFade)
{
    GainProcessor gain;
    gain.prepareToPlay (scopeRate, scopeBlock);
    OscScope scope (&gain);
    scope.setSize (600, 300);
    juce::Image ignored (juce::Image::ARGB, 1, 1, true);
    {
        juce::Graphics g (ignored);
        scope.paint (g); // takes the feed
    }
    int index = 0;
    runSine (gain, 60, 0.7f, 310.0, index);
    const auto paintOn = [&scope] (juce::Colour under)
    {
        juce::Image image (juce::Image::ARGB, scope.getWidth(), scope.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (under);
        scope.paint (g);
        return image;
    };
    const std::pair<const char*, std::function<void()>> steps[] = {
        { "as opened", [] {} },
        { "new samples", [&]
          { runSine (gain, 20, 0.3f, 90.0, index); } },
        { "background colour", [&]
          { scope.setColour (GraphColourIds::background, juce::Colour (0xff302010)); } },
        { "text colour", [&]
          { scope.setColour (GraphColourIds::text, juce::Colours::orange); } },
        { "light colour", [&]
          { scope.setColour (10036, juce::Colours::yellow); } },
        { "resized", [&]
          { scope.setSize (420, 200); } },
    };
    juce::Image previous;
    for (const auto& [name, step] : steps)
    {
        SCOPED_TRACE (name);
        step();
        // Both pictures from the same trail: each paint fades it and strokes the trace again.
        const auto trail = scope.trail.createCopy();
        scope.composeFrames = true;
        const auto composed = paintOn (juce::Colours::white);
        scope.trail = trail.createCopy();
        scope.composeFrames = false;
        const auto plain = paintOn (juce::Colours::white);
        EXPECT_TRUE (samePixels (composed, plain));
        EXPECT_EQ (composed.getPixelAt (0, 0), juce::Colours::white) << "the corner fades to what is under";
        if (previous.isValid() && previous.getBounds() == composed.getBounds())
            EXPECT_FALSE (samePixels (composed, previous)) << "the change shows";
        previous = composed;
    }
    scope.composeFrames = true;
}

TEST_F (ScopesTest, OscilloscopeBelow50PixelsKeepsItsPointCount)
{
    OscScope scope (nullptr);
    scope.setSize (300, 100);
    scope.setSize (49, 100);
    EXPECT_EQ (scope.numPoints, 150);
    EXPECT_EQ (scope.trail.getWidth(), 300);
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

namespace
{
// Frames of the circle scope on a persistent target, as a window keeps what it showed: the
// same seed and feed give the same pictures.
juce::Image paintCircleFrames (CircleScope& scope, GainProcessor& gain, juce::Image target, int frames)
{
    {
        juce::Graphics g (target);
        scope.paint (g); // takes the feed
    }
    auto feed = gain.getOutNode().getOrCreateFifo (0);
    float phase = 0.0f;
    for (int f = 0; f < frames; ++f)
    {
        for (int i = 0; i < CircleScope::maxSamples; ++i, phase += 0.07f)
            feed->writeValue (0.8f * std::sin (phase) * (0.6f + 0.4f * std::sin (0.001f * phase)));
        juce::Graphics g (target);
        scope.paint (g);
    }
    return target;
}

// The biggest difference of any premultiplied channel between two ARGB images of one size.
int largestChannelDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    int largest = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            for (int k = 0; k < 4; ++k)
                largest = juce::jmax (largest, std::abs ((int) pa.getPixelPointer (x, y)[k] - (int) pb.getPixelPointer (x, y)[k]));
    return largest;
}
} // namespace

// The one-pass trail step gives what fading the back image and drawing the front over it
// through the transform with high quality give, but for the moved picture's own antialiased
// rim; and what it reports as the back's content holds every pixel that is not clear.
TEST_F (ScopesTest, CircleScopeTrailStepMatchesAFadeAndATransformedDraw)
{
    const int w = 160, h = 120;
    const auto blobs = [&] (juce::Image image, juce::Colour colour, float x)
    {
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (colour, x, 50.0f, colour.withAlpha (0.0f), x + 45.0f, 50.0f, true));
        g.fillEllipse (x - 45.0f, 5.0f, 90.0f, 90.0f);
        g.setColour (colour.withRotatedHue (0.4f));
        g.drawLine (10.0f, 100.0f, 150.0f, 20.0f, 3.0f);
        return image;
    };
    struct Case
    {
        const char* name;
        juce::AffineTransform transform;
        float fade;
    };
    const Case cases[] = {
        { "turn and zoom in", juce::AffineTransform::rotation (0.05f, 70.0f, 60.0f).scaled (1.06f, 1.06f, 70.0f, 60.0f), 0.75f },
        { "turn back and zoom out", juce::AffineTransform::rotation (-0.06f, 80.0f, 55.0f).scaled (0.98f, 0.98f, 80.0f, 55.0f), 0.9f },
        { "still", juce::AffineTransform(), 0.6f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto front = blobs (juce::Image (juce::Image::ARGB, w, h, true), juce::Colour (0xff2040e0), 60.0f);
        auto expected = blobs (juce::Image (juce::Image::ARGB, w, h, true), juce::Colour (0xc0e08020), 100.0f);
        auto back = expected.createCopy();

        expected.multiplyAllAlphas (c.fade);
        {
            juce::Graphics g (expected);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImageTransformed (front, c.transform);
        }
        const auto box = CircleScope::stepTrail (back, front, c.transform, c.fade, { 0, 0, w, h });

        // Inside the moved front's rim, 3 pixels in.
        const auto inner = juce::Rectangle<float> (3.0f, 3.0f, (float) w - 6.0f, (float) h - 6.0f);
        int largest = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                auto p = juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f).transformedBy (c.transform.inverted());
                if (c.transform.isIdentity() || inner.contains (p))
                    largest = juce::jmax (largest, largestChannelDifference (back, expected, { x, y, 1, 1 }));
                if (back.getPixelAt (x, y).getARGB() != 0)
                    ASSERT_TRUE (box.contains (x, y)) << x << ", " << y;
            }
        EXPECT_LE (largest, 2);
    }
}

// The frame is composed from caches (the trail, the vignette, the frame): a new
// palette colour or a new size shows in the next frame; and frames at the panel's size are
// written for people to compare.
TEST_F (ScopesTest, CircleScopeFramesFollowTheColourAndTheSize)
{
    GainProcessor gain;
    gain.prepareToPlay (scopeRate, scopeBlock);
    CircleScope scope (&gain);
    scope.seedDrift (84);
    scope.setSize (620, 420);
    juce::Image window (juce::Image::ARGB, 620, 420, false);
    window.clear (window.getBounds(), juce::Colours::black);
    saveSnapshot (paintCircleFrames (scope, gain, window, 60), "circle-scope-60-frames");

    // Silent from here: with the trail's first frames gone the corners show the vignette.
    GainProcessor quiet;
    CircleScope silent (&quiet);
    silent.setSize (620, 420);
    const auto corner = [&silent] (juce::Colour edge, int w, int h)
    {
        silent.setColour (GraphColourIds::background, edge);
        if (silent.getWidth() != w || silent.getHeight() != h)
            silent.setSize (w, h);
        juce::Image target (juce::Image::ARGB, w, h, true);
        juce::Graphics g (target);
        silent.paint (g);
        return target;
    };
    const auto red = corner (juce::Colours::red, 620, 420).getPixelAt (619, 210);
    EXPECT_GT (red.getRed(), 60);
    EXPECT_EQ (red.getGreen(), 0);
    const auto green = corner (juce::Colours::lime, 620, 420).getPixelAt (619, 210);
    EXPECT_EQ (green.getRed(), 0) << "the new colour";
    EXPECT_GT (green.getGreen(), 60);

    // At the right edge's middle the vignette is at its 0.33 whatever the width, on black.
    const auto smaller = corner (juce::Colours::lime, 400, 300);
    EXPECT_NEAR (smaller.getPixelAt (399, 150).getGreen(), 84, 3) << "the new size";
    EXPECT_EQ (smaller.getPixelAt (150, 150), juce::Colours::black);
}

// The scope says it is opaque: its frame covers whatever the window held there before (a
// window that keeps its last picture would otherwise show it through the faded trail).
TEST_F (ScopesTest, CircleScopeFrameCoversWhatWasUnder)
{
    const auto framesOn = [] (juce::Colour under)
    {
        GainProcessor gain;
        gain.prepareToPlay (scopeRate, scopeBlock);
        CircleScope scope (&gain);
        scope.seedDrift (84);
        scope.setSize (620, 420);
        EXPECT_TRUE (scope.isOpaque());
        juce::Image window (juce::Image::ARGB, 620, 420, false);
        window.clear (window.getBounds(), under);
        return paintCircleFrames (scope, gain, window, 20);
    };
    const auto onWhite = framesOn (juce::Colours::white);
    EXPECT_TRUE (samePixels (onWhite, framesOn (juce::Colours::black)));
    EXPECT_EQ (onWhite.getPixelAt (310, 5), juce::Colours::black) << "the vignette's clear middle on black";
}
