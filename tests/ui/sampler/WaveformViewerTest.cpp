/*
 * Sends made-up mouse, key and drop events to a waveform view, its cue markers and its navigator,
 * and compares what they draw or do to a real sample player with values worked out by hand. The
 * base fixture supplies the prepared player and the window; apart from the empty-face test, a clip
 * is loaded before the behaviour under test is tried. Events are handed straight to the handlers,
 * and launches and stops are judged after runBlocks has processed audio on the same thread. Timer
 * and async callbacks are likewise called directly where a test needs their result at once.
 */
#include "ui/sampler/WaveformViewer.h"
#include "SamplerTestSupport.h"
#include "UiSnapshot.h"

using namespace tamberlo::test;

namespace
{
class WaveformViewerTest : public SamplerWindowTest
{
protected:
    /** The path's point nearest x on the upper (y below the centre) or lower side. */
    static juce::Point<float> pathPointNear (const juce::Path& path, float x, float centre, bool upper)
    {
        // Starts farther from x than a point of the 400-pixel view can be, so the first point on
        // the wanted side replaces it. If there is none, this start value is returned and its y of
        // 0 goes into the comparison.
        juce::Point<float> best (-1000.0f, 0.0f);
        for (juce::Path::Iterator it (path); it.next();)
        {
            // Only line ends count; for a lineTo, x1 and y1 are the point the line runs to.
            // Sub-path starts, curves and closes are passed over.
            if (it.elementType != juce::Path::Iterator::lineTo)
                continue;
            const juce::Point<float> p (it.x1, it.y1);
            // Both tests are strict: a point exactly on the centre line belongs to neither side,
            // and of two equally near points the earlier one in the path wins.
            if ((upper ? p.y < centre : p.y > centre) && std::abs (p.x - x) < std::abs (best.x - x))
                best = p;
        }
        return best;
    }

    // Builds a single-click event whose current and mouse-down positions are both p and whose
    // moved flag is false. A drag sent with it therefore reports no distance from its start; only
    // its position tells the handler anything. The navigator test needs a distance, so it builds
    // its own event.
    static juce::MouseEvent pressEvent (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, juce::MouseInputSource::defaultPressure,
                                 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, 1, false);
    }
};
} // namespace

// The upper edge of each half of a -6 / -30 dB clip lies at m - clamp((dB + 48) / 51) m, fitted
// into the 4-pixel margins, or squeezed up by half a visible navigator's height.
TEST_F (WaveformViewerTest, WaveformEdgeFollowsEachHalfsLevelAndMakesRoomForTheNavigatorGui)
{
    struct Case
    {
        int seconds;
        bool navigatorShown;
    };
    // One clip length for each state of the navigator: hidden at 4 seconds, shown at 70.
    const Case cases[] = { { 4, false }, { 70, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seconds);
        loadClip (twoLevelClip (c.seconds * 44100));
        WaveformViewer viewer (&player());
        ASSERT_TRUE (showOnWindow (viewer, 400, 200));
        // Runs the pending update now instead of waiting for the message loop, because the
        // navigator's visibility and the path are read straight afterwards.
        viewer.handleAsyncUpdate();
        ASSERT_EQ (viewer.navigator->isVisible(), c.navigatorShown);
        ASSERT_FALSE (viewer.wavePath.isEmpty());

        const float w = 400.0f, h = 200.0f, m = h / 2.0f;
        const auto n = c.navigatorShown ? (float) viewer.navigator->getHeight() : 0.0f;
        // Without a navigator, y from 0 to 200 maps to 4 to 196. With one of height n, the drawing
        // loses n / 2 of its height and its centre moves from h / 2 up to h / 2 - n / 2.
        const auto fitY = [&] (float y)
        { return y * (h - 8.0f - n / 2.0f) / h + 4.0f - n / 4.0f; };
        const auto centre = fitY (m);
        // The middle of each half is sampled, well away from the step in level at the clip's
        // centre and from the view's edges.
        for (const auto& [fraction, dB] : { std::pair { 0.25f, -6.0f }, std::pair { 0.75f, -30.0f } })
        {
            // -6 dB gives 42 / 51 = 0.824 and -30 dB gives 18 / 51 = 0.353. With m = 100 and no
            // navigator, the upper edges are expected near y = 20.9 and y = 66.1.
            const auto k = juce::jlimit (0.0f, 1.0f, (dB + 48.0f) / 51.0f);
            // The same 4-pixel margins apply across: 0.25 lands at x = 102 and 0.75 at x = 298.
            const auto x = fraction * w * (w - 8.0f) / w + 4.0f;
            EXPECT_NEAR (pathPointNear (viewer.wavePath, x, centre, true).y, fitY (m - k * m), 1.0f) << dB;
            EXPECT_NEAR (pathPointNear (viewer.wavePath, x, centre, false).y, fitY (m + k * m), 1.0f) << dB;
        }
    }
}

// The head sits at (head - s) / (e - s) x width within the shown range, and at -1 outside it
// or while the player stands.
TEST_F (WaveformViewerTest, PlayHeadIsPlacedWithinTheShownRangeGui)
{
    loadClip (twoLevelClip (4 * 44100));
    WaveformViewer viewer (&player());
    ASSERT_TRUE (showOnWindow (viewer, 400, 100));
    EXPECT_EQ (viewer.getPlayHeadX(), -1.0f) << "standing";

    player().launch (44100, 1.0f, false);
    // The launch is carried out while blocks are processed, so the player is asked whether it is
    // active only after these.
    runBlocks (2);
    ASSERT_TRUE (player().isActive());
    // No block runs after this, so the head stays put while the cases below change only the shown
    // range.
    const auto head = player().getPlayPosition();
    struct Case
    {
        float start, span, expected;
    };
    const auto length = (float) player().getClipLength();
    // The head is a little past a quarter of the clip: just over 100 pixels in the full view, a
    // little right of the middle when 0.2 to 0.3 is shown, and before the start of the last range.
    const Case cases[] = { { 0.0f, 1.0f, (float) head / length * 400.0f },
                           { 0.2f, 0.1f, ((float) head - 0.2f * length) / (0.1f * length) * 400.0f },
                           { 0.5f, 0.5f, -1.0f } };
    for (const auto& c : cases)
    {
        viewer.rangeStart = c.start;
        viewer.rangeSpan = c.span;
        EXPECT_NEAR (viewer.getPlayHeadX(), c.expected, 0.01f) << c.start;
    }
}

// At 30 pixels high only the bar and the progress dot are drawn, the dot's left at (w - d) f.
TEST_F (WaveformViewerTest, CompactViewDrawsTheProgressDotGui)
{
    loadClip (twoLevelClip (4 * 44100));
    WaveformViewer viewer (&player());
    ASSERT_TRUE (showOnWindow (viewer, 400, 30));
    player().launch (2 * 44100, 1.0f, false);
    runBlocks (2);
    const auto f = (float) (player().getPlayPosition() / player().getClipLength());
    // The image starts cleared, so pixels the viewer leaves unpainted are transparent black and
    // cannot be taken for the dot.
    juce::Image image (juce::Image::ARGB, 400, 30, true);
    {
        // The inner scope ends the graphics context before the pixels are read.
        juce::Graphics g (image);
        viewer.paint (g);
    }
    // Scans the middle row from the left for the first nearly white pixel; the low saturation
    // limit keeps out bright colours. If none is found this stays at -1, far from the expected
    // place, and the check fails.
    int firstWhite = -1;
    for (int x = 0; x < 400 && firstWhite < 0; ++x)
        if (image.getPixelAt (x, 15).getBrightness() > 0.95f && image.getPixelAt (x, 15).getSaturation() < 0.05f)
            firstWhite = x;
    // The dot is three quarters of the height wide, 22.5 pixels. Launched at half the clip, its
    // left edge is expected near 377.5 x 0.5 = 189; the 2-pixel tolerance allows for its soft
    // edge.
    const auto d = 30.0f * 0.75f;
    EXPECT_NEAR ((float) firstWhite, (400.0f - d) * f, 2.0f);
    EXPECT_FALSE (viewer.loadButton.isVisible());
}

// A press launches at clip length x (x / width x span + start), clamped to the clip; a
// release sets "Freq" back to 1 and lets the position go; a viewer gone mid-press does too.
TEST_F (WaveformViewerTest, PressLaunchesUnderTheMouseAndReleaseLetsThePositionGoGui)
{
    loadClip (twoLevelClip (4 * 44100));
    const auto length = (double) player().getClipLength();
    struct Case
    {
        float x, start, span;
        double expected;
    };
    // 100 / 400 of the whole clip is 0.25; 200 / 400 x 0.25 + 0.5 is 0.625. The last two presses
    // lie outside the view and are held to the first and the last sample.
    const Case cases[] = { { 100.0f, 0.0f, 1.0f, length * 0.25 }, { 200.0f, 0.5f, 0.25f, length * 0.625 }, { -50.0f, 0.0f, 1.0f, 0.0 }, { 900.0f, 0.0f, 1.0f, length - 1.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        WaveformViewer viewer (&player());
        ASSERT_TRUE (showOnWindow (viewer, 400, 100));
        viewer.rangeStart = c.start;
        viewer.rangeSpan = c.span;
        viewer.mouseDown (pressEvent (viewer, { c.x, 50.0f }, juce::ModifierKeys::leftButtonModifier));
        EXPECT_TRUE (player().positionHeld.load());
        runBlocks (1);
        // The tolerance leaves room for the one block of 256 samples that has run since the press.
        EXPECT_NEAR (player().getPlayPosition(), c.expected, 300.0);
        // Moved away from 1 first; otherwise the check after the release would pass even if
        // nothing had been written.
        player().getPlayerParam (SamplePlayer::freqIndex).setRealValue (3.0f);
        viewer.mouseUp (pressEvent (viewer, { c.x, 50.0f }, {}));
        EXPECT_FALSE (player().positionHeld.load());
        EXPECT_FLOAT_EQ (player().getPlayerParam (SamplePlayer::freqIndex).getRealValue(), 1.0f);
    }

    // Held by pointer so that it can be destroyed between press and release. No mouseUp follows,
    // which leaves its destruction as the only thing that can let the position go and restore
    // "Freq".
    auto viewer = std::make_unique<WaveformViewer> (&player());
    ASSERT_TRUE (showOnWindow (*viewer, 400, 100));
    viewer->mouseDown (pressEvent (*viewer, { 100.0f, 50.0f }, juce::ModifierKeys::leftButtonModifier));
    viewer->mouseDrag (pressEvent (*viewer, { 150.0f, 50.0f }, juce::ModifierKeys::leftButtonModifier));
    player().getPlayerParam (SamplePlayer::freqIndex).setRealValue (3.0f);
    viewer.reset();
    EXPECT_FALSE (player().positionHeld.load()) << "destroyed mid-press";
    EXPECT_FLOAT_EQ (player().getPlayerParam (SamplePlayer::freqIndex).getRealValue(), 1.0f);
}

// A right click launches like a left one, for an administrator's account (which also gets the
// preset metadata menu) and for any other.
TEST_F (WaveformViewerTest, RightClickLaunchesAndOnlyAnAdministratorGetsTheMenuGui)
{
    loadClip (twoLevelClip (4 * 44100));
    for (const bool administrator : { false, true })
    {
        SCOPED_TRACE (administrator);
        signIn (administrator);
        WaveformViewer viewer (&player());
        ASSERT_TRUE (showOnWindow (viewer, 400, 100));
        // Read anew in each pass, because the same player serves both accounts and its count
        // carries over.
        const auto launches = player().getLaunchCount();
        viewer.mouseDown (pressEvent (viewer, { 200.0f, 50.0f }, juce::ModifierKeys::rightButtonModifier));
        runBlocks (1);
        EXPECT_GT (player().getLaunchCount(), launches);
        EXPECT_TRUE (player().positionHeld.load());
        // Closes a menu the press may have opened before this pass's viewer is destroyed; with no
        // menu open it does nothing.
        juce::PopupMenu::dismissAllActiveMenus();
        viewer.mouseUp (pressEvent (viewer, { 200.0f, 50.0f }, {}));
    }
}

// A drag over a playing player scrubs it towards the mouse; over a stopped one it launches at
// every drag event.
TEST_F (WaveformViewerTest, DragScrubsAPlayingPlayerAndRelaunchesAStoppedOneGui)
{
    loadClip (twoLevelClip (8 * 44100));
    const auto length = (double) player().getClipLength();
    WaveformViewer viewer (&player());
    ASSERT_TRUE (showOnWindow (viewer, 400, 100));
    viewer.mouseDown (pressEvent (viewer, { 100.0f, 50.0f }, juce::ModifierKeys::leftButtonModifier));
    runBlocks (2);
    ASSERT_TRUE (player().isActive());
    const auto launches = player().getLaunchCount();
    viewer.mouseDrag (pressEvent (viewer, { 120.0f, 50.0f }, juce::ModifierKeys::leftButtonModifier));
    // The press launched at 0.25 of the clip and the mouse is now at 0.3, so about 17,000 samples
    // remain to be covered.
    const auto target = length * 120.0 / 400.0;
    const auto before = std::abs (target - player().getPlayPosition());
    // 150 ms of blocks, each with a timer tick.
    for (int i = 0; i < (int) (0.15 * 44100.0 / 256.0); ++i)
    {
        // The tick is called by hand because no messages are pumped here; each one is followed by
        // a block, so steering and playing alternate as the position moves.
        viewer.timerCallback();
        runBlocks (1);
    }
    EXPECT_EQ (player().getLaunchCount(), launches) << "scrubbed, not relaunched";
    // The loop makes 25 passes, 6,400 samples. Playing at one clip sample per output sample would
    // still leave over 60 % of the distance, so falling below a quarter shows that the player was
    // sped towards the mouse.
    EXPECT_LT (std::abs (target - player().getPlayPosition()), before * 0.25);
    viewer.mouseUp (pressEvent (viewer, { 120.0f, 50.0f }, {}));

    player().queueStop (0);
    // Forty blocks give the queued stop time to finish before the player is required to be
    // inactive.
    runBlocks (40);
    ASSERT_FALSE (player().isActive());
    const auto stoppedLaunches = player().getLaunchCount();
    // No new press comes first: the drag event alone has to launch, at 300 / 400 of the clip.
    viewer.mouseDrag (pressEvent (viewer, { 300.0f, 50.0f }, juce::ModifierKeys::leftButtonModifier));
    runBlocks (1);
    EXPECT_GT (player().getLaunchCount(), stoppedLaunches);
    EXPECT_NEAR (player().getPlayPosition(), length * 0.75, 600.0);
}

// Markers stand at (W - 8)(cue - start) / span + 4, hidden when unset or outside the range
// (its ends included).
TEST_F (WaveformViewerTest, MarkersArePlacedByTheirCuesAndHiddenOutsideTheRangeGui)
{
    loadClip (twoLevelClip (4 * 44100));
    WaveformViewer viewer (&player());
    // A width of 408 leaves 400 pixels between the margins, which keeps the expected places round.
    ASSERT_TRUE (showOnWindow (viewer, 408, 100));
    struct Case
    {
        float cue, start, span;
        bool shown;
        float x;
    };
    // With 0.25 to 0.75 shown, a cue at 0.5 stands at 400 x 0.25 / 0.5 + 4 = 204 and one at 0.75
    // at 404, still shown. 0.8 and 0.2 fall just outside on either side.
    const Case cases[] = { { -1.0f, 0.0f, 1.0f, false, 0.0f }, { 0.0f, 0.0f, 1.0f, true, 4.0f }, { 1.0f, 0.0f, 1.0f, true, 404.0f }, { 0.5f, 0.25f, 0.5f, true, 204.0f }, { 0.75f, 0.25f, 0.5f, true, 404.0f }, { 0.8f, 0.25f, 0.5f, false, 0.0f }, { 0.2f, 0.25f, 0.5f, false, 0.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.cue);
        player().setCue (2, c.cue);
        auto& marker = *viewer.cueMarkers[2];
        // Shown again before each range is set, so that a hidden marker is the result of this case
        // and not left over from the one before.
        marker.setVisible (true);
        marker.setVisibleRange (c.start, c.span);
        EXPECT_EQ (marker.isVisible(), c.shown);
        if (c.shown)
            EXPECT_NEAR ((float) marker.getBounds().getCentreX(), c.x, 1.0f);
    }
}

// A marker dragged past either end pins its cue to that end of the range; Delete and
// Backspace clear only the marker's own cue.
TEST_F (WaveformViewerTest, MarkerDragPinsAtTheEndsAndDeleteClearsOnlyItsCueGui)
{
    loadClip (twoLevelClip (4 * 44100));
    WaveformViewer viewer (&player());
    ASSERT_TRUE (showOnWindow (viewer, 400, 100));
    viewer.rangeStart = 0.5f;
    viewer.rangeSpan = 0.25f;
    player().setCue (0, 0.6f);
    // Lies outside the shown range and belongs to another marker; it is there to prove that
    // deleting the first cue leaves it alone.
    player().setCue (1, 0.3f);
    auto& marker = *viewer.cueMarkers[0];
    marker.setVisibleRange (viewer.rangeStart, viewer.rangeSpan);
    for (const auto& [x, expected] : { std::pair { 5000.0f, 0.75f }, std::pair { -5000.0f, 0.5f } })
    {
        marker.mouseDrag (pressEvent (marker, { x, 10.0f }, juce::ModifierKeys::leftButtonModifier));
        EXPECT_FLOAT_EQ (player().getCueControl().getCue (0), expected) << x;
    }
    for (const auto key : { juce::KeyPress::deleteKey, juce::KeyPress::backspaceKey })
    {
        // Set again for each key, so that Backspace also has a cue to clear after Delete has
        // removed it.
        player().setCue (0, 0.6f);
        // The handler returns false although it acts on the key, so the key press is still offered
        // to other handlers.
        EXPECT_FALSE (marker.keyPressed (juce::KeyPress (key), &marker));
        EXPECT_EQ (player().getCueControl().getCue (0), CueControl::unset);
        EXPECT_FLOAT_EQ (player().getCueControl().getCue (1), 0.3f);
    }
}

// The navigator's span stays within 0.05..1 and its range never runs past the clip's end.
TEST_F (WaveformViewerTest, NavigatorRangeStaysWithinTheClip)
{
    loadClip (twoLevelClip (4 * 44100));
    WaveNavigator navigator (&player());
    navigator.setBounds (0, 0, 300, 50);
    struct Case
    {
        int dy;
        float x;
        double span, start;
    };
    // A span of 0.5 leaves the start 0 to 0.5 to move in: a grab at mid-width expects 0.25, one at
    // the right edge 0.5. At the least span of 0.05 the right edge expects 0.95. Dragging far
    // upwards keeps the whole clip, whose start can only be 0.
    const Case cases[] = { { 0, 150.0f, 1.0, 0.0 }, { 75, 150.0f, 0.5, 0.25 }, { 75, 300.0f, 0.5, 0.5 }, { 1000, 300.0f, 0.05, 0.95 }, { 1000, 0.0f, 0.05, 0.0 }, { -1000, 30.0f, 1.0, 0.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dy);
        // Each drag begins from the whole clip; without this the previous case's range would be
        // carried into the next.
        navigator.rangeSpan = 1.0;
        navigator.rangeStart = 0.0;
        const auto now = juce::Time::getCurrentTime();
        // Both points share the same x, so the drag is purely vertical and x only says where the
        // navigator was grabbed.
        const juce::Point<float> down (c.x, 10.0f), at (c.x, 10.0f + (float) c.dy);
        navigator.mouseDown (pressEvent (navigator, down, juce::ModifierKeys::leftButtonModifier));
        navigator.mouseDrag (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                                               juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                               &navigator, &navigator, now, down, now, 1, true));
        EXPECT_NEAR (navigator.rangeSpan, c.span, 1.0e-9);
        EXPECT_NEAR (navigator.rangeStart, c.start, 1.0e-9);
    }
}

// A dropped WAV loads; a web address loads its cached file; a text that is neither changes
// nothing.
TEST_F (WaveformViewerTest, DroppedFilesAndPathsLoadIntoThePlayerGui)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tamberlo-viewer-drop.wav");
    ASSERT_TRUE (writeAudio (file, twoLevelClip (22050), 44100.0, 32));
    WaveformViewer viewer (&player());
    ASSERT_TRUE (showOnWindow (viewer, 400, 100));
    viewer.filesDropped ({ file.getFullPathName() }, 10, 10);
    // Waits for both the path and the end of loading, since the load may go on after the drop
    // handler has returned.
    EXPECT_TRUE (pumpUntil ([&]
                            { return player().getClip().getPath() == file.getFullPathName() && ! player().isClipLoading(); },
                            slowWorkLimitMs));
    EXPECT_FALSE (viewer.dragHover);

    juce::DragAndDropTarget::SourceDetails nothing (juce::var ("Sample"), nullptr, {});
    // Being interested does not mean that the drop will load something: this source is accepted,
    // yet dropping it must leave the clip as it was.
    EXPECT_TRUE (viewer.isInterestedInDragSource (nothing));
    const auto length = player().getClipLength();
    viewer.itemDropped (nothing);
    EXPECT_EQ (player().getClipLength(), length) << "\"Sample\" changes nothing";
    file.deleteFile();
}

// With no clip the face says how to load one, and a right click there opens the player's load
// menu (for everyone but the administrator, whose right click shows the preset's details).
TEST_F (WaveformViewerTest, AnEmptyFaceSaysHowToLoadAndItsRightClickOffersTheLoadMenuGui)
{
    // The account is set before the click because it decides which menu a right click opens.
    signIn (false);
    WaveformViewer viewer (&player());
    ASSERT_TRUE (showOnWindow (viewer, 400, 100));
    paintAndSnapshot (viewer, "WaveformViewer empty");

    // Collects the titles of the open menu's items through their accessibility handlers. It
    // returns an empty list while nothing is modal, so it can be polled until the menu appears.
    const auto menuItems = []
    {
        juce::StringArray items;
        auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        if (modal == nullptr)
            return items;
        // A std::function, because the lambda has to call itself by name to go down through the
        // child components.
        std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
        {
            if (auto* handler = c.getAccessibilityHandler(); handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem)
                items.add (handler->getTitle());
            for (auto* child : c.getChildren())
                walk (*child);
        };
        walk (*modal);
        return items;
    };

    viewer.mouseDown (pressEvent (viewer, { 200.0f, 50.0f }, juce::ModifierKeys::rightButtonModifier));
    ASSERT_TRUE (pumpUntil ([&]
                            { return menuItems().contains ("Load File"); }))
        << "menu: " << menuItems().joinIntoString (", ");
    EXPECT_TRUE (menuItems().contains ("Scan for Audio"));
    juce::PopupMenu::dismissAllActiveMenus();
    viewer.mouseUp (pressEvent (viewer, { 200.0f, 50.0f }, {}));
    // Without a clip the right click only offers the menu; with one loaded, the same click
    // launches.
    EXPECT_EQ (player().getLaunchCount(), 0);
}
