#pragma once

#include <juce_graphics/juce_graphics.h>

// The framework's lightness changes return an opaque colour for any colour with alpha (they
// pass its 0..255 alpha where 0..1 is meant): these change the lightness of the opaque colour
// and put the alpha back.

inline juce::Colour withMultipliedLightnessKeepingAlpha (juce::Colour colour, float amount)
{
    return colour.withAlpha ((juce::uint8) 255).withMultipliedLightness (amount).withAlpha (colour.getAlpha());
}

inline juce::Colour withLightnessKeepingAlpha (juce::Colour colour, float lightness)
{
    return colour.withAlpha ((juce::uint8) 255).withLightness (lightness).withAlpha (colour.getAlpha());
}
