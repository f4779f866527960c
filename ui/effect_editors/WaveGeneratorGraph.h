#pragma once

#include "ui/widgets/WaveformComboBox.h"

#include "dsp/filters/LockFreeQueue.h"
#include "ui/effect_editors/XY_Graph.h"

#include <memory>

class WaveGenerator;

/** The moving shape of one oscillator, the display of every LFO: with a queue of its output,
    the newest width samples one per column; without one, the wave around its current phase.
    A box shown while the mouse is over the graph picks the wave type. */
class WaveGeneratorGraph : public XY_Graph,
                           public juce::ChangeListener
{
public:
    explicit WaveGeneratorGraph (std::shared_ptr<WaveGenerator> generator);
    ~WaveGeneratorGraph() override;

    void updateWaveCombo();
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void resized() override;
    void renderGraph() override;
    /** One render into the back image, without the painting gate (benchmarks). */
    void renderFrame();

    /** Steps 2 and 3 of a render: fills `samples` and returns the curve. */
    juce::Path buildCurve();

    std::shared_ptr<WaveGenerator> generator;
    WaveformComboBox waveCombo { "wave" };
    juce::ComponentAnimator animator;
    juce::Array<float> samples;
    int writeIndex = 0;
    int ringLength = 512;
    bool updating = false;
    LockFreeQueue::Ptr queue;

private:
    void attach (std::shared_ptr<WaveGenerator> newGenerator);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGeneratorGraph)
};
