#include "TurntableUiSupport.h"

#include "KeptPictures.h"
#include "UiSnapshot.h"
#include "sampler/SamplePlayerEffectsHost.h"
#include "shell/WindowDriving.h"
#include "turntable/TurntableEffectsHost.h"
#include "ui/sampler/CueControlUI.h"
#include "ui/sampler/SamplePlayerUI.h"
#include "ui/shell/ControlsContainer.h"
#include "ui/shell/EffectRowUI.h"
#include "ui/turntable/DeckControl.h"
#include "ui/turntable/LoopRoller.h"
#include "ui/turntable/RackPages.h"
#include "ui/turntable/ScratchPages.h"
#include "ui/turntable/TempoPages.h"

using namespace tamberlo::test;

namespace deck_pages_test
{
using DeckPages = DeckViewTest;

juce::MouseEvent deckPress (juce::Component& c, juce::Point<float> at)
{
    return deckViewMouse (c, at, at, false);
}

void clickButton (BW_Button& button)
{
    const auto middle = button.getLocalBounds().getCentre().toFloat();
    button.mouseDown (deckPress (button, middle));
    button.mouseUp (deckPress (button, middle));
}

/** Pixels around a point that differ from the disc's own fill (taken off both axes). */
int markedPixels (const juce::Image& image, juce::Point<int> around, int radius)
{
    const auto fill = image.getPixelAt (90, 90);
    int count = 0;
    for (int y = around.y - radius; y <= around.y + radius; ++y)
        for (int x = around.x - radius; x <= around.x + radius; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (std::abs (p.getRed() - fill.getRed()) + std::abs (p.getGreen() - fill.getGreen()) + std::abs (p.getBlue() - fill.getBlue()) > 30)
                ++count;
        }
    return count;
}
} // namespace deck_pages_test

using namespace deck_pages_test;

// Both hosts make their pages through the registry, by the names of their lists.
TEST_F (DeckPages, HostsMakeTheirPagesByName)
{
    auto& deckHost = deck().getTurntableEffectsHost();
    const juce::StringArray deckPages { "Deck Control", "Loop Roll", "Effects Rack", "Slicer" };
    const char* deckIds[] = { "DeckControl0", "LoopRoller", "EffectsRack", nullptr, "Scratch0", "Slicer0" };
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE (i);
        std::unique_ptr<juce::Component> page (deckHost.createControl (i));
        ASSERT_NE (page, nullptr);
        if (deckIds[i] != nullptr)
            EXPECT_EQ (page->getComponentID(), deckIds[i]);
        // A page container takes its page's width: a page without one leaves the container
        // too narrow to show its page buttons again.
        EXPECT_FALSE (page->getBounds().isEmpty()) << "comes without a size";
    }
    EXPECT_NE (dynamic_cast<CueControlUI*> (std::unique_ptr<juce::Component> (deckHost.createControl (3)).get()), nullptr);
    EXPECT_EQ (std::unique_ptr<juce::Component> (deckHost.createControl (6)), nullptr);
    deck().setSamplePlayers ({});
    EXPECT_NE (dynamic_cast<CueControlUI*> (std::unique_ptr<juce::Component> (deckHost.createControl (3)).get()), nullptr)
        << "an empty cue page without a current player";
    EXPECT_EQ (std::unique_ptr<juce::Component> (deckHost.createControl (-1)), nullptr);

    auto& playerHost = player().getPlayerEffectsHost();
    struct Case
    {
        int index;
        const char* name;
    };
    const Case cases[] = { { 0, nullptr }, { 1, nullptr }, { 2, "Tempo & Key" }, { 3, nullptr }, { 4, "Loop Roll" }, { 5, "Turntable Link" }, { 6, "Effects Rack" }, { 7, "Envelope" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        std::unique_ptr<juce::Component> page (playerHost.createControl (c.index));
        ASSERT_NE (page, nullptr);
        if (c.name != nullptr)
            EXPECT_EQ (page->getName(), c.name);
        EXPECT_FALSE (page->getBounds().isEmpty()) << "comes without a size";
    }
    std::unique_ptr<juce::Component> mixing (playerHost.createControl (0));
    EXPECT_EQ (mixing->getName(), playerHost.getName());
    EXPECT_NE (dynamic_cast<AudioNodeUI*> (mixing.get()), nullptr);
    EXPECT_EQ (std::unique_ptr<juce::Component> (playerHost.createControl (8)), nullptr);
}

// A host's default set: the player's two held pages or the deck's mixing strip, then the
// chain's page container and one row per slot, in slot order.
TEST_F (DeckPages, DefaultControlsAreTheMixingStripTheContainerAndOneRowPerSlot)
{
    auto& playerHost = player().getPlayerEffectsHost();
    auto& deckHost = deck().getTurntableEffectsHost();
    playerHost.getSlot (1);
    deckHost.getSlot (2);

    struct Case
    {
        EffectsHost& host;
        juce::Array<juce::Component*> made;
        int leading;
    };
    Case cases[] = { { playerHost, playerHost.createDefaultControls(), 2 }, { deckHost, deckHost.createDefaultControls(), 1 } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.host.getName());
        juce::OwnedArray<juce::Component> owned;
        owned.addArray (c.made);
        ASSERT_EQ (owned.size(), c.leading + 1 + c.host.getNumSlots());
        for (int i = 0; i < c.leading; ++i)
        {
            auto* shown = owned[i];
            if (auto* holder = dynamic_cast<SimpleHolder*> (shown))
            {
                ASSERT_NE (holder->getHeld(), nullptr);
                // The mixing strip keeps its own width; the inset holds for both.
                EXPECT_EQ (holder->getHeld()->getPosition(), juce::Point<int> (4, 4));
                EXPECT_EQ (holder->getHeld()->getHeight(), holder->getHeight() - 8);
                shown = holder->getHeld();
            }
            EXPECT_TRUE (i > 0 || dynamic_cast<AudioNodeUI*> (shown) != nullptr) << "the mixing strip first";
            EXPECT_EQ (i == 1, dynamic_cast<SamplePlayerUI*> (shown) != nullptr);
        }
        auto* container = dynamic_cast<ControlsContainer*> (owned[c.leading]);
        ASSERT_NE (container, nullptr);
        EXPECT_EQ (container->getHost(), &c.host);
        EXPECT_EQ (container->pageButtons.size(), c.host.getControlNames().size());
        for (int slot = 0; slot < c.host.getNumSlots(); ++slot)
        {
            auto* row = dynamic_cast<EffectRowUI*> (owned[c.leading + 1 + slot]);
            ASSERT_NE (row, nullptr);
            EXPECT_EQ (row->getSlot(), c.host.getSlot (slot).get());
        }
    }
}

// The platter's position line points at the measure phase x 2 pi: straight down at phase 0,
// left at a quarter; without a deck it stays down. The ring skips a view of no width.
TEST_F (DeckPages, DiscPositionLineFollowsTheMeasurePhase)
{
    rig->param (Turntable::playIndex).setRealValue (0.0f);
    deck().setPlatterSpeed (0.0f);
    struct Case
    {
        int slice; // 0: none pressed
        bool withDeck;
        juce::Point<int> lineAt, notAt;
    };
    // At 120 x 120 the line runs from (60, 60) 59 px long; 40 px out it is clear of the ring.
    const Case cases[] = { { 1, true, { 60, 100 }, { 60, 20 } }, { 3, true, { 20, 60 }, { 100, 60 } }, { 5, true, { 60, 20 }, { 60, 100 } }, { 1, false, { 60, 100 }, { 20, 60 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.slice) + (c.withDeck ? "" : " no deck"));
        // A held slice puts the platter at its eighth of the measure.
        auto& slice = rig->param (Turntable::firstSliceIndex + c.slice - 1);
        slice.setRealValue (1.0f);
        rig->runBlocks (1);
        TT_DiscUI disc (c.withDeck ? &deck() : nullptr);
        disc.setSize (120, 120);
        if (c.withDeck)
        {
            EXPECT_FLOAT_EQ (disc.getAngle(), (float) (deck().getMeasurePhase() * juce::MathConstants<double>::twoPi));
            EXPECT_NEAR (disc.getAngle(), (c.slice - 1) / 8.0 * juce::MathConstants<double>::twoPi, 0.05);
        }
        const auto image = paintAndSnapshot (disc, c.withDeck ? "TT_DiscUI" : "TT_DiscUI-no-deck");
        EXPECT_GT (markedPixels (image, c.lineAt, 2), 3);
        EXPECT_EQ (markedPixels (image, c.notAt, 2), 0);
        EXPECT_EQ (disc.spokes.isEmpty(), ! c.withDeck);
        slice.setRealValue (0.0f);
    }
    // Silent, the ring is a circle of radius m / 4 (27 px here); a playing clip pushes its
    // spokes out and in by its level.
    TT_DiscUI silent (&deck());
    silent.setSize (120, 120);
    paintAndSnapshot (silent, "TT_DiscUI-silent");
    EXPECT_NEAR (silent.spokes.getBounds().getWidth(), 2.0f * 28.0f, 1.5f);
    rig->transport.shared->setHostSampleRate ((float) rate);
    player().queueLaunch (60000.0, 0.0, 1.0f);
    rig->runBlocks (4);
    TT_DiscUI playing (&deck());
    playing.setSize (120, 120);
    paintAndSnapshot (playing, "TT_DiscUI-playing");
    EXPECT_GT (playing.spokes.getBounds().getWidth(), silent.spokes.getBounds().getWidth() + 10.0f);

    TT_DiscUI thin (&deck());
    thin.setSize (0, 50);
    juce::Image image (juce::Image::ARGB, 1, 50, true);
    juce::Graphics g (image);
    thin.paint (g);
    EXPECT_TRUE (thin.spokes.isEmpty());
}

// The platter's face is drawn once and kept: after a colour change or a resize the kept disc
// paints what a fresh one paints.
TEST_F (DeckPages, DiscKeptFaceFollowsColoursAndSize)
{
    const std::pair<const char*, std::function<void (TT_DiscUI&)>> changes[] = {
        { "face colour", [] (TT_DiscUI& d)
          { d.setColour (10034, juce::Colours::darkblue); } },
        { "rim colour", [] (TT_DiscUI& d)
          { d.setColour (10001, juce::Colours::orange); } },
        { "size", [] (TT_DiscUI& d)
          { d.setSize (160, 140); } },
    };
    for (const auto& [name, change] : changes)
    {
        SCOPED_TRACE (name);
        TT_DiscUI kept (&deck()), fresh (&deck());
        kept.setSize (120, 120);
        expectKeptPictureFollows (kept, fresh, change);
    }
}

// "sync" puts the deck back: no play speed, both shifts at 1; the information strip keeps its
// placeholders and the frequency graph lies over it on purpose.
TEST_F (DeckPages, DeckControlSyncResyncsTheDeck)
{
    DeckControl page (&deck());
    page.setSize (250, 200);
    rig->param (Turntable::playSpeedIndex).setRealValue (3.0f);
    rig->param (Turntable::tempoShiftIndex).setRealValue (1.25f);
    rig->param (Turntable::pitchShiftIndex).setRealValue (1.5f);
    rig->runBlocks (1);
    ASSERT_EQ (page.sync.getName(), "sync");
    clickButton (page.sync);
    rig->runBlocks (2);
    EXPECT_EQ (rig->param (Turntable::playSpeedIndex).getRealValue(), 0.0f);
    EXPECT_FLOAT_EQ (rig->param (Turntable::tempoShiftIndex).getRealValue(), 1.0f);
    EXPECT_FLOAT_EQ (rig->param (Turntable::pitchShiftIndex).getRealValue(), 1.0f);

    EXPECT_EQ (TT_Info::rowTexts(), juce::StringArray ({ "-", "-", "- 0:0:0" }));
    EXPECT_EQ (page.disc.getBounds(), juce::Rectangle<int> (125, 0, 125, 125));
    EXPECT_EQ (page.play.getBounds(), juce::Rectangle<int> (0, 150, 30, 30));
    EXPECT_EQ (page.slip.getX(), page.sync.getRight());
    EXPECT_TRUE (page.info.getBounds().contains (page.freqGraph.getBounds()));
    paintAndSnapshot (page, "DeckControl");
}

// "length" sets the player's measure length through its setter; "key" only shows a choice.
// The tempo control follows "Sync Lock" whenever it changes.
TEST_F (DeckPages, TempoPageLengthKeyAndSyncLock)
{
    auto& p = player();
    p.getPlayerParam (SamplePlayer::syncLockIndex).setRealValue (0.0f);
    p.getPlayerParam (SamplePlayer::pitchSemisIndex).setRealValue (2.0f);
    SyncControl page (&p);
    page.setSize (180, 150);
    ASSERT_EQ (page.length.getNumItems(), 8);
    ASSERT_EQ (page.key.getNumItems(), 25);
    EXPECT_EQ (page.key.getItemText (0), " +12");
    EXPECT_EQ (page.key.getItemText (12), " 0");
    EXPECT_EQ (page.key.getItemText (24), " -12");
    EXPECT_EQ (page.key.getTextWhenNothingSelected(), "2");

    page.length.setSelectedId (12, juce::sendNotificationSync);
    EXPECT_EQ (p.getPlayerParam (SamplePlayer::measureLengthBaseIndex).getRealValue(), 12.0f);
    page.key.setSelectedId (16, juce::sendNotificationSync); // +3
    EXPECT_EQ (p.getPlayerParam (SamplePlayer::pitchSemisIndex).getRealValue(), 2.0f);

    for (const float lock : { 1.0f, 0.0f, 1.0f })
    {
        p.getPlayerParam (SamplePlayer::syncLockIndex).setRealValue (lock);
        pumpPostedCalls();
        EXPECT_EQ (page.tempo.isEnabled(), lock == 0.0f) << lock;
    }
    paintAndSnapshot (page, "SyncControl");

    ttControlRowUI row (&p);
    row.setSize (130, 100);
    EXPECT_EQ (row.disc.deck, nullptr);
    EXPECT_FALSE (row.freqSlider.isEnabled());
    row.disc.mouseDown (deckPress (row.disc, { 10.0f, 10.0f }));
    EXPECT_FALSE (row.disc.scratcher.isActive());
    paintAndSnapshot (row, "ttControlRowUI");
}

// At 350 px the deck's loop page holds nine cells; a press on cell k rolls a loop of
// base x 2^k measures until the release; the arrows keep the base within 1/64 and 16.
TEST_F (DeckPages, LoopRollerCellsRollLoopsOfTheirLength)
{
    LoopRoller page (&deck());
    page.setSize (350, 200);
    auto& cells = *page.cells;
    ASSERT_EQ (cells.getWidth(), 305);
    ASSERT_EQ (cells.getCount(), 9);
    const auto cellWidth = (305.0f - 20.0f) / 9.0f;
    for (const int k : { 0, 4, 8 })
    {
        SCOPED_TRACE (k);
        const juce::Point<float> at (10.0f + cellWidth * ((float) k + 0.5f), 50.0f);
        cells.mouseDown (deckPress (cells, at));
        const auto length = cells.base * std::pow (2.0f, (float) k);
        EXPECT_EQ (rig->param (Turntable::sliceTriggerIndex).getRealValue(), 1.0f);
        EXPECT_FLOAT_EQ (rig->param (Turntable::sliceLengthIndex).getRealValue(), length);
        rig->runBlocks (1);
        EXPECT_NEAR (deck().getLoopLength(), length * deck().getSamplesPerMeasure(), 1.0);
        cells.mouseUp (deckPress (cells, at));
        EXPECT_EQ (rig->param (Turntable::sliceTriggerIndex).getRealValue(), 0.0f);
    }
    const juce::Point<float> left (3.0f, 50.0f), right (302.0f, 50.0f);
    cells.mouseDown (deckPress (cells, left));
    EXPECT_EQ (cells.base, 1.0f / 64.0f) << "no lower than 1/64";
    for (int i = 0; i < 20; ++i)
        cells.mouseDown (deckPress (cells, right));
    EXPECT_EQ (cells.cellLength (8), 16.0f) << "the last cell stops at 16";
    cells.mouseDown (deckPress (cells, left));
    EXPECT_EQ (cells.cellLength (8), 8.0f);
    paintAndSnapshot (page, "LoopRoller");

    // A rolling cell is outlined in the accent colour; the others are not.
    const juce::Point<float> third (10.0f + cellWidth * 3.5f, 50.0f);
    cells.mouseDown (deckPress (cells, third));
    const auto rolling = paintAndSnapshot (cells, "TrackLoopControl-rolling");
    const auto background = rolling.getPixelAt (5, 20);
    const auto outlined = [&] (int k)
    {
        // The 1-pixel outline straddles two rows.
        float brightest = 0.0f;
        for (int y = 3; y <= 5; ++y)
            brightest = juce::jmax (brightest, rolling.getPixelAt ((int) (10.0f + cellWidth * ((float) k + 0.5f)), y).getBrightness());
        return brightest > background.getBrightness() + 0.15f;
    };
    EXPECT_TRUE (outlined (3));
    EXPECT_FALSE (outlined (1));
    cells.mouseUp (deckPress (cells, third));

    LoopRoller playerPage (&player());
    EXPECT_EQ (playerPage.getComponentID(), "LoopRoll" + juce::String (player().getIndex()));
    EXPECT_EQ (playerPage.phase, nullptr);
}

// Below 50 px there is no cell: nothing is drawn and presses do nothing. A drag past the last
// cell picks the last; a control gone mid-press ends the roll.
TEST_F (DeckPages, LoopCellsWithoutRoomOrBeyondTheRowAreSafe)
{
    auto& trigger = rig->param (Turntable::sliceTriggerIndex);
    auto& length = rig->param (Turntable::sliceLengthIndex);
    {
        TrackLoopControl narrow (&length, &trigger);
        narrow.setSize (45, 40);
        EXPECT_EQ (narrow.getCount(), 0);
        narrow.mouseDown (deckPress (narrow, { 20.0f, 20.0f }));
        narrow.mouseDrag (deckPress (narrow, { 30.0f, 20.0f }));
        EXPECT_EQ (trigger.getRealValue(), 0.0f);
        juce::Image image (juce::Image::ARGB, 45, 40, true);
        juce::Graphics g (image);
        narrow.paint (g);
    }
    auto cells = std::make_unique<TrackLoopControl> (&length, &trigger);
    cells->setSize (200, 40); // six cells
    cells->mouseDown (deckPress (*cells, { 15.0f, 20.0f }));
    cells->mouseDrag (deckPress (*cells, { 500.0f, 20.0f }));
    EXPECT_FLOAT_EQ (length.getRealValue(), cells->cellLength (5));
    cells->mouseDrag (deckPress (*cells, { -40.0f, 20.0f }));
    EXPECT_FLOAT_EQ (length.getRealValue(), cells->cellLength (0));
    ASSERT_EQ (trigger.getRealValue(), 1.0f);
    cells.reset();
    EXPECT_EQ (trigger.getRealValue(), 0.0f);
}

// The bar's lead: the deck ahead of the host by f of a bar, collapsed within 1 %.
TEST_F (DeckPages, PhaseMonitorLeadAndBarPhase)
{
    struct Case
    {
        double deck, host, lead;
    };
    const Case cases[] = { { 0.5, 0.25, 0.25 }, { 0.25, 0.5, 0.75 }, { 0.3, 0.3, 0.5 }, { 0.305, 0.3, 0.5 } };
    for (const auto& c : cases)
        EXPECT_NEAR (PhaseMonitor::lead (c.deck, c.host), c.lead, 1.0e-9) << c.deck << " " << c.host;
    EXPECT_EQ (PhaseMonitor::barPhase ({}), 0.0);
    TestPlayHead head (120.0, 4, true, 6.0);
    EXPECT_NEAR (PhaseMonitor::barPhase (head.getPosition()), 0.5, 1.0e-9);
}

// Grabbing "Scratch" holds the deck, and that press's release lets it go even when it lands on
// another control; a page closed mid-press lets it go too.
TEST_F (DeckPages, ScratchSliderHoldsTheDeckUntilItsReleaseGui)
{
    auto page = std::make_unique<tt_ScratchControl> (&deck());
    ASSERT_TRUE (showOnWindow (*page, 150, 200));
    auto& touch = rig->param (Turntable::touchIndex);
    const auto onScreen = [&] (juce::Component& c)
    { return c.getScreenBounds().getCentre(); };
    pressAt (window, onScreen (page->scratch));
    EXPECT_EQ (touch.getRealValue(), 1.0f);
    sendMouse (window, onScreen (page->friction), true);
    releaseAt (window, onScreen (page->friction));
    EXPECT_EQ (touch.getRealValue(), 0.0f) << "released over \"Friction\"";

    // A press elsewhere holds nothing.
    pressAt (window, onScreen (page->sensitivity));
    releaseAt (window, onScreen (page->sensitivity));
    EXPECT_EQ (touch.getRealValue(), 0.0f);

    pressAt (window, onScreen (page->scratch));
    ASSERT_EQ (touch.getRealValue(), 1.0f);
    page.reset();
    EXPECT_EQ (touch.getRealValue(), 0.0f) << "closed mid-press";
    tt_ScratchControl shown (&deck());
    paintAndSnapshot (shown, "tt_ScratchControl");
    releaseAt (window, { 5, 5 });
}

// The measure picture is taken once per bar, and not while a slice loop runs.
TEST_F (DeckPages, LoopWaveformFreezesWhileTheSliceLoopRuns)
{
    player().queueLaunch (50000.0, 0.0, 1.0f);
    rig->runBlocks (4);
    tt_Slicer page (&deck());
    page.setSize (350, 200);
    ASSERT_EQ (page.slices.size(), 8);
    EXPECT_EQ (page.waveform.getBounds(), juce::Rectangle<int> (0, 22, 350, 55));
    auto& head = rig->transport.head;
    auto& transport = rig->transport.shared->getTransport();
    const auto atBar = [&] (double ppq)
    {
        head.info.setPpqPosition (ppq);
        transport.copyFromHost (&head);
    };
    atBar (4.0);
    EXPECT_TRUE (page.waveform.capture());
    EXPECT_EQ (page.waveform.lastBar, 1);
    EXPECT_EQ ((int) page.waveform.levels.size(), 700);
    EXPECT_FALSE (page.waveform.capture()) << "the same bar";

    rig->param (Turntable::sliceTriggerIndex).setRealValue (1.0f);
    atBar (8.0);
    EXPECT_FALSE (page.waveform.capture()) << "frozen while the loop runs";
    EXPECT_EQ (page.waveform.lastBar, 1);
    rig->param (Turntable::sliceTriggerIndex).setRealValue (0.0f);
    EXPECT_TRUE (page.waveform.capture());
    EXPECT_EQ (page.waveform.lastBar, 2);
    paintAndSnapshot (page, "tt_Slicer");
}

// A rack grows a one-slot chain to four and rebinds after a change only while it shows; the
// mixing page stays 100 px wide.
TEST_F (DeckPages, RackGrowsTheChainAndRebindsOnlyWhileShowingGui)
{
    auto& host = deck().getTurntableEffectsHost();
    host.getSlot (0);
    ASSERT_GE (host.getNumSlots(), 1);
    EffectsRack rack (&host);
    EXPECT_EQ (host.getNumSlots(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (rack.panels[i]->slot, host.getSlot (i));
    rack.setSize (400, 200);
    EXPECT_EQ (rack.panels[3]->getBounds(), juce::Rectangle<int> (300, 0, 100, 200));

    // A slot added to the chain announces the change.
    ASSERT_TRUE (host.addSlot());
    pumpPostedCalls();
    pumpPostedCalls();
    EXPECT_EQ (rack.getRebindCount(), 0) << "not on screen";

    ASSERT_TRUE (showOnWindow (rack, 400, 200));
    const auto before = rack.getRebindCount();
    ASSERT_TRUE (host.addSlot());
    EXPECT_TRUE (pumpUntil ([&]
                            { return rack.getRebindCount() > before; },
                            slowWorkLimitMs));
    paintAndSnapshot (rack, "EffectsRack");
    window.removeChildComponent (&rack);

    AudioNodeUI mixing (&player().getOutNode(), "Sampler 1");
    for (const int width : { 100, 60, 300 })
    {
        mixing.setSize (width, 150);
        EXPECT_EQ (mixing.getWidth(), 100) << width;
        EXPECT_EQ (mixing.meter.getBounds(), width >= 80 ? juce::Rectangle<int> (5, 20, 40, 126) : juce::Rectangle<int> (2, 30, 96, 100)) << width;
    }
    EXPECT_FLOAT_EQ (player().getOutNode().getPan().getDefaultValue(), 0.5f);
    paintAndSnapshot (mixing, "AudioNodeUI");
}

// At the size each page is made with and at twice it, no shown control leaves its page or
// overlaps another; the deck page's information strip and frequency graph are backdrops that
// the platter and buttons lie over on purpose.
TEST_F (DeckPages, NoControlOverlapsAnotherOrLeavesItsPage)
{
    std::vector<std::unique_ptr<juce::Component>> pages;
    auto deckControl = std::make_unique<DeckControl> (&deck());
    std::vector<juce::Component*> backdrops { &deckControl->info, &deckControl->freqGraph };
    pages.push_back (std::move (deckControl));
    pages.push_back (std::make_unique<LoopRoller> (&deck()));
    pages.push_back (std::make_unique<LoopRoller> (&player()));
    pages.push_back (std::make_unique<tt_ScratchControl> (&deck()));
    pages.push_back (std::make_unique<tt_Slicer> (&deck()));
    pages.push_back (std::make_unique<SyncControl> (&player()));
    pages.push_back (std::make_unique<ttControlRowUI> (&player()));
    pages.push_back (std::make_unique<EffectsRack> (&deck().getTurntableEffectsHost()));
    pages.push_back (std::make_unique<AudioNodeUI> (&player().getOutNode(), "Sampler 1"));
    for (auto& page : pages)
    {
        const auto made = page->getBounds();
        for (const int scale : { 1, 2 })
        {
            SCOPED_TRACE (page->getName() + " x" + juce::String (scale));
            page->setSize (made.getWidth() * scale, made.getHeight() * scale);
            std::vector<juce::Component*> shown;
            for (auto* child : page->getChildren())
            {
                if (! child->isVisible() || child->getBounds().isEmpty() || std::find (backdrops.begin(), backdrops.end(), child) != backdrops.end())
                    continue;
                EXPECT_TRUE (page->getLocalBounds().contains (child->getBounds())) << child->getName() << " " << child->getBounds().toString();
                for (auto* other : shown)
                    EXPECT_FALSE (other->getBounds().intersects (child->getBounds())) << other->getName() << " / " << child->getName();
                shown.push_back (child);
            }
        }
    }
}
