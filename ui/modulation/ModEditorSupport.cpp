/*
 * Provides the drawing and set-up steps shared by modulator editors: preparing sliders, converting
 * levels, shading graphs and caching a drawn curve. Apart from GraphCurveLayer, which keeps its
 * last image and the inputs it was drawn from, the functions hold no state.
 */
#include "ui/modulation/ModEditorSupport.h"

#include "ui/effect_editors/FilterGraph.h"
#include "ui/effect_editors/GraphColourIds.h"

namespace ModEditorSupport
{
void addControls (juce::Component& editor, std::initializer_list<Control> controls)
{
    // The editor does not take ownership: each slider must be non-null and is still deleted by its
    // owner.
    for (const auto& c : controls)
    {
        if (c.tooltip != nullptr)
            c.slider->setTooltip (c.tooltip);
        c.slider->valueMenuMode = c.menuStyle;
        if (c.hideName)
            c.slider->setDisplayName ({});
        editor.addAndMakeVisible (c.slider);
    }
}

float decibels (float level)
{
    constexpr float silenceDb = -100.0f;
    // Zero and negative levels skip the logarithm, which has no finite value there. A level of 0.5
    // gives about -6 dB, and 0.000001 would give -120 but is held at -100.
    return level > 0.0f ? juce::jmax (silenceDb, 20.0f * std::log10 (level)) : silenceDb;
}

void drawTopShade (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto cx = area.getCentreX();
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.15f), cx, area.getY(), juce::Colours::transparentBlack, cx,
                                             area.getY() + 0.33f * area.getHeight(), false));
    g.fillRect (area.withHeight (juce::jmin (area.getHeight(), 0.33f * area.getHeight())));
}

void spanUnitRange (juce::Path& path)
{
    path.startNewSubPath (0.0f, 1.0f);
    path.startNewSubPath (0.0f, -1.0f);
}

void GraphCurveLayer::draw (juce::Graphics& g, const juce::Component& graph, const juce::Path& curve, float lineY)
{
    const int w = graph.getWidth(), h = graph.getHeight();
    if (w <= 0 || h <= 0)
        return;
    const auto colour = graph.findColour (GraphColourIds::curve);
    // The line height is part of the comparison too, so moving only the line also redraws.
    if (image.getWidth() != w || image.getHeight() != h || colour != shownColour || lineY != shownLineY || curve != shownCurve)
    {
        image = juce::Image (juce::Image::ARGB, w, h, true);
        juce::Graphics ig (image);
        drawTopShade (ig, graph.getLocalBounds().toFloat());
        drawGraphCurve (ig, graph, curve, lineY);
        shownCurve = curve;
        shownColour = colour;
        shownLineY = lineY;
    }
    g.drawImageAt (image, 0, 0);
}
} // namespace ModEditorSupport
