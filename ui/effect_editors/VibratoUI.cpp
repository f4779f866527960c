/*
 * Puts the vibrato's LFO graph over five equal columns of knobs and ties two parameters to the
 * graph's axes.
 */
#include "ui/effect_editors/VibratoUI.h"

#include "effects/time/VibratoProcessor.h"
#include "ui/effect_editors/EffectPanelParts.h"

VibratoUI::VibratoUI (VibratoProcessor& p)
    : processor (&p)
    , waveGraph (EffectPanelParts::takeLfoGraph (p.getLfo()))
{
    EffectPanelParts::addParamSliders (*this, p, sliders);
    for (auto* slider : sliders)
        slider->refreshNameLabel();
    // Set here because WaveGeneratorGraph gives its base no plugin, so the base binds no
    // parameters; yParam also scales the drawn wave.
    waveGraph->xParam = p.getParamIfExists (3);
    waveGraph->yParam = p.getParamIfExists (2);
    addAndMakeVisible (*waveGraph);
    setSize (defaultWidth, defaultHeight);
}

VibratoUI::~VibratoUI() = default;

void VibratoUI::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    waveGraph->setBounds (0, 0, w, h / 2);
    int k = 0;
    for (int index : { 0, 3, 1, 2, 4 })
        EffectPanelParts::place (sliders, index, { k++ * w / 5, h / 2 + 4, w / 5, h / 2 - 8 });
    EffectPanelParts::hideUnplaced (sliders);
}
