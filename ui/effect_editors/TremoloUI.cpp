/*
 * Lays out the tremolo's parameter bars around its LFO graph; the constructor creates the sliders
 * and graph before setSize, because setSize runs resized, which needs both.
 */
#include "ui/effect_editors/TremoloUI.h"

#include "effects/time/TremoloProcessor.h"
#include "ui/effect_editors/EffectPanelParts.h"

namespace
{
constexpr int tremoloBar = 20;
} // namespace

TremoloUI::TremoloUI (TremoloProcessor& p)
    : processor (&p)
    , waveGraph (EffectPanelParts::takeLfoGraph (p.getLfo()))
{
    EffectPanelParts::addParamSliders (*this, p, sliders);
    for (auto* slider : sliders)
        slider->refreshNameLabel();
    addAndMakeVisible (*waveGraph);
    setTooltip ("Tremolo\nA Tremolo creates a subtle audio doubling effect.  We use stereo spreading and feedback to heighten the effect.");
    setSize (defaultWidth, defaultHeight);
}

TremoloUI::~TremoloUI() = default;

void TremoloUI::resized()
{
    using EffectPanelParts::place;
    const int w = getWidth();
    const int h = getHeight();
    place (sliders, 3, { tremoloBar, 0, w / 2 - 25, tremoloBar });
    place (sliders, 0, { w / 2 + 25, 0, w / 2 - 25, tremoloBar });
    place (sliders, 1, { 0, 25, tremoloBar, h - 45 });
    waveGraph->setBounds (tremoloBar, 25, w - 25, h - 45);
    // Takes its place from the graph, whose bounds must be set first. At the default 450 by 200
    // the graph ends at y = 180, leaving exactly the 20 pixels of this bar.
    place (sliders, 2, { tremoloBar, waveGraph->getBottom(), waveGraph->getWidth(), tremoloBar });
    EffectPanelParts::hideUnplaced (sliders);
}
