/*
 * Keeps its own copy of the radius and colour it gives the base effect, and adds a capped wash of
 * that colour after the base has drawn.
 */
#include "parameters/MidiGlowEffect.h"

namespace
{
constexpr float maximumWashAlpha = 0.2f;
}

MidiGlowEffect::MidiGlowEffect (float r, juce::Colour c)
    : radius (r)
    , colour (c)
{
    setGlowProperties (radius, colour);
}

void MidiGlowEffect::setGlow (float newRadius, juce::Colour newColour)
{
    radius = newRadius;
    colour = newColour;
    setGlowProperties (radius, colour);
}

void MidiGlowEffect::applyEffect (juce::Image& image, juce::Graphics& g, float scaleFactor, float alpha)
{
    juce::GlowEffect::applyEffect (image, g, scaleFactor, alpha);

    // An opaque colour washes at 0.2, one of alpha 0.1 at 0.1.
    const auto washAlpha = juce::jmin (colour.getFloatAlpha(), maximumWashAlpha);
    if (washAlpha > 0.0f)
    {
        g.setColour (colour.withAlpha (washAlpha));
        g.fillRect (image.getBounds());
    }
}
