/*
 * Draws two pictures of audio taken from lock-free queues, both drained by readQueueIntoRing.
 * OscScope keeps its newest samples in a ring; each paint drains the queue, fades the trail image,
 * strokes the new trace on it and then puts background, trail and light together, by composeFrame
 * where the pixels match one to one and through a scaled image otherwise. Goniometer plots left
 * against right in renderFrame, into a back image that also takes in the turned and zoomed front
 * image, while its paint only fills the background.
 */
#include "ui/effect_editors/OscScope.h"

#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "ui/effect_editors/FrameRows.h"
#include "ui/effect_editors/GraphColourIds.h"
#include "ui/widgets/PixelLayer.h"

#include <cmath>
#include <vector>

namespace
{
constexpr int goniometerMinimumBacklog = 20;
constexpr float silenceDb = -100.0f;
} // namespace

int readQueueIntoRing (LockFreeQueue& queue, juce::Array<float>& ring, int position)
{
    const int size = ring.size();
    if (position < 0 || size == 0)
        return 0;
    const int moved = queue.readIntoRing (ring.getRawDataPointer(), size, position);
    for (int k = 0; k < moved; ++k)
    {
        // Only the slots just filled are checked. A single NaN or infinity left in the ring would
        // spoil the peak and the scaling of the whole trace.
        auto& v = ring.getReference ((position + k) % size);
        if (! std::isfinite (v))
            v = 0.0f;
    }
    return moved;
}

//==============================================================================
OscScope::OscScope (InternalPlugin* p)
    : processor (p)
{
    trail = juce::Image (juce::Image::ARGB, 500, 100, true);
    ring.insertMultiple (0, 0.0f, numPoints);
    setOpaque (false);
    ensureEdgeFadeMask (*sharedData);
}

OscScope::~OscScope() = default;

void OscScope::resized()
{
    // Below 50 px the point count, ring and trail all keep their last sizes; paint then sees a
    // trail of another size and takes the scaled-image way.
    if (getWidth() < 50 || getHeight() < 50)
        return;
    // One point for every two pixels, at most 1024: a width of 500 gives 250. The ring gets the
    // same length, because buildTrace wraps by numPoints and updateTrail by the ring's size.
    numPoints = juce::jmin (getWidth() / 2, 1024);
    ring.ensureStorageAllocated (2 * numPoints);
    ring.resize (numPoints);
    // Rescaling, rather than starting a new image, keeps the fading traces through a resize.
    trail = trail.rescaled (getWidth(), getHeight(), juce::Graphics::lowResamplingQuality);
}

juce::Path OscScope::buildTrace (float w, float h) const
{
    // The floor of 0.2 keeps a quiet signal small instead of stretching its noise to the full
    // height.
    float peak = 0.2f;
    for (auto v : ring)
        peak = juce::jmax (peak, std::abs (v));

    juce::Path path;
    // These two bare points draw nothing but widen the path's bounds to -peak..peak, so scaleToFit
    // keeps zero in the middle. With peak 0.2 and h = 100 the range maps to 5..95, and a sample of
    // 0.1 lands at 72.5.
    path.startNewSubPath (0.0f, peak);
    path.startNewSubPath (0.0f, -peak);
    for (int i = 0; i < numPoints; ++i)
    {
        // writePos is the next slot to be written and so holds the oldest sample; reading from
        // there puts time from left to right. With 250 points and writePos at 100, point 150 reads
        // slot 0.
        const int slot = (i + writePos) % juce::jmax (1, numPoints);
        const float v = slot < ring.size() ? ring[slot] : 0.0f;
        if (i == 0)
            path.startNewSubPath (0.0f, v);
        else
            path.lineTo ((float) i, v);
    }
    // scaleToFit divides by the width of the bounds, so a trace of fewer than two points must not
    // reach it.
    if (path.isEmpty() || path.getBounds().getWidth() < 0.01f)
        return {};
    path.scaleToFit (0.0f, 0.05f * h, w, 0.9f * h, false);
    return path;
}

bool OscScope::hasNewFrame()
{
    if (processor == nullptr)
        return false;
    // A missing queue counts as new, since it is the first paint that fetches it.
    if (queue == nullptr || queue->getNumReady() > 0)
    {
        framesSinceSamples = 0;
        return true;
    }
    // Painting goes on for a while after the last samples so that the trail can fade out.
    return ++framesSinceSamples <= fadingFrames;
}

bool OscScope::updateTrail()
{
    // Taken on the first paint, so a scope never shown never creates the feed.
    if (queue == nullptr)
        queue = processor->getOutNode().getOrCreateFifo (0);
    if (queue->getNumReady() > 0)
        writePos = (writePos + readQueueIntoRing (*queue, ring, writePos)) % juce::jmax (1, ring.size());

    float peak = 0.2f;
    for (auto v : ring)
        peak = juce::jmax (peak, std::abs (v));

    const auto path = buildTrace ((float) trail.getWidth(), (float) trail.getHeight());
    // Without a trace the trail is neither faded nor drawn on, and paint shows the bare
    // background.
    if (path.isEmpty())
        return false;

    // Earlier frames fade by 10 % (as multiplyAllAlphas (0.9f) does), in place.
    {
        // The inner block ends this pixel access before the Graphics below draws on the same
        // image.
        const juce::Image::BitmapData pixels (trail, juce::Image::BitmapData::readWrite);
        for (int y = 0; y < trail.getHeight(); ++y)
            FrameRows::multiplyAlphas (reinterpret_cast<juce::uint32*> (pixels.getLinePointer (y)), trail.getWidth(), (int) (0.9f * 255.0f));
    }
    // Loudness drives the colour: a peak of 1 gives e = 0.5 and thus brightness 0.75 and
    // saturation 0.7; e reaches 1 from a peak of 2.
    const float e = juce::jlimit (0.2f, 1.0f, peak * 0.5f);
    const auto centre = trail.getBounds().toFloat().getCentre();
    juce::ColourGradient colour (findColour (GraphColourIds::text).withRotatedHue (0.2f * e).withBrightness (0.5f * e + 0.5f).withSaturation (0.6f * e + 0.4f),
                                 centre, findColour (GraphColourIds::base).withAlpha (0.0f).withSaturation (0.9f * e + 0.1f),
                                 juce::Point<float> (0.0f, centre.y), true);
    juce::Graphics tg (trail);
    tg.setGradientFill (colour);
    tg.strokePath (path, juce::PathStrokeType (1.1f));
    return true;
}

void OscScope::paint (juce::Graphics& g)
{
    // updateTrail drains the queue and ages the trail, so it must run once per paint, ahead of the
    // choice between the two ways of drawing.
    const bool withTrail = processor != nullptr && updateTrail();
    const auto background = findColour (GraphColourIds::background);
    const int w = getWidth(), h = getHeight();
    // Blending the trail, the light and the whole faded picture took most of a frame.
    if (composeFrames && background.isOpaque() && g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f
        && trail.getWidth() == w && trail.getHeight() == h && edgeFade.prepareFor (w, h))
    {
        composeFrame (withTrail, background);
        edgeFade.drawFaded (g, frame);
        return;
    }

    // What the framework does for a component effect.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The picture is drawn in physical pixels and scaled back below: at scale 2 a 500 x 100 scope
    // uses a 1000 x 200 image. The minimum of 1 avoids an image without pixels.
    const auto scaled = getLocalBounds() * scale;
    juce::Image image (juce::Image::ARGB, juce::jmax (1, scaled.getWidth()), juce::jmax (1, scaled.getHeight()), true);
    {
        juce::Graphics ig (image);
        ig.addTransform (juce::AffineTransform::scale ((float) scaled.getWidth() / (float) juce::jmax (1, w),
                                                       (float) scaled.getHeight() / (float) juce::jmax (1, h)));
        ig.fillAll (background);
        if (withTrail)
        {
            ig.drawImageAt (trail, 0, 0);
            drawLightSpot (ig, *this);
        }
    }
    const juce::Graphics::ScopedSaveState state (g);
    g.addTransform (juce::AffineTransform::scale (1.0f / scale));
    edgeFade.applyEffect (image, g, scale, 1.0f);
}

// Needs the trail to be exactly the component's size, which paint has checked: the loop reads w
// pixels from each of its h rows.
void OscScope::composeFrame (bool withTrail, juce::Colour background)
{
    const int w = getWidth(), h = getHeight();
    // The new image may hold anything, as both ways out of this method write all of its pixels.
    if (frame.getWidth() != w || frame.getHeight() != h)
        frame = juce::Image (juce::Image::RGB, w, h, false);
    if (! withTrail)
    {
        frame.clear (frame.getBounds(), background);
        return;
    }
    // The light stays until the size or the light's key changes.
    const auto key = PixelLayer::keyOf ({ w, h, lightSpotKey (*this, 1.0f) });
    if (lightLayer.getWidth() != w || lightLayer.getHeight() != h || key != lightKey)
    {
        lightLayer = juce::Image (juce::Image::ARGB, w, h, true);
        juce::Graphics lg (lightLayer);
        drawLightSpot (lg, *this);
        lightKey = key;
    }
    const juce::Image::BitmapData out (frame, juce::Image::BitmapData::writeOnly);
    const juce::Image::BitmapData below (trail, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData above (lightLayer, juce::Image::BitmapData::readOnly);
    row.resize ((size_t) w);
    const auto base = background.getPixelARGB().getNativeARGB();
    for (int y = 0; y < h; ++y)
    {
        // The trail goes on the plain colour first and the light on top, in a row of 32-bit
        // pixels; writeRgb then packs that row with the image's own stride, which differs between
        // platforms.
        FrameRows::blendOnColour (base, reinterpret_cast<const juce::uint32*> (below.getLinePointer (y)),
                                  reinterpret_cast<const juce::uint32*> (above.getLinePointer (y)), row.data(), w);
        FrameRows::writeRgb (row.data(), out.getLinePointer (y), w, out.pixelStride);
    }
}

//==============================================================================
Goniometer::Goniometer (LockFreeQueue::Ptr l, LockFreeQueue::Ptr r)
    : XY_Graph (nullptr, -1, -1)
    , left (std::move (l))
    , right (std::move (r))
{
    setShift (0.5f, 1.4f);
    leftSamples.insertMultiple (0, 0.0f, 200);
    rightSamples.insertMultiple (0, 0.0f, 200);
    // Opaque tells the framework not to draw what lies behind, so paint has to go on filling the
    // whole area.
    setOpaque (true);
}

Goniometer::~Goniometer() = default;

void Goniometer::paint (juce::Graphics& g)
{
    g.fillAll (findColour (GraphColourIds::background));
}

void Goniometer::resized()
{
    // A smaller view skips the base class's layout altogether.
    if (getWidth() >= 100 && getHeight() >= 100)
        XY_Graph::resized();
}

void Goniometer::setFromPointer (const juce::MouseEvent& e)
{
    // Callers check xParam first; yParam may be null. The y axis is turned over so that up means
    // more: y = 50 of 200 gives 0.75.
    const float w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());
    xParam->setValueNormalised (juce::jlimit (0.0f, 1.0f, (float) e.x / w), true);
    if (yParam != nullptr)
        yParam->setValueNormalised (juce::jlimit (0.0f, 1.0f, 1.0f - (float) e.y / h), true);
}

void Goniometer::mouseDown (const juce::MouseEvent& e)
{
    if (xParam == nullptr)
        return;
    // The gestures open before the first value is set, so the press itself belongs to them;
    // mouseUp closes the same ones.
    xParam->beginGesture();
    if (yParam != nullptr)
        yParam->beginGesture();
    setFromPointer (e);
}

void Goniometer::mouseDrag (const juce::MouseEvent& e)
{
    if (xParam != nullptr)
        setFromPointer (e);
}

void Goniometer::mouseUp (const juce::MouseEvent&)
{
    if (xParam == nullptr)
        return;
    xParam->endGesture();
    if (yParam != nullptr)
        yParam->endGesture();
}

juce::Point<int> Goniometer::pixelFor (float l, float r, int w, int h) noexcept
{
    const auto safe = [] (float v)
    { return std::isfinite (v) ? juce::jlimit (-4.0f, 4.0f, v) : 0.0f; };
    // A level of 2 reaches the edge: with w = 400, l = 1 gives x = 300 and l = -2 gives 0. Levels
    // up to 4 fall outside the image, and the clamp keeps the conversion to int within range.
    return { (int) (safe (l) * (float) w / 4.0f) + w / 2, (int) (safe (r) * (float) h / 4.0f) + h / 2 };
}

bool Goniometer::hasNewGraphFrame()
{
    return left != nullptr && right != nullptr && left->getNumReady() >= goniometerMinimumBacklog;
}

void Goniometer::renderGraph()
{
    // While the view cannot paint, the samples are left in the queues.
    if (isReadyToPaint())
        renderFrame();
}

void Goniometer::renderFrame()
{
    if (left == nullptr || right == nullptr)
        return;

    const int n = left->getNumReady();
    if (n < goniometerMinimumBacklog)
        return;

    // The arrays grow but do not shrink, so a read from slot 0 has room for n samples.
    if (n > leftSamples.size())
    {
        leftSamples.resize (n);
        rightSamples.resize (n);
    }
    readQueueIntoRing (*left, leftSamples, 0);
    readQueueIntoRing (*right, rightSamples, 0);

    // On this beat each frame takes a small random step, up to 0.01 for rotation and zoom and 0.05
    // for fade; the limits hold the turn to 4.5 degrees either way.
    if (sharedData->getTransport().getBeatInBar() == 1)
    {
        rotation = juce::jlimit (-0.05f, 0.05f, rotation + 0.01f - 0.02f * random.nextFloat());
        zoom = juce::jlimit (0.95f, 1.5f, zoom + 0.01f - 0.02f * random.nextFloat());
        fade = juce::jlimit (0.5f, 0.99f, fade + 0.05f - 0.1f * random.nextFloat());
    }

    auto& front = getFrontImage();
    auto& back = getBackImage();
    back.multiplyAllAlphas (fade);

    const int w = back.getWidth(), h = back.getHeight();
    const auto dot = findColour (GraphColourIds::text);
    juce::Path path;
    for (int i = 0; i < n; ++i)
    {
        const float l = i < leftSamples.size() ? leftSamples[i] : 0.0f;
        const float r = i < rightSamples.size() ? rightSamples[i] : 0.0f;
        const auto p = pixelFor (l, r, w, h);
        if (i == 0)
            path.startNewSubPath (p.toFloat());
        else
            path.lineTo (p.toFloat());

        const float sum = std::abs (l) * 0.5f + std::abs (r) * 0.5f;
        const float db = sum > 0.0f && std::isfinite (sum) ? juce::jmax (silenceDb, 20.0f * std::log10 (sum)) : silenceDb;
        // Maps -100..0 dB to 0..1: a mean level of 0.1 is -20 dB and gives 0.8.
        const float a = juce::jlimit (0.0f, 1.0f, (db + 100.0f) / 100.0f);
        // A point outside the image changes nothing.
        if (p.x >= 0 && p.y >= 0 && p.x < w && p.y < h)
            back.setPixelAt (p.x, p.y, dot.withRotatedHue (0.5f * a).withSaturation (0.6f * std::sqrt (a) + 0.4f).withAlpha (1.0f));
        // Moves 0.4 % of the way to the new value per sample and carries over between frames, so
        // the glow's colour follows the loudness slowly.
        level = 0.996f * level + 0.004f * a;
    }

    const auto c = dot.withRotatedHue (0.6f * level + 0.05f).withBrightness (0.75f * level + 0.25f).withSaturation (level);
    const auto centre = back.getBounds().toFloat().getCentre();
    juce::ColourGradient glow (c.withAlpha (0.5f), centre, c.withRotatedHue (0.1f).withAlpha (0.1f), juce::Point<float>(), true);
    // With level in 0..1 this stop lies between 0.4 and 0.6 of the radius.
    glow.addColour (0.2 * level + 0.4, c.withRotatedHue (0.1f).withAlpha (0.3f));

    juce::Graphics g (back);
    g.setOpacity (0.7f);
    const auto feedback = juce::AffineTransform::rotation (rotation * juce::MathConstants<float>::halfPi, centre.x, centre.y)
                              .scaled (zoom, zoom, centre.x, centre.y);
    // The front image is only read. Drawn at less than full opacity, turned and zoomed, it leaves
    // each earlier picture weaker in the next.
    g.drawImageTransformed (front, feedback);
    g.setGradientFill (glow);
    // Set again because the gradient replaced the earlier fill together with its opacity.
    g.setOpacity (0.7f);
    g.strokePath (path, juce::PathStrokeType (2.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
