/*
 * Paints a rounded gradient with a lit edge, either directly or by way of a kept image. Both ways
 * take the colour from resolvedTop, the shape from fillPanel and the border from drawEdge, so a
 * change to one of these shows in both. The class also stores the two colours its image was made
 * with, and compares them and the size at each draw.
 */
#include "ui/modulation/ModPanelBackground.h"

#include "ui/widgets/ColorShiftingComponent.h"

namespace
{
juce::Colour resolvedTop (const juce::Component& component, juce::Colour topColour)
{
    return topColour == juce::Colours::transparentBlack ? component.findColour (10020) : topColour;
}

void fillPanel (juce::Graphics& g, int width, int height, juce::Colour top, juce::Colour bottom)
{
    const auto h = (float) height;
    g.setGradientFill (juce::ColourGradient::vertical (top, 0.0f, bottom, h));
    g.fillRoundedRectangle (1.0f, 1.0f, (float) width - 2.0f, h - 2.0f, 4.0f);
}

void drawEdge (juce::Graphics& g, juce::Component& component)
{
    auto area = component.getLocalBounds().toFloat();
    drawLightEdge (g, component, area, 4.0f, 1.0f, true);
}
} // namespace

void drawModPanelBackground (juce::Graphics& g, juce::Component& component, juce::Colour topColour)
{
    fillPanel (g, component.getWidth(), component.getHeight(), resolvedTop (component, topColour), component.findColour (10000));
    drawEdge (g, component);
}

void ModPanelBackground::draw (juce::Graphics& g, juce::Component& component, juce::Colour topColour)
{
    const int w = component.getWidth(), h = component.getHeight();
    const auto newTop = resolvedTop (component, topColour), newBottom = component.findColour (10000);
    if (w <= 0 || h <= 0)
        return;
    if (fill.getWidth() != w || fill.getHeight() != h || newTop != top || newBottom != bottom)
    {
        fill = juce::Image (juce::Image::ARGB, w, h, true);
        juce::Graphics fg (fill);
        fillPanel (fg, w, h, newTop, newBottom);
        top = newTop;
        bottom = newBottom;
    }
    // Between its rounded ends an opaque fill covers whole rows of one colour each: those are
    // filled as rows in the colour kept for them, far cheaper than blending the image's pixels.
    constexpr int end = 5;
    // Five rows at each end hold the 1-pixel inset and the 4-pixel corner radius. A translucent
    // colour, or a panel too small to have rows between its ends, takes the whole image instead.
    if (top.isOpaque() && bottom.isOpaque() && w > 2 * end && h > 2 * end)
    {
        g.drawImage (fill, 0, 0, w, end, 0, 0, w, end);
        g.drawImage (fill, 0, h - end, w, end, 0, h - end, w, end);
        // One pixel column from the middle is enough, as the gradient is vertical.
        const juce::Image::BitmapData rows (fill, w / 2, 0, 1, h, juce::Image::BitmapData::readOnly);
        for (int y = end; y < h - end; ++y)
        {
            g.setColour (rows.getPixelColour (0, y));
            // Leaves out the first and last pixel column, which the inset fill does not cover: 1
            // to 98 at a width of 100.
            g.fillRect (1, y, w - 2, 1);
        }
    }
    else
        g.drawImageAt (fill, 0, 0);
    drawEdge (g, component);
}
