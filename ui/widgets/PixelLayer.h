#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/** A layer drawn once into an image at the device's pixel scale and blitted pixel for pixel
    until its key, its area or the scale changes. Under a scaled editor an image made at one
    pixel per unit would be resampled on every frame; this one is not. Message thread only.
*/
class PixelLayer
{
public:
    /** Draws the layer over area (in g's units), first repainting it with paintLayer (given a
        context in the same units) when key, area or scale differ from the last draw. */
    template <typename PaintLayer>
    void draw (juce::Graphics& g, juce::Rectangle<int> area, juce::int64 key, PaintLayer&& paintLayer)
    {
        const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        if (area.isEmpty())
            return;
        if (! image.isValid() || key != drawnKey || area != drawnArea || scale != drawnScale)
        {
            const auto pixels = (area.toFloat() * scale).getSmallestIntegerContainer();
            image = juce::Image (juce::Image::ARGB, juce::jmax (1, pixels.getWidth()), juce::jmax (1, pixels.getHeight()), true);
            juce::Graphics ig (image);
            ig.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()).scaled (scale));
            paintLayer (ig);
            drawnKey = key;
            drawnArea = area;
            drawnScale = scale;
        }
        blit (g, image, area.getPosition(), scale);
    }

    void invalidate() noexcept { image = {}; }

    /** A key from the values a layer's pixels depend on. */
    static juce::int64 keyOf (std::initializer_list<juce::int64> values) noexcept
    {
        juce::uint64 h = 1469598103934665603ull;
        for (auto v : values)
            h = (h ^ (juce::uint64) v) * 1099511628211ull;
        return (juce::int64) h;
    }
    static juce::int64 keyOf (juce::Rectangle<int> r) noexcept { return keyOf ({ r.getX(), r.getY(), r.getWidth(), r.getHeight() }); }
    const juce::Image& getImage() const noexcept { return image; }

    /** Draws an image made at the given pixel scale with its top left at origin (in g's units),
        on whole device pixels. */
    static void blit (juce::Graphics& g, const juce::Image& source, juce::Point<int> origin, float scale)
    {
        if (scale == 1.0f)
        {
            g.drawImageAt (source, origin.x, origin.y);
            return;
        }
        const juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (juce::AffineTransform::scale (1.0f / scale));
        // Nearest pixel: the remaining transform is a whole or fractional shift, which this
        // rounds instead of filtering the image.
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageAt (source, juce::roundToInt ((float) origin.x * scale), juce::roundToInt ((float) origin.y * scale));
    }

    /** What PixelARGB::blend does to each pixel of a row: premultiplied src over dest, each component
        src + dest * (256 - alpha) / 256 rounded down and clamped. Four pixels at a time where the
        processor has SSE2. */
    static void blendRow (juce::uint8* dest, const juce::uint8* src, int numPixels) noexcept
    {
        int i = 0;
#if defined(__SSE2__)
        static_assert (juce::PixelARGB::indexA == 3, "alpha in the top byte of each pixel");
        const auto zero = _mm_setzero_si128();
        const auto full = _mm_set1_epi16 (256);
        const auto over = [&] (__m128i s, __m128i d)
        {
            const auto a = _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (s, _MM_SHUFFLE (3, 3, 3, 3)), _MM_SHUFFLE (3, 3, 3, 3));
            // At most 255 * 256: the product fits in 16 bits.
            return _mm_add_epi16 (s, _mm_srli_epi16 (_mm_mullo_epi16 (d, _mm_sub_epi16 (full, a)), 8));
        };
        for (; i + 4 <= numPixels; i += 4)
        {
            const auto s = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (src + 4 * i));
            const auto d = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (dest + 4 * i));
            const auto low = over (_mm_unpacklo_epi8 (s, zero), _mm_unpacklo_epi8 (d, zero));
            const auto high = over (_mm_unpackhi_epi8 (s, zero), _mm_unpackhi_epi8 (d, zero));
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (dest + 4 * i), _mm_packus_epi16 (low, high));
        }
#endif
        for (; i < numPixels; ++i)
            reinterpret_cast<juce::PixelARGB*> (dest)[i].blend (reinterpret_cast<const juce::PixelARGB*> (src)[i]);
    }

private:
    juce::Image image;
    juce::int64 drawnKey = 0;
    juce::Rectangle<int> drawnArea;
    float drawnScale = 0.0f;
};
