#pragma once

#include "ui/effect_editors/FilterGraph.h"
#include "ui/widgets/BW_Slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

class FlowFilterProcessor;

/** The filter effect's panel: the response graph with cutoff, resonance, drive and slope knobs
    in a column on its left and the dry/wet strip on its right; below its full size only the
    graph. The "sync" toggle is the one the editor frame moves into its top bar. Message thread. */
class FlowFilterUI : public ColorShiftingComponent,
                     public juce::ChangeListener,
                     public juce::AsyncUpdater
{
public:
    explicit FlowFilterUI (FlowFilterProcessor& effect);
    ~FlowFilterUI() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override { triggerAsyncUpdate(); }
    /** The knobs take the tooltips of the model's parameter descriptions that have one. */
    void handleAsyncUpdate() override;
    void resized() override;

    static constexpr int fullWidth = 720, fullHeight = 400;
    static constexpr int minimumWidth = 700, minimumHeight = 400;

    juce::ToggleButton syncButton { "sync" };
    FlowFilterProcessor* filter;
    std::unique_ptr<FilterGraph> graph;
    juce::OwnedArray<BW_Slider> sliders;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlowFilterUI)
};
