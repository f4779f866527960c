/*
 * Hosts a FilterGraph with a column of four knobs on its left and a mix bar on its right, and
 * shrinks to the graph alone below a minimum size. The constructor fills the graph's model box
 * with its own order of names, and the knob tooltips follow in an asynchronous update. Slider
 * indices are offset by two from the filter's own parameter numbers.
 */
#include "ui/effect_editors/FlowFilterUI.h"

#include "dsp/filters/FlowFilterProcessor.h"
#include "ui/effect_editors/EffectPanelParts.h"

namespace
{
struct FlowTopology
{
    const char* text;
    int id;
};
constexpr FlowTopology flowTopologies[] = { { "Clean", 14 }, { "Analog", 2 }, { "Warm", 3 }, { "Harsh", 8 }, { "Morph", 19 }, { "Metamorph", 15 }, { "Metallic", 11 }, { "Mirror", 17 }, { "Vintage Ladder", 12 }, { "Fat Ladder", 13 }, { "Harmonic", 9 }, { "Formant", 16 } };
constexpr int flowFirstKnob = 2, flowKnobCount = 4, flowMixIndex = 1;
constexpr int flowKnobGap = 8, flowMixWidth = 20;
} // namespace

FlowFilterUI::FlowFilterUI (FlowFilterProcessor& e)
    : filter (&e)
    , graph (std::make_unique<FilterGraph> (e))
{
    setName ("filter control");
    getProperties().set ("miniview", true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);

    addChildComponent (syncButton);
    EffectPanelParts::addParamSliders (*this, e, sliders);
    for (int k = flowFirstKnob; k < flowFirstKnob + flowKnobCount && k < sliders.size(); ++k)
        sliders[k]->followParamName = true;

    addAndMakeVisible (*graph);
    graph->modeBox.setVisible (true);
    graph->modeBox.toFront (false);
    graph->fadeCombosOnHover = true;
    graph->syncWithFilter();
    graph->xParam = e.getParamIfExists (flowFirstKnob);
    graph->yParam = e.getParamIfExists (flowFirstKnob + 1);

    // The filter effect names its models its own way.
    graph->topologyBox.clear (juce::dontSendNotification);
    // The ids must remain type plus one, as the graph's handler subtracts one; only the order
    // differs from the graph's own list.
    for (const auto& t : flowTopologies)
        graph->topologyBox.addItem (t.text, t.id);
    graph->topologyBox.setSelectedId (e.getFilter().getActiveType() + 1, juce::dontSendNotification);

    filter->addChangeListener (this);
    setSize (fullWidth, fullHeight);
    triggerAsyncUpdate();
}

FlowFilterUI::~FlowFilterUI()
{
    // Cancelled first, so the queued tooltip update cannot reach a panel that is being destroyed.
    cancelPendingUpdate();
    filter->removeChangeListener (this);
}

void FlowFilterUI::handleAsyncUpdate()
{
    for (int k = 0; k < flowKnobCount; ++k)
    {
        const auto tip = filter->getFilter().getParameterInfo (k).tooltip;
        // A parameter without a tooltip text leaves its knob as it was, and the range check covers
        // a list with fewer sliders.
        if (tip.isNotEmpty() && juce::isPositiveAndBelow (flowFirstKnob + k, sliders.size()))
            sliders[flowFirstKnob + k]->setTooltip (tip);
    }
}

void FlowFilterUI::resized()
{
    const bool full = getWidth() >= minimumWidth && getHeight() >= minimumHeight;
    // The sync button is left out because it was added hidden, and showing it with the rest would
    // reveal it.
    for (auto* child : getChildren())
        if (child != graph.get() && child != &syncButton)
            child->setVisible (full);
    if (! full)
    {
        graph->setBounds (getLocalBounds());
        graph->toFront (false);
        return;
    }

    // Forty pixels are set aside for margins and gaps. At a height of 200 each knob is 40 high, at
    // y 4, 52, 100 and 148, so the last ends at 188.
    const float k = (float) (getHeight() - 40) * 0.25f;
    const int s = (int) k;
    for (int i = 0; i < flowKnobCount; ++i)
        EffectPanelParts::place (sliders, flowFirstKnob + i, { 4, (int) (4.0f + (float) i * (k + (float) flowKnobGap)), s, s });
    const int x = (int) (sliders[flowFirstKnob]->getRight() + 2);
    // The 28 pixels kept free on the right hold the mix bar, which starts 24 from the edge and so
    // leaves a gap of 4.
    graph->setBounds (x, 0, getWidth() - x - 28, getHeight());
    EffectPanelParts::place (sliders, flowMixIndex, { getWidth() - 24, 0, flowMixWidth, graph->getHeight() });
}
