#pragma once

#include <juce_graphics/juce_graphics.h>

/** The glow drawn around a control whose parameter is learned or learning: the framework's
    glow, then a faint wash of the glow colour over the whole area. */
class MidiGlowEffect : public juce::GlowEffect
{
public:
    MidiGlowEffect (float radius, juce::Colour colour);

    void applyEffect (juce::Image& image, juce::Graphics& g, float scaleFactor, float alpha) override;
    ~MidiGlowEffect() override = default;

    void setGlow (float newRadius, juce::Colour newColour);
    float getRadius() const noexcept { return radius; }
    juce::Colour getColour() const noexcept { return colour; }

private:
    float radius;
    juce::Colour colour;
};
