/*
 * Shows three vocoder knobs and, as a change listener, repeats their layout whenever the vocoder
 * reports a change.
 */
#include "ui/effect_editors/VocoderUI.h"

#include "effects/time/Vocoder.h"
#include "ui/effect_editors/EffectPanelParts.h"

namespace
{
constexpr int vocoderKnobSide = 80;
} // namespace

VocoderUI::VocoderUI (Vocoder& p)
    : processor (&p)
{
    EffectPanelParts::addParamSliders (*this, p, sliders);
    p.addChangeListener (this);
    setSize (defaultWidth, defaultHeight);
    if (isReadyToPaint())
        resized();
}

VocoderUI::~VocoderUI()
{
    // The vocoder's listener list holds a plain pointer to this panel, so it must be taken out
    // before the panel goes.
    processor->removeChangeListener (this);
}

void VocoderUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (isReadyToPaint())
        resized();
}

void VocoderUI::resized()
{
    ++layoutCount;
    int k = 0;
    for (int x : { 10, 120, 240 })
        EffectPanelParts::place (sliders, k++, { x, 10, vocoderKnobSide, vocoderKnobSide });
    EffectPanelParts::hideUnplaced (sliders);
}
