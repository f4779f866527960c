/*
 * Checks the strip of modulator slots and its parts: link toggling, the kind chooser, the meta and
 * MIDI panels, the ADSR graph and the values a modulator publishes for display. Selection and link
 * mode live in one object shared by the whole program, so tests that touch them reset it before
 * and after. Modulators are added to the processor first, then the row is built and its slots
 * follow the list. Clicks are posted and need pumping, while timer ticks and presses are mostly
 * delivered by direct calls.
 */
#include "shell/WindowDriving.h"
#include "support/MessagePump.h"
#include "support/TestProcessor.h"
#include "ui/KeptPictures.h"
#include "ui/UiSnapshot.h"

#include "core/shared/MySharedData.h"
#include "parameters/ADSRMod.h"
#include "parameters/MetaMod.h"
#include "parameters/SeqMod.h"
#include "ui/modulation/ADSRModUI.h"
#include "ui/modulation/ADSR_ControlUI.h"
#include "ui/modulation/BlankModUI.h"
#include "ui/modulation/MetaModPanel.h"
#include "ui/modulation/MidiModPanel.h"
#include "support/XvfbDisplay.h"
#include "ui/modulation/ModLinkToggle.h"
#include "ui/modulation/ModLinkViewer.h"
#include "ui/modulation/ModRow.h"

#include <gtest/gtest.h>

using namespace tamberlo::test;

namespace mod_row_test
{
// Builds a left-button event with any extra modifiers added, such as shift. Handlers that hear
// presses from several components tell them apart by the event component, which is c here.
juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> p, juce::Point<float> down, juce::ModifierKeys extra = {})
{
    const auto now = juce::Time::getCurrentTime();
    const auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra.getRawFlags());
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, juce::MouseInputSource::defaultPressure,
                             0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now, 1, p != down);
}

void click (juce::Button& button)
{
    button.triggerClick(); // posts the click
    // Without this the button's handler would not have run when the caller checks the result.
    pumpPostedCalls();
}

// Clears link mode and selection on the way in and on the way out. The shared object outlives a
// test, so a leftover selection would otherwise change how the next one behaves.
struct SelectionReset
{
    SelectionReset() { reset(); }
    ~SelectionReset() { reset(); }
    static void reset()
    {
        auto shared = MySharedData::getInstance();
        shared->setLinkMode (false);
        shared->setSelectedModulator (nullptr);
    }
};

TEST (ModLinkToggle, PlainClicksLinkAndModifierClicksToggle)
{
    SelectionReset reset;
    MidiParam param ("Target", juce::NormalisableRange<float> (0.0f, 1.0f));
    AutoMod::Ptr mod (new AutoMod());
    // The parameter takes on the modulator's colour when linked, so red tells a link from the
    // white of an unlinked parameter.
    mod->colour = juce::Colours::red;
    const auto vo = param.getValueObject();
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);

    struct Step
    {
        const char* what;
        juce::ModifierKeys mods;
        float startDepth; // < 0: no link before the click
        // links is the length of the modulator's list and counter is the parameter's own count.
        // The two can differ: re-arming a silenced link counts again, so the last step ends with
        // one link and a counter of 2.
        int links, counter;
        float depth;
        juce::Colour colour;
    };
    // The steps run in order on the same pair and build on each other. Steps with a start depth
    // need the link left by the step before, and the counter carries over as well.
    const Step steps[] = {
        { "plain click links at 0.5", {}, -1.0f, 1, 1, 0.5f, juce::Colours::red },
        { "plain click on a link resets its depth only", {}, 0.9f, 1, 1, 0.5f, juce::Colours::red },
        { "shift on a live link removes it and whitens", shift, 0.5f, 0, 0, 0.0f, juce::Colours::white },
        { "shift without a link links", shift, -1.0f, 1, 1, 0.5f, juce::Colours::red },
        { "shift on a silenced link re-arms it", shift, 0.0f, 1, 2, 0.5f, juce::Colours::red },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        if (step.startDepth >= 0.0f)
        {
            // Without the link from the previous step there would be nothing at index 0 to set.
            ASSERT_EQ (mod->getNumLinks(), 1);
            mod->setLinkDepth (0, step.startDepth);
        }
        else
        {
            mod->clearLinks();
        }
        toggleModLink (&param, mod, step.mods);
        EXPECT_EQ (mod->getNumLinks(), step.links);
        EXPECT_EQ (vo->getLinkCount(), step.counter);
        if (step.links > 0)
            EXPECT_FLOAT_EQ (mod->getLink (0).depth, step.depth);
        EXPECT_EQ (param.getDisplayColour(), step.colour);
    }
}

TEST (ModLinkToggle, CounterNeverGoesBelowZero)
{
    MidiParam param ("Target", juce::NormalisableRange<float> (0.0f, 1.0f));
    AutoMod::Ptr mod (new AutoMod());
    mod->addLink (&param, 0.3f); // made elsewhere, uncounted
    // The link was made with addLink, so the counter is still 0 when alt removes it. Counting down
    // would give -1, and it has to stay at 0.
    toggleModLink (&param, mod, juce::ModifierKeys (juce::ModifierKeys::altModifier));
    EXPECT_EQ (mod->getNumLinks(), 0);
    EXPECT_EQ (param.getValueObject()->getLinkCount(), 0);
}

TEST (BlankModUI, ButtonsFormACentredGridAndChooseKindsOnlyInARow)
{
    AutoMod::Ptr mod (new AutoMod());
    BlankModUI blank (mod);
    blank.setSize (100, 60);
    // The loop below reads six buttons. They lie in rows of three with a pitch of 28 + 4 = 32, so
    // button 5 sits at x = 4 + 2 * 32 = 68 and y = 32.
    ASSERT_EQ (blank.getNumChildComponents(), 6);
    // side = min ((60 - 4) / 2, (100 - 8) / 3) = 28; x0 = (100 - 92) / 2 = 4, y0 = 0
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (blank.getButton (i)->getBounds(), juce::Rectangle<int> (4 + (i % 3) * 32, (i / 3) * 32, 28, 28)) << i;
    paintAndSnapshot (blank, "BlankModUI");

    // This editor has no row as a parent, so the click runs but the kind stays none. Inside a row
    // the same choice swaps the editor.
    blank.getButton (2)->triggerClick();
    pumpPostedCalls();
    EXPECT_EQ (mod->getType(), AutoMod::none) << "outside a modulator row a kind button does nothing";
}

struct RowProcessor : TestProcessor
{
    RowProcessor()
        : TestProcessor (4)
    {
        // Drops the modulator a processor starts with, so that slot numbers match what the test
        // adds.
        setModulatorCount (0);
    }
    // Puts a new meta modulator in place of the first while the count stays the same, a change
    // that comparing sizes alone would miss.
    void replaceFirstMeta()
    {
        const juce::ScopedLock sl (metaModsLock);
        metaMods.set (0, new MetaMod());
    }
};

struct RowFixture : ::testing::Test
{
    // Declared first, so it is constructed before the processor and clears the selection once more
    // after the processor has gone.
    SelectionReset reset;
    RowProcessor processor;
    std::unique_ptr<ModRow> row;

    // Call this after adding the modulators a test needs: the rebuild at the end makes the slots
    // from the list as it is then.
    void makeRow()
    {
        // A processor starts with one empty modulator: the tests make their own lists.
        row = std::make_unique<ModRow> (&processor);
        row->setVisible (true); // as the editor frame shows it
        row->setSize (800, 210);
        // Waits until the meta modulators have appeared. The rebuild then runs at once instead of
        // on a later timer tick.
        pumpUntil ([this]
                   { return processor.getMetaModulators().size() > 0; });
        row->rebuildRows();
    }
    void TearDown() override
    {
        // The row holds a pointer to the processor, so it has to go first. Calls it has posted are
        // then run before the next test starts.
        row.reset();
        pumpPostedCalls();
    }
};

TEST_F (RowFixture, AnEmptyProcessorGetsTwoMetaModulatorsAndACentredAddButton)
{
    makeRow();
    EXPECT_EQ (processor.getMetaModulators().size(), 2);
    EXPECT_EQ (row->getNumContainers(), 0);
    EXPECT_FALSE (row->getNextButton().isVisible());
    EXPECT_FALSE (row->getPreviousButton().isVisible());
    auto& content = row->getContent();
    // total = 20: the strip starts at content width / 2 - 10
    EXPECT_EQ (row->getAddButton().getX(), content.getWidth() / 2 - 10);
    EXPECT_TRUE (row->getMetaPanel()->isVisible());
    EXPECT_EQ (row->getMetaPanel()->getWidth(), MetaModPanel::collapsedWidth);
    paintAndSnapshot (*row, "ModRow-empty");
}

TEST (ModRowMeta, EffectsThirtyThreeAndThirtyFourGetFourMetaModulators)
{
    struct Case
    {
        int typeId, metas;
    };
    // 12 and -1 stand for the ordinary case, which gets two.
    for (const auto& c : { Case { 33, 4 }, Case { 34, 4 }, Case { 12, 2 }, Case { -1, 2 } })
    {
        SCOPED_TRACE (c.typeId);
        TestProcessor processor (1);
        // Set before the row is built, because the number of meta modulators depends on it. The
        // row is also declared after the processor, so it is destroyed first.
        processor.effectTypeId = c.typeId;
        ModRow row (&processor);
        row.rebuildRows();
        EXPECT_EQ (processor.getMetaModulators().size(), c.metas);
        EXPECT_EQ (row.getMetaPanel()->getNumKnobs(), c.metas);
        pumpPostedCalls();
    }
}

TEST_F (RowFixture, ScrollButtonsStepThroughSlotsAndAManualScrollStopsTheAnimation)
{
    for (int i = 0; i < 12; ++i)
        processor.addModulator (AutoMod::lfo);
    makeRow();
    ASSERT_EQ (row->getNumContainers(), 12);
    for (int i = 0; i < 12; ++i)
        row->getContainer (i)->pinButton.setToggleState (false, juce::sendNotificationSync);
    // Unpinned slots shrink through an animation. Laying out again and then cancelling with true
    // puts them straight at their final bounds, so the widths and the picture below do not depend
    // on timing.
    row->resized();
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
    paintAndSnapshot (*row, "ModRow-twelve");

    auto& viewport = row->getViewport();
    // If the strip fitted the view there would be nothing to scroll and the buttons would stay
    // hidden.
    ASSERT_GT (row->getContent().getWidth(), viewport.getWidth());
    EXPECT_TRUE (row->getNextButton().isVisible());
    EXPECT_FALSE (row->getPreviousButton().isVisible());

    // ">" aims at the slot after the last one wholly in view; the timer eases towards it.
    row->getNextButton().triggerClick();
    pumpPostedCalls();
    ASSERT_GT (row->getScrollTarget(), 0);
    // The slot aimed at lies past the last full view: the view stops at the strip's end.
    const auto end = row->getContent().getWidth() - viewport.getMaximumVisibleWidth();
    const auto target = juce::jmin (row->getScrollTarget(), end);
    // Forty ticks is a limit against an endless loop. A target of -1 means that no animation is
    // running.
    for (int tick = 0; tick < 40 && row->getScrollTarget() != -1; ++tick)
        row->timerCallback();
    EXPECT_EQ (row->getScrollTarget(), -1) << "the animation ends";
    EXPECT_EQ (viewport.getViewPositionX(), target);
    EXPECT_TRUE (row->getPreviousButton().isVisible());

    // "<" goes back; dragging the scroll bar meanwhile stops the animation where it is.
    row->getPreviousButton().triggerClick();
    pumpPostedCalls();
    ASSERT_NE (row->getScrollTarget(), -1);
    row->timerCallback();
    // Moves the view as a scroll bar drag would, between two ticks. The next tick must give up its
    // target and not pull the view back.
    viewport.setViewPosition (viewport.getViewPositionX() + 40, 0);
    row->timerCallback();
    EXPECT_EQ (row->getScrollTarget(), -1);
}

TEST_F (RowFixture, MetaPanelExpandsOnAPressAndLinksAnotherKnobInLinkMode)
{
    makeRow();
    auto* meta = row->getMetaPanel();
    ASSERT_EQ (meta->getNumKnobs(), 2);
    ASSERT_TRUE (meta->isCollapsed());
    meta->handleGlobalMouseDown (mouseEvent (meta->collapseButton, { 2, 2 }, { 2, 2 }));
    EXPECT_TRUE (meta->isCollapsed()) << "the collapse button works by its own click";
    meta->handleGlobalMouseDown (mouseEvent (*meta, { 5, 100 }, { 5, 100 }));
    EXPECT_FALSE (meta->isCollapsed());
    // The panel is sized by hand, since this test does not lay the row out again after expanding
    // it.
    meta->setSize (120, 210);

    // Select knob 1 and switch link mode on; a press on knob 2 links meta 1 to it.
    meta->handleGlobalMouseDown (mouseEvent (*meta->getKnob (0), { 5, 5 }, { 5, 5 }));
    EXPECT_EQ (meta->getSelectedIndex(), 0);
    EXPECT_EQ (MySharedData::getInstance()->getSelectedModulator(), meta->getMetaModulator (0));
    EXPECT_TRUE (meta->linkButton.isVisible());
    // The synchronous notification turns link mode on before the next press, which then links knob
    // 2 and does not select it.
    meta->linkButton.setToggleState (true, juce::sendNotificationSync);
    ASSERT_TRUE (MySharedData::getInstance()->isLinkMode());
    meta->handleGlobalMouseDown (mouseEvent (*meta->getKnob (1), { 5, 5 }, { 5, 5 }));
    auto* first = meta->getMetaModulator (0);
    ASSERT_EQ (first->getNumLinks(), 1);
    // The target is the second knob's own parameter, so one meta modulator can drive another.
    EXPECT_EQ (first->getLink (0).target.get(), meta->getKnob (1)->getParameter());
    EXPECT_FALSE (MySharedData::getInstance()->isLinkMode()) << "a plain press ends link mode";
    EXPECT_FALSE (meta->linkButton.getToggleState());
    paintAndSnapshot (*meta, "MetaModPanel-linked");
    first->clearLinks();

    auto* midi = row->getMidiPanel();
    midi->setCollapsed (false);
    midi->setSize (180, 210);
    paintAndSnapshot (*midi, "MidiModPanel-frame");
    midi->setCollapsed (true);
    midi->setSize (20, 210);
    paintAndSnapshot (*midi, "MidiModPanel-collapsed");
    meta->setCollapsed (true);
    meta->setSize (20, 210);
    paintAndSnapshot (*meta, "MetaModPanel-collapsed");
}

TEST_F (RowFixture, AddedModulatorsGetPinnedWideSlotsAndClearTwiceRemoves)
{
    processor.addModulator (AutoMod::lfo); // the list never empties: the test removes the second
    makeRow();
    click (row->getAddButton());
    pumpUntil ([this]
               { return row->getNumContainers() == 2; });
    ASSERT_EQ (row->getNumContainers(), 2);
    // Kept to show further down that a change of kind swaps the editor inside the same slot.
    auto* slot = row->getContainer (1);
    EXPECT_TRUE (slot->isPinned());
    EXPECT_EQ (slot->getWidth(), ModRow::wideWidth);
    EXPECT_NE (dynamic_cast<BlankModUI*> (slot->getEditor()), nullptr);

    // The swap does not happen within this call, so the queue is pumped until the new editor is
    // there.
    dynamic_cast<BlankModUI*> (slot->getEditor())->chooseKind (AutoMod::adsr);
    pumpUntil ([this]
               { return dynamic_cast<ADSRModUI*> (row->getContainer (1)->getEditor()) != nullptr; });
    EXPECT_EQ (row->getContainer (1), slot) << "the kind change keeps the slot";
    EXPECT_TRUE (slot->isPinned());
    EXPECT_NE (dynamic_cast<ADSRModUI*> (slot->getEditor()), nullptr);
    paintAndSnapshot (*row, "ModRow-one");

    // Selected first, so that the check after the click shows that clearing also deselects.
    MySharedData::getInstance()->setSelectedModulator (slot->getModulator());
    click (slot->clearButton);
    pumpPostedCalls();
    // The first clear turns the modulator back to none but leaves it in the list. Clearing a
    // modulator that is already none removes it.
    EXPECT_EQ (processor.getModulators().size(), 2);
    EXPECT_EQ (processor.getModulators()[1]->getType(), AutoMod::none);
    EXPECT_EQ (MySharedData::getInstance()->getSelectedModulator(), nullptr);
    // The slot is fetched again by index, because the old pointer may no longer be the one in the
    // row.
    click (row->getContainer (1)->clearButton);
    pumpUntil ([this]
               { return row->getNumContainers() == 1; });
    EXPECT_EQ (processor.getModulators().size(), 1);
    EXPECT_EQ (row->getNumContainers(), 1);
}

TEST_F (RowFixture, SlotsPairWithTheNonMidiModulatorsAndStayPut)
{
    processor.addModulator (AutoMod::lfo);
    processor.addModulator (AutoMod::adsr);
    makeRow();
    ASSERT_EQ (row->getNumContainers(), 2);
    {
        // A MIDI modulator at the list's end: no slot, and no rebuild on every tick.
        AutoMod::Ptr midi (new AutoMod());
        midi->setModType (AutoMod::midi);
        processor.addModulator (midi);
    }
    pumpPostedCalls();
    ASSERT_EQ (row->getNumContainers(), 2);
    auto* first = row->getContainer (0);
    auto* editor = first->getEditor();
    // The list holds three modulators and the row two slots. Comparing those numbers directly
    // would rebuild the slots on each tick, and the pointers saved above would no longer match.
    for (int i = 0; i < 3; ++i)
        row->timerCallback();
    EXPECT_EQ (row->getContainer (0), first);
    EXPECT_EQ (first->getEditor(), editor);
    EXPECT_EQ (row->getContainer (1)->getModulator(), processor.getModulators()[1].get());
}

TEST_F (RowFixture, UnpinningShrinksANarrowSlotAndSelectingWidensIt)
{
    processor.addModulator (AutoMod::adsr);
    processor.addModulator (AutoMod::adsr);
    makeRow();
    auto* slot = row->getContainer (1);
    // Selection widens a slot too, so unpinning has to drop it for the slot to become narrow.
    MySharedData::getInstance()->setSelectedModulator (slot->getModulator());
    click (slot->pinButton);
    EXPECT_FALSE (slot->isPinned());
    EXPECT_EQ (MySharedData::getInstance()->getSelectedModulator(), nullptr);
    // The animation's destination is narrow at once, while the real width gets there later and is
    // waited for next.
    EXPECT_EQ (juce::Desktop::getInstance().getAnimator().getComponentDestination (slot).getWidth(), ModRow::narrowWidth);
    pumpUntil ([slot]
               { return slot->getWidth() == ModRow::narrowWidth; });
    EXPECT_EQ (slot->getWidth(), ModRow::narrowWidth);
    EXPECT_FALSE (slot->getEditor()->isVisible());

    MySharedData::getInstance()->setSelectedModulator (slot->getModulator());
    // The slot does not widen from the selection alone in this test: the tick picks up the change
    // and starts the animation.
    row->timerCallback();
    pumpUntil ([slot]
               { return slot->getWidth() == ModRow::wideWidth; });
    EXPECT_EQ (slot->getWidth(), ModRow::wideWidth);
}

// Presses are handed to the slot directly, as if it had heard them from elsewhere in the program.
// The foreign slider is tried first, so that a count of 0 proves it was refused.
TEST_F (RowFixture, LinkModeFromASlotLinksOwnParametersOnly)
{
    processor.addModulator (AutoMod::adsr);
    makeRow();
    auto* slot = row->getContainer (0);
    auto* mod = slot->getModulator();

    BW_Slider own (processor.getParam (0));
    row->addAndMakeVisible (own);
    TestProcessor other (1, "Other");
    BW_Slider foreign (other.getParam (0));

    // One click does two things: it selects the slot's modulator and turns link mode on.
    click (slot->linkButton);
    auto shared = MySharedData::getInstance();
    ASSERT_TRUE (shared->isLinkMode());
    EXPECT_EQ (shared->getSelectedModulator(), mod);

    slot->handleGlobalMouseDown (mouseEvent (foreign, { 2, 2 }, { 2, 2 }, juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (mod->getNumLinks(), 0) << "another instance's parameter is not linked";

    slot->handleGlobalMouseDown (mouseEvent (own, { 2, 2 }, { 2, 2 }, juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (mod->getNumLinks(), 1);
    EXPECT_TRUE (shared->isLinkMode()) << "shift keeps link mode on";

    // The parameter is already linked, so a plain press adds no second link and sets the depth to
    // 0.5, then ends the mode.
    slot->handleGlobalMouseDown (mouseEvent (own, { 2, 2 }, { 2, 2 }));
    EXPECT_EQ (mod->getNumLinks(), 1);
    EXPECT_FLOAT_EQ (mod->getLink (0).depth, 0.5f);
    EXPECT_FALSE (shared->isLinkMode()) << "a plain click ends link mode";
    EXPECT_FALSE (slot->linkButton.getToggleState());
    row->removeChildComponent (&own);
}

// At rest the slots and the meta panel hear only their own presses (a listener to every press
// of the program keeps the desktop polling the pointer); a slot's link button makes the slot hear
// them all until the press that links ends link mode.
TEST_F (RowFixture, OnlyLinkModeHearsThePressesOfTheWholeProgramGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    processor.addModulator (AutoMod::adsr);
    makeRow();
    auto* slot = row->getContainer (0);
    auto* mod = slot->getModulator();
    auto* meta = row->getMetaPanel();
    BW_Slider own (processor.getParam (0));
    row->addAndMakeVisible (own);
    // Bottom right, outside the slot: with an 800 by 210 row the slider starts at x = 680 and y =
    // 170.
    own.setBounds (row->getWidth() - 120, row->getHeight() - 40, 60, 30);
    row->setTopLeftPosition (40, 40);
    row->addToDesktop (0);
    // The click below goes through the window and not through a handler call, so the row has to be
    // on screen first.
    ASSERT_TRUE (pumpUntil ([this]
                            { return row->isShowing(); }));
    EXPECT_FALSE (slot->hearsPressesEverywhere());
    EXPECT_FALSE (meta->hearsPressesEverywhere());

    click (slot->linkButton);
    auto shared = MySharedData::getInstance();
    ASSERT_TRUE (shared->isLinkMode());
    EXPECT_TRUE (slot->hearsPressesEverywhere());
    EXPECT_FALSE (meta->hearsPressesEverywhere()) << "the meta panel's knobs are not selected";

    clickAt (*row, own.getScreenBounds().getCentre());
    EXPECT_EQ (mod->getNumLinks(), 1) << "the press outside the slot links";
    EXPECT_FALSE (shared->isLinkMode());
    EXPECT_FALSE (slot->hearsPressesEverywhere());
    row->removeChildComponent (&own);
}

TEST_F (RowFixture, MetaPanelLaysOutKnobsAndFollowsReplacedModulators)
{
    // Three are added before the row exists. That is already more than the usual two, so the row
    // adds none of its own.
    processor.addMetaModulator();
    processor.addMetaModulator();
    processor.addMetaModulator();
    makeRow();
    auto* meta = row->getMetaPanel();
    ASSERT_EQ (meta->getNumKnobs(), 3);
    meta->setCollapsed (false);
    meta->setSize (120, 210);
    // e = 180, f = 112: rows of 90, columns of 56, side min (90, 56) - 8 = 48
    EXPECT_EQ (meta->getKnob (0)->getBounds(), juce::Rectangle<int> (4 + 4, 26 + 21, 48, 48));
    // The offset of 4 inside the cell is (56 - 48) / 2 and the 21 is (90 - 48) / 2, which centre
    // the knob. Knob 2 opens the second row, so it lies 90 lower at y = 137.
    EXPECT_EQ (meta->getKnob (2)->getBounds(), juce::Rectangle<int> (4 + 4, 26 + 90 + 21, 48, 48));
    paintAndSnapshot (*meta, "MetaModPanel-expanded");

    // A load that swaps in as many new meta modulators must not leave knobs on the old ones.
    EXPECT_FALSE (meta->needsRebuild());
    // Holding the old modulator keeps its address in use, so the new one cannot get the same
    // address and pass for it.
    AutoMod::Ptr old (meta->getMetaModulator (0));
    processor.replaceFirstMeta();
    EXPECT_EQ (meta->getMetaModulator (0), old.get()) << "the panel holds its modulators until it rebuilds";
    EXPECT_TRUE (meta->needsRebuild());
    row->timerCallback();
    EXPECT_FALSE (meta->needsRebuild());
    EXPECT_EQ (meta->getMetaModulator (0), processor.getMetaModulators()[0].get());
    // A rebuild must also give the knob the new modulator's parameter, or turning it would still
    // move the old one.
    EXPECT_EQ (meta->getKnob (0)->getParameter(), &dynamic_cast<MetaMod*> (meta->getMetaModulator (0))->getMetaParam());
}

TEST_F (RowFixture, ShowLinksOpensTheModulatorsViewerWhichEscapeClosesGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    processor.addModulator (AutoMod::lfo);
    makeRow();
    auto* slot = row->getContainer (0);
    // Gives the modulator one link, so that the viewer has exactly one row to show.
    toggleModLink (processor.getParam (0), slot->getModulator(), {});
    click (slot->showLinksButton);
    // A reference to the live list, so it follows viewers as they open and close.
    const auto& open = ModLinkViewer::getOpenViewers();
    ASSERT_EQ (open.size(), 1);
    auto* viewer = open.getFirst();
    EXPECT_EQ (viewer->getModulator(), slot->getModulator());
    EXPECT_TRUE (viewer->isOnDesktop());
    EXPECT_EQ (viewer->getNumDepthSliders(), 1);
    viewer->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (pumpUntil ([] { return ModLinkViewer::getOpenViewers().isEmpty(); }));
    slot->getModulator()->clearLinks();
}

// The shares are the parts of the width given to attack, decay, sustain and release, in that
// order. Times of 10, 100 and 500 give 0.8 * 10 / 610 = 0.013 for the attack, and the four add up
// to 1.
TEST (ADSR_GenGraph, SharesAndDrags)
{
    ADSRMod envelope;
    envelope.attackParam.setRealValue (10.0f);
    envelope.decayParam.setRealValue (100.0f);
    envelope.releaseParam.setRealValue (500.0f);
    envelope.sustainParam.setValueNormalised (0.5f, true);
    ADSR_GenGraph graph (&envelope);
    graph.setSize (200, 100);
    graph.rebuildPath();
    const auto& s = graph.getShares();
    // 0.8 * t / 610 for attack, decay and release; sustain takes 0.2
    EXPECT_NEAR (s[0], 0.013f, 0.0005f);
    EXPECT_NEAR (s[1], 0.131f, 0.0005f);
    EXPECT_FLOAT_EQ (s[2], 0.2f);
    EXPECT_NEAR (s[3], 0.656f, 0.0005f);
    // Sustain 0.5 in a height of 100 lies at y = 50, with full level at the top.
    EXPECT_FLOAT_EQ (graph.getSustainY(), 50.0f);
    paintAndSnapshot (graph, "ADSR_GenGraph");

    // Hover the sustain segment (x between 0.144 and 0.344 of the width) and drag up 50 px.
    graph.mouseMove (mouseEvent (graph, { 50, 50 }, { 50, 50 }));
    // Segments count from 1 and the shares from 0, so sustain is segment 3 but s[2]. The move
    // comes before the press because it sets the hovered segment.
    ASSERT_EQ (graph.getHoveredSegment(), 3);
    graph.mouseDown (mouseEvent (graph, { 50, 50 }, { 50, 50 }));
    EXPECT_TRUE (envelope.sustainParam.isGestureActive());
    graph.mouseDrag (mouseEvent (graph, { 50, 0 }, { 50, 50 }));
    graph.mouseUp (mouseEvent (graph, { 50, 0 }, { 50, 50 }));
    // Dragging up 50 of 100 px adds 0.5 to the starting 0.5.
    EXPECT_FLOAT_EQ (envelope.sustainParam.getValue(), 1.0f);
    EXPECT_FALSE (envelope.sustainParam.isGestureActive());

    // A slope dragged 300 px down clamps at 1.
    graph.mouseMove (mouseEvent (graph, { 190, 50 }, { 190, 50 }));
    ASSERT_EQ (graph.getHoveredSegment(), 4);
    graph.mouseDown (mouseEvent (graph, { 190, 50 }, { 190, 50 }));
    graph.mouseDrag (mouseEvent (graph, { 190, 350 }, { 190, 50 }));
    graph.mouseUp (mouseEvent (graph, { 190, 350 }, { 190, 50 }));
    // A vertical drag on the release changes its slope and not its time, and downwards raises the
    // value.
    EXPECT_FLOAT_EQ (envelope.releaseSlopeParam.getValue(), 1.0f);
}

// The graph keeps its shade and curve in an image: after a new envelope, curve colour or size
// the kept graph paints what a fresh one paints.
TEST (ADSR_GenGraph, KeptCurveFollowsTheEnvelopeColourAndSize)
{
    ADSRMod envelope;
    envelope.attackParam.setRealValue (10.0f);
    envelope.decayParam.setRealValue (100.0f);
    envelope.releaseParam.setRealValue (500.0f);
    // The path is rebuilt before each painting, so that a changed envelope reaches the curve.
    const auto picture = [] (ADSR_GenGraph& graph)
    {
        graph.rebuildPath();
        return paintedPicture (graph);
    };
    // The attack change ignores its argument: both graphs share one envelope, so a single write
    // affects them both. Colour and size belong to a graph and are set on the one passed in.
    const std::pair<const char*, std::function<void (ADSR_GenGraph&)>> changes[] = {
        { "attack", [&] (ADSR_GenGraph&)
          { envelope.attackParam.setRealValue (300.0f); } },
        { "curve colour", [] (ADSR_GenGraph& g)
          { g.setColour (10035, juce::Colours::orange); } },
        { "size", [] (ADSR_GenGraph& g)
          { g.setSize (160, 90); } },
    };
    for (const auto& [name, change] : changes)
    {
        SCOPED_TRACE (name);
        // The first change leaves the attack at 300, so it is put back before the next pair of
        // graphs is made.
        envelope.attackParam.setRealValue (10.0f);
        ADSR_GenGraph kept (&envelope), fresh (&envelope);
        kept.setSize (200, 100);
        expectKeptPictureFollows<ADSR_GenGraph> (kept, fresh, change, picture);
    }
}

// With all three times at 0 their sum, the divisor of the shares, is 0 too, and 0 / 0 would give
// NaN. The 6 by 10 size checks the same for a graph with hardly any room.
TEST (ADSR_GenGraph, NoTimeAndTinySizesDrawNothingAndDivideByNothing)
{
    ADSRMod envelope;
    envelope.attackParam.setRealValue (0.0f);
    envelope.decayParam.setRealValue (0.0f);
    envelope.releaseParam.setRealValue (0.0f);
    ADSR_GenGraph graph (&envelope);
    for (const auto size : { juce::Point<int> (200, 100), juce::Point<int> (6, 10) })
    {
        graph.setSize (size.x, size.y);
        graph.rebuildPath();
        for (const auto share : graph.getShares())
            EXPECT_TRUE (std::isfinite (share));
        // A NaN in one point would spoil the drawing, so the bounds of the path are checked as
        // well as the shares.
        EXPECT_TRUE (std::isfinite (graph.getDrawnPath().getBounds().getWidth()));
        paintAndSnapshot (graph, "ADSR_GenGraph-empty");
    }
}

TEST (ADSR_ControlUI, CompactHeightGivesTheGraphMoreAndDecayOffDisablesKnobs)
{
    ADSRMod envelope;
    ADSR_ControlUI ui (&envelope);
    ui.setSize (150, 110);
    // 110 is still compact and 111 is not, so the two sizes sit on either side of the switch. The
    // graph gets 0.8 * 110 = 88, then 0.6 * 111 = 66.6, cut to 66.
    EXPECT_EQ (ui.getGraph().getHeight(), 88);
    EXPECT_FALSE (ui.getKnob (0)->forceRotary);
    ui.setSize (150, 111);
    EXPECT_EQ (ui.getGraph().getHeight(), 66);
    EXPECT_TRUE (ui.getKnob (0)->forceRotary);

    envelope.decayEnabled = false;
    // The flag is set directly, so the editor has to be told. The synchronous message reaches it
    // before the next line.
    envelope.sendSynchronousChangeMessage();
    EXPECT_FALSE (ui.getKnob (1)->isEnabled());
    EXPECT_FALSE (ui.getKnob (2)->isEnabled());
    EXPECT_TRUE (ui.getKnob (3)->isEnabled());
    paintAndSnapshot (ui, "ADSR_ControlUI");
}

TEST (ADSRModUI, TriggerEndsAreMinusSixtyAndZeroDecibels)
{
    // Positions from 0 to 1 run over -60 to 0 dB and come back as a gain: -60 dB is 0.001 and 0 dB
    // is 1.
    EXPECT_NEAR (ADSRModUI::TriggerLevel::thresholdAt (0.0f), 0.001f, 1e-6f);
    EXPECT_NEAR (ADSRModUI::TriggerLevel::thresholdAt (1.0f), 1.0f, 1e-6f);
    ADSRMod::Ptr envelope (new ADSRMod());
    ADSRModUI ui (envelope.get());
    ui.setSize (250, 180);
    EXPECT_FALSE (ui.sync.isVisible());
    paintAndSnapshot (ui, "ADSRModUI");
}

TEST (ModSnapshot, BlocksPublishWhatEditorsShow)
{
    SeqMod::Ptr seq (new SeqMod());
    AutoMod::ModState::Ptr state (new AutoMod::ModState());
    seq->addState (state.get());
    state->numSamples = 256;
    // The output needs room for the 256 samples before process writes them, and the state has to
    // be added to the modulator before that.
    state->ensureOutputLength (256);
    state->sampleClock = 0;
    // With the same value in all steps the output does not depend on which step the block reaches.
    seq->fillSteps (0.75f);
    seq->process (state.get());
    const auto& shown = seq->getDisplaySnapshot();
    EXPECT_TRUE (shown.valid.load());
    EXPECT_FLOAT_EQ (shown.output.load(), state->getCurrentValue());
    // The published phase is a float, so the modulator's own phase is cast before the two are
    // compared.
    EXPECT_FLOAT_EQ ((float) seq->getCurrentPhase(), shown.phase.load());
    seq->removeState (state.get());
}

// A slot keeps its rounded fill between paints: after a change of selection, colour or size the
// kept slot paints what a fresh one paints.
TEST (ModContainer, KeptBackgroundFollowsSelectionColoursAndSize)
{
    SelectionReset reset;
    AutoMod::Ptr mod (new ADSRMod());
    // Selecting goes through the shared object and so affects both slots at once, while colours
    // and size are set on the slot passed in.
    const std::pair<const char*, std::function<void (ModRow::ModContainer&)>> changes[] = {
        { "selected", [&] (ModRow::ModContainer&)
          { MySharedData::getInstance()->setSelectedModulator (mod.get()); } },
        { "top colour", [] (ModRow::ModContainer& c)
          { c.setColour (10020, juce::Colours::darkred); } },
        { "bottom colour", [] (ModRow::ModContainer& c)
          { c.setColour (10000, juce::Colours::navy); } },
        { "size", [] (ModRow::ModContainer& c)
          { c.setSize (ModRow::wideWidth, 150); } },
    };
    for (const auto& [name, change] : changes)
    {
        SCOPED_TRACE (name);
        // The first change leaves the modulator selected. Without a reset the slots of the later
        // passes would start out selected too, and their starting picture would not be the plain
        // one.
        SelectionReset::reset();
        ModRow::ModContainer kept (mod), fresh (mod);
        kept.setSize (ModRow::wideWidth, 200);
        expectKeptPictureFollows (kept, fresh, change);
    }
}
} // namespace mod_row_test
