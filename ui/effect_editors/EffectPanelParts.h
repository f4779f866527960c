#pragma once

#include "ui/effect_editors/WaveGeneratorGraph.h"
#include "ui/widgets/BW_Slider.h"

#include <memory>

class InternalPlugin;
class WaveGenProcessor;

/** What the effects' own panels build alike. Message thread only. */
namespace EffectPanelParts
{
/** The wave graph of an LFO: its generator shared, "Freq" (x) and "Amp" (y) bound, its output
    history from the display queue. Owned by the caller. */
WaveGeneratorGraph* makeLfoGraph (WaveGenProcessor& lfo);

/** The LFO's graph as the processor hands it out (WaveGenProcessor::createGraph). */
std::unique_ptr<WaveGeneratorGraph> takeLfoGraph (WaveGenProcessor& lfo);

/** One slider per parameter of the processor, in parameter order, each added to the panel
    (the first `count`, or all when negative). A missing parameter leaves an empty slider so
    indices stay those of the parameters. */
void addParamSliders (juce::Component& panel, InternalPlugin& processor, juce::OwnedArray<BW_Slider>& sliders,
                      int count = -1);

/** Sets the bounds of the slider at that index when there is one. */
void place (const juce::OwnedArray<BW_Slider>& sliders, int index, juce::Rectangle<int> bounds);

/** Hides the sliders a layout gave no bounds, and shows the others. */
void hideUnplaced (const juce::OwnedArray<BW_Slider>& sliders);
} // namespace EffectPanelParts
