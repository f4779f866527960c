#include "ui/widgets/StyleSheet.h"

namespace
{
constexpr juce::uint32 defaultSeedColour = 0xff3a7bd5;

juce::Path makeCircle (bool filled)
{
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, 1.0f, 1.0f);

    if (!filled)
    {
        p.setUsingNonZeroWinding (false);
        p.addEllipse (0.2f, 0.2f, 0.6f, 0.6f);
    }

    return p;
}

juce::Path makePower (bool on)
{
    juce::Path p;
    p.addCentredArc (0.5f, 0.55f, 0.4f, 0.4f, 0.0f, 0.6f, juce::MathConstants<float>::twoPi - 0.6f, true);
    juce::Path stroked;
    juce::PathStrokeType (on ? 0.14f : 0.08f).createStrokedPath (stroked, p);
    stroked.addRectangle (0.45f, 0.0f, 0.1f, 0.5f);
    return stroked;
}

juce::Path makeWave (int kind)
{
    juce::Path p;
    p.startNewSubPath (0.0f, 0.5f);

    for (int i = 1; i <= 32; ++i)
    {
        const auto x = (float) i / 32.0f;
        const auto phase = x * juce::MathConstants<float>::twoPi;
        const auto y = 0.5f - 0.4f * std::sin (phase * (float) (1 + kind % 4)) * (kind % 2 == 0 ? 1.0f : x);
        p.lineTo (x, y);
    }

    juce::Path stroked;
    juce::PathStrokeType (0.08f).createStrokedPath (stroked, p);
    return stroked;
}
} // namespace

StyleSheet::StyleSheet()
{
    setSeedColour (juce::Colour (defaultSeedColour));
    buildIcons();
}

void StyleSheet::setSeedColour (juce::Colour seed, float contrast)
{
    contrast = juce::jlimit (0.0f, 1.0f, contrast);
    const auto hue = seed.getHue();
    const auto saturation = seed.getSaturation();

    // Dark backgrounds first, bright accents and text towards the end; ids 10036 and 10037
    // are the light-spot gradient's two ends.
    for (int i = 0; i < numPaletteColours; ++i)
    {
        const auto t = (float) i / (float) (numPaletteColours - 1);
        const auto brightness = juce::jlimit (0.05f, 0.98f, 0.12f + t * (0.45f + 0.4f * contrast));
        const auto hueShift = std::fmod (hue + 0.07f * (float) (i % 5) * contrast + 1.0f, 1.0f);
        setColour (firstPaletteColourId + i, juce::Colour::fromHSV (hueShift, saturation * (1.0f - 0.5f * t), brightness, 1.0f));
    }

    setColour (10005, seed.withBrightness (juce::jmax (0.7f, seed.getBrightness()))); // highlight
    setColour (10006, juce::Colours::white.withAlpha (0.9f)); // menu text
    setColour (10020, seed); // modulator base
    setColour (10028, juce::Colours::orangered); // mute
    setColour (10029, juce::Colours::gold); // solo
    setColour (10034, juce::Colour::fromHSV (hue, saturation * 0.4f, 0.1f, 1.0f)); // curve background
    setColour (10036, juce::Colours::white.withAlpha (0.25f)); // light spot centre
    setColour (10037, juce::Colours::transparentWhite); // light spot edge

    setColour (juce::ResizableWindow::backgroundColourId, findColour (firstPaletteColourId));
}

void StyleSheet::buildIcons()
{
    enabledOffIcon = makePower (false);
    enabledOnIcon = makePower (true);
    liveOffIcon = makeCircle (false);
    liveOnIcon = makeCircle (true);
    touchRecordOffIcon = makeCircle (false);
    touchRecordOnIcon.addStar ({ 0.5f, 0.5f }, 5, 0.2f, 0.5f);
    syncIcon.addTriangle (0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);

    for (int kind = 0; kind < numModulatorKinds; ++kind)
        modulatorKindIcons[(size_t) kind] = makeWave (kind);

    modulatorKindIcons[6] = modulatorKindIcons[2];

    samplerIcon.addRoundedRectangle (0.0f, 0.0f, 1.0f, 1.0f, 0.2f);
    cueIcon.addTriangle (0.2f, 0.0f, 0.9f, 0.5f, 0.2f, 1.0f);
    loopModeOnIcon = makeWave (1);
    muteOffIcon.addRectangle (0.0f, 0.3f, 0.4f, 0.4f);
    muteOffIcon.addTriangle (0.4f, 0.3f, 0.9f, 0.0f, 0.9f, 1.0f);
}
