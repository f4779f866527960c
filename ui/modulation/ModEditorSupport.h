#pragma once

#include "ui/widgets/BW_Slider.h"

/** What the modulator kinds' editors share. */
namespace ModEditorSupport
{
struct Control
{
    BW_Slider* slider;
    const char* tooltip;
    bool menuStyle = false;
    bool hideName = false;
};

/** Gives each control its tooltip, menu style and display name, and shows it in the editor. */
void addControls (juce::Component& editor, std::initializer_list<Control> controls);

/** Level in dB floored at -100 (-100 for silence). */
float decibels (float level);

/** The top shade of the modulator graphs: black at 0.15 fading out over a third of the height. */
void drawTopShade (juce::Graphics& g, juce::Rectangle<float> area);

/** Makes a path span -1..1 vertically whatever its values, so a fit keeps the zero line put. */
void spanUnitRange (juce::Path& path);

/** The still part of a modulator graph, its top shade and curve, kept in an image while the
    curve, the size and the curve colour stay the same, and blitted. */
class GraphCurveLayer
{
public:
    void draw (juce::Graphics& g, const juce::Component& graph, const juce::Path& curve, float lineY);

private:
    juce::Image image;
    juce::Path shownCurve;
    juce::Colour shownColour;
    float shownLineY = 0.0f;
};
} // namespace ModEditorSupport
