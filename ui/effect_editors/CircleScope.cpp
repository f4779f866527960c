/*
 * Winds the incoming samples round a circle and feeds the picture back into itself, so that the
 * trace leaves a turning, zooming, fading trail. Each paint() lets the settings drift, reads the
 * waiting samples, steps the trail from the shown image into the back one, strokes the new trace
 * into it, composes the frame with the vignette and swaps the images. contentBoxes bounds what is
 * not clear in each image, so that stepping and composing can skip the rest. hasNewFrame() says
 * whether a paint is worthwhile: points are waiting, or the trail still has frames left to fade.
 */
#include "ui/effect_editors/CircleScope.h"

#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "ui/effect_editors/FrameRows.h"
#include "ui/effect_editors/GraphColourIds.h"
#include "ui/effect_editors/PixelOver.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr float circleFadeLow = 0.6f, circleFadeHigh = 0.9f;
constexpr float circleSpeedLimit = 0.05f;
constexpr float circleStillSpeed = 1.0e-4f;
constexpr int circleMinimumPoints = 4;
constexpr float circleVignetteAlpha = 0.33f;

// Two premultiplied pixels mixed by an 8-bit fraction, two channels per multiply.
inline juce::uint32 mixPixels (juce::uint32 a, juce::uint32 b, juce::uint32 f) noexcept
{
    // The weights add up to 256, so mixing two equal pixels changes nothing: (200 * 256 + 128) >>
    // 8 is 200. A channel's sum is at most 65408 and cannot carry into its neighbour 16 bits
    // higher.
    const auto g = 256 - f;
    const auto rb = (((a & 0x00ff00ffu) * g + (b & 0x00ff00ffu) * f + 0x00800080u) >> 8) & 0x00ff00ffu;
    // Alpha and green were shifted down before the multiply, so their products already end in the
    // right bytes and need only the mask.
    const auto ag = ((((a >> 8) & 0x00ff00ffu) * g + ((b >> 8) & 0x00ff00ffu) * f + 0x00800080u)) & 0xff00ff00u;
    return rb | ag;
}

// The bilinear mix of four premultiplied pixels (8-bit fractions) drawn over d.
inline juce::uint32 sampleOver (juce::uint32 d, juce::uint32 p00, juce::uint32 p10, juce::uint32 p01, juce::uint32 p11, juce::uint32 fx,
                                juce::uint32 fy) noexcept
{
#if defined(__GNUC__)
    // Two pixels' channels in 16-bit lanes at once.
    using Bytes = juce::uint8 __attribute__ ((vector_size (8)));
    using Wide = juce::uint16 __attribute__ ((vector_size (16)));
    using Lanes = juce::uint64 __attribute__ ((vector_size (16)));
    const auto widen = [] (juce::uint32 a, juce::uint32 b)
    {
        const juce::uint32 pair[2] = { a, b };
        Bytes bytes;
        std::memcpy (&bytes, pair, sizeof (bytes));
        return __builtin_convertvector(bytes, Wide);
    };
    const auto g = (juce::uint16) (256 - fx), f = (juce::uint16) fx;
    // Mixes the upper and lower rows first, for the left pixel in the low four lanes and the right
    // pixel in the high four. The largest sum, 255 * 256 + 128, still fits 16 bits.
    const Wide across = (widen (p00, p10) * (juce::uint16) (256 - fy) + widen (p01, p11) * (juce::uint16) fy + 128) >> 8;
    const Wide weighted = across * (Wide) { g, g, g, g, f, f, f, f };
    const auto lanes = (Lanes) weighted;
    // Adding the vector to itself with its halves swapped joins the left and right shares; both
    // halves then hold the same finished sample.
    const Wide sample = (weighted + (Wide) (Lanes) { lanes[1], lanes[0] } + 128) >> 8;
    // The top 16-bit lane of each half is the sample's alpha. It is copied into all four lanes so
    // that every channel of d is scaled alike.
    const auto alpha = (Lanes) sample >> 48;
    const Wide keep = 256 - (Wide) (alpha | (alpha << 16) | (alpha << 32) | (alpha << 48));
    // A clear sample has keep = 256 and leaves d as it was; an opaque one has keep = 1, which
    // shifts down to 0.
    Wide sum = sample + ((widen (d, 0) * keep) >> 8);
    // The comparison sets all bits of a lane above 255, so the mask leaves 255 there: a clamp
    // without a branch.
    sum = (sum | (Wide) (sum > 255)) & 255;
    const auto bytes = __builtin_convertvector(sum, Bytes);
    juce::uint32 result;
    std::memcpy (&result, &bytes, sizeof (result));
    return result;
#else
    // This path mixes across before down, the other way round from the vector path, so the
    // rounding of the two may differ slightly.
    const auto mixed = mixPixels (mixPixels (p00, p10, fx), mixPixels (p01, p11, fx), fy);
    juce::PixelARGB out;
    std::memcpy (&out, &d, sizeof (d));
    out.blend (*reinterpret_cast<const juce::PixelARGB*> (&mixed));
    return out.getNativeARGB();
#endif
}

#if defined(__SSE2__)
// Four pixels of a trail step whose samples all lie inside the front image: each faded, then
// the bilinear mix of its four neighbours drawn over it, with sampleOver's arithmetic in 16-bit
// lanes. Returns a bit for each pixel that is not clear afterwards or took from a pixel that is
// not clear (as the one-pixel step counts its content).
inline int stepFour (juce::uint32* out, const juce::uint8* const rows0[4], const juce::uint8* const rows1[4], const int fracX[4],
                     const int fracY[4], __m128i fadeTimes) noexcept
{
    const auto zero = _mm_setzero_si128();
    const auto half = _mm_set1_epi16 (128);
    const auto full = _mm_set1_epi16 (256);
    __m128i samples[2];
    int touched = 0;
    for (int pair = 0; pair < 2; ++pair)
    {
        __m128i mixed[2], neighbours[2];
        for (int k = 0; k < 2; ++k)
        {
            const int i = 2 * pair + k;
            // Loads eight bytes, the pixel and its right neighbour, so the caller must keep both
            // columns and both rows inside the image.
            const auto top8 = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (rows0[i]));
            const auto bottom8 = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (rows1[i]));
            neighbours[k] = _mm_or_si128 (top8, bottom8);
            // p00 p10 and p01 p11, each pair in 16-bit lanes.
            const auto top = _mm_unpacklo_epi8 (top8, zero);
            const auto bottom = _mm_unpacklo_epi8 (bottom8, zero);
            const auto fy = _mm_set1_epi16 ((short) fracY[i]);
            const auto across = _mm_srli_epi16 (
                _mm_add_epi16 (_mm_add_epi16 (_mm_mullo_epi16 (top, _mm_sub_epi16 (full, fy)), _mm_mullo_epi16 (bottom, fy)), half), 8);
            const auto fx = (short) fracX[i], gx = (short) (256 - fracX[i]);
            const auto weighted = _mm_mullo_epi16 (across, _mm_set_epi16 (fx, fx, fx, fx, gx, gx, gx, gx));
            mixed[k] = _mm_srli_epi16 (_mm_add_epi16 (_mm_add_epi16 (weighted, _mm_shuffle_epi32 (weighted, _MM_SHUFFLE (1, 0, 3, 2))), half), 8);
        }
        samples[pair] = _mm_unpacklo_epi64 (mixed[0], mixed[1]);
        // Two clear bits for a pixel whose neighbours are all clear.
        const int clear = _mm_movemask_ps (_mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_unpacklo_epi64 (neighbours[0], neighbours[1]), zero)));
        // Each pixel has two comparison bits, one for its left and one for its right neighbours.
        // In the second pair clear = 3 means that its first pixel took nothing and its second did,
        // which sets bit 3 of the result.
        touched |= ((clear & 3) != 3 ? 1 : 0) << (2 * pair);
        touched |= ((clear & 12) != 12 ? 2 : 0) << (2 * pair);
    }
    const auto d = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (out));
    __m128i result[2];
    for (int pair = 0; pair < 2; ++pair)
    {
        const auto under = pair == 0 ? _mm_unpacklo_epi8 (d, zero) : _mm_unpackhi_epi8 (d, zero);
        // The factor is the fade level plus one, as in PixelARGB::multiplyAlpha(), so pixels done
        // here and pixels done singly fade alike and no seam shows between them.
        const auto faded = _mm_srli_epi16 (_mm_mullo_epi16 (under, fadeTimes), 8);
        const auto sample = samples[pair];
        const auto alpha = _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (sample, _MM_SHUFFLE (3, 3, 3, 3)), _MM_SHUFFLE (3, 3, 3, 3));
        result[pair] = _mm_add_epi16 (sample, _mm_srli_epi16 (_mm_mullo_epi16 (faded, _mm_sub_epi16 (full, alpha)), 8));
    }
    // packus clamps each sum to 255, as sampleOver does.
    const auto packed = _mm_packus_epi16 (result[0], result[1]);
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (out), packed);
    return touched | (~_mm_movemask_ps (_mm_castsi128_ps (_mm_cmpeq_epi32 (packed, zero))) & 15);
}
#endif

constexpr int trailScale = CircleScope::trailScale;

// The vignette over the trail, the trail's pixel x / trailScale under the frame's pixel x.
void composeSpan (juce::uint32* out, const juce::uint32* trail, const juce::uint32* vignette, int from, int to) noexcept
{
    int x = from;
    // An odd first column goes alone so that the pairs start on even columns. From 3 to 8 this
    // does 3, then 4-5 and 6-7, and the last test finds nothing left.
    if ((x & 1) != 0 && x < to)
    {
        out[x] = PixelOver::one (vignette[x], trail[x / trailScale]);
        ++x;
    }
    for (; x + 1 < to; x += 2)
        PixelOver::pair (out + x, vignette[x], vignette[x + 1], trail[x / trailScale], trail[(x + 1) / trailScale]);
    if (x < to)
        out[x] = PixelOver::one (vignette[x], trail[x / trailScale]);
}

// The frame as the component shows it: each trail pixel over a trailScale-square block, the vignette
// over that, on black: one opaque untransformed image for the context to copy. Outside the
// trail's box (`content`, in trail pixels) the frame is the vignette.
void composeFrame (juce::Image& frame, const juce::Image& trail, const juce::Image& vignette, juce::Rectangle<int> content,
                   std::vector<juce::uint32>& row)
{
    const juce::Image::BitmapData to (frame, juce::Image::BitmapData::writeOnly);
    const juce::Image::BitmapData from (trail, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData over (vignette, juce::Image::BitmapData::readOnly);
    const int w = frame.getWidth(), h = frame.getHeight();
    row.resize ((size_t) w);
    auto* out = row.data();
    for (int y = 0; y < h; ++y)
    {
        const auto* in = reinterpret_cast<const juce::uint32*> (from.getLinePointer (y / trailScale));
        const auto* edge = reinterpret_cast<const juce::uint32*> (over.getLinePointer (y));
        const bool inside = y / trailScale >= content.getY() && y / trailScale < content.getBottom();
        // A row outside the box sets both ends to w, so the first copy takes the whole vignette
        // row and the span is empty. The limit to w matters because the trail's size is rounded up
        // and its last pixel can reach past the frame.
        const int from0 = inside ? juce::jmin (w, trailScale * content.getX()) : w;
        const int to0 = inside ? juce::jmin (w, trailScale * content.getRight()) : w;
        std::memcpy (out, edge, sizeof (juce::uint32) * (size_t) from0);
        std::memcpy (out + to0, edge + to0, sizeof (juce::uint32) * (size_t) (w - to0));
        composeSpan (out, in, edge, from0, to0);
        // Premultiplied, a pixel on black keeps its colour.
        FrameRows::writeRgb (out, to.getLinePointer (y), w, to.pixelStride);
    }
}
} // namespace

CircleScope::CircleScope (InternalPlugin* p)
    : processor (p)
{
    setOpaque (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

CircleScope::~CircleScope() = default;

// The context's generic transformed fill and a separate fade pass took most of a frame.
juce::Rectangle<int> CircleScope::stepTrail (juce::Image& back, const juce::Image& front, const juce::AffineTransform& transform, float fade,
                                             juce::Rectangle<int> area)
{
    const int w = back.getWidth(), h = back.getHeight();
    // Pixels outside the area are not touched, not even faded, so the caller must include
    // everything in the back image that is not clear.
    area = area.getIntersection (back.getBounds());
    if (area.isEmpty() || front.getBounds() != back.getBounds() || back.getFormat() != juce::Image::ARGB || front.getFormat() != juce::Image::ARGB)
        return {};
    int top = h, bottom = -1, left = w, right = -1;
    // The two images must be different ones: each target pixel reads up to four neighbours from
    // the front, which would already be changed if it were also the target.
    const juce::Image::BitmapData src (front, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dst (back, juce::Image::BitmapData::readWrite);
    // Works backwards from each target pixel to its place in the front image, so that no target
    // pixel is left out when the picture grows.
    const auto inverse = transform.inverted();
    const int fadeLevel = (int) (fade * 255.0f);
    // Source positions in 1/256 pixel with 16 more bits, stepped along each row.
    constexpr double unit = 256.0 * 65536.0;
    // Whole-number steps add up along the row without float drift, and each row starts from a
    // freshly transformed point. One pixel is 1 << 24 in these units.
    const auto stepX = (juce::int64) std::llround ((double) inverse.mat00 * unit);
    const auto stepY = (juce::int64) std::llround ((double) inverse.mat10 * unit);
    const juce::int64 limitX = (juce::int64) w << 24, limitY = (juce::int64) h << 24;
    const int maxX = w - 1, maxY = h - 1;
#if defined(__SSE2__)
    const auto fadeTimes = _mm_set1_epi16 ((short) (fadeLevel + 1));
#endif
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        // Pixel centres lie at half positions, hence the 0.5 in both directions.
        float sx = (float) area.getX() + 0.5f, sy = (float) y + 0.5f;
        inverse.transformPoint (sx, sy);
        auto fx = (juce::int64) std::llround ((double) sx * unit);
        auto fy = (juce::int64) std::llround ((double) sy * unit);
        auto* out = reinterpret_cast<juce::PixelARGB*> (dst.getLinePointer (y));
        int first = -1, last = -1;
        const auto one = [&] (int x, juce::int64 px, juce::int64 py)
        {
            auto& d = out[x];
            // The back image still holds the picture of two swaps ago. It stays underneath, faded,
            // and the moved front is drawn over it.
            d.multiplyAlpha (fadeLevel);
            if (d.getNativeARGB() != 0)
            {
                last = x;
                first = first < 0 ? x : first;
            }
            // A place outside the front image adds nothing, but the pixel has been faded and
            // counted by now.
            if (px < 0 || py < 0 || px >= limitX || py >= limitY)
                return;
            // Taking off half a pixel turns a position into its upper left neighbour and a
            // fraction. 10.5 gives neighbour 10 and fraction 0, an exact hit; 10.75 gives 10 and
            // 64/256.
            const int hx = (int) (px >> 16) - 128, hy = (int) (py >> 16) - 128;
            const int lx = hx >> 8, ly = hy >> 8;
            juce::uint32 p00, p10, p01, p11;
            // As unsigned numbers negative indices become huge, so one comparison covers both
            // ends. Staying below maxX and maxY also leaves room for the neighbour at +1.
            if ((unsigned) lx < (unsigned) maxX && (unsigned) ly < (unsigned) maxY)
            {
                const auto* row0 = reinterpret_cast<const juce::uint32*> (src.data + ly * src.lineStride) + lx;
                const auto* row1 = reinterpret_cast<const juce::uint32*> (src.data + (ly + 1) * src.lineStride) + lx;
                p00 = row0[0], p10 = row0[1], p01 = row1[0], p11 = row1[1];
            }
            else
            {
                // At the border the missing neighbour is replaced by the nearest edge pixel.
                const int x0 = juce::jlimit (0, maxX, lx), x1 = juce::jlimit (0, maxX, lx + 1);
                const auto* row0 = reinterpret_cast<const juce::uint32*> (src.getLinePointer (juce::jlimit (0, maxY, ly)));
                const auto* row1 = reinterpret_cast<const juce::uint32*> (src.getLinePointer (juce::jlimit (0, maxY, ly + 1)));
                p00 = row0[x0], p10 = row0[x1], p01 = row1[x0], p11 = row1[x1];
            }
            if ((p00 | p10 | p01 | p11) == 0)
                return;
            const auto fracX = (juce::uint32) (hx & 255), fracY = (juce::uint32) (hy & 255);
            const auto sum = sampleOver (d.getNativeARGB(), p00, p10, p01, p11, fracX, fracY);
            d = *reinterpret_cast<const juce::PixelARGB*> (&sum);
            last = x;
            first = first < 0 ? x : first;
        };
        int x = area.getX();
#if defined(__SSE2__)
        // Four pixels a step over the run of the row whose samples all have their neighbours
        // inside the front (a sample's position is linear in x, so the run is one interval).
        const int n = area.getWidth();
        // Returns the half-open range of steps k whose position p0 + k * step lies in low..high.
        // For p0 = 0, step 2, low 3 and high 9 the quotients 1.5 and 4.5 give 2 to 5, that is the
        // positions 4, 6 and 8.
        const auto run = [n] (juce::int64 p0, juce::int64 step, juce::int64 low, juce::int64 high)
        {
            const auto inside = [&] (int k)
            {
                const auto p = p0 + (juce::int64) k * step;
                return p >= low && p < high;
            };
            int a = 0, b = n;
            if (step != 0)
            {
                const double u = (double) (low - p0) / (double) step, v = (double) (high - p0) / (double) step;
                a = (int) juce::jlimit (0.0, (double) n, std::ceil (juce::jmin (u, v)));
                b = (int) juce::jlimit (0.0, (double) n, std::floor (juce::jmax (u, v)) + 1.0);
            }
            // Trims ends that rounding put outside the range. With a step of 0 nothing was
            // narrowed before, so the range stays whole or shrinks to nothing here. A run that is
            // too short costs only speed, as single steps do the rest.
            while (a < b && ! inside (a))
                ++a;
            while (b > a && ! inside (b - 1))
                --b;
            return std::pair<int, int> (a, b);
        };
        // 0 <= lx < maxX and 0 <= ly < maxY.
        const auto [ax, bx] = run (fx, stepX, (juce::int64) 128 << 16, ((juce::int64) maxX * 256 + 128) << 16);
        const auto [ay, by] = run (fy, stepY, (juce::int64) 128 << 16, ((juce::int64) maxY * 256 + 128) << 16);
        // A sample needs both its column and its row inside, so the two runs are intersected.
        const int runFrom = area.getX() + juce::jmax (ax, ay), runTo = area.getX() + juce::jmin (bx, by);
        if (runFrom < runTo)
        {
            for (; x < runFrom; ++x, fx += stepX, fy += stepY)
                one (x, fx, fy);
            for (; x + 4 <= runTo; x += 4, fx += 4 * stepX, fy += 4 * stepY)
            {
                const juce::uint8* rows0[4];
                const juce::uint8* rows1[4];
                int fracX[4], fracY[4];
                for (int k = 0; k < 4; ++k)
                {
                    const int hx = (int) ((fx + k * stepX) >> 16) - 128, hy = (int) ((fy + k * stepY) >> 16) - 128;
                    rows0[k] = src.data + (hy >> 8) * src.lineStride + 4 * (hx >> 8);
                    rows1[k] = rows0[k] + src.lineStride;
                    fracX[k] = hx & 255;
                    fracY[k] = hy & 255;
                }
                if (const int lit = stepFour (reinterpret_cast<juce::uint32*> (out + x), rows0, rows1, fracX, fracY, fadeTimes))
                {
                    // The lowest set bit is the leftmost lit pixel and the highest the rightmost:
                    // lit = 6 gives x + 1 and x + 2.
                    first = first < 0 ? x + __builtin_ctz ((unsigned) lit) : first;
                    last = x + 31 - __builtin_clz ((unsigned) lit);
                }
            }
        }
#endif
        // Finishes the one to three pixels left over from the groups of four and those after the
        // run; with no run, or without SSE2, it does the whole row.
        for (; x < area.getRight(); ++x, fx += stepX, fy += stepY)
            one (x, fx, fy);
        if (first >= 0)
        {
            top = juce::jmin (top, y);
            bottom = y;
            left = juce::jmin (left, first);
            right = juce::jmax (right, last);
        }
    }
    // first and last are inclusive while a rectangle's right and bottom are not, hence the + 1. If
    // no pixel was lit, the box is empty.
    return bottom < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
}

void CircleScope::resized()
{
    // Sizes this small keep whatever images there are. Before the first larger size they are null,
    // which paint() checks for.
    if (getWidth() <= 40 || getHeight() <= 10)
        return;
    const int w = juce::jmin (getWidth(), maxImageWidth), h = juce::jmin (getHeight(), maxImageHeight);
    // Rounds up so that a last partial block still has a trail pixel: at a scale of 2 a width of
    // 301 needs 151.
    for (auto& image : images)
        image = juce::Image (juce::Image::ARGB, (w + trailScale - 1) / trailScale, (h + trailScale - 1) / trailScale, true);
    // The frame is made again by the next paint that composes one. The new images are clear, so
    // their boxes must be empty as well.
    frame = {};
    for (auto& box : contentBoxes)
        box = {};
}

bool CircleScope::hasNewFrame()
{
    if (processor == nullptr)
        return false;
    // Without a queue the answer is yes, because the queue is fetched inside paint(), through
    // readWaiting(); answering no could keep it from ever being fetched.
    if (queue == nullptr || queue->getNumReady() >= circleMinimumPoints)
    {
        framesSinceSamples = 0;
        return true;
    }
    // With too few points waiting, a limited number of further frames lets the trail fade before
    // painting stops.
    return ++framesSinceSamples <= fadingFrames;
}

int CircleScope::readWaiting()
{
    if (queue == nullptr && processor != nullptr)
        queue = processor->getOutNode().getOrCreateFifo (0);
    if (queue == nullptr)
        return 0;
    // Only the newest samples fit: the oldest surplus goes.
    const int ready = queue->getNumReady();
    if (ready > maxSamples)
        queue->skip (ready - maxSamples);
    const int n = queue->readBlock (samples.data(), juce::jmin (ready, maxSamples));
    // One NaN or infinite sample would spoil the path and, through lastPoint, the start of the
    // next one.
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (samples[(size_t) i]))
            samples[(size_t) i] = 0.0f;
    return n;
}

void CircleScope::driftOnBar()
{
    auto& transport = sharedData->getTransport();
    const auto position = transport.getPosition();
    const bool stopped = ! (position.hasValue() && position->getIsPlaying());
    // While playing, the settings drift only in paints that fall on the first beat of the bar;
    // while stopped, or without a position, they drift in every paint.
    if (! stopped && transport.getBeatInBar() != 1)
        return;
    // Each value takes a small random step within fixed limits. A draw of 0.5 leaves fade, hue,
    // zoom and turn where they are and raises saturation by 0.0125.
    fade = juce::jlimit (circleFadeLow, circleFadeHigh, fade + (0.5f - uniform()) * 0.01f);
    hueDrift = juce::jlimit (-0.025f, 0.025f, hueDrift + (0.5f - uniform()) * 0.015f);
    saturation = juce::jlimit (0.0f, 1.0f, saturation + (0.625f - uniform()) * 0.1f);
    zoom = juce::jlimit (-0.02f, 0.1f, zoom + 0.005f - 0.01f * uniform());
    turnDrift = juce::jlimit (-0.04f, 0.04f, turnDrift + 0.005f - 0.01f * uniform());
}

void CircleScope::paint (juce::Graphics& g)
{
    pivotX = juce::jlimit (0.45f, 0.55f, pivotX + (uniform() - 0.5f) * 0.02f);
    pivotY = juce::jlimit (0.45f, 0.55f, pivotY + (uniform() - 0.5f) * 0.02f);
    driftOnBar();
    traceColour = traceColour.withRotatedHue (hueDrift * 0.5f).withSaturation (saturation).withAlpha (1.0f);
    rotationSpeed = juce::jlimit (-circleSpeedLimit, circleSpeedLimit, rotationSpeed + 0.005f - 0.001f * uniform());
    // A speed this near zero would hardly turn the trace, so it is reversed and made ten times
    // larger: 0.00005 becomes -0.0005.
    if (std::abs (rotationSpeed) <= circleStillSpeed)
        rotationSpeed *= -10.0f;

    // Read before the check for missing images, so the queue is emptied even when there is nothing
    // to draw into.
    const int n = readWaiting();
    lastReadCount = n;
    strokedLastPaint = false;

    auto& shown = images[front ? 1 : 0];
    auto& back = images[front ? 0 : 1];
    if (back.isNull())
    {
        g.fillAll (findColour (GraphColourIds::background));
        return;
    }

    // The trace and the feedback work in the picture's own pixels, the trail images at a
    // fraction of them.
    const auto wi = (float) juce::jmin (getWidth(), maxImageWidth);
    const auto hi = (float) juce::jmin (getHeight(), maxImageHeight);
    const auto c = hi / 2.0f;
    const auto previousLast = lastPoint;

    juce::Path path;
    // With fewer points the path stays empty and the samples just read are dropped; the trail
    // still moves and fades.
    if (n >= circleMinimumPoints)
    {
        // The oldest samples sit where last frame's picture has moved, the newest where drawn now.
        path.startNewSubPath (lastPoint.transformedBy (feedback));
        for (int i = 0; i < n; ++i)
        {
            angle += rotationSpeed;
            // A sample of 1 lies a fifth of the height from the centre, 60 px at a height of 300.
            // A negative sample falls on the opposite side.
            const auto radius = samples[(size_t) i] * hi / 5.0f;
            const juce::Point<float> raw (c + radius * std::cos (angle), c + radius * std::sin (angle));
            // The weight of the old movement falls along the trace, for four samples 1, 0.75, 0.5
            // and 0.25, so that the new line joins the moved end of the last one.
            const auto point = raw + (raw.transformedBy (feedback) - raw) * (1.0f - (float) i / (float) n);
            path.lineTo (point);
            lastPoint = point;
        }
    }

    const auto faded = traceColour.withMultipliedAlpha (fade);

    const juce::Point<float> pivot (hi * pivotX, hi * pivotY);
    // Must come after the path is built, which still needs the movement of the last paint. The
    // turn is at most 0.04 of a right angle, 3.6 degrees; the zoom runs from 2% smaller to 10%
    // larger.
    feedback = juce::AffineTransform::rotation (turnDrift * juce::MathConstants<float>::halfPi, pivot.x, pivot.y)
                   .scaled (1.0f + zoom, 1.0f + zoom, pivot.x, pivot.y);

    const auto toTrail = juce::AffineTransform::scale (1.0f / (float) trailScale);
    // The movement is defined in picture pixels, so the step goes from trail pixels up to those,
    // moves, and comes back down.
    const auto step = toTrail.inverted().followedBy (feedback).followedBy (toTrail);
    auto& shownBox = contentBoxes[front ? 1 : 0];
    auto& backBox = contentBoxes[front ? 0 : 1];
    // The margin of 2 covers the spread of the bilinear mix. The union below adds the back image's
    // own old content, which has to be faded too.
    const auto moved = shownBox.isEmpty() ? juce::Rectangle<int>() : shownBox.toFloat().transformedBy (step).getSmallestIntegerContainer().expanded (2);
    backBox = stepTrail (back, shown, step, fade, backBox.getUnion (moved));
    const bool stroked = ! path.getBounds().isEmpty();
    // The strokes' outlines are made once and filled into the trail and into the frame.
    juce::Path wide, narrow;
    if (stroked)
    {
        juce::PathStrokeType (1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (wide, path);
        juce::PathStrokeType (1.2f).createStrokedPath (narrow, path);
    }
    const auto strokeTrace = [&] (juce::Graphics& on)
    {
        // Runs from the faded colour where the last trace ended to the full colour at the newest
        // point.
        on.setGradientFill (juce::ColourGradient (faded, previousLast, traceColour, lastPoint, true));
        on.fillPath (wide);
        on.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, wi / 2.0f, c, traceColour.withRotatedHue (0.2f), wi / 4.0f,
                                                  hi / 4.0f, true));
        on.fillPath (narrow);
    };
    if (stroked)
    {
        // The box must grow with the strokes, since composing and the next step treat everything
        // outside it as clear. The margin leaves room for the line's width and its soft edge.
        backBox = backBox.getUnion (path.getBounds().transformedBy (toTrail).getSmallestIntegerContainer().expanded (3))
                      .getIntersection (back.getBounds());
        juce::Graphics bg (back);
        bg.addTransform (toTrail);
        strokeTrace (bg);
        strokedLastPaint = true;
    }

    // The newest trace is drawn once more at the full size over the enlarged trail, so that
    // it stays as sharp as before; the trail behind it is softer.
    updateVignette (findColour (GraphColourIds::background));
    // True while the component is within the largest image size. Beyond that the trail is
    // stretched over the component and the trace scaled to match.
    if (getWidth() == (int) wi && getHeight() == (int) hi)
    {
        // One plain copy of the frame composed here: blending it took a fifth of a frame.
        if (frame.getWidth() != getWidth() || frame.getHeight() != getHeight())
            frame = juce::Image (juce::Image::RGB, getWidth(), getHeight(), false);
        composeFrame (frame, back, vignette, backBox, frameRow);
        // At a scale of 1 the trail already holds the trace at full sharpness, and a second stroke
        // would only make it heavier.
        if (stroked && trailScale > 1)
        {
            juce::Graphics fg (frame);
            strokeTrace (fg);
        }
        g.drawImageAt (frame, 0, 0);
    }
    else
    {
        g.fillAll (juce::Colours::black);
        g.drawImage (back, getLocalBounds().toFloat());
        if (stroked && trailScale > 1)
        {
            juce::Graphics::ScopedSaveState state (g);
            g.addTransform (juce::AffineTransform::scale ((float) getWidth() / wi, (float) getHeight() / hi));
            strokeTrace (g);
        }
        g.drawImageAt (vignette, 0, 0);
    }
    // The image just drawn becomes the source of the next step. The early return above leaves this
    // out, as nothing was drawn.
    front = ! front;
}

void CircleScope::updateVignette (juce::Colour edge)
{
    // The vignette stays until the size or the colour changes.
    if (vignette.getWidth() == getWidth() && vignette.getHeight() == getHeight() && vignetteColour == edge)
        return;
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    vignette = juce::Image (juce::Image::ARGB, getWidth(), getHeight(), true);
    vignetteColour = edge;
    juce::Graphics vg (vignette);
    // Clear at the centre of the trace, h / 2 from the left and the top, and at full strength at
    // the right edge. For 400 by 200 that is a centre of 100, 100 and a radius of 300.
    vg.setGradientFill (juce::ColourGradient (edge.withAlpha (0.0f), h / 2.0f, h / 2.0f, edge.withAlpha (circleVignetteAlpha), w, h / 2.0f, true));
    vg.fillAll();
}
