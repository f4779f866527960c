/*
 * Pairs input and output levels from two queues, keeps a decaying histogram of each, and supplies
 * the pixel work for a fading trail image. The drain step reads both queues into rings, ages the
 * histograms and hands each pair in dB to a callback, while lighting a position sets its bins to
 * full. The two edge bars are drawn from those histograms, through gradients that must first be
 * laid out for the current height. The image functions use none of this state and work directly on
 * 32-bit premultiplied ARGB pixels.
 */
#include "ui/effect_editors/LevelScatter.h"

#include "ui/effect_editors/OscScope.h"
#include "ui/effect_editors/PixelBlend.h"

#include <cmath>
#include <optional>
#include <vector>

namespace
{
constexpr float scatterSilenceDb = -100.0f;
constexpr float trailShrink = 0.995f;

// a + (b - a) * f / 256 in each of the four 8-bit channels at once (f in 0..256): two channels
// share a 32-bit word with room for the products.
inline juce::uint32 lerpPacked (juce::uint32 a, juce::uint32 b, juce::uint32 f) noexcept
{
    // The weights add up to 256, so a channel's sum is at most 255 * 256 and cannot carry into its
    // neighbour. With 100 and 200 at f = 64 the result is (100 * 192 + 200 * 64) / 256 = 125.
    const auto rb = (((a & 0x00ff00ffu) * (256u - f) + (b & 0x00ff00ffu) * f) >> 8) & 0x00ff00ffu;
    const auto ag = ((((a >> 8) & 0x00ff00ffu) * (256u - f) + ((b >> 8) & 0x00ff00ffu) * f) >> 8) & 0x00ff00ffu;
    return rb | (ag << 8);
}

// One row of composeLayers. A transparent pixel blends to nothing (its premultiplied colour is
// 0), so every pixel is blended and the loop vectorises; AVX2 where the processor has it.
PIXEL_LOOP_CLONES void composeRow (juce::uint32* out, const juce::uint32* base, const juce::uint32* over,
                                   const juce::uint32* top, juce::uint32 alpha, int width) noexcept
{
    // The test for a top layer stays outside the loops so that neither has a branch per pixel.
    if (top != nullptr)
        for (int x = 0; x < width; ++x)
            out[x] = PixelBlend::over (PixelBlend::overWithAlpha (base[x], over[x], alpha), top[x]);
    else
        for (int x = 0; x < width; ++x)
            out[x] = PixelBlend::overWithAlpha (base[x], over[x], alpha);
}

// Runs from the bottom (h, position 0) to the top (0, position 1). The constructor's two end stops
// and the numBins - 1 added here give numBins + 1, with stop k matching bin k; the colours are
// placeholders until drawBars sets them.
juce::ColourGradient barGradient (float h)
{
    juce::ColourGradient gradient (juce::Colours::transparentBlack, 0.0f, h, juce::Colours::transparentBlack, 0.0f, 0.0f, false);
    for (int k = 1; k < LevelScatter::numBins; ++k)
        gradient.addColour ((double) k / LevelScatter::numBins, juce::Colours::green);
    return gradient;
}
} // namespace

LevelScatter::LevelScatter()
{
    inputRing.insertMultiple (0, 0.0f, ringSize);
    outputRing.insertMultiple (0, 0.0f, ringSize);
}

float LevelScatter::toDb (float linear) noexcept
{
    // Zero, negative and NaN input fail the comparison and give the floor, so log10 only sees
    // positive values.
    return linear > 0.0f ? juce::jmax (scatterSilenceDb, 20.0f * std::log10 (linear)) : scatterSilenceDb;
}

float LevelScatter::toLinear (float db) noexcept
{
    // The floor maps back to exactly 0 rather than 0.00001, so silence survives a round trip
    // through toDb.
    return db > scatterSilenceDb ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

// Handles only as many values as both queues can pair, and returns that number. Even a minimum of
// 0 needs one waiting pair.
int LevelScatter::drain (LockFreeQueue& input, LockFreeQueue& output, int minimum, float decay, const PairFunction& each)
{
    if (juce::jmin (input.getNumReady(), output.getNumReady()) < juce::jmax (1, minimum))
        return 0;
    const int a = readQueueIntoRing (input, inputRing, position);
    const int b = readQueueIntoRing (output, outputRing, position);
    const int n = juce::jmin (a, b);
    for (int j = 0; j < n; ++j)
    {
        // Ageing runs once per pair, before its callback, so the fade follows the data rate and
        // not the frame rate. With decay 0.9, a bin lit in the first of three callbacks ends at
        // 0.81.
        for (auto* bins : { &inputHistogram, &outputHistogram })
            for (auto& v : *bins)
                v *= decay;
        const int slot = (position + j) % ringSize;
        each (j, n, toDb (inputRing[slot]), toDb (outputRing[slot]));
    }
    position = (position + n) % ringSize;
    return n;
}

void LevelScatter::light (float inputPosition, float outputPosition) noexcept
{
    // Non-finite positions count as 0, since converting them to int is undefined. Position 1
    // reaches the last bin, and the clamp keeps values just outside 0..1 in the array.
    const auto bin = [] (float u)
    { return (size_t) juce::jlimit (0, numBins - 1, (int) ((float) (numBins - 1) * (std::isfinite (u) ? u : 0.0f))); };
    inputHistogram[bin (inputPosition)] = 1.0f;
    outputHistogram[bin (outputPosition)] = 1.0f;
}

void LevelScatter::layOut (float h)
{
    inputGradient = barGradient (h);
    outputGradient = barGradient (h);
}

void LevelScatter::drawBars (juce::Graphics& g, float w, float h, juce::Colour colour, float hueTurn)
{
    // Stops are set by index below, so nothing is drawn unless layOut has built them.
    if (inputGradient.getNumColours() != numBins + 1)
        return;
    for (auto [gradient, bins] : { std::pair { &inputGradient, &inputHistogram }, std::pair { &outputGradient, &outputHistogram } })
        for (int k = 0; k < gradient->getNumColours(); ++k)
        {
            // The last stop has no bin and stays transparent, so the bar fades out at the top
            // edge.
            const float v = k < numBins ? (*bins)[(size_t) k] : 0.0f;
            gradient->setColour (k, colour.withAlpha (v).withRotatedHue (hueTurn * v));
        }
    g.setGradientFill (inputGradient);
    g.fillRect (0.0f, 0.0f, 4.0f, h);
    g.setGradientFill (outputGradient);
    g.fillRect (w - 4.0f, 0.0f, 4.0f, h);
}

void LevelScatter::composeLayers (juce::Image& into, const juce::Image& base, const juce::Image& over, int overAlpha, const juce::Image* top)
{
    // Rows are read as 32-bit words over the width of `into`, so each layer must match its bounds
    // and be ARGB; otherwise `into` is left untouched.
    const auto fits = [&into] (const juce::Image& image)
    { return image.getBounds() == into.getBounds() && image.getFormat() == juce::Image::ARGB; };
    if (! fits (into) || ! fits (base) || ! fits (over) || (top != nullptr && ! fits (*top)))
        return;
    const juce::Image::BitmapData out (into, juce::Image::BitmapData::writeOnly);
    const juce::Image::BitmapData below (base, juce::Image::BitmapData::readOnly), middle (over, juce::Image::BitmapData::readOnly);
    std::optional<juce::Image::BitmapData> above;
    if (top != nullptr)
        above.emplace (*top, juce::Image::BitmapData::readOnly);
    const auto alpha = (juce::uint32) juce::jlimit (0, 256, overAlpha);
    const int w = into.getWidth(), h = into.getHeight();
    for (int y = 0; y < h; ++y)
        composeRow (reinterpret_cast<juce::uint32*> (out.getLinePointer (y)), reinterpret_cast<const juce::uint32*> (below.getLinePointer (y)),
                    reinterpret_cast<const juce::uint32*> (middle.getLinePointer (y)),
                    above ? reinterpret_cast<const juce::uint32*> (above->getLinePointer (y)) : nullptr, alpha, w);
}

void LevelScatter::shadeBelowDiagonal (juce::Graphics& g, float w, float h, juce::Colour colour)
{
    juce::Path below;
    below.addTriangle (0.0f, h, w, 0.0f, w, h);
    // The gradient starts on the diagonal's midpoint and runs at right angles to it, because (h,
    // w) is perpendicular to (w, -h). For 200 x 100 it fades from (100, 50) to (105, 60).
    g.setGradientFill (juce::ColourGradient (colour, w / 2.0f, h / 2.0f, colour.withAlpha (0.0f), w / 2.0f + 0.05f * h, h / 2.0f + 0.05f * w, false));
    g.fillPath (below);
}

// Works backwards: each target pixel looks up the source point that shrinking about (cx, cy) moves
// onto it. The images must be separate, since rows above cy also read the source row before them,
// which would already be overwritten.
void LevelScatter::fadeAndShrink (const juce::Image& from, juce::Image& into)
{
    const int w = juce::jmin (from.getWidth(), into.getWidth()), h = juce::jmin (from.getHeight(), into.getHeight());
    if (w <= 0 || h <= 0 || from.getFormat() != juce::Image::ARGB || into.getFormat() != juce::Image::ARGB)
        return;
    const juce::Image::BitmapData src (from, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dst (into, juce::Image::BitmapData::writeOnly);
    const double cx = (double) from.getWidth() / 2.0, cy = 0.9 * (double) from.getHeight(), inverse = 1.0 / (double) trailShrink;
    // Source positions in 1/65536 pixel, sampled about pixel centres as the framework's bilinear fill does.
    const auto step = (juce::int64) std::llround (65536.0 * inverse);
    // Columns advance by the rounded step from here; its error of about a third of 1/65536 pixel
    // adds up to only 0.005 pixel over 1000 columns.
    const auto startX = (juce::int64) std::llround (65536.0 * ((0.5 - cx) * inverse + cx - 0.5));
    // Rows above and below the image read as transparent.
    thread_local std::vector<juce::uint32> zeros;
    zeros.assign ((size_t) w + 2, 0u);
    const auto rowAt = [&src, h] (int y) -> const juce::uint32*
    { return y >= 0 && y < h ? reinterpret_cast<const juce::uint32*> (src.getLinePointer (y)) : zeros.data(); };
    const auto sample = [] (juce::uint32 p00, juce::uint32 p10, juce::uint32 p01, juce::uint32 p11, juce::uint32 fx, juce::uint32 fy)
    {
        // Most of a trail is empty.
        if ((p00 | p10 | p01 | p11) == 0)
            return 0u;
        const auto v = lerpPacked (lerpPacked (p00, p10, fx), lerpPacked (p01, p11, fx), fy);
        // The alpha and green products are left unshifted, as their high bytes already sit in
        // place. Truncation makes any factor below 256 lower a non-zero channel by at least 1, so
        // trails reach 0.
        return (((v & 0x00ff00ffu) * (juce::uint32) trailFade256 >> 8) & 0x00ff00ffu)
               | ((((v >> 8) & 0x00ff00ffu) * (juce::uint32) trailFade256) & 0xff00ff00u);
    };

    for (int y = 0; y < h; ++y)
    {
        const auto sy = (juce::int64) std::llround (65536.0 * (((double) y + 0.5 - cy) * inverse + cy - 0.5));
        // The shift rounds down for negative positions too. At height 100, row 0 maps to about
        // -0.45, giving y0 = -1 and fy = 140: a blend of the zero row and row 0.
        const int y0 = (int) (sy >> 16);
        const auto fy = (juce::uint32) ((sy >> 8) & 255);
        const auto* r0 = rowAt (y0);
        const auto* r1 = rowAt (y0 + 1);
        auto* out = reinterpret_cast<juce::uint32*> (dst.getLinePointer (y));
        auto sx = startX;
        for (int x = 0; x < w; ++x, sx += step)
        {
            const int x0 = (int) (sx >> 16);
            const auto fx = (juce::uint32) ((sx >> 8) & 255);
            if (x0 >= 0 && x0 + 1 < w)
            {
                out[x] = sample (r0[x0], r0[x0 + 1], r1[x0], r1[x0 + 1], fx, fy);
                continue;
            }
            // The unsigned cast turns a negative column into a huge one, so one comparison checks
            // both ends; columns outside read as transparent.
            const bool in0 = (unsigned) x0 < (unsigned) w, in1 = (unsigned) (x0 + 1) < (unsigned) w;
            out[x] = sample (in0 ? r0[x0] : 0u, in1 ? r0[x0 + 1] : 0u, in0 ? r1[x0] : 0u, in1 ? r1[x0 + 1] : 0u, fx, fy);
        }
    }
}
