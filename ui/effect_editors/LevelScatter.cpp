#include "ui/effect_editors/LevelScatter.h"

#include "ui/effect_editors/OscScope.h"

#include <cmath>

namespace
{
constexpr float scatterSilenceDb = -100.0f;
constexpr float trailFade = 0.9f, trailShrink = 0.995f;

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
    return linear > 0.0f ? juce::jmax (scatterSilenceDb, 20.0f * std::log10 (linear)) : scatterSilenceDb;
}

float LevelScatter::toLinear (float db) noexcept
{
    return db > scatterSilenceDb ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

int LevelScatter::drain (LockFreeQueue& input, LockFreeQueue& output, int minimum, float decay, const PairFunction& each)
{
    if (juce::jmin (input.getNumReady(), output.getNumReady()) < juce::jmax (1, minimum))
        return 0;
    const int a = readQueueIntoRing (input, inputRing, position);
    const int b = readQueueIntoRing (output, outputRing, position);
    const int n = juce::jmin (a, b);
    for (int j = 0; j < n; ++j)
    {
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
    if (inputGradient.getNumColours() != numBins + 1)
        return;
    for (auto [gradient, bins] : { std::pair { &inputGradient, &inputHistogram }, std::pair { &outputGradient, &outputHistogram } })
        for (int k = 0; k < gradient->getNumColours(); ++k)
        {
            const float v = k < numBins ? (*bins)[(size_t) k] : 0.0f;
            gradient->setColour (k, colour.withAlpha (v).withRotatedHue (hueTurn * v));
        }
    g.setGradientFill (inputGradient);
    g.fillRect (0.0f, 0.0f, 4.0f, h);
    g.setGradientFill (outputGradient);
    g.fillRect (w - 4.0f, 0.0f, 4.0f, h);
}

void LevelScatter::fadeAndShrink (juce::Image& from, juce::Image& into, juce::Graphics::ResamplingQuality quality)
{
    from.multiplyAllAlphas (trailFade);
    into.clear (into.getBounds());
    juce::Graphics g (into);
    g.setImageResamplingQuality (quality);
    g.drawImageTransformed (from, juce::AffineTransform::scale (trailShrink, trailShrink, (float) from.getWidth() / 2.0f, 0.9f * (float) from.getHeight()));
}
