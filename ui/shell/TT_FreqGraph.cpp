/*
 * Turns the deck's speed history into a filled curve stretched over the whole component.
 * hasNewFrame copies the history into a buffer sized once in the constructor and reports whether
 * it differs from the last one shown; paint reads the deck again and builds the path in history
 * units before scaling it.
 */
#include "ui/shell/TT_FreqGraph.h"

#include "turntable/Turntable.h"

TT_FreqGraph::TT_FreqGraph (Turntable* deckToShow)
    : deck (deckToShow)
    , values ((size_t) Turntable::speedHistorySize)
{
}

bool TT_FreqGraph::hasNewFrame()
{
    // A history that moves on with the same values draws the same line.
    const int count = deck != nullptr ? juce::jmin (deck->getSpeedHistorySize(), (int) values.size()) : 0;
    for (int i = 0; i < count; ++i)
        values[(size_t) i] = deck->getSpeedHistoryValue (i);
    return shown.changed (values.data(), (size_t) count);
}

void TT_FreqGraph::paint (juce::Graphics& g)
{
    const int count = deck != nullptr ? deck->getSpeedHistorySize() : 0;
    if (count <= 0 || getWidth() <= 0 || getHeight() <= 0)
        return;

    line.clear();
    line.preallocateSpace (3 * count + 12);
    // Two empty sub-paths keep the extent at least -1.5..1.5 for a quiet history.
    line.startNewSubPath (0.0f, -1.5f);
    line.startNewSubPath (0.0f, 1.5f);
    for (int i = 0; i < count; ++i)
    {
        const float v = deck->getSpeedHistoryValue (i);
        // The sign is turned because y runs downward; a value that is not finite is drawn at zero,
        // so it cannot spoil the path's extent.
        const float y = std::isfinite (v) ? -v : 0.0f;
        if (i == 0)
            line.startNewSubPath (0.0f, y);
        else
            line.lineTo ((float) i, y);
    }
    auto area = line;
    area.lineTo ((float) (count - 1), 0.0f);
    area.lineTo (0.0f, 0.0f);
    area.closeSubPath();

    const auto bounds = getLocalBounds().toFloat();
    // Width and height are stretched independently. At the extent -1.5..1.5 and a height of 60,
    // one unit is 20 pixels and a speed of 1 lies at y = 10.
    const auto fit = line.getTransformToScaleToFit (bounds, false);
    const auto c = findColour (10020).withRotatedHue (-0.04f).withBrightness (0.5f);
    const auto h = bounds.getHeight();

    g.setColour (c.withAlpha (0.5f));
    g.strokePath (line, juce::PathStrokeType (1.1f, juce::PathStrokeType::curved, juce::PathStrokeType::butt), fit);
    area.applyTransform (fit);
    g.setGradientFill (juce::ColourGradient (c.withAlpha (0.5f), 0.0f, 0.2f * h, c.withAlpha (0.0f), 0.0f, h / 2.0f, false));
    g.fillPath (area);
    g.setGradientFill (juce::ColourGradient (c.withAlpha (0.5f), 0.0f, 0.8f * h, c.withAlpha (0.0f), 0.0f, h / 2.0f, false));
    g.fillPath (area);
}
