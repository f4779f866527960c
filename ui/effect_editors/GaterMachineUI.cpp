/*
 * Stacks the step chances over the knobs that are built from the processor's parameters, and
 * derives the whole layout from the panel's current size on each resize.
 */
#include "ui/effect_editors/GaterMachineUI.h"

#include "effects/time/GaterProcessor.h"
#include "ui/effect_editors/EffectPanelParts.h"

GaterMachineUI::GaterMachineUI (GaterProcessor& p)
    : chanceDisplay (&p)
    , processor (&p)
{
    setTooltip ("Gater Machine\nA simple Gater effect, used to stutter short portions of the audio");
    setFocusContainerType (FocusContainerType::focusContainer);
    addAndMakeVisible (chanceDisplay);
    EffectPanelParts::addParamSliders (*this, p, sliders);
    setSize (defaultWidth, defaultHeight);
}

GaterMachineUI::~GaterMachineUI() = default;

void GaterMachineUI::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    chanceDisplay.setBounds (0, 0, w, h / 2);
    // The knobs are squares as tall as the lower half, 5 px lower than it.
    const int b = chanceDisplay.getBottom();
    // The chances' bottom edge sets the knob size: at the default 450 by 200 it is 100, so the two
    // squares start at x 0 and 100.
    const int s = h - b;
    EffectPanelParts::place (sliders, 0, { 0, b + 5, s, s });
    EffectPanelParts::place (sliders, 1, { s, b + 5, s, s });
}
