/*
 * Builds the tone effect's panel and lays it out. The constructor creates every child first and
 * calls setSize last, because setSize runs resized at once and that needs the sliders and the
 * equaliser panel in place. When the equaliser hands back no panel, the right-hand column moves to
 * the left edge.
 */
#include "ui/effect_editors/ZestoraProcessorUI.h"

#include "effects/dynamics/ZestoraProcessor.h"
#include "ui/effect_editors/EffectPanelParts.h"

ZestoraProcessorUI::ZestoraProcessorUI (ZestoraProcessor* p)
    : processor (p)
    , limiterButton (p->getParamIfExists (ZestoraProcessor::useLimiterIndex))
    , filterButton (p->getParamIfExists (ZestoraProcessor::filterMixIndex))
{
    addAndMakeVisible (limiterButton);
    addAndMakeVisible (filterButton);
    EffectPanelParts::addParamSliders (*this, *p, sliders);
    for (auto* slider : sliders)
        slider->forceRotary = true;
    equaliserPanel.reset (p->getEqualiser().createPanel());
    if (equaliserPanel != nullptr)
        addAndMakeVisible (*equaliserPanel);
    setSize (fullWidth, fullHeight);
}

void ZestoraProcessorUI::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    for (auto* slider : sliders)
        slider->setBounds ({});
    int x1 = 4;
    if (equaliserPanel != nullptr)
    {
        equaliserPanel->setBounds (0, 4, w - 58, h - 4);
        x1 = equaliserPanel->getRight() + 4;
    }
    limiterButton.setBounds (x1, 4, 50, 22);
    filterButton.setBounds (x1, 26, 50, 22);
    // The two knobs share the height left under the switches: at 280 pixels each gets 110, so Q
    // spans 52 to 162 and Mix 166 to 276.
    const int g = (h - 60) / 2;
    EffectPanelParts::place (sliders, ZestoraProcessor::qIndex, { x1, 52, 50, g });
    EffectPanelParts::place (sliders, ZestoraProcessor::mixIndex, { x1, 56 + g, 50, g });
    // The equaliser panel has its own band controls.
    EffectPanelParts::hideUnplaced (sliders);
}
