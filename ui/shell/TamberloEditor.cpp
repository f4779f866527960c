/*
 * Builds the instrument's main view and keeps it matched to the processor, which holds the current
 * combo, cue and scratch. Trigger clicks and the three enable buttons write to the processor first
 * and then call syncToProcessor, which reads the state back and sets colours, ranges and toggles
 * from it. Change messages swap the shown curve, fade row and player at once through
 * followSelection and leave the rest to an async sync. A sync that comes before the editor may
 * paint is only noted, and paint asks for it again.
 */
#include "ui/shell/TamberloEditor.h"

#include "core/instrument/TamberloProcessor.h"
#include "core/shared/MySharedData.h"
#include "turntable/Turntable.h"
#include "ui/sampler/SamplerPad.h"
#include "ui/sampler/StepSeqRow.h"
#include "ui/sampler/WaveformViewer.h"
#include "ui/shell/CurveTrigger.h"
#include "ui/shell/FreqBarDisplay.h"
#include "ui/shell/PlaySpeedControl.h"
#include "ui/shell/ScatchCurveEditor.h"
#include "ui/shell/TT_FreqGraph.h"
#include "ui/turntable/DeckControl.h"
#include "ui/turntable/TT_LinearWaveDisplay.h"
#include "ui/widgets/AudioLevelIndicator.h"
#include "ui/widgets/BW_Slider.h"
#include "ui/widgets/ColourLightness.h"
#include "ui/widgets/StyleSheet.h"
#include "ui/widgets/TriggerButton.h"

namespace tamberlo_editor
{
constexpr juce::uint32 offGrey = 0xff808080;
constexpr juce::uint32 onBlue = 0xffadd8e6;
constexpr juce::uint32 gold = 0xffffd700;
constexpr juce::uint32 plum = 0xffdda0dd;
constexpr int enableIcon = 1;
constexpr int snapIcon = 60;
constexpr int lockIcon = 68;
constexpr int backgroundColourId = 10034;
constexpr int labelColourId = 10006;
constexpr int curveColourId = 10021;
constexpr int bottomColourId = 10020;
constexpr int darkColourId = 10001;
constexpr int lightColourId = 10002;

/** An icon filled with a colour; a positive thickness also outlines it. */
std::unique_ptr<juce::DrawablePath> tinted (int index, juce::Colour fill, juce::Colour outline = {}, float thickness = 0.0f)
{
    auto d = StyleSheet::getDefaultIcon (index);
    if (d == nullptr)
        return nullptr;
    d->setFill (fill);
    if (thickness > 0.0f)
    {
        d->setStrokeFill (outline);
        d->setStrokeThickness (thickness);
    }
    return d;
}

// Off keeps the hue, a fifth of the saturation and half of the brightness, so a colour still shows
// which combo it belongs to: saturation 0.8 and brightness 0.9 become 0.16 and 0.45.
juce::Colour dimmed (juce::Colour c, bool on)
{
    return on ? c : c.withMultipliedSaturation (0.2f).withMultipliedBrightness (0.5f);
}

/** Text rotated -90 degrees about its anchor, reading upward from it. */
void drawRotatedLabel (juce::Graphics& g, const juce::String& text, juce::Point<int> anchor, int length)
{
    juce::Graphics::ScopedSaveState save (g);
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, (float) anchor.x, (float) anchor.y));
    g.drawText (text, anchor.x, anchor.y, length, 15, juce::Justification::centredLeft, true);
}
} // namespace tamberlo_editor

juce::Colour TamberloEditor::comboColour;

TamberloEditor::TamberloEditor (TamberloProcessor* processorToUse)
    : processor (processorToUse)
{
    using namespace tamberlo_editor;
    jassert (processor != nullptr);
    deck = processor->getTurntable();

    const auto paramAt = [this] (int index) -> MidiParam*
    { return juce::isPositiveAndBelow (index, processor->getNumParams()) ? processor->getParamIfExists (index) : nullptr; };
    const auto deckParam = [this] (int index) -> MidiParam*
    { return deck != nullptr ? deck->getParamIfExists (index) : nullptr; };

    waveStrip = std::make_unique<TT_LinearWaveDisplay> (deck);
    // The side column stays hidden; the page column (pads, the deck's rack, cues) shows
    // where the strip puts it.
    waveStrip->sidePages.setVisible (false);
    freqBar = std::make_unique<FreqBarDisplay> (deckParam (Turntable::freqTargetIndex));
    viewer = std::make_unique<WaveformViewer> (processor->getSamplePlayer (0));
    viewer->showCueMarkers = true;
    viewer->layoutCueMarkers();
    stepView = std::make_unique<StepViewState>();

    // 1. The children whose order sets the z-order.
    const auto sequenceIndex = processor->getScratchIndex();
    auto* sequence = processor->getFadeSequence (sequenceIndex);
    sequence->setNoteNumber (fadeNote);
    // The row keeps a reference to its sequence and a pointer to stepView. setStepSequence hands
    // the same stepView to each later row, so the view state outlives the row that used it.
    stepRow = std::make_unique<StepSeqRow> (*sequence, fadeNote, stepView.get());
    disc = std::make_unique<TT_DiscUI> (deck);
    freqGraph = std::make_unique<TT_FreqGraph> (deck);
    playSpeed = std::make_unique<PlaySpeedControl> (deckParam (Turntable::playSpeedIndex), deck);
    shared = MySharedData::getInstance();
    curveEditor = std::make_unique<ScatchCurveEditor> (processor, processor->getScratchCurve (processor->getScratchIndex()));
    for (auto* c : std::initializer_list<juce::Component*> { viewer.get(), stepRow.get(), disc.get(), freqGraph.get(),
                                                             playSpeed.get(), curveEditor.get() })
        addChildComponent (c);

    // 2. The drawable buttons (the continue button is the curve editor's own child).
    for (auto* b : { &enableSamplers, &enableScratches, &enableFade, &snapToGrid, &lockParams })
        addAndMakeVisible (b);
    lockParams.setVisible (false);
    setName ("Tamberlo Editor");
    setWantsKeyboardFocus (true);

    // 3.
    comboColour = paramColour (TamberloProcessor::firstComboParamIndex + processor->getCurrentCombo());

    // 4.
    addAndMakeVisible (*waveStrip);
    for (auto* c : std::initializer_list<juce::Component*> { viewer.get(), freqGraph.get(), curveEditor.get(), disc.get(), stepRow.get() })
        c->setVisible (true);
    addChildComponent (*freqBar);
    outputMeter = std::make_unique<AudioLevelIndicator> (&processor->getOutNode(), "output");
    outputMeter->setLayoutMode (0);
    addChildComponent (*outputMeter);

    // 5. Pads, cue triggers and scratch triggers, one of each per player.
    for (int i = 0; i < processor->getNumSamplePlayers(); ++i)
    {
        // Player i takes three parameters: k for its pad, k + 5 for its cue and k + 10 for its
        // scratch. For i = 2 these are the offsets 2, 7 and 12 from firstSamplerParamIndex. The
        // blocks stay apart only with at most five players; a sixth pad would land on the first
        // cue.
        const int k = TamberloProcessor::firstSamplerParamIndex + i;
        auto* player = processor->getSamplePlayer (i);
        auto* pad = pads.add (new SamplerPad (player));
        pad->trigger = paramAt (k);
        if (auto* p = paramAt (k))
            p->getValueObject()->setDebug (true);
        if (auto* first = player != nullptr ? player->getParamIfExists (0) : nullptr)
            first->getValueObject()->setDebug (true);
        addAndMakeVisible (pad);

        auto* cue = cueTriggers.add (new TriggerButton (paramAt (k + 5)));
        cue->onSelect = [this, i]
        { onCueSelect (i); };
        cue->isSelected = [this, i]
        { return processor->getCueIndex() == i; };
        cue->isArmed = [this]
        { return enableSamplers.getToggleState() && processor->getCombo (processor->getCurrentCombo()).playSample.load() && comboRunning(); };
        cue->setName (juce::String (i + 1));
        addAndMakeVisible (cue);

        auto* scratch = scratchTriggers.add (new CurveTrigger (paramAt (k + 10), processor->getScratchCurve (i)));
        scratch->onSelect = [this, i]
        { onScratchSelect (i); };
        scratch->isSelected = [this, i]
        { return processor->getScratchIndex() == i; };
        scratch->isArmed = [this]
        { return enableScratches.getToggleState() && comboRunning(); };
        scratch->setName (juce::String (i + 1));
        addAndMakeVisible (scratch);
    }
    viewer->setCueClick ([this] (int cue)
                         {
                             // A click on a marker in the viewer only selects the cue. Unlike
                             // onCueSelect it sets no play flags and starts no sync, so it updates
                             // the viewer's own selection here.
                             processor->setCueIndex (cue);
                             viewer->selectedCue = cue;
                             viewer->repaint(); });

    // 6.
    for (int j = 0; j < TamberloProcessor::numCombos; ++j)
    {
        auto* combo = comboTriggers.add (new TriggerButton (paramAt (TamberloProcessor::firstComboParamIndex + j)));
        combo->onSelect = [this, j]
        { onComboSelect (j); };
        combo->isSelected = [this, j]
        { return processor->getCurrentCombo() == j; };
        combo->isArmed = [this]
        { return comboRunning(); };
        combo->setName (juce::String (j + 1));
        addAndMakeVisible (combo);
    }

    // 7. One slider per parameter; only a few ever get a size.
    for (int i = 0; i < processor->getNumParams(); ++i)
    {
        // A slider is made even where paramAt finds no parameter, so that a slider's place in
        // paramSliders equals its parameter index. The naming below, the guide check and resized
        // look sliders up by that index.
        auto* slider = paramSliders.add (new BW_Slider (paramAt (i)));
        slider->sliderStyle = juce::Slider::RotaryHorizontalVerticalDrag;
        addAndMakeVisible (slider);
    }
    const char* const names[] = { "Range", "Window", "Speed", "Stretch" };
    // The four names go to consecutive indices from comboStrengthParamIndex on, so the order of
    // the parameters must match the order of the names. An index past the end yields null and is
    // skipped.
    for (int n = 0; n < 4; ++n)
        if (auto* s = paramSliders[TamberloProcessor::comboStrengthParamIndex + n])
            s->setDisplayName (names[n]);
    curveEditor->isGuideSliderDragged = [this]
    {
        for (int n = 0; n < 4; ++n)
            if (auto* s = paramSliders[TamberloProcessor::comboStrengthParamIndex + n])
                if (s->isMouseButtonDown())
                    return true;
        return false;
    };

    // 8. The deck's speed is left as it is: opening an editor changes no parameter.
    buildButtons();
    playSpeed->setVisible (true);
    playSpeed->hideLabel();

    // The editor starts listening only now because changeListenerCallback goes straight to
    // followSelection, which uses the curve editor, the step row and the viewer without a null
    // check.
    processor->addChangeListener (this);
    for (int i = 0; i < TamberloProcessor::numScratches; ++i)
        if (auto* curve = processor->getScratchCurve (i))
            curve->addChangeListener (this);

    // The size is set after the triggers and pads exist: resized returns without placing anything
    // when they are missing, and nothing would call it again until the next change of size.
    setSize (defaultWidth, defaultHeight);
    deck = processor->getTurntable();
    sendLookAndFeelChange();
    syncToProcessor();
}

TamberloEditor::~TamberloEditor()
{
    // A focused child that goes with the members below would hand the focus back here, and a
    // sync would then touch members already gone.
    closing = true;
    if (hasKeyboardFocus (true))
        giveAwayKeyboardFocus();
    cancelPendingUpdate();
    // These removals mirror the constructor's additions, with the same null check for a scratch
    // without a curve. A listener left behind would be called on a deleted editor at the next
    // change.
    processor->removeChangeListener (this);
    for (int i = 0; i < TamberloProcessor::numScratches; ++i)
        if (auto* curve = processor->getScratchCurve (i))
            curve->removeChangeListener (this);
}

void TamberloEditor::buildButtons()
{
    using namespace tamberlo_editor;
    const auto& combo = processor->getCombo (processor->getCurrentCombo());

    const juce::Colour grey (offGrey), blue (onBlue);
    struct Enable
    {
        juce::DrawableButton* button;
        const char* tip;
        bool on;
    };
    for (const auto& e : { Enable { &enableSamplers, "Enable sampler triggers", combo.playSample.load() },
                           Enable { &enableScratches, "Enable scratch triggers", combo.playScratch.load() },
                           Enable { &enableFade, "Enable fade triggers", combo.playFade.load() } })
    {
        auto off = tinted (enableIcon, grey);
        auto on = tinted (enableIcon, blue.withMultipliedBrightness (1.2f));
        // DrawableButton takes copies of the images, so off and on may end with this scope. The
        // fifth argument is the picture for the toggled state; the null ones are the over, down
        // and disabled pictures.
        e.button->setImages (off.get(), nullptr, nullptr, nullptr, on.get());
        e.button->setTooltip (e.tip);
        e.button->setClickingTogglesState (true);
        e.button->setToggleState (e.on, juce::dontSendNotification);
    }

    {
        auto off = StyleSheet::getDefaultIcon (snapIcon);
        auto on = tinted (snapIcon, juce::Colour (gold), juce::Colours::transparentBlack, 1.2f);
        snapToGrid.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
        snapToGrid.setTooltip ("Snap to Grid");
        snapToGrid.setClickingTogglesState (true);
        snapToGrid.setToggleState (true, juce::dontSendNotification);
    }
    {
        const juce::Colour p (plum);
        auto off = tinted (lockIcon, p.withMultipliedBrightness (0.6f), p.withMultipliedBrightness (0.2f), 1.2f);
        auto on = tinted (lockIcon, p.withMultipliedBrightness (1.3f), p.withMultipliedBrightness (0.9f), 1.2f);
        lockParams.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
        lockParams.setTooltip ("pitch lock");
        lockParams.setClickingTogglesState (true);
        lockParams.setToggleState (false, juce::dontSendNotification);
    }

    // The combo is looked up at each click and not captured as a reference, because another combo
    // may have become current since the buttons were built.
    const auto current = [this]() -> TamberloProcessor::ComboSlot&
    { return processor->getCombo (processor->getCurrentCombo()); };
    enableSamplers.onClick = [this, current]
    {
        current().playSample = enableSamplers.getToggleState();
        syncToProcessor();
    };
    enableScratches.onClick = [this, current]
    {
        current().playScratch = enableScratches.getToggleState();
        syncToProcessor();
    };
    enableFade.onClick = [this, current]
    {
        current().playFade = enableFade.getToggleState();
        syncToProcessor();
    };
    // The snap grid is set for the StepSeqRow class and not for one row, so it still holds after
    // setStepSequence has put in a new row. Off passes a grid of 0 beats.
    snapToGrid.onClick = [this]
    { StepSeqRow::setSnapGrid (snapToGrid.getToggleState() ? snapGridBeats : 0.0f); };
    lockParams.onClick = [this, current]
    {
        auto& combo = current();
        const bool on = lockParams.getToggleState();
        combo.lockRatio = on;
        const auto length = processor->getScratchLengthParam().getRealValue();
        // Switching the lock on freezes the present ratio of combo strength to scratch length: 2
        // over 0.5 stores 4. With the lock switched off, or a length of zero or less, the earlier
        // ratio stays, which also keeps the division from a zero length.
        if (on && length > 0.0f)
            combo.lengthRatio = processor->getComboStrengthParam().getRealValue() / length;
    };
}

//==============================================================================
juce::Colour TamberloEditor::paramColour (int index) const
{
    // An index out of range or a parameter that does not exist gives grey, so callers can add an
    // offset to a first index without checking it.
    if (juce::isPositiveAndBelow (index, processor->getNumParams()))
        if (auto* p = processor->getParamIfExists (index))
            return p->getValueObject()->getColour();
    return juce::Colours::grey;
}

juce::Colour TamberloEditor::colourForCombo (int combo) const
{
    // The hue goes back by a twentieth of the colour circle and the saturation grows by half, up
    // to its limit of 1, before the lightness is raised. Hue 0.60 with saturation 0.5 goes into
    // the lightness step as 0.55 and 0.75.
    return withMultipliedLightnessKeepingAlpha (
        paramColour (TamberloProcessor::firstComboParamIndex + combo).withRotatedHue (-0.05f).withMultipliedSaturation (1.5f), 1.2f);
}

bool TamberloEditor::comboRunning() const
{
    // A combo counter of -1 stands for no running combo; 0 already counts as running. The triggers
    // ask this through isArmed.
    return processor->getComboCounter() != -1;
}

void TamberloEditor::onCueSelect (int index)
{
    processor->setCueIndex (index);
    viewer->selectedCue = index;
    viewer->repaint();

    // Only the trigger's leftmost square plays the cue alone, whatever the press left in the parameter.
    if (auto* trigger = cueTriggers[index]; trigger != nullptr && trigger->getMouseXYRelative().x < trigger->getHeight() - 2)
    {
        // On a trigger 25 pixels high the square covers x below 23; a press further right selects
        // the cue and leaves the play flags alone. The flags are set before the players are synced
        // to the combo.
        processor->setPlayFlags (true, false, false);
        processor->syncPlayersToCombo();
    }
    syncToProcessor();
}

void TamberloEditor::onScratchSelect (int index)
{
    if (index != processor->getScratchIndex())
    {
        // The index must be stored first, because followSelection asks the processor for it to
        // find the curve and the fade sequence. Choosing the index already current skips both
        // steps and only syncs.
        processor->setScratchIndex (index);
        followSelection();
    }
    syncToProcessor();
}

void TamberloEditor::onComboSelect (int index)
{
    // The selection is stored under the outgoing combo, so this has to happen before triggerCombo
    // can change which combo is current.
    processor->storeComboSelection (processor->getCurrentCombo());
    processor->triggerCombo (index);
    // The colour is set here as well as in syncToProcessor, since that one returns early while the
    // editor may not paint yet.
    comboColour = colourForCombo (index);
    followSelection();
    syncToProcessor();
}

void TamberloEditor::setStepSequence (int index)
{
    auto* sequence = processor->getFadeSequence (index);
    if (sequence == nullptr || (stepRow != nullptr && &stepRow->sequence == sequence))
        return;

    // The row holds its sequence for life: a new row takes the old one's place and depth.
    sequence->setNoteNumber (fadeNote);
    // Bounds and depth are read while the old row is still a child; after the removal its child
    // index would be -1 and the new row would lose its place among its siblings.
    const auto bounds = stepRow->getBounds();
    const auto depth = getIndexOfChildComponent (stepRow.get());
    auto row = std::make_unique<StepSeqRow> (*sequence, fadeNote, stepView.get());
    removeChildComponent (stepRow.get());
    stepRow = std::move (row);
    addAndMakeVisible (*stepRow, depth);
    stepRow->setBounds (bounds);
    // The new row still lacks the combo's colour and the visible range. syncToProcessor gives it
    // both, so a call of followSelection has to be followed by a sync, at once or through the
    // async update.
    stepRow->rebuildSteps();
}

void TamberloEditor::followSelection()
{
    // The curve, the row and the player are each replaced only when they differ from what is
    // shown, so this can run at each change message and each sync without rebuilding the views.
    if (auto* curve = processor->getScratchCurve (processor->getScratchIndex()); curve != curveEditor->getCurve())
        curveEditor->setCurve (curve);
    setStepSequence (processor->getScratchIndex());
    if (auto* focused = processor->getFocusedPlayer(); focused != shownPlayer)
    {
        shownPlayer = focused;
        viewer->setSamplePlayer (focused);
    }
}

void TamberloEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Several change messages that arrive before the async update runs end in one sync, so a burst
    // of curve edits does not recolour the whole editor each time.
    followSelection();
    triggerAsyncUpdate();
}

void TamberloEditor::handleAsyncUpdate()
{
    syncToProcessor();
}

void TamberloEditor::focusGained (FocusChangeType)
{
    if (! closing)
        syncToProcessor();
}

void TamberloEditor::lookAndFeelChanged()
{
    // The parameters get their colours before the sync, because the sync reads them back through
    // paramColour to derive the combo's colours.
    processor->setParameterColours (findColour (tamberlo_editor::curveColourId));
    syncToProcessor();
}

bool TamberloEditor::keyPressed (const juce::KeyPress& key)
{
    // The first parameter that accepts the key ends the search, so of two parameters mapped to one
    // key only the lower index reacts. A key nobody takes returns false and goes on to the parent
    // component.
    for (int i = 0; i < processor->getNumParams(); ++i)
        if (auto* p = processor->getParamIfExists (i))
            if (p->handleKey (key, true))
                return true;
    return false;
}

bool TamberloEditor::keyStateChanged (bool)
{
    if (dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return false;
    // The callback does not say which key changed, so a release is sent for each mapped key that
    // is not down now. A parameter can therefore get releases without a press before them, and
    // handleKey has to bear that. Returning false lets other components see the change too.
    for (int i = 0; i < processor->getNumParams(); ++i)
        if (auto* p = processor->getParamIfExists (i))
            if (const auto key = p->getMappedKey(); key.isValid() && ! key.isCurrentlyDown())
                p->handleKey (key, false);
    return false;
}

//==============================================================================
void TamberloEditor::syncToProcessor()
{
    using namespace tamberlo_editor;
    if (! isReadyToPaint())
    {
        // Any number of refused syncs leave one flag. paint sees it and triggers an async update
        // instead of syncing directly, because a sync changes colours and asks for repaints.
        syncPending = true;
        return;
    }
    syncPending = false;

    const auto comboIndex = processor->getCurrentCombo();
    const auto& combo = processor->getCombo (comboIndex);
    const auto c = paramColour (TamberloProcessor::firstComboParamIndex + comboIndex);
    // The three flags are read once, so colours, triggers and toggle buttons agree with each other
    // even if a flag changes while the sync runs.
    const bool samplersOn = combo.playSample.load(), scratchesOn = combo.playScratch.load(), fadeOn = combo.playFade.load();

    // A combo picked by MIDI or the host recolours the glow as a click on its trigger does.
    comboColour = colourForCombo (comboIndex);
    // The glow goes into the default look and feel, which reaches beyond this editor to other
    // components that use it. It must be set before the palettes are shifted below, since they
    // derive from it.
    juce::LookAndFeel::getDefaultLookAndFeel().setColour (glowColourId, comboColour);

    followSelection();

    // The panels re-derive their palette at their next paint once the glow has changed; done
    // now, from the frame down, that paint keeps the colours given below.
    juce::Array<ColorShiftingComponent*> chain;
    // The walk goes from the nearest parent outward and inserts at the front, so the outermost
    // panel comes first: a parent A inside B is collected as B, A. A panel takes its colours from
    // its parent, which must have shifted already.
    for (auto* c = getParentComponent(); c != nullptr; c = c->getParentComponent())
        if (auto* shifting = dynamic_cast<ColorShiftingComponent*> (c))
            chain.insert (0, shifting);
    for (auto* c : chain)
        c->shiftColoursFromParent();
    shiftColoursFromParent();
    for (auto* panel : std::initializer_list<ColorShiftingComponent*> { waveStrip.get(), viewer.get(), disc.get(), stepRow.get(), curveEditor.get() })
        panel->shiftColoursFromParent();

    const auto length = processor->getScratchLength();
    // The fade row shows four units for one unit of scratch length: a length of 0.5 gives 0..2
    // here and 0..0.5 in the curve editor. A length of zero still leaves the curve editor a range
    // 0.001 wide and not an empty one.
    stepRow->setVisibleRange (0.0f, 4.0f * length);
    curveEditor->setXRange (0.0f, juce::jmax (length, 0.001f));

    // The curve is three quarters the first combo's colour and one quarter the current one's, so
    // it shifts only slightly from combo to combo; for the first combo the two are the same.
    const auto curveColour = dimmed (paramColour (TamberloProcessor::firstComboParamIndex).interpolatedWith (c, 0.25f), scratchesOn);
    curveEditor->setColour (curveColourId, curveColour);
    curveEditor->setColour (bottomColourId, curveColour);
    for (auto* t : scratchTriggers)
        t->updateColours (scratchesOn);

    stepRow->setColour (bottomColourId, dimmed (c, fadeOn));
    stepRow->sendLookAndFeelChange();

    for (auto* view : std::initializer_list<juce::Component*> { waveStrip.get(), viewer.get() })
    {
        view->setColour (darkColourId, c.darker (0.2f));
        view->setColour (bottomColourId, c);
        view->setColour (lightColourId, c);
    }
    disc->setColour (darkColourId, c.darker (0.2f));
    disc->setColour (bottomColourId, c);

    for (auto* t : cueTriggers)
        t->updateColours (samplersOn);
    for (auto* t : comboTriggers)
        t->updateColours (true);

    // The buttons change without notification. Otherwise their onClick would write the flag back
    // to the combo and call this method again from inside itself.
    enableScratches.setToggleState (scratchesOn, juce::dontSendNotification);
    enableFade.setToggleState (fadeOn, juce::dontSendNotification);
    enableSamplers.setToggleState (samplersOn, juce::dontSendNotification);
    lockParams.setToggleState (combo.lockRatio.load(), juce::dontSendNotification);

    stepRow->repaint();
    repaint();
}

//==============================================================================
void TamberloEditor::paint (juce::Graphics& g)
{
    using namespace tamberlo_editor;
    // A sync refused before the frame's first paint is caught up now that painting is open.
    if (syncPending && isReadyToPaint())
        triggerAsyncUpdate();

    shiftColoursFromParent();
    const int w = getWidth(), h = getHeight();
    const auto background = findColour (backgroundColourId).withAlpha (0.5f);
    const auto c = paramColour (TamberloProcessor::firstComboParamIndex + processor->getCurrentCombo());

    // The band below the combo row lies over the background: one fill of the two composed
    // touches each pixel once.
    const int top = comboTriggers.isEmpty() ? h : juce::jlimit (0, h, comboTriggers.getFirst()->getBottom() + 4);
    // With the combo row's bottom at 90 and a height of 400, the upper fill takes 94 pixels and
    // the lower one 306. Without combo triggers top equals the height and the lower fill is empty.
    g.setColour (background);
    g.fillRect (0, 0, w, top);
    g.setColour (background.overlaidWith (c.withBrightness (0.25f).withAlpha (0.33f)));
    g.fillRect (0, top, w, h - top);

    // Rotated text is laid out glyph by glyph through a rotation: each label is kept drawn.
    const auto labelColour = findColour (labelColourId).withAlpha (0.33f);
    const auto label = [&g, labelColour] (PixelLayer& layer, const juce::String& text, juce::Point<int> anchor, int length)
    {
        // The layer's area is the text box after its quarter turn: anchor (20, 300) and length 80
        // cover x 20..35 and y 220..300. The label colour is passed along because the kept drawing
        // depends on it.
        layer.draw (g, { anchor.x, anchor.y - length, 15, length }, (juce::int64) labelColour.getARGB(), [&] (juce::Graphics& lg)
                    {
                        lg.setColour (labelColour);
                        lg.setFont (11.0f);
                        drawRotatedLabel (lg, text, anchor, length); });
    };
    if (auto* cue = cueTriggers.getFirst(); cue != nullptr && pads.getFirst() != nullptr)
        label (labels[0], "CUES", { cue->getX() - 17, cue->getBottom() - 4 }, (int) (1.5f * (float) pads.getFirst()->getHeight()));
    label (labels[1], "SCRATCHES", { curveEditor->getX() - 17, curveEditor->getBottom() - 4 }, curveEditor->getHeight());
    label (labels[2], "FADES", { stepRow->getX() - 17, stepRow->getBottom() - 4 }, stepRow->getHeight());

    g.setColour (findColour (backgroundColourId).withAlpha (0.5f));
    const auto line = [&g] (int x0, int x1, int y)
    { g.drawLine ((float) x0, (float) y, (float) x1, (float) y, 1.75f); };
    line (0, w, (h - w / 21) / 3);
    line (4, w - 4, viewer->getBottom() + 4);
    line (4, w - 4, curveEditor->getBottom() + 4);
}

void TamberloEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    // The cue and scratch triggers are made in the same loop as the pads, so the test of the pads
    // covers them as well; the code below takes first and last elements without checking.
    if (w <= 0 || h <= 0 || comboTriggers.size() < TamberloProcessor::numCombos || pads.isEmpty())
        return;

    // The rows are placed from top to bottom, each from the bounds of the one above, so the order
    // of the calls matters. At 1200 x 810, x0 is 39 and cw 100; the strip ends at 182, the combos
    // at 249, the pads at 361, the cues at 411, the scratches at 473, and the curve editor starts
    // at 476.
    const int x0 = (int) ((float) w * 0.33f / 10.0f);
    const int cw = w / 12;

    outputMeter->setBounds (w - 29, h / 4 - 44, 10, 40);
    disc->setBounds (w - 100, -10, 120, 120);
    playSpeed->setBounds (disc->getX() - 20, -5, 20, 100);
    if (auto* power = paramSliders[TamberloProcessor::powerParamIndex])
        power->setBounds (playSpeed->getX(), playSpeed->getBottom(), 20, 20);
    freqBar->setBounds (w / 4, 2, w / 2, 20);

    waveStrip->setAlpha (0.7f);
    waveStrip->setBounds (0, 0, w, (int) ((float) h * 0.9f * 0.25f));
    // The strip was added after the other views and would cover them; at the back it lies behind
    // them.
    waveStrip->toBack();

    const int bw = (w - 8) / 10;
    for (int j = 0; j < comboTriggers.size(); ++j)
        comboTriggers[j]->setBounds (j * bw + 4, waveStrip->getBottom() + 8, bw, (int) ((float) bw * 0.5f));

    const int padTop = comboTriggers[0]->getBottom() + 12;
    for (int i = 0; i < pads.size(); ++i)
    {
        pads[i]->setBounds (i * cw + x0, padTop, cw, cw);
        cueTriggers[i]->setBounds (i * cw + x0, pads[0]->getBottom(), cw, (int) ((float) cw * 0.5f));
    }
    auto* lastPad = pads.getLast();
    viewer->setBounds (lastPad->getRight() + 4, lastPad->getY(), w - 4 - (lastPad->getRight() + 4), (int) ((float) cw * 1.5f));

    const int scratchTop = cueTriggers.getLast()->getBottom() + 12;
    // The offset of 2.5 widths centres a row of five: at a width of 1200 with cw = 100 the
    // triggers run from 350 to 850. Another number of players would sit off centre.
    for (int i = 0; i < scratchTriggers.size(); ++i)
        scratchTriggers[i]->setBounds ((int) ((float) (i * cw) + (float) w / 2.0f - 2.5f * (float) cw), scratchTop, cw, (int) ((float) cw * 0.5f));

    const int top = scratchTriggers[0]->getBottom() + 3;
    curveEditor->setBounds (x0, top, w - x0 - 4, h - top - 60);

    const auto place = [this] (int index, int x, int y, int sw, int sh)
    {
        if (auto* s = paramSliders[index])
            s->setBounds (x, y, sw, sh);
    };
    place (TamberloProcessor::comboStrengthParamIndex, 100, top - 12, 45, 10);
    place (TamberloProcessor::scratchLengthParamIndex, 149, top - 12, 45, 10);
    const int xs = curveEditor->getRight() - 110;
    place (TamberloProcessor::strengthAdjustParamIndex, xs, top - 40, 45, 45);
    place (TamberloProcessor::lengthAdjustParamIndex, xs + 49, top - 40, 45, 45);

    lockParams.setBounds (xs - 22, top - 20, 18, 18);
    snapToGrid.setBounds (curveEditor->getX(), top - 20, 18, 18);

    const int ys = curveEditor->getBottom() + 6;
    // The enable buttons fit the left margin beside the rows: with x0 = 39 they are 37 wide and
    // run from 1 to 38.
    const int bs = x0 - 2;
    enableFade.setBounds (1, ys, bs, bs);
    // The curve editor leaves 60 pixels free at the bottom; less the gap of 6 above and 4 below,
    // the step row is 50 high whatever the editor's height.
    stepRow->setBounds (x0, ys, w - x0 - 4, h - ys - 4);
    enableSamplers.setBounds (1, pads[0]->getY(), bs, bs);
    enableScratches.setBounds (1, top - 20, bs, bs);
    repaint();
}
