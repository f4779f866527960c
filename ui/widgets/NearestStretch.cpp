/*
 * Reproduces the renderer's nearest-pixel stretch as a lookup table and then copies pictures
 * through it. makeNearestStretchMap is called once per side, and stretchNearest takes the two maps
 * as columns and rows. The maps are indexed by destination pixel, so an area can be redrawn alone.
 */
#include "ui/widgets/NearestStretch.h"

std::vector<int> makeNearestStretchMap (int from, int to)
{
    std::vector<int> map ((size_t) juce::jmax (0, to));
    if (from <= 0 || to <= 0)
        return map;
    // A ramp of pixel numbers, stretched by the renderer and read back.
    juce::Image ramp (juce::Image::ARGB, from, 1, false);
    for (int i = 0; i < from; ++i)
        ramp.setPixelAt (i, 0, juce::Colour ((juce::uint8) (i & 0xff), (juce::uint8) ((i >> 8) & 0xff), (juce::uint8) 0, (juce::uint8) 255));
    juce::Image stretched (juce::Image::ARGB, to, 1, true);
    {
        // The scope ends the drawing before the pixels are read.
        juce::Graphics g (stretched);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImage (ramp, stretched.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    }
    for (int i = 0; i < to; ++i)
    {
        const auto c = stretched.getPixelAt (i, 0);
        map[(size_t) i] = juce::jlimit (0, from - 1, (int) c.getRed() + 256 * (int) c.getGreen());
    }
    return map;
}

void stretchNearest (const juce::Image& source, juce::Image& destination, const std::vector<int>& columns, const std::vector<int>& rows,
                     juce::Rectangle<int> area)
{
    area = area.getIntersection (destination.getBounds());
    // Maps must reach the area's right and bottom edges, not just its size; otherwise nothing is
    // copied.
    if (area.isEmpty() || (int) columns.size() < area.getRight() || (int) rows.size() < area.getBottom() || ! source.isValid())
        return;
    const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (destination, area.getX(), area.getY(), area.getWidth(), area.getHeight(), juce::Image::BitmapData::writeOnly);
    const bool opaque = destination.getFormat() == juce::Image::RGB;
    for (int y = 0; y < area.getHeight(); ++y)
    {
        const auto* line = from.getLinePointer (juce::jlimit (0, from.height - 1, rows[(size_t) (area.getY() + y)]));
        auto* out = to.getLinePointer (y);
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto column = juce::jlimit (0, from.width - 1, columns[(size_t) (area.getX() + x)]);
            const auto& pixel = *reinterpret_cast<const juce::PixelARGB*> (line + column * from.pixelStride);
            if (opaque)
                reinterpret_cast<juce::PixelRGB*> (out + x * to.pixelStride)->set (pixel);
            else
                reinterpret_cast<juce::PixelARGB*> (out + x * to.pixelStride)->set (pixel);
        }
    }
}
