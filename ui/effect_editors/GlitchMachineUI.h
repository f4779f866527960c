#pragma once

#include "parameters/PacedTimer.h"
#include "ui/effect_editors/ChanceSequenceUI.h"
#include "ui/effect_editors/FilterGraph.h"
#include "ui/modulation/ADSR_ControlUI.h"
#include "ui/widgets/AudioLevelIndicator.h"
#include "ui/widgets/BW_Slider.h"
#include "ui/widgets/SyncRepaintComponent.h"

#include <vector>

class GlitchProcessor;

/** The glitch machine's captured input: the capture's level envelope mirrored about the middle
    line, the replayed slice with the rest of the bar shaded, and the play cursor. Reads the
    processor's display feed (levels per column, slice ends, repeat phase), never its ring.
    Looks every 100 ms while showing; repaints what moved (the cursor alone where only it did). */
class StutterViewer : public ColorShiftingComponent,
                      private PacedTimer
{
public:
    explicit StutterViewer (GlitchProcessor& processor);
    ~StutterViewer() override;

    void paint (juce::Graphics& g) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    /** The level of a column of a view w wide: the capture's RMS over its share of the ring,
        on a log scale, 0 for silence or an empty capture. */
    float columnLevel (int x, int w) const;
    /** What is shaded outside a slice from xs to xt in a view w wide: between its end and its
        start when it wraps past the bar's end, else both ends. */
    static std::vector<juce::Range<float>> shadedSpans (float xs, float xt, float w);
    /** The envelope shape of the last paint (its upper half first). */
    const juce::Path& getEnvelope() const noexcept { return envelope; }

    GlitchProcessor* processor;
    static constexpr int timerMs = 100;

    void timerCallback() override;

private:
    /** The play cursor's column. */
    int cursorX() const;
    juce::Path envelope;
    /** What the last look saw: the capture's levels, the rest but the cursor, and the cursor. */
    FrameInputs shownLevels, shownRest;
    int shownCursor = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterViewer)
};

/** The glitch machine's panel: the captured input, the sixteen step chances, the dry and glitch
    levels, the filter's response, the envelope's editor and the grain, pitch and filter knobs.
    The filter knobs follow the names of the filter's model.
    Message thread only. */
class GlitchMachineUI : public ColorShiftingComponent,
                        public juce::SettableTooltipClient,
                        public juce::ChangeListener,
                        public juce::AsyncUpdater
{
public:
    static constexpr int defaultWidth = 720;
    static constexpr int defaultHeight = 300;

    explicit GlitchMachineUI (GlitchProcessor& processor);
    ~GlitchMachineUI() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void handleAsyncUpdate() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    /** The index of the first of the envelope's four parameters (the last four). */
    int firstEnvelopeParam() const noexcept;

    GlitchProcessor* processor;
    StutterViewer inputViewer;
    ChanceSequenceUI chanceDisplay;
    juce::OwnedArray<BW_Slider> sliders;
    AudioLevelIndicator dryMeter, glitchMeter;
    FilterGraph filterGraph;
    /** The envelope's own editor; the panel's sliders of its four parameters stay hidden. */
    ADSR_ControlUI envelopeEditor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlitchMachineUI)
};
