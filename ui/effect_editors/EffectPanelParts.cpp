/*
 * Builds, places and hides the parameter sliders and LFO graphs that effect panels share; sliders
 * are found by parameter index, and takeLfoGraph falls back on makeLfoGraph when the processor's
 * graph is null or of another type.
 */
#include "ui/effect_editors/EffectPanelParts.h"

#include "core/processor/InternalPlugin.h"
#include "effects/time/WaveGenProcessor.h"

namespace EffectPanelParts
{
WaveGeneratorGraph* makeLfoGraph (WaveGenProcessor& lfo)
{
    auto* graph = new WaveGeneratorGraph (lfo.getGenerator());
    graph->xParam = &lfo.freqParam;
    graph->yParam = &lfo.ampParam;
    graph->queue = lfo.getDisplayQueue();
    return graph;
}

std::unique_ptr<WaveGeneratorGraph> takeLfoGraph (WaveGenProcessor& lfo)
{
    std::unique_ptr<juce::Component> made (lfo.createGraph());
    if (auto* graph = dynamic_cast<WaveGeneratorGraph*> (made.get()))
    {
        // Released only after the cast succeeded, so the graph has one owner; after a failed cast,
        // made deletes the component.
        made.release();
        return std::unique_ptr<WaveGeneratorGraph> (graph);
    }
    // A registry without the graph part (a UI being unloaded): the same graph, made here.
    return std::unique_ptr<WaveGeneratorGraph> (makeLfoGraph (lfo));
}

void addParamSliders (juce::Component& panel, InternalPlugin& processor, juce::OwnedArray<BW_Slider>& sliders, int count)
{
    // A count above the processor's own is cut down: 12 asked of 8 gives 8.
    const int n = count < 0 ? processor.getNumParams() : juce::jmin (count, processor.getNumParams());
    for (int i = 0; i < n; ++i)
        panel.addAndMakeVisible (sliders.add (new BW_Slider (processor.getParamIfExists (i))));
}

void place (const juce::OwnedArray<BW_Slider>& sliders, int index, juce::Rectangle<int> bounds)
{
    if (auto* slider = sliders[index])
        slider->setBounds (bounds);
}
void hideUnplaced (const juce::OwnedArray<BW_Slider>& sliders)
{
    // Empty bounds are the only sign of an unplaced slider, so the layout must come first.
    for (auto* slider : sliders)
        slider->setVisible (! slider->getBounds().isEmpty());
}
} // namespace EffectPanelParts
