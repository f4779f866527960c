#pragma once

#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/PixelLayer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class AudioLevelIndicator;
class BW_Slider;
class CurveTrigger;
class Curve;
class FreqBarDisplay;
class PlaySpeedControl;
class SamplePlayer;
class SamplerPad;
class StepSeqRow;
class TT_DiscUI;
class TT_FreqGraph;
class TT_LinearWaveDisplay;
class TamberloProcessor;
class TriggerButton;
class Turntable;
class WaveformViewer;
struct StepViewState;

/** The instrument's main panel: the deck's strip and platter, the ten combo triggers, the
    five pads with their cue triggers and the waveform viewer, the scratch triggers with the
    scratch-curve editor and the fade step row. Every control drives one parameter of the
    processor or edits the current combo; the processor's selection and combo state are read
    directly. Message thread only.
*/
class TamberloEditor : public ColorShiftingComponent,
                       public juce::ChangeListener,
                       public juce::AsyncUpdater
{
public:
    explicit TamberloEditor (TamberloProcessor* processor);
    ~TamberloEditor() override;

    /** Copies the current combo's state into the controls; nothing until the editor is ready to paint. */
    void syncToProcessor();

    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;
    bool keyPressed (const juce::KeyPress& key) override;
    /** Releases every learned key no longer held: the triggers are momentary. */
    bool keyStateChanged (bool isKeyDown) override;
    void focusGained (FocusChangeType) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void handleAsyncUpdate() override;

    /** The colour a combo's trigger gives the selection when it is picked. */
    juce::Colour colourForCombo (int combo) const;
    /** True while a combo's run goes. */
    bool comboRunning() const;

    /** The large editor of the current scratch curve (ui/shell/ScatchCurveEditor.h). */
    class ScatchCurveEditor;

    static constexpr int defaultWidth = 720;
    static constexpr int defaultHeight = 564;
    static constexpr int glowColourId = 10005;
    static constexpr int fadeNote = 60;
    static constexpr float snapGridBeats = 0.125f;

    TamberloProcessor* const processor;
    Turntable* deck = nullptr;
    SamplePlayer* shownPlayer = nullptr;
    std::unique_ptr<TT_LinearWaveDisplay> waveStrip;
    std::unique_ptr<FreqBarDisplay> freqBar;
    std::unique_ptr<WaveformViewer> viewer;
    std::unique_ptr<StepViewState> stepView;
    std::unique_ptr<StepSeqRow> stepRow;
    std::unique_ptr<TT_DiscUI> disc;
    std::unique_ptr<TT_FreqGraph> freqGraph;
    std::unique_ptr<PlaySpeedControl> playSpeed;
    std::unique_ptr<AudioLevelIndicator> outputMeter;
    std::shared_ptr<MySharedData> shared;
    juce::OwnedArray<SamplerPad> pads;
    juce::OwnedArray<TriggerButton> cueTriggers;
    juce::OwnedArray<CurveTrigger> scratchTriggers;
    juce::OwnedArray<TriggerButton> comboTriggers;
    juce::OwnedArray<BW_Slider> paramSliders;
    std::unique_ptr<ScatchCurveEditor> curveEditor;
    juce::DrawableButton enableSamplers { "Enable Samplers", juce::DrawableButton::ImageFitted };
    juce::DrawableButton enableScratches { "Enable Scratches", juce::DrawableButton::ImageFitted };
    juce::DrawableButton enableFade { "Enable Fade", juce::DrawableButton::ImageFitted };
    juce::DrawableButton snapToGrid { "Snap to Grid", juce::DrawableButton::ImageFitted };
    juce::DrawableButton lockParams { "Lock Params", juce::DrawableButton::ImageFitted };

    /** The current combo's colour, shared by every editor of the process. */
    static juce::Colour comboColour;

private:
    void buildButtons();
    /** The curve editor, step row and viewer on the processor's current curve, sequence and player. */
    void followSelection();
    void setStepSequence (int index);
    void onCueSelect (int index);
    void onScratchSelect (int index);
    void onComboSelect (int index);
    juce::Colour paramColour (int index) const;

    bool syncPending = false;
    bool closing = false;
    PixelLayer labels[3];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TamberloEditor)
};
