/*
 * Fills an icon box with six waveforms, drawn as stroked paths, and keeps the box square. The
 * items are added in the order of their ids, 1 to 6, and the id less one is the waveform kind, so
 * a new or moved entry shifts what a choice means.
 */
#include "ui/widgets/WaveformComboBox.h"

#include "ui/widgets/StyleSheet.h"

#include <cmath>

namespace
{
constexpr juce::uint32 waveStrokeColour = 0xffd3d3d3;
constexpr float waveStrokeAlpha = 0.75f;
constexpr float waveStrokeThickness = 1.2f;
constexpr int randomWaveIcon = 86;

juce::Path wavePoints (std::initializer_list<juce::Point<float>> points)
{
    juce::Path p;
    for (auto pt : points)
    {
        if (p.isEmpty())
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
    }
    return p;
}

juce::DrawablePath waveIcon (juce::Path path, bool fitToBox)
{
    // The drawn waves span 1..13 of a 14 high box.
    if (fitToBox)
        path.applyTransform (juce::AffineTransform::scale (1.0f, 14.0f / 13.0f).translated (0.0f, 1.0f));

    juce::DrawablePath icon;
    icon.setPath (path);
    // A clear fill leaves the stroke alone, so an open wave is not filled in as a solid shape.
    icon.setFill (juce::Colours::transparentBlack);
    icon.setStrokeFill (juce::Colour (waveStrokeColour).withAlpha (waveStrokeAlpha));
    icon.setStrokeThickness (waveStrokeThickness);
    return icon;
}
} // namespace

WaveformComboBox::WaveformComboBox (const juce::String& name)
    : BW_IconComboBox (name)
{
    juce::Path sine;
    sine.startNewSubPath (0.0f, 7.0f);
    // The y axis points down, hence the minus: j = 4 gives 1, the crest, j = 8 gives 7 and j = 12
    // gives 13, the trough.
    for (int j = 1; j <= 16; ++j)
        sine.lineTo ((float) j, 7.0f - 6.0f * std::sin (juce::MathConstants<float>::twoPi * (float) j / 16.0f));

    addItem (waveIcon (sine, true), 1, "Sine");
    addItem (waveIcon (wavePoints ({ { 0, 7 }, { 7, 13 }, { 7, 1 }, { 16, 7 } }), true), 2, "Saw Rise");
    addItem (waveIcon (wavePoints ({ { 0, 7 }, { 7, 1 }, { 7, 13 }, { 16, 7 } }), true), 3, "Saw Fall");
    addItem (waveIcon (wavePoints ({ { 0, 7 }, { 4, 1 }, { 8, 7 }, { 12, 13 }, { 16, 7 } }), true), 4, "Triangle");
    addItem (waveIcon (wavePoints ({ { 0, 7 }, { 1, 7 }, { 1, 1 }, { 8, 1 }, { 8, 13 }, { 15, 13 }, { 15, 7 }, { 16, 7 } }), true), 5,
             "Square");

    // Stays empty under another look and feel; the item is still added, so id 6 exists either way.
    juce::Path random;
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        random = sheet->icons[(size_t) randomWaveIcon].getPath();
    addItem (waveIcon (random, false), 6, "Random");
}

void WaveformComboBox::resized()
{
    const auto side = juce::jmin (getWidth(), getHeight());
    // Setting the size calls resized again, and this test ends the recursion: 40 by 24 becomes 24
    // by 24, which then passes unchanged.
    if (getWidth() != side || getHeight() != side)
        setSize (side, side);
}
