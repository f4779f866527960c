#include "ui/effect_editors/CircleScope.h"

#include "core/processor/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "ui/effect_editors/GraphColourIds.h"

#include <cmath>

namespace
{
constexpr float circleFadeLow = 0.6f, circleFadeHigh = 0.9f;
constexpr float circleSpeedLimit = 0.05f;
constexpr float circleStillSpeed = 1.0e-4f;
constexpr int circleMinimumPoints = 4;
constexpr float circleVignetteAlpha = 0.33f;
} // namespace

CircleScope::CircleScope (InternalPlugin* p)
    : processor (p)
{
    setOpaque (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

CircleScope::~CircleScope() = default;

void CircleScope::resized()
{
    if (getWidth() <= 40 || getHeight() <= 10)
        return;
    for (auto& image : images)
        image = juce::Image (juce::Image::ARGB, juce::jmin (getWidth(), maxImageWidth), juce::jmin (getHeight(), maxImageHeight), true);
}

bool CircleScope::hasNewFrame()
{
    if (processor == nullptr)
        return false;
    if (queue == nullptr || queue->getNumReady() >= circleMinimumPoints)
    {
        framesSinceSamples = 0;
        return true;
    }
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
    if (! stopped && transport.getBeatInBar() != 1)
        return;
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
    if (std::abs (rotationSpeed) <= circleStillSpeed)
        rotationSpeed *= -10.0f;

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

    const auto wi = (float) back.getWidth();
    const auto hi = (float) back.getHeight();
    const auto c = hi / 2.0f;
    const auto previousLast = lastPoint;

    juce::Path path;
    if (n >= circleMinimumPoints)
    {
        // The oldest samples sit where last frame's picture has moved, the newest where drawn now.
        path.startNewSubPath (lastPoint.transformedBy (feedback));
        for (int i = 0; i < n; ++i)
        {
            angle += rotationSpeed;
            const auto radius = samples[(size_t) i] * hi / 5.0f;
            const juce::Point<float> raw (c + radius * std::cos (angle), c + radius * std::sin (angle));
            const auto point = raw + (raw.transformedBy (feedback) - raw) * (1.0f - (float) i / (float) n);
            path.lineTo (point);
            lastPoint = point;
        }
    }

    const auto faded = traceColour.withMultipliedAlpha (fade);
    back.multiplyAllAlphas (fade);

    const juce::Point<float> pivot (hi * pivotX, hi * pivotY);
    feedback = juce::AffineTransform::rotation (turnDrift * juce::MathConstants<float>::halfPi, pivot.x, pivot.y)
                   .scaled (1.0f + zoom, 1.0f + zoom, pivot.x, pivot.y);

    {
        juce::Graphics bg (back);
        bg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        bg.drawImageTransformed (shown, feedback);
        if (! path.getBounds().isEmpty())
        {
            bg.setGradientFill (juce::ColourGradient (faded, previousLast, traceColour, lastPoint, true));
            bg.strokePath (path, juce::PathStrokeType (1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            bg.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, wi / 2.0f, c,
                                                      traceColour.withRotatedHue (0.2f), wi / 4.0f, hi / 4.0f, true));
            bg.strokePath (path, juce::PathStrokeType (1.2f));
            strokedLastPaint = true;
        }
    }

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    g.drawImage (back, getLocalBounds().toFloat());
    // The vignette stays until the size or the colour changes.
    const auto edge = findColour (GraphColourIds::background);
    if (vignette.getWidth() != getWidth() || vignette.getHeight() != getHeight() || vignetteColour != edge)
    {
        vignette = juce::Image (juce::Image::ARGB, getWidth(), getHeight(), true);
        vignetteColour = edge;
        juce::Graphics vg (vignette);
        vg.setGradientFill (juce::ColourGradient (edge.withAlpha (0.0f), h / 2.0f, h / 2.0f, edge.withAlpha (circleVignetteAlpha), w, h / 2.0f, true));
        vg.fillAll();
    }
    g.drawImageAt (vignette, 0, 0);
    front = ! front;
}
