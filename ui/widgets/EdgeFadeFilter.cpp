/*
 * Fades an image towards its edges by multiplying every pixel with a mask of the image's own size.
 * The mask, the opaque run of each of its rows and the kept rectangle are worked out together and
 * stay valid until the size or the proportion changes. From there two paths give the same scaling:
 * applyEffect walks the whole image, while drawFaded copies the kept rectangle and sends just the
 * strips around it through fadeArea. applyEffect readies the mask itself; drawFaded and fadeArea
 * use whatever the last prepareFor left, so that call must come first, with the frame's size.
 */
#include "ui/widgets/EdgeFadeFilter.h"

#include "core/shared/MySharedData.h"

namespace
{
// The shared mask is 128 x 128: 16-pixel corners and edges around a 96-pixel centre.
constexpr int maskCorner = 16;
constexpr int maskCentre = 96;
} // namespace

EdgeFadeFilter::EdgeFadeFilter()
    : sharedData (MySharedData::getInstance())
{
}

EdgeFadeFilter::~EdgeFadeFilter() = default;

// Both products are cut to whole pixels before the smallest is taken: 1000 x 510 at 0.03 gives 15
// (from 15.3), and 2000 x 1500 stops at the maximum of 40. A small image can get a margin of 0.
int EdgeFadeFilter::marginFor (int width, int height, float proportion)
{
    return juce::jmin ((int) ((float) width * proportion), (int) ((float) height * proportion), maximumMargin);
}

void EdgeFadeFilter::buildMask (int width, int height)
{
    // What the mask was built for is noted before the source is looked at, so a missing source is
    // not tried again until the size or proportion changes. The mask then stays cleared to 0,
    // which fades the whole image away.
    maskWidth = width;
    maskHeight = height;
    maskProportion = fadeProportion;
    mask = juce::Image (juce::Image::SingleChannel, width, height, true);

    const auto& source = sharedData->getGlowImage();
    if (! source.isValid())
        return;

    const auto e = marginFor (width, height, fadeProportion);
    // Target columns and rows of the nine slices. For a width of 200 and a margin of 6 the columns
    // start at 0, 6 and 194 and are 6, 188 and 6 wide. With a margin of 0 the outer slices are
    // empty and get skipped below, leaving the centre alone.
    const int xs[] = { 0, e, width - e }, ws[] = { e, width - 2 * e, e };
    const int ys[] = { 0, e, height - e }, hs[] = { e, height - 2 * e, e };
    const int sourceStarts[] = { 0, maskCorner, maskCorner + maskCentre };
    const int sourceSizes[] = { maskCorner, maskCentre, maskCorner };

    juce::Graphics g (mask);

    // Nine slices: the corners as they are, the edge strips and the centre stretched.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            if (ws[column] > 0 && hs[row] > 0)
                g.drawImage (source, xs[column], ys[row], ws[column], hs[row],
                             sourceStarts[column], sourceStarts[row], sourceSizes[column], sourceSizes[row]);
}

void EdgeFadeFilter::findKeptRuns()
{
    keepFrom.clearQuick();
    keepTo.clearQuick();
    const juce::Image::BitmapData pixels (mask, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < maskHeight; ++y)
    {
        // The longest run of 255 in the row; the pixels outside it are faded one by one.
        const auto* line = pixels.getLinePointer (y);
        int bestFrom = 0, bestTo = 0;
        for (int x = 0; x < maskWidth;)
        {
            if (line[x * pixels.pixelStride] != 255)
            {
                ++x;
                continue;
            }
            const int from = x;
            while (x < maskWidth && line[x * pixels.pixelStride] == 255)
                ++x;
            // Strictly longer, so the first of two equal runs wins. A row of 0, 255, 255, 128, 255
            // keeps 1 to 3, the end being exclusive; a row without any 255 keeps the empty run 0
            // to 0.
            if (x - from > bestTo - bestFrom)
                bestFrom = from, bestTo = x;
        }
        keepFrom.add (bestFrom);
        keepTo.add (bestTo);
    }
}

bool EdgeFadeFilter::prepareFor (int w, int h)
{
    if (! mask.isValid() || w != maskWidth || h != maskHeight || fadeProportion != maskProportion)
    {
        buildMask (w, h);
        findKeptRuns();
        // The rows inside the margin, and the columns all of them keep (the stretched centre
        // of the mask is not whole near its corners).
        // Grown outwards from the middle row, the rows keep fewer columns; the band of rows
        // that leaves the fewest pixels outside is kept.
        const auto e = marginFor (w, h, fadeProportion);
        keptArea = {};
        int from = 0, to = w, best = w * h;
        // Each step adds one row above and its mirror below, and narrows the columns to those that
        // all rows so far keep. With h = 10 it starts with rows 4 and 5; with an odd height both
        // are the same middle row. In a 100 x 100 image, rows 10 to 90 with columns 20 to 80 leave
        // 10000 - 60 * 80 = 5200 pixels outside.
        for (int top = (h - 1) / 2; top >= e; --top)
        {
            const int bottom = h - top;
            for (int y : { top, bottom - 1 })
            {
                from = juce::jmax (from, keepFrom[y]);
                to = juce::jmin (to, keepTo[y]);
            }
            // The common columns can only shrink, so once they are gone no taller band can have
            // any.
            if (to <= from)
                break;
            const int outside = w * h - (to - from) * (bottom - top);
            if (outside < best)
            {
                best = outside;
                keptArea = { from, top, to - from, bottom - top };
            }
        }
    }
    return ! keptArea.isEmpty();
}

void EdgeFadeFilter::fadeArea (const juce::Image& source, juce::Rectangle<int> area, juce::Image& strip) const
{
    // Clipping to both the image and the mask keeps the raw pointers below in range. Pixel (0, 0)
    // of the strip is the top left of the clipped area.
    area = area.getIntersection (source.getBounds()).getIntersection ({ maskWidth, maskHeight });
    if (area.isEmpty() || ! mask.isValid())
        return;
    // Left uncleared, because the loop writes every pixel of the strip.
    if (strip.getWidth() != area.getWidth() || strip.getHeight() != area.getHeight() || strip.getFormat() != juce::Image::ARGB)
        strip = juce::Image (juce::Image::ARGB, area.getWidth(), area.getHeight(), false);
    const juce::Image::BitmapData maskPixels (mask, juce::Image::BitmapData::readOnly);
    auto shared = source; // the same pixels
    const juce::Image::BitmapData from (shared, area.getX(), area.getY(), area.getWidth(), area.getHeight(), juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (strip, juce::Image::BitmapData::writeOnly);
    const bool rgb = from.pixelFormat == juce::Image::RGB;
    for (int y = 0; y < area.getHeight(); ++y)
    {
        const auto* m = maskPixels.getPixelPointer (area.getX(), area.getY() + y);
        const auto* s = from.getLinePointer (y);
        auto* pixel = reinterpret_cast<juce::PixelARGB*> (to.getLinePointer (y));
        for (int x = 0; x < area.getWidth(); ++x, m += maskPixels.pixelStride, s += from.pixelStride)
        {
            juce::PixelARGB p;
            if (rgb)
                p.set (*reinterpret_cast<const juce::PixelRGB*> (s));
            else
                p.set (*reinterpret_cast<const juce::PixelARGB*> (s));
            // The two tests are shortcuts for the general formula, c * (k + 1) >> 8: k = 0 turns
            // any channel into 0 and k = 255 gives c * 256 >> 8, which is c again. In between, c =
            // 200 with k = 127 gives 100.
            const auto k = (juce::uint32) *m;
            if (k == 0)
                p.setARGB (0, 0, 0, 0);
            else if (k != 255)
            {
                // The same scaling as applyEffect's.
                const auto scale = [k] (juce::uint8 c)
                { return (juce::uint8) (((juce::uint32) c * (k + 1)) >> 8); };
                p.setARGB (scale (p.getAlpha()), scale (p.getRed()), scale (p.getGreen()), scale (p.getBlue()));
            }
            pixel[x] = p;
        }
    }
}

void EdgeFadeFilter::drawFaded (juce::Graphics& g, const juce::Image& frame)
{
    const int w = frame.getWidth(), h = frame.getHeight();
    const auto kept = keptArea;
    {
        // The clip must be restored before the strips are drawn, as they lie wholly outside the
        // kept area.
        const juce::Graphics::ScopedSaveState state (g);
        if (g.reduceClipRegion (kept))
            g.drawImageAt (frame, 0, 0);
    }
    // The top and bottom strips take the full width and the side ones only the kept rows, so
    // nothing overlaps and no translucent pixel is blended twice. With an empty kept area the
    // second strip is the whole frame, which is then faded pixel by pixel.
    const juce::Rectangle<int> edges[] = { { 0, 0, w, kept.getY() },
                                           { 0, kept.getBottom(), w, h - kept.getBottom() },
                                           { 0, kept.getY(), kept.getX(), kept.getHeight() },
                                           { kept.getRight(), kept.getY(), w - kept.getRight(), kept.getHeight() } };
    for (int k = 0; k < 4; ++k)
    {
        if (edges[k].isEmpty() || ! g.clipRegionIntersects (edges[k]))
            continue;
        fadeArea (frame, edges[k], strips[k]);
        g.drawImageAt (strips[k], edges[k].getX(), edges[k].getY());
    }
}

void EdgeFadeFilter::applyEffect (juce::Image& sourceImage, juce::Graphics& destContext, float, float alpha)
{
    const auto w = sourceImage.getWidth();
    const auto h = sourceImage.getHeight();

    prepareFor (w, h);

    // The source is the framework's image of this one paint: faded in place when it is ARGB.
    auto image = sourceImage.getFormat() == juce::Image::ARGB ? sourceImage : sourceImage.convertedToFormat (juce::Image::ARGB);
    {
        // The pixel access ends with this block, before the image is drawn.
        const juce::Image::BitmapData maskPixels (mask, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                // Jumps over the kept run; the loop's own increment then lands on its end. The
                // second test matters for rows with the empty run 0 to 0: without it x would go
                // back to -1 and the loop would never leave column 0.
                if (x == keepFrom[y] && keepTo[y] > x)
                {
                    x = keepTo[y] - 1;
                    continue;
                }
                const auto m = (juce::uint32) *maskPixels.getPixelPointer (x, y);

                if (m == 255)
                    continue;

                auto* pixel = reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y));

                if (m == 0)
                {
                    pixel->setARGB (0, 0, 0, 0);
                    continue;
                }

                // Premultiplied channels all scale alike, so the pixel stays valid.
                const auto scale = [m] (juce::uint8 c)
                { return (juce::uint8) (((juce::uint32) c * (m + 1)) >> 8); };
                pixel->setARGB (scale (pixel->getAlpha()), scale (pixel->getRed()), scale (pixel->getGreen()), scale (pixel->getBlue()));
            }
    }

    destContext.setOpacity (alpha);
    destContext.drawImageAt (image, 0, 0);
}
