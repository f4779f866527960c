#include "ui/shell/TamberloEditor.h"

#include "UiSnapshot.h"
#include "WindowDriving.h"
#include "core/instrument/TamberloProcessor.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedDataTestSupport.h"
#include "parameters/HostParameter.h"
#include "sampler/SamplePlayer.h"
#include "support/TestPlayHead.h"
#include "support/XvfbDisplay.h"
#include "turntable/Turntable.h"
#include "ui/sampler/SamplerPad.h"
#include "ui/sampler/StepSeqRow.h"
#include "ui/sampler/WaveformViewer.h"
#include "ui/shell/AP_Editor.h"
#include "ui/shell/CurveTrigger.h"
#include "ui/shell/FreqBarDisplay.h"
#include "ui/shell/PlaySpeedControl.h"
#include "ui/shell/ScatchCurveEditor.h"
#include "ui/shell/TT_FreqGraph.h"
#include "ui/turntable/DeckControl.h"
#include "ui/turntable/TT_LinearWaveDisplay.h"
#include "ui/widgets/AudioLevelIndicator.h"
#include "ui/widgets/BW_Slider.h"
#include "ui/widgets/TriggerButton.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tamberlo::test;

namespace tamberlo_editor_test
{
constexpr double rate = 44100.0;
constexpr int blockSize = 441;
constexpr int clipLength = 200000;

/** A real instrument with a clip in each of its five players, its blocks run by the test, and
    its main editor framed on a desktop window. */
class TamberloEditorWindowTest : public SharedDataTest
{
protected:
    void SetUp() override
    {
        SharedDataTest::SetUp();
        shared = MySharedData::getInstance();
        processor = std::make_unique<TamberloProcessor>();

        juce::AudioBuffer<float> clip (2, clipLength);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (clip.getWritePointer (ch), 0.25f, clipLength);
        for (int i = 0; i < processor->getNumSamplePlayers(); ++i)
            processor->getSamplePlayer (i)->setClip (clip);
        ASSERT_TRUE (pumpUntil ([this]
                                {
                                    for (int i = 0; i < processor->getNumSamplePlayers(); ++i)
                                        if (processor->getSamplePlayer (i)->getClipLength() != clipLength)
                                            return false;
                                    return true; },
                                slowWorkLimitMs));

        // Flat at 0: a run's player starts at its cue exactly.
        for (int i = 0; i < TamberloProcessor::numScratches; ++i)
            processor->getScratchCurve (i)->resetFlat (0.0f);

        processor->setPlayHead (&head);
        shared->getTransport().copyFromHost (&head);
        processor->prepareToPlay (rate, blockSize);
        buffer.setSize (2, blockSize);
    }

    void TearDown() override
    {
        frame.reset();
        shared->graphPaintingAllowed.store (false);
        StepSeqRow::setSnapGrid (TamberloEditor::snapGridBeats);
        shared->setFocusedProcessor (nullptr);
        processor.reset();
        shared->getTransport().copyFromHost (&stopped);
        shared.reset();
        SharedDataTest::TearDown();
    }

    /** Frames the editor on a desktop window; false when it never became ready to paint. */
    bool open()
    {
        editor = new TamberloEditor (processor.get());
        frame = std::make_unique<AP_Editor> (editor, processor.get());
        frame->setTopLeftPosition (30, 30);
        frame->addToDesktop (0);
        frame->setVisible (true);
        frame->toFront (true);
        return pumpUntil ([this]
                          { return editor->isReadyToPaint(); },
                          slowWorkLimitMs);
    }

    /** Waits for the editor's asynchronous re-sync. */
    void settle()
    {
        pumpPostedCalls();
        pumpMessages (20);
        pumpPostedCalls();
    }

    void runBlock()
    {
        buffer.clear();
        midi.clear();
        processor->process (buffer, midi);
    }

    /** Runs blocks until the current run has ended. */
    bool runToEnd()
    {
        for (int block = 0; block < 2000; ++block)
        {
            if (processor->getComboCounter() < 0)
                return true;
            runBlock();
        }
        return false;
    }

    int totalLaunches() const
    {
        int n = 0;
        for (int i = 0; i < processor->getNumSamplePlayers(); ++i)
            n += processor->getSamplePlayer (i)->getLaunchCount();
        return n;
    }

    /** A click at a fraction of a component's width, mid-height. */
    void clickOn (juce::Component& c, float xFraction)
    {
        const auto b = c.getScreenBounds();
        clickAt (*frame, { b.getX() + (int) (xFraction * (float) b.getWidth()), b.getCentreY() });
        pumpMessages (10);
    }

    void clickAtX (juce::Component& c, int x)
    {
        const auto b = c.getScreenBounds();
        clickAt (*frame, { b.getX() + x, b.getCentreY() });
        pumpMessages (10);
    }

    MidiParam& param (int index) { return *processor->getParamIfExists (index); }
    juce::Colour glow() const { return juce::LookAndFeel::getDefaultLookAndFeel().findColour (TamberloEditor::glowColourId); }

    TestPlayHead head { 120.0, 4, true };
    TestPlayHead stopped { 120.0, 4, false };
    std::shared_ptr<MySharedData> shared;
    std::unique_ptr<TamberloProcessor> processor;
    std::unique_ptr<AP_Editor> frame;
    TamberloEditor* editor = nullptr;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};
} // namespace tamberlo_editor_test

using namespace tamberlo_editor_test;

// Opening the editor leaves every parameter where it was, the deck's "Play Speed" (at 0, not
// half a semitone up) and "Sync" included.
TEST_F (TamberloEditorWindowTest, OpeningChangesNoParameterAndLeavesTheDeckSpeedGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto* deck = processor->getTurntable();
    ASSERT_NE (deck, nullptr);
    const auto deckValues = [deck]
    {
        juce::Array<float> values;
        for (int i = 0; i < deck->getNumParams(); ++i)
            values.add (deck->getParamIfExists (i) != nullptr ? deck->getParamIfExists (i)->getValue() : -1.0f);
        return values;
    };
    const auto ownValues = [this]
    {
        juce::Array<float> values;
        for (int i = 0; i < processor->getNumParams(); ++i)
            values.add (param (i).getValue());
        return values;
    };
    const auto deckBefore = deckValues(), ownBefore = ownValues();
    const auto speedBefore = deck->getParamIfExists (Turntable::playSpeedIndex)->getRealValue();

    ASSERT_TRUE (open());
    settle();

    EXPECT_EQ (deck->getParamIfExists (Turntable::playSpeedIndex)->getRealValue(), speedBefore);
    EXPECT_EQ (deck->getParamIfExists (Turntable::playSpeedIndex)->getRealValue(), 0.0f);
    const auto deckAfter = deckValues(), ownAfter = ownValues();
    for (int i = 0; i < deckBefore.size(); ++i)
        EXPECT_EQ (deckAfter[i], deckBefore[i]) << "deck parameter " << i;
    for (int i = 0; i < ownBefore.size(); ++i)
        EXPECT_EQ (ownAfter[i], ownBefore[i]) << "parameter " << i;
}

// The editor's parts, their bindings and the layout at 720 x 564: nothing leaves the editor
// but the platter and the play-speed bar above it, and nothing overlaps but what lies on the
// strip and the two knobs on the curve editor's top edge.
TEST_F (TamberloEditorWindowTest, PartsAreBoundByIndexAndLaidOutApartGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (open());
    auto& e = *editor;
    EXPECT_EQ (e.getWidth(), 720);
    EXPECT_EQ (e.getHeight(), 564);

    ASSERT_EQ (e.pads.size(), 5);
    ASSERT_EQ (e.comboTriggers.size(), 10);
    ASSERT_EQ (e.paramSliders.size(), processor->getNumParams());
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (e.pads[i]->trigger, &param (16 + i));
        EXPECT_EQ (e.pads[i]->getPlayer(), processor->getSamplePlayer (i));
        EXPECT_EQ (e.cueTriggers[i]->getParameter(), &param (21 + i));
        EXPECT_EQ (e.scratchTriggers[i]->getParameter(), &param (26 + i));
        EXPECT_EQ (e.scratchTriggers[i]->curve, processor->getScratchCurve (i));
    }
    for (int j = 0; j < 10; ++j)
        EXPECT_EQ (e.comboTriggers[j]->getParameter(), &param (2 + j));
    for (int i = 0; i < e.paramSliders.size(); ++i)
    {
        const bool sized = (i >= 12 && i <= 15) || i == 37;
        EXPECT_EQ (e.paramSliders[i]->getParameter(), &param (i));
        EXPECT_EQ (! e.paramSliders[i]->getBounds().isEmpty(), sized) << "slider " << i;
    }
    EXPECT_EQ (e.curveEditor->getCurve(), processor->getScratchCurve (processor->getScratchIndex()));
    EXPECT_EQ (&e.stepRow->sequence, processor->getFadeSequence (processor->getScratchIndex()));
    EXPECT_EQ (e.stepRow->note, 60);
    EXPECT_TRUE (e.viewer->showCueMarkers);
    EXPECT_FALSE (e.waveStrip->sidePages.isVisible());
    // The strip's page column shows where the strip puts it, clear of every other control.
    ASSERT_TRUE (e.waveStrip->pages.isVisible());
    const auto stripHeight = e.waveStrip->getHeight();
    EXPECT_EQ (e.waveStrip->pages.getBounds(), juce::Rectangle<int> (4, stripHeight / 2 + 4, 266, stripHeight / 2 - 8));
    const auto pageColumn = e.getLocalArea (e.waveStrip.get(), e.waveStrip->pages.getBounds());
    EXPECT_TRUE (e.freqGraph->getBounds().isEmpty());
    EXPECT_FALSE (e.freqBar->isVisible());
    EXPECT_FALSE (e.outputMeter->isVisible());
    EXPECT_FALSE (e.lockParams.isVisible());
    EXPECT_EQ (e.disc->getBounds(), juce::Rectangle<int> (620, -10, 120, 120));

    const auto area = e.getLocalBounds();
    juce::Array<juce::Component*> shown;
    for (auto* c : e.getChildren())
        if (c->isVisible() && ! c->getBounds().isEmpty() && c != e.disc.get() && c != e.waveStrip.get())
            shown.add (c);
    const auto knobOnCurve = [&e] (juce::Component* a, juce::Component* b)
    {
        const auto isKnob = [&e] (juce::Component* c)
        { return c == e.paramSliders[14] || c == e.paramSliders[15]; };
        return (isKnob (a) && b == e.curveEditor.get()) || (isKnob (b) && a == e.curveEditor.get());
    };
    for (auto* c : shown)
    {
        EXPECT_FALSE (c->getBounds().intersects (pageColumn)) << c->getName() << " over the page column";
        if (c != e.playSpeed.get())
            EXPECT_TRUE (area.contains (c->getBounds())) << c->getName() << " " << c->getBounds().toString();
        for (auto* d : shown)
            if (c < d && ! knobOnCurve (c, d))
                EXPECT_FALSE (c->getBounds().intersects (d->getBounds())) << c->getName() << " / " << d->getName();
    }
    saveSnapshot (e.createComponentSnapshot (e.getLocalBounds()), "TamberloEditorOnWindow");
}

// A press on a combo trigger's left half works "Combo j": the run starts and j is current,
// and the glow takes the combo's colour turned; a press on the right half stores the
// selection into the combo being left and loads j without a run.
TEST_F (TamberloEditorWindowTest, ComboTriggerLeftHalfRunsRightHalfOnlySelectsGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (open());

    for (const int j : { 3, 9, 0 })
    {
        SCOPED_TRACE (j);
        ASSERT_TRUE (runToEnd());
        clickOn (*editor->comboTriggers[j], 0.2f);
        EXPECT_EQ (processor->getCurrentCombo(), j);
        runBlock();
        EXPECT_GE (processor->getComboCounter(), 0) << "a run goes";
        EXPECT_EQ (param (2 + j).getValue(), 0.0f) << "released with the mouse";
        const auto expected = param (2 + j).getValueObject()->getColour().withRotatedHue (-0.05f).withMultipliedSaturation (1.5f).withMultipliedLightness (1.2f);
        EXPECT_EQ (TamberloEditor::comboColour, expected);
        EXPECT_EQ (glow(), expected);
    }

    ASSERT_TRUE (runToEnd());
    processor->setCueIndex (3);
    processor->setScratchIndex (2);
    const int launches = totalLaunches();
    clickOn (*editor->comboTriggers[6], 0.8f);
    EXPECT_EQ (processor->getCurrentCombo(), 6);
    EXPECT_EQ (processor->getCombo (0).cue.load(), 3) << "the combo left keeps the selection";
    EXPECT_EQ (processor->getCombo (0).scratch.load(), 2);
    runBlock();
    EXPECT_EQ (processor->getComboCounter(), -1);
    EXPECT_EQ (totalLaunches(), launches);
    EXPECT_TRUE (editor->comboTriggers[6]->isSelected());
    EXPECT_FALSE (editor->comboTriggers[0]->isSelected());
}

// A cue trigger's leftmost square plays the focused clip from that cue alone; its right half
// only makes the cue current.
TEST_F (TamberloEditorWindowTest, CueTriggerLeftPartPlaysTheCueAloneRightPartSelectsGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (open());
    auto* player = processor->getFocusedPlayer();
    ASSERT_NE (player, nullptr);
    for (int i = 0; i < 5; ++i)
        player->getCueControl().setCue (i, 0.1f * (float) (i + 1));

    struct Case
    {
        int cue;
        bool left;
    };
    for (const auto& c : { Case { 3, true }, Case { 1, false }, Case { 4, true }, Case { 2, false } })
    {
        SCOPED_TRACE (c.cue);
        ASSERT_TRUE (runToEnd());
        const int launches = totalLaunches();
        auto& trigger = *editor->cueTriggers[c.cue];
        clickAtX (trigger, c.left ? 4 : trigger.getWidth() - 4);
        EXPECT_EQ (processor->getCueIndex(), c.cue);
        EXPECT_EQ (editor->viewer->selectedCue, c.cue);
        EXPECT_TRUE (trigger.isSelected());
        runBlock();
        if (c.left)
        {
            EXPECT_GT (totalLaunches(), launches);
            EXPECT_TRUE (processor->getPlaySample());
            EXPECT_FALSE (processor->getPlayScratch());
            EXPECT_FALSE (processor->getPlayFade());
            EXPECT_GE (processor->getComboCounter(), 0);
            const auto* focused = processor->getFocusedPlayer();
            EXPECT_NEAR (focused->getPlayPosition(), 0.1 * (c.cue + 1) * clipLength, 2 * blockSize);
        }
        else
        {
            EXPECT_EQ (totalLaunches(), launches);
            EXPECT_EQ (processor->getComboCounter(), -1);
        }
    }
}

// A scratch trigger puts its curve in the curve editor and its fade sequence in the step
// row; the left half also works the scratch parameter, which starts a run.
TEST_F (TamberloEditorWindowTest, ScratchTriggerShowsItsCurveAndSequenceGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (open());
    struct Case
    {
        int scratch;
        bool left;
    };
    for (const auto& c : { Case { 2, false }, Case { 4, true }, Case { 0, false } })
    {
        SCOPED_TRACE (c.scratch);
        ASSERT_TRUE (runToEnd());
        clickOn (*editor->scratchTriggers[c.scratch], c.left ? 0.1f : 0.9f);
        EXPECT_EQ (processor->getScratchIndex(), c.scratch);
        EXPECT_EQ (editor->curveEditor->getCurve(), processor->getScratchCurve (c.scratch));
        EXPECT_EQ (&editor->stepRow->sequence, processor->getFadeSequence (c.scratch));
        EXPECT_EQ (processor->getFadeSequence (c.scratch)->getNoteNumber(), 60);
        EXPECT_TRUE (editor->stepRow->isVisible());
        runBlock();
        EXPECT_EQ (processor->getComboCounter() >= 0, c.left);
    }
}

// Each enable toggle writes its flag into the current combo and recolours what it enables
// at once; "Snap to Grid" switches the step grid between 0 and 0.125 beat.
TEST_F (TamberloEditorWindowTest, ButtonsWriteTheComboFlagsAndRecolourAtOnceGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (open());
    settle();
    auto& combo = processor->getCombo (processor->getCurrentCombo());
    constexpr int bodyColour = BW_Button::bottomColourId;

    struct Case
    {
        juce::DrawableButton* button;
        std::atomic<bool>* flag;
        juce::Component* recoloured;
    };
    for (const auto& c : { Case { &editor->enableSamplers, &combo.playSample, editor->cueTriggers[1] },
                           Case { &editor->enableScratches, &combo.playScratch, editor->scratchTriggers[1] },
                           Case { &editor->enableFade, &combo.playFade, editor->stepRow.get() } })
    {
        SCOPED_TRACE (c.button->getName().toStdString());
        auto* target = c.recoloured;
        ASSERT_TRUE (c.flag->load());
        ASSERT_TRUE (c.button->getToggleState());
        const auto before = target->findColour (bodyColour);
        clickOn (*c.button, 0.5f);
        EXPECT_FALSE (c.flag->load());
        EXPECT_FALSE (c.button->getToggleState());
        EXPECT_NE (target->findColour (bodyColour), before) << "recoloured with the click";
        clickOn (*c.button, 0.5f);
        EXPECT_TRUE (c.flag->load());
        EXPECT_EQ (target->findColour (bodyColour), before);
    }

    ASSERT_FLOAT_EQ (StepSeqRow::getSnapGrid(), 0.125f);
    clickOn (editor->snapToGrid, 0.5f);
    EXPECT_FLOAT_EQ (StepSeqRow::getSnapGrid(), 0.0f);
    clickOn (editor->snapToGrid, 0.5f);
    EXPECT_FLOAT_EQ (StepSeqRow::getSnapGrid(), 0.125f);
}

// "Lock Params" (hidden, clicked through its own click) stores the ratio of "Combo Strength"
// to "Scratch Length" into the combo with the flag; off keeps the ratio.
TEST_F (TamberloEditorWindowTest, LockParamsStoresTheStrengthToLengthRatioGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (open());
    auto& combo = processor->getCombo (processor->getCurrentCombo());
    processor->getComboStrengthParam().setRealValue (0.5f);
    processor->getScratchLengthParam().setRealValue (2.0f);
    ASSERT_FALSE (combo.lockRatio.load());

    const auto click = [this]
    {
        const bool was = editor->lockParams.getToggleState();
        editor->lockParams.triggerClick();
        return pumpUntil ([this, was]
                          { return editor->lockParams.getToggleState() != was; });
    };
    ASSERT_TRUE (click());
    EXPECT_TRUE (combo.lockRatio.load());
    EXPECT_NEAR (combo.lengthRatio.load(), 0.5f / processor->getScratchLengthParam().getRealValue(), 1.0e-4f);
    const auto ratio = combo.lengthRatio.load();

    ASSERT_TRUE (click());
    EXPECT_FALSE (combo.lockRatio.load());
    EXPECT_EQ (combo.lengthRatio.load(), ratio);
}

// A host change of "Combo 3" and a combo picked by MIDI off the message thread both show
// once the update has run: selection, glow, curve, step row and viewer.
TEST_F (TamberloEditorWindowTest, HostAndMidiComboChangesShowAfterTheUpdateGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (open());
    settle();
    processor->setComboTargets (2, 1, 2, 3, 3);
    processor->setComboTargets (7, 3, 0, 1, 1);

    struct Case
    {
        int combo;
        bool fromMidi;
        int player, scratch;
    };
    for (const auto& c : { Case { 2, false, 1, 3 }, Case { 7, true, 3, 1 } })
    {
        SCOPED_TRACE (c.combo);
        ASSERT_TRUE (runToEnd());
        auto& button = param (2 + c.combo);
        if (c.fromMidi)
        {
            std::thread midiThread ([&button]
                                    {
                                        button.handleMappedValue (1.0f, 0.0);
                                        button.handleMappedValue (0.0f, 0.0); });
            midiThread.join();
        }
        else
        {
            auto* host = button.getHostParameter();
            ASSERT_NE (host, nullptr);
            host->setValueNotifyingHost (1.0f);
            host->setValueNotifyingHost (0.0f);
        }
        ASSERT_TRUE (pumpUntil ([&]
                                { return editor->curveEditor->getCurve() == processor->getScratchCurve (c.scratch)
                                         && editor->viewer->getSamplePlayer() == processor->getSamplePlayer (c.player)
                                         && glow() == editor->colourForCombo (c.combo); }));
        EXPECT_EQ (processor->getCurrentCombo(), c.combo);
        EXPECT_TRUE (editor->comboTriggers[c.combo]->isSelected());
        EXPECT_EQ (&editor->stepRow->sequence, processor->getFadeSequence (c.scratch));
        EXPECT_EQ (TamberloEditor::comboColour, editor->colourForCombo (c.combo));

        // The deck's views keep the combo's colour through their next paint.
        const auto colour = param (2 + c.combo).getValueObject()->getColour();
        pumpMessages (50);
        ignoreUnused (editor->createComponentSnapshot (editor->getLocalBounds()));
        EXPECT_EQ (editor->waveStrip->findColour (10020), colour);
        EXPECT_EQ (editor->disc->findColour (10020), colour);
        EXPECT_EQ (editor->viewer->findColour (10002), colour);
    }
}

// Before the frame has painted a re-sync changes nothing; the first paint catches up, and
// so does a focus.
TEST_F (TamberloEditorWindowTest, SyncWaitsForTheFirstPaintWhichCatchesUpGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto& combo = processor->getCombo (0);
    editor = new TamberloEditor (processor.get());
    ASSERT_FALSE (editor->isReadyToPaint());
    ASSERT_TRUE (editor->enableFade.getToggleState());
    combo.playFade = false;
    editor->syncToProcessor();
    EXPECT_TRUE (editor->enableFade.getToggleState()) << "no sync before the first paint";
    EXPECT_TRUE (editor->cueTriggers[1]->findColour (BW_Button::bottomColourId).isTransparent());

    frame = std::make_unique<AP_Editor> (editor, processor.get());
    frame->setTopLeftPosition (30, 30);
    frame->addToDesktop (0);
    frame->setVisible (true);
    ASSERT_TRUE (pumpUntil ([this]
                            { return ! editor->enableFade.getToggleState(); },
                            slowWorkLimitMs))
        << "caught up after the first paint";
    EXPECT_FALSE (editor->cueTriggers[1]->findColour (BW_Button::bottomColourId).isTransparent());

    combo.playSample = false;
    editor->focusGained (juce::Component::focusChangedDirectly);
    EXPECT_FALSE (editor->enableSamplers.getToggleState());
    EXPECT_TRUE (editor->enableScratches.getToggleState());
}

// A learned key works its trigger while held: pressed it sets 1, released 0, so pressing it
// again starts a second run.
TEST_F (TamberloEditorWindowTest, LearnedKeysAreReleasedAndPressedAgainGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (open());
    auto* peer = frame->getPeer();
    ASSERT_NE (peer, nullptr);
    editor->grabKeyboardFocus();
    pumpMessages (10);

    struct Case
    {
        juce::juce_wchar key;
        int index;
    };
    for (const auto& c : { Case { '3', 4 }, Case { '0', 11 }, Case { 'w', 17 }, Case { 'd', 23 }, Case { 'b', 30 } })
    {
        SCOPED_TRACE (juce::String::charToString (c.key).toStdString());
        ASSERT_TRUE (runToEnd());
        auto& target = param (c.index);
        ASSERT_EQ (target.getMappedKey().getKeyCode(), (int) c.key);
        const int launches = totalLaunches();
        for (int press = 0; press < 2; ++press)
        {
            // As the X server hands a key over: the state change, the press; later the release.
            peer->handleKeyUpOrDown (true);
            peer->handleKeyPress (juce::KeyPress (c.key, juce::ModifierKeys(), c.key));
            EXPECT_EQ (target.getRealValue(), 1.0f);
            runBlock();
            EXPECT_GE (processor->getComboCounter(), 0);
            peer->handleKeyUpOrDown (false);
            EXPECT_EQ (target.getRealValue(), 0.0f) << "released";
        }
        EXPECT_EQ (totalLaunches(), launches + 2) << "two presses, two runs";
    }
}

// "windowLength" 0 in a loaded state: the step row shows no range and the curve editor keeps
// a range of at least 0.001.
TEST_F (TamberloEditorWindowTest, ALoadedZeroWindowLeavesTheStepRowEmptyGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (open());
    settle();
    ASSERT_TRUE (editor->stepRow->hasRange());

    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    auto state = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    auto session = state.getChildWithName (processor->getStateIdentifier());
    ASSERT_TRUE (session.isValid());
    auto scratch = session.getChildWithName ("Scratch" + juce::String (processor->getScratchIndex()));
    ASSERT_TRUE (scratch.isValid());
    scratch.setProperty ("windowLength", 0.0f, nullptr);
    juce::MemoryBlock changed;
    {
        juce::MemoryOutputStream out (changed, false);
        state.writeToStream (out);
    }
    processor->setStateInformation (changed.getData(), (int) changed.getSize());
    ASSERT_TRUE (pumpUntil ([this]
                            { return processor->getScratchCurve (processor->getScratchIndex())->windowLength.load() == 0.0f
                                     && ! processor->getLoader().isThreadRunning(); },
                            slowWorkLimitMs));
    settle();
    editor->syncToProcessor();
    EXPECT_FALSE (editor->stepRow->hasRange());
    EXPECT_GE (editor->curveEditor->getXTo() - editor->curveEditor->getXFrom(), 0.001f);
    editor->stepRow->rebuildSteps();
    editor->stepRow->repaint();
    pumpMessages (20);
}

namespace tamberlo_editor_test
{
/** Pixels of the editor's own drawing that differ from the column at x 22 (no label there). */
juce::Rectangle<int> inkLeftOfTheRows (const juce::Image& image, int yFrom, int yTo)
{
    juce::Rectangle<int> ink;
    bool any = false;
    for (int y = juce::jmax (0, yFrom); y < juce::jmin (image.getHeight(), yTo); ++y)
    {
        const auto reference = image.getPixelAt (22, y);
        for (int x = 5; x < 22; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            const int d = std::abs (p.getRed() - reference.getRed()) + std::abs (p.getGreen() - reference.getGreen())
                          + std::abs (p.getBlue() - reference.getBlue()) + std::abs (p.getAlpha() - reference.getAlpha());
            if (d > 6)
            {
                const juce::Rectangle<int> dot (x, y, 1, 1);
                ink = any ? ink.getUnion (dot) : dot;
                any = true;
            }
        }
    }
    return ink;
}
} // namespace tamberlo_editor_test

// The labels stand rotated in their 15-pixel boxes left of their rows, and the band below
// the combo row takes the current combo's colour.
TEST_F (TamberloEditorWindowTest, LabelsStandRotatedAndTheBandTakesTheComboColourGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (open());
    settle();
    const auto paintOwn = [this]
    {
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (image);
        editor->paint (g);
        return image;
    };
    const auto image = paintOwn();
    saveSnapshot (image, "TamberloEditorBackground");

    struct Label
    {
        const char* name;
        juce::Component* row;
        int length;
    };
    for (const auto& l : { Label { "CUES", editor->cueTriggers[0], (int) (1.5f * (float) editor->pads[0]->getHeight()) },
                           Label { "SCRATCHES", editor->curveEditor.get(), editor->curveEditor->getHeight() },
                           Label { "FADES", editor->stepRow.get(), editor->stepRow->getHeight() } })
    {
        SCOPED_TRACE (l.name);
        const int anchorX = l.row->getX() - 17, anchorY = l.row->getBottom() - 4;
        const auto ink = inkLeftOfTheRows (image, anchorY - l.length - 3, anchorY + 3);
        ASSERT_FALSE (ink.isEmpty());
        EXPECT_GE (ink.getX(), anchorX - 1);
        EXPECT_LE (ink.getRight(), anchorX + 16);
        EXPECT_LE (ink.getBottom(), anchorY + 1);
        EXPECT_GT (ink.getHeight(), 2 * ink.getWidth()) << "written upward";
    }

    // Mid-band, clear of the labels and separators; above the combo row there is no band.
    const juce::Point<int> inBand (400, editor->comboTriggers[0]->getBottom() + 60);
    const juce::Point<int> aboveBand (400, editor->comboTriggers[0]->getY() - 2);
    const auto bandBefore = image.getPixelAt (inBand.x, inBand.y);
    const auto aboveBefore = image.getPixelAt (aboveBand.x, aboveBand.y);

    // The band's colour is the combo's at brightness 0.25, 0.33 over the background.
    const auto background = editor->findColour (10034).withAlpha (0.5f);
    const auto c = param (2 + processor->getCurrentCombo()).getValueObject()->getColour();
    const auto expected = background.overlaidWith (c.withBrightness (0.25f).withAlpha (0.33f));
    EXPECT_NEAR (bandBefore.getRed(), expected.getRed(), 3);
    EXPECT_NEAR (bandBefore.getGreen(), expected.getGreen(), 3);
    EXPECT_NEAR (bandBefore.getBlue(), expected.getBlue(), 3);

    processor->triggerCombo (5);
    settle();
    const auto after = paintOwn();
    EXPECT_NE (after.getPixelAt (inBand.x, inBand.y), bandBefore) << "the band follows the combo";
    EXPECT_EQ (after.getPixelAt (aboveBand.x, aboveBand.y), aboveBefore);
}

// The whole editor painted off-screen, children included, for people to look at.
TEST_F (TamberloEditorWindowTest, PaintsWholeOffScreenGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (open());
    settle();
    const auto image = paintAndSnapshot (*editor, "TamberloEditor");
    EXPECT_EQ (image.getWidth(), 720);
    EXPECT_EQ (image.getHeight(), 564);
}

// Off any window, before a frame has painted (a host rendering a snapshot, a benchmark), the
// editor paints whole with its clips loaded and a run going.
TEST_F (TamberloEditorWindowTest, PaintsOffAnyWindowBeforeItsFirstFrame)
{
    TamberloEditor own (processor.get());
    ASSERT_FALSE (own.isReadyToPaint());
    processor->pressCombo (1);
    runBlock();
    const auto image = paintAndSnapshot (own, "TamberloEditorOffWindow");
    EXPECT_EQ (image.getWidth(), 720);
    EXPECT_EQ (image.getHeight(), 564);
}
