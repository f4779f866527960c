/*
 * Builds the flanger's panel from one list of parameter sliders, an LFO graph and a goniometer.
 * Each graph edits two parameters by dragging, and the sliders of the same indices lie along its
 * left and lower edges, so the indices in the constructor and in resized() must agree.
 */
#include "ui/effect_editors/FlangerUI.h"

#include "effects/time/FlangerProcessor.h"
#include "ui/effect_editors/EffectPanelParts.h"

namespace
{
constexpr int flangerBar = 15;
} // namespace

FlangerUI::FlangerUI (FlangerProcessor& p)
    : processor (&p)
    , waveGraph (EffectPanelParts::takeLfoGraph (p.getLfo()))
    , goniometer (p.getInNode().getOrCreateFifo (0), p.getInNode().getOrCreateFifo (1))
{
    EffectPanelParts::addParamSliders (*this, p, sliders);
    for (auto* slider : sliders)
        slider->refreshNameLabel();
    waveGraph->xParam = p.getParamIfExists (3);
    waveGraph->yParam = p.getParamIfExists (1);
    goniometer.xParam = p.getParamIfExists (2);
    goniometer.yParam = p.getParamIfExists (7);
    addAndMakeVisible (*waveGraph);
    addAndMakeVisible (goniometer);
    setTooltip ("Flanger\nA flanger creates a subtle audio doubling effect. We use stereo spreading and feedback to heighten the effect.");
    // Comes last because it triggers resized(), which needs the graph and the sliders in place.
    setSize (defaultWidth, defaultHeight);
}

FlangerUI::~FlangerUI() = default;

void FlangerUI::resized()
{
    using EffectPanelParts::place;
    const int w = getWidth();
    const int h = getHeight();
    waveGraph->setBounds (flangerBar, 0, w / 2 - 20, (int) (0.55f * (float) h));
    const auto graph = waveGraph->getBounds();
    place (sliders, 1, { graph.getX() - flangerBar, 0, flangerBar, graph.getHeight() });
    place (sliders, 3, { flangerBar, graph.getBottom(), graph.getWidth(), flangerBar });

    const int y = graph.getBottom() + flangerBar + 4;
    // The knobs are square, limited by a quarter of the graph's width and by the height left below
    // it. At 500 by 200 the graph is 230 by 110, y is 129 and s is min(57, 71) = 57. The outer
    // jmax keeps a very low panel from giving a negative size.
    const int s = juce::jmax (0, juce::jmin (graph.getWidth() / 4, h - y));
    int k = 0;
    for (int index : { 0, 4, 5, 6 })
        place (sliders, index, { flangerBar + s * k++, y, s, s });

    const int x = graph.getRight() + 25;
    goniometer.setBounds (x, 0, w - x, h - flangerBar);
    place (sliders, 7, { x - flangerBar, 0, flangerBar, h - flangerBar });
    place (sliders, 2, { x, goniometer.getBottom(), goniometer.getWidth(), flangerBar });
    EffectPanelParts::hideUnplaced (sliders);
}
