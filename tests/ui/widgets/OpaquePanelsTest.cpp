#include "sampler/BeatSequence.h"
#include "ui/modulation/CurveEditor.h"
#include "ui/sampler/StepSeqRow.h"
#include "ui/widgets/PixelLayer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
constexpr int displayColourId = 10034;

/** A parent that paints itself red: what shows of it under a panel is what the panel lets through. */
struct RedParent : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::red); }
};

juce::Image paintFrame (juce::Component& parent)
{
    juce::Image image (juce::Image::ARGB, parent.getWidth(), parent.getHeight(), true);
    juce::Graphics g (image);
    parent.paintEntireComponent (g, true);
    return image;
}

int redPixelsWithin (const juce::Image& image, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            n += c.getRed() > c.getGreen() + 40 && c.getRed() > c.getBlue() + 40 ? 1 : 0;
        }
    return n;
}
} // namespace

// Panels that fill their bounds with the display colour are opaque while that colour is, so the
// frame skips what lies under them; a translucent display colour lets the parent show through
// again from the next frame, and an opaque one hides it again.
TEST (OpaquePanels, OpaqueWhileTheirDisplayColourIs)
{
    Curve curve;
    BeatSequence sequence;
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<juce::Component>()> make;
    };
    const Case cases[] = {
        { "curve editor", [&]
          { return std::make_unique<CurveEditor> (&curve); } },
        { "step row", [&]
          { return std::make_unique<StepSeqRow> (sequence, 60); } },
    };
    const auto grey = juce::Colour (0xff404448);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RedParent parent;
        parent.setSize (120, 80);
        auto panel = c.make();
        parent.addAndMakeVisible (*panel);
        panel->setBounds (10, 10, 100, 60);
        const auto inner = panel->getBounds().reduced (6);
        // The curve editor keeps colours of its own; the step row takes its parent's palette
        // again when the background moves.
        const auto setDisplay = [&] (juce::Colour background, juce::Colour display)
        {
            parent.setColour (10000, background);
            for (auto* target : { static_cast<juce::Component*> (&parent), panel.get() })
                target->setColour (displayColourId, display);
        };

        setDisplay (juce::Colours::darkgrey, grey);
        paintFrame (parent);
        EXPECT_TRUE (panel->isOpaque());
        EXPECT_EQ (redPixelsWithin (paintFrame (parent), inner), 0);

        setDisplay (juce::Colours::black, grey.withAlpha (0.5f));
        paintFrame (parent);
        EXPECT_FALSE (panel->isOpaque());
        EXPECT_GT (redPixelsWithin (paintFrame (parent), inner), inner.getWidth() * inner.getHeight() / 2);

        setDisplay (juce::Colours::darkgrey, grey);
        paintFrame (parent);
        EXPECT_TRUE (panel->isOpaque());
        EXPECT_EQ (redPixelsWithin (paintFrame (parent), inner), 0);
    }
}

// The row blend used for kept layers gives what the framework's pixel blend gives, for every
// alpha over a spread of destinations, at every row length around the four-pixel steps.
TEST (OpaquePanels, RowBlendMatchesTheFrameworksPixelBlend)
{
    juce::Random random (7);
    std::vector<juce::PixelARGB> sources, destinations;
    for (int alpha = 0; alpha < 256; ++alpha)
        for (int k = 0; k < 8; ++k)
        {
            // Premultiplied: no component above the alpha, the corners included.
            const auto component = [&]
            { return (juce::uint8) (k == 0 ? 0 : k == 1 ? alpha
                                                        : random.nextInt (alpha + 1)); };
            juce::PixelARGB s;
            s.setARGB ((juce::uint8) alpha, component(), component(), component());
            sources.push_back (s);
            juce::PixelARGB d;
            const auto da = (juce::uint8) (k == 2 ? 0 : k == 3 ? 255
                                                               : random.nextInt (256));
            d.setARGB (da, (juce::uint8) random.nextInt (da + 1), (juce::uint8) random.nextInt (da + 1), (juce::uint8) random.nextInt (da + 1));
            destinations.push_back (d);
        }

    for (const int length : { 1, 3, 4, 5, 7, 8, 9, 13, (int) sources.size() })
    {
        SCOPED_TRACE (length);
        auto blended = destinations;
        PixelLayer::blendRow (reinterpret_cast<juce::uint8*> (blended.data()), reinterpret_cast<const juce::uint8*> (sources.data()), length);
        for (size_t i = 0; i < blended.size(); ++i)
        {
            auto expected = destinations[i];
            if ((int) i < length)
                expected.blend (sources[i]);
            ASSERT_EQ (blended[i].getNativeARGB(), expected.getNativeARGB()) << "pixel " << i;
        }
    }
}
