/*
 * Builds the knobs from the processor's parameters and, on layout, centres the first as a 60 px
 * square, at 45, 45 in the default 150 px panel.
 */
#include "ui/effect_editors/GainUI.h"

#include "core/chain/GainProcessor.h"
#include "ui/effect_editors/EffectPanelParts.h"

GainUI::GainUI (GainProcessor& p)
    : processor (&p)
{
    EffectPanelParts::addParamSliders (*this, p, sliders, p.getParameters().size());
    setSize (150, 150);
}

GainUI::~GainUI()
{
    sliders.clear();
}

void GainUI::resized()
{
    if (auto* first = sliders.getFirst())
    {
        first->setVisible (true);
        first->setBounds (getWidth() / 2 - 30, getHeight() / 2 - 30, 60, 60);
    }
}
