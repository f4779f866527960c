#include "SamplerTestSupport.h"
#include "parameters/MidiParam.h"
#include "ui/sampler/CueControlUI.h"
#include "ui/sampler/SamplePlayerUI.h"
#include "ui/sampler/SamplerPad.h"
#include "ui/shell/Screen.h"
#include "ui/shell/SettingsWindow.h"

using namespace tamberlo::test;

namespace
{
juce::MouseEvent eventAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                             p, now, 1, false);
}

/** The "Browse Audio" overlay on the desktop, if one is open. */
Screen* findBrowseAudio()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* screen = dynamic_cast<Screen*> (desktop.getComponent (i)))
            if (screen->getWindow() != nullptr && screen->getWindow()->getTitle() == "Browse Audio")
                return screen;
    return nullptr;
}

bool menuHas (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text)
            return true;
    return false;
}

using SamplerPages = SamplerWindowTest;
} // namespace

// A press in the trigger region raises the trigger to 1 inside one host gesture and the
// release lowers it and ends the gesture; a press outside only focuses the player.
TEST_F (SamplerPages, PadPressDrivesTheTriggerOnlyInItsRegionGui)
{
    loadClip (twoLevelClip (44100));
    struct Case
    {
        juce::Point<float> at;
        bool triggers;
    };
    const Case cases[] = { { { 10.0f, 10.0f }, true }, { { 50.0f, 50.0f }, true }, { { 60.0f, 10.0f }, false }, { { 10.0f, 80.0f }, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.at.toString());
        shared->setFocusedProcessor (nullptr);
        SamplerPad pad (&player());
        ASSERT_TRUE (showOnWindow (pad, 100, 100));
        ASSERT_EQ (pad.trigger, &player().getPlayerParam (SamplePlayer::launchIndex));
        pad.mouseDown (eventAt (pad, c.at, juce::ModifierKeys::leftButtonModifier));
        EXPECT_EQ (pad.trigger->getNormalisedValue(), c.triggers ? 1.0f : 0.0f);
        EXPECT_EQ (pad.trigger->isGestureActive(), c.triggers);
        EXPECT_TRUE (player().isFocused());
        pad.mouseUp (eventAt (pad, c.at, {}));
        EXPECT_EQ (pad.trigger->getNormalisedValue(), 0.0f);
        EXPECT_FALSE (pad.trigger->isGestureActive());
    }

    // A pad gone mid-press lets its trigger go and closes the gesture.
    auto pad = std::make_unique<SamplerPad> (&player());
    ASSERT_TRUE (showOnWindow (*pad, 100, 100));
    auto* trigger = pad->trigger;
    pad->mouseDown (eventAt (*pad, { 10.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier));
    ASSERT_EQ (trigger->getNormalisedValue(), 1.0f);
    pad.reset();
    EXPECT_EQ (trigger->getNormalisedValue(), 0.0f);
    EXPECT_FALSE (trigger->isGestureActive());
}

// An empty, unarmed player opens "Browse Audio" instead of triggering.
TEST_F (SamplerPages, PadOnAnEmptyPlayerOpensBrowseAudioGui)
{
    SamplerPad pad (&player());
    ASSERT_TRUE (showOnWindow (pad, 100, 100));
    pad.mouseDown (eventAt (pad, { 10.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (pad.trigger->getNormalisedValue(), 0.0f);
    auto* screen = findBrowseAudio();
    ASSERT_NE (screen, nullptr);
    pad.mouseUp (eventAt (pad, { 10.0f, 10.0f }, {}));
    delete screen;
}

// The right-click menu holds "Load" and "Learn", the trigger's rows only for an administrator,
// and its "add MIDI trigger" item starts learning.
TEST_F (SamplerPages, PadMenuHoldsLoadAndLearnAndAdministratorRows)
{
    for (const bool administrator : { false, true })
    {
        SCOPED_TRACE (administrator);
        signIn (administrator);
        SamplerPad pad (&player());
        const auto menu = pad.buildMenu();
        EXPECT_TRUE (menuHas (menu, "Load"));
        EXPECT_TRUE (menuHas (menu, "Learn"));
        EXPECT_EQ (menuHas (menu, "min: " + juce::String (pad.trigger->getCurrentRange().start)), administrator);
    }
    SamplerPad pad (&player());
    pad.handleMenuResult (MidiLearner::addMidiTriggerId);
    EXPECT_TRUE (pad.trigger->isMidiLearning());
    pad.trigger->handleLearnMenuResult (MidiLearner::addMidiTriggerId);
}

// Two files at once are refused, one loads; a text that is no address, path or identifier
// changes nothing.
TEST_F (SamplerPages, PadDropsLoadOneFileAndIgnoreUnknownText)
{
    SamplerPad pad (&player());
    EXPECT_FALSE (pad.isInterestedInFileDrag ({ "/tmp/a.wav", "/tmp/b.wav" }));
    EXPECT_TRUE (pad.isInterestedInFileDrag ({ "/tmp/a.wav" }));
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tamberlo-pad-drop.wav");
    ASSERT_TRUE (writeAudio (file, twoLevelClip (22050), 44100.0, 32));
    pad.filesDropped ({ file.getFullPathName() }, 5, 5);
    EXPECT_TRUE (pumpUntil ([&]
                            { return player().getClip().getPath() == file.getFullPathName() && ! player().isClipLoading(); },
                            slowWorkLimitMs));
    EXPECT_FALSE (pad.dragHover);

    const auto length = player().getClipLength();
    pad.itemDropped (juce::DragAndDropTarget::SourceDetails (juce::var ("no such thing"), nullptr, {}));
    EXPECT_EQ (player().getClipLength(), length);
    file.deleteFile();
}

// The small waveform lies between h/2 and 7h/8; a recording clip of no length yet draws a
// flat line rather than wrapping round nothing.
TEST_F (SamplerPages, MiniWaveStaysInTheLowerBand)
{
    loadClip (twoLevelClip (4 * 44100));
    SamplerPad pad (&player());
    pad.setSize (80, 80);
    pad.buildMiniWave();
    const auto bounds = pad.miniWave.getBounds();
    EXPECT_GE (bounds.getY(), 40.0f - 0.01f);
    EXPECT_LE (bounds.getBottom(), 70.0f + 0.01f);

    player().setLoopMode (true);
    player().getClip().clear();
    pad.buildMiniWave();
    EXPECT_FALSE (pad.miniWave.isEmpty());
}

// With n pads the cells are (width - 10) / (n / rows), never below 25; rows of 0 or more than
// the pads divide by nothing; a container too small for its last pad grows to hold it.
TEST_F (SamplerPages, PadsContainerLaysOutAGridForAnyRowCount)
{
    struct Case
    {
        int players, rows, width;
        int cell, lastX, lastY;
    };
    const Case cases[] = { { 5, 1, 510, 100, 405, 15 }, { 5, 1, 100, 25, 105, 15 }, { 4, 2, 210, 100, 105, 115 }, { 3, 0, 310, 100, 205, 15 }, { 2, 5, 210, 200, 5, 215 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.players) + " / " + juce::String (c.rows));
        juce::Array<SamplePlayer*> players;
        for (int i = 0; i < c.players; ++i)
            players.add (&player());
        PadsContainer container (players, c.rows);
        container.setSize (c.width, 50);
        ASSERT_EQ (container.pads.size(), c.players);
        const auto last = container.pads.getLast()->getBounds();
        EXPECT_EQ (last.getWidth(), c.cell);
        EXPECT_EQ (last.getX(), c.lastX);
        EXPECT_EQ (last.getY(), c.lastY);
        EXPECT_GE (container.getWidth(), last.getRight() + 5);
        EXPECT_GE (container.getHeight(), last.getBottom() + 5);
    }
}

// Launch, play and stop move the player; the mode toggle cycles Loop, Sample, Drum and back;
// a page narrower than 100 pixels hides its waveform.
TEST_F (SamplerPages, TransportButtonsMoveThePlayerAndTheModeCyclesGui)
{
    loadClip (twoLevelClip (4 * 44100));
    SamplePlayerUI page (&player());
    ASSERT_TRUE (showOnWindow (page, 300, 180));
    EXPECT_TRUE (page.waveform.isVisible());

    const auto press = [&] (juce::Component& button)
    {
        const auto middle = button.getLocalBounds().getCentre().toFloat();
        button.mouseDown (eventAt (button, middle, juce::ModifierKeys::leftButtonModifier));
        button.mouseUp (eventAt (button, middle, {}));
        pumpPostedCalls();
        runBlocks (4);
    };
    press (page.play);
    EXPECT_TRUE (pumpUntil ([&]
                            { runBlocks (1); return player().isActive(); },
                            slowWorkLimitMs))
        << "play";
    press (page.stop);
    EXPECT_TRUE (pumpUntil ([&]
                            { runBlocks (1); return ! player().isActive(); },
                            slowWorkLimitMs))
        << "stop";
    press (page.launch);
    EXPECT_TRUE (pumpUntil ([&]
                            { runBlocks (1); return player().isActive(); },
                            slowWorkLimitMs))
        << "launch";

    player().setLoopMode (true);
    const int expected[] = { SamplePlayer::sampleMode, SamplePlayer::drumMode, SamplePlayer::loopMode };
    for (const auto mode : expected)
    {
        page.modeToggle.mouseDown (eventAt (page.modeToggle, { 5.0f, 5.0f }, juce::ModifierKeys::leftButtonModifier));
        EXPECT_EQ (player().getPlayMode(), mode);
    }

    page.setSize (99, 180);
    EXPECT_FALSE (page.waveform.isVisible());
    EXPECT_TRUE (page.launch.isVisible());
    EXPECT_EQ (page.play.getBounds(), juce::Rectangle<int> (60, 134, 20, 20));
}

// A page outliving its player keeps no dangling pointer: painting the buttons afterwards is safe.
TEST_F (SamplerPages, TransportButtonsOutliveTheirPlayer)
{
    auto other = std::make_unique<SamplePlayer>();
    StopButton stop (other.get(), nullptr);
    PlayButton play (other.get(), nullptr, true);
    stop.setSize (20, 20);
    play.setSize (20, 20);
    EXPECT_TRUE (stop.isLit());
    other.reset();
    EXPECT_FALSE (stop.isLit());
    juce::Image image (juce::Image::ARGB, 20, 20, true);
    juce::Graphics g (image);
    stop.paint (g);
    play.paint (g);
}

// Clicking a free spot and then "+" sets the first unset cue there and selects it; with every
// cue set "+" changes nothing; near a cue the press selects it and "-" clears it.
TEST_F (SamplerPages, CueWaveformAddsSelectsAndClearsCuesGui)
{
    loadClip (twoLevelClip (4 * 44100));
    auto& cues = player().getCueControl();
    cues.clearAll();
    cues.setCue (0, 0.1f);
    CueWaveform wave (&player(), &cues);
    ASSERT_TRUE (showOnWindow (wave, 400, 100));

    wave.mouseDown (eventAt (wave, { 200.0f, 50.0f }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (wave.pendingX, 200);
    EXPECT_EQ (wave.selectedCue, -1);
    EXPECT_TRUE (wave.plusButton.isEnabled());
    EXPECT_FALSE (wave.minusButton.isEnabled());
    // The seek goes to the audio thread, which takes it at its next block.
    EXPECT_NEAR (player().getPendingSeek(), 0.5 * player().getClipLength(), 1.0);
    runBlocks (1);
    EXPECT_NEAR (player().getPlayPosition(), 0.5 * player().getClipLength(), 1.0);

    wave.buttonClicked (&wave.plusButton);
    EXPECT_FLOAT_EQ (cues.getCue (1), 0.5f);
    EXPECT_EQ (wave.selectedCue, 1);
    EXPECT_EQ (wave.pendingX, -1);

    // Within 10 pixels of cue 3 (at 0.75 x 400 = 300).
    cues.setCue (2, 0.75f);
    wave.mouseDown (eventAt (wave, { 308.0f, 50.0f }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (wave.selectedCue, 2);
    EXPECT_FALSE (wave.plusButton.isEnabled());
    EXPECT_TRUE (wave.minusButton.isEnabled());
    wave.buttonClicked (&wave.minusButton);
    EXPECT_EQ (cues.getCue (2), CueControl::unset);
    EXPECT_FLOAT_EQ (cues.getCue (1), 0.5f);

    for (int i = 0; i < CueControl::numCues; ++i)
        cues.setCue (i, 0.05f * (float) (i + 1));
    wave.mouseDown (eventAt (wave, { 390.0f, 50.0f }, juce::ModifierKeys::leftButtonModifier));
    wave.buttonClicked (&wave.plusButton);
    for (int i = 0; i < CueControl::numCues; ++i)
        EXPECT_FLOAT_EQ (cues.getCue (i), 0.05f * (float) (i + 1)) << "all eight set: nothing changes";
}

// A selected cue dragged on a view of the clip's second half stays within 0.5..1, past the
// ends too.
TEST_F (SamplerPages, CueDragOnAZoomedViewStaysInTheShownPartGui)
{
    loadClip (twoLevelClip (4 * 44100));
    auto& cues = player().getCueControl();
    cues.clearAll();
    CueWaveform wave (&player(), &cues);
    ASSERT_TRUE (showOnWindow (wave, 400, 100));
    cues.setCue (0, 0.25f);
    wave.mouseDown (eventAt (wave, { 100.0f, 50.0f }, juce::ModifierKeys::leftButtonModifier));
    ASSERT_EQ (wave.selectedCue, 0);
    wave.rangeStart = 0.5f;
    wave.rangeSpan = 0.5f;
    for (const auto& [x, expected] : { std::pair { 200.0f, 0.75f }, std::pair { -100.0f, 0.5f }, std::pair { 900.0f, 1.0f } })
    {
        wave.mouseDrag (eventAt (wave, { x, 50.0f }, juce::ModifierKeys::leftButtonModifier));
        EXPECT_FLOAT_EQ (cues.getCue (0), expected) << x;
    }
}

// The cue page follows the focused sample player.
TEST_F (SamplerPages, CuePageFollowsTheFocusedPlayer)
{
    SamplePlayer other;
    CueControlUI page (&player());
    page.setSize (400, 150);
    ASSERT_EQ (page.pads.size(), CueControl::numCues);
    EXPECT_EQ (page.pads[2]->getParameter(), &player().getPlayerParam (SamplePlayer::firstCueIndex + 2));
    other.setFocused();
    EXPECT_TRUE (pumpUntil ([&]
                            { return page.getSamplePlayer() == &other; },
                            slowWorkLimitMs));
    EXPECT_EQ (page.pads[2]->getParameter(), &other.getPlayerParam (SamplePlayer::firstCueIndex + 2));
    EXPECT_EQ (page.clearButtons[7]->getParameter(), &other.getPlayerParam (SamplePlayer::firstClearCueIndex + 7));
    EXPECT_EQ (page.waveform.getSamplePlayer(), &other);
}

// The waiting launch button's blink follows the transport's beat when it reports one: the
// phase is the whole beat, so odd beats show the waiting face.
TEST_F (SamplerPages, LaunchBlinkFollowsTheBeat)
{
    LaunchButton launch (&player(), nullptr);
    const std::pair<double, int> cases[] = { { 0.0, 0 }, { 0.99, 0 }, { 1.0, 1 }, { 2.5, 2 }, { 7.25, 7 } };
    for (const auto& [ppq, phase] : cases)
    {
        TestPlayHead running (120.0, 4, true, ppq);
        shared->getTransport().copyFromHost (&running);
        EXPECT_EQ (launch.blinkPhase(), phase) << ppq;
    }
}
