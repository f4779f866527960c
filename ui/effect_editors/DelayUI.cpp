/*
 * Lays out and feeds the delay's controls with the parameter number as the shared key: slider i
 * belongs to parameter i, so the same arithmetic finds a tap's knob for layout, naming and graph
 * binding. The constructor makes the sliders, then the graphs, and sizes the panel last because
 * resized uses both. A change message later only schedules handleAsyncUpdate, which copies the tap
 * filters' current names and tooltips to their knobs.
 */
#include "ui/effect_editors/DelayUI.h"

#include "effects/time/DelayProcessor.h"
#include "ui/effect_editors/EffectPanelParts.h"

namespace
{
// Each tap owns a block of 9 parameters after the first three: 3 to 11 for tap 0, 12 to 20 for tap
// 1.
constexpr int delayTapStride = 9;
constexpr int delayFirstTapParam = 3;
constexpr int delayFilterParamOffset = 5; // cutoff of tap 1 at 8

int delayParamOf (int tap, int offset)
{
    return delayFirstTapParam + delayTapStride * tap + offset;
}

enum DelayTapParam
{
    tapMix = 0,
    tapFeedback = 1,
    tapTime = 2,
    tapPan = 4,
    tapCutoff = 5,
    tapResonance = 6,
    tapFilterGain = 7,
    tapShape = 8
};
} // namespace

juce::String DelayUI::knobNameFor (const juce::String& parameterName)
{
    // The tap number is cut before the prefix is tested, so "LFO Freq 2" becomes "Freq".
    auto name = parameterName;
    if (name.endsWith (" 1") || name.endsWith (" 2"))
        name = name.dropLastCharacters (2);
    if (name.startsWith ("LFO "))
        name = name.substring (4);
    return name;
}

DelayUI::DelayUI (DelayProcessor& p)
    : processor (&p)
{
    EffectPanelParts::addParamSliders (*this, p, sliders);
    for (auto* slider : sliders)
        if (auto* param = slider->getParameter())
            slider->setDisplayName (knobNameFor (param->getName()));

    for (int tap = 0; tap < DelayProcessor::numTaps; ++tap)
    {
        auto* graph = filterGraphs.add (new FilterGraph (p.getTap (tap)));
        addAndMakeVisible (graph);
        graph->modeBox.setVisible (true);
        graph->modeBox.toFront (false);
        graph->fadeCombosOnHover = true;
        graph->syncWithFilter();
        // The delay animates the graph while it is on, and owns the parameters it moves.
        graph->plugin = &p;
        graph->xParam = p.getParamIfExists (delayParamOf (tap, tapCutoff));
        graph->yParam = p.getParamIfExists (delayParamOf (tap, tapResonance));
    }

    p.addChangeListener (this);
    setSize (defaultWidth, defaultHeight);
    if (isReadyToPaint())
        resized();
}

DelayUI::~DelayUI()
{
    processor->removeChangeListener (this);
    // Comes after unsubscribing, so no later change message can schedule another update.
    cancelPendingUpdate();
}

void DelayUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    triggerAsyncUpdate();
}

void DelayUI::handleAsyncUpdate()
{
    for (int tap = 0; tap < DelayProcessor::numTaps; ++tap)
    {
        const auto& filter = processor->getTap (tap).getFilter();
        for (int k = 0; k < 4; ++k)
        {
            // The filter's four parameters follow the knob order from cutoff to shape: tap 1 with
            // k = 2 is slider 19, its filter gain.
            auto* slider = sliders[delayParamOf (tap, tapCutoff + k)];
            if (slider == nullptr)
                continue;
            const auto info = filter.getParameterInfo (k);
            // An empty text leaves the knob's former one in place.
            if (info.tooltip.isNotEmpty())
                slider->setTooltip (info.tooltip);
            if (info.name.isNotEmpty())
                slider->setDisplayName (info.name);
        }
    }
}

void DelayUI::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 100 || h < 200)
        return;

    using EffectPanelParts::place;
    // At 880 by 400, d is 207 and m is 20: each column is 414 wide, the second runs from 419 to
    // 833, and the bars start at 838.
    const int d = (w - 50) / 4;
    const int m = juce::jmin (h / 12, 20);
    for (int tap = 0; tap < DelayProcessor::numTaps; ++tap)
    {
        const int x = ((w - 58) / 2 + 8) * tap;
        place (sliders, delayParamOf (tap, tapMix), { x, 0, d, m });
        place (sliders, delayParamOf (tap, tapFeedback), { x + d, 0, d, m });
        place (sliders, delayParamOf (tap, tapPan), { x, m, d, m });
        place (sliders, delayParamOf (tap, tapTime), { x + d, m, d, m });

        const int top = 2 * m;
        auto* graph = filterGraphs[tap];
        graph->setBounds (x, top, 2 * d, juce::jmax (0, h - 2 * m - top));
        const int below = graph->getBottom();
        const int half = graph->getWidth() / 2;
        place (sliders, delayParamOf (tap, tapCutoff), { x, below, half, m });
        place (sliders, delayParamOf (tap, tapResonance), { x + half, below, half, m });
        place (sliders, delayParamOf (tap, tapFilterGain), { x, below + m, half, m });
        place (sliders, delayParamOf (tap, tapShape), { x + half, below + m, half, m });
    }

    const auto first = filterGraphs[0]->getBounds();
    place (sliders, 2, { w - 42, first.getY(), 20, first.getHeight() });
    place (sliders, 1, { w - 22, first.getY(), 20, first.getHeight() });
    // Parameter 0 and offset 3 of each tap (6 and 15) get no place above, so their sliders are
    // hidden here.
    EffectPanelParts::hideUnplaced (sliders);
}
