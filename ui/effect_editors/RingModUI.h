#pragma once

#include "ui/effect_editors/CircleScope.h"
#include "ui/effect_editors/WaveGeneratorGraph.h"
#include "ui/effect_editors/XY_Graph.h"
#include "ui/widgets/BW_Slider.h"

#include <array>
#include <memory>

class RingModProcessor;

/** The pad of the ring modulator's LFO rate (x) and mix (y): a pale rounded field under the
    node and its trail. */
class ModGraph : public XY_Graph
{
public:
    ModGraph (InternalPlugin* processor, int xParamIndex, int yParamIndex);
    void renderGraph() override;
    bool hasNewGraphFrame() override { return nodeOrRenderChanged(); }
};

/** The ring modulator's panel: the circle scope behind everything; in front the rate and
    mix pad, the LFO's wave graph and knobs, and a switch with a column of knobs for each of
    the flanger, chorus and widener stages. A stage's knobs are greyed while it is off.
    Message thread only. */
class RingModUI : public ColorShiftingComponent,
                  public juce::Button::Listener,
                  public juce::ChangeListener
{
public:
    static constexpr int fullWidth = 620;
    static constexpr int fullHeight = 420;

    explicit RingModUI (RingModProcessor& processor);
    ~RingModUI() override;

    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void syncWithProcessor();
    void resized() override;

    std::unique_ptr<WaveGeneratorGraph> waveGraph;
    CircleScope circleScope;
    ModGraph modGraph;
    juce::TextButton flangerButton { "Flanger" }, chorusButton { "Chorus" }, stereoButton { "Stereo" };
    juce::OwnedArray<BW_Slider> sliders;
    RingModProcessor* processor;

    /** Whether a stage's knobs take input; a knob sets its own enablement from its parameter
        at each paint, so a stage greys its knobs through a see-through holder over the panel. */
    bool areStageKnobsEnabled (int stageIndex) const { return stageHolders[(size_t) stageIndex].isEnabled(); }

private:
    std::array<juce::Component, 3> stageHolders;

    struct Stage
    {
        juce::TextButton* button;
        MidiParam* enable;
        int firstKnob, numKnobs, placedKnobs;
    };
    std::array<Stage, 3> stages();
    void enableKnobs (int stageIndex, bool on);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RingModUI)
};
