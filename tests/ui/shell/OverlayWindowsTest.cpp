/*
 * Tests what the shell lays over the interface: notices, which are desktop windows that show, fade
 * and delete themselves, and the busy overlay, which follows the state of its processor. Notices
 * run on messages, so the tests hold them by SafePointer and pump until something has happened.
 * The overlay is driven by hand: a test sets the processor's state, calls timerCallback(), then
 * looks at text, visibility and pixels. The desktop is shared by the whole run, so tests that look
 * for a notice there first wait until those of earlier tests have gone.
 */
#include "core/shared/SharedDataTestSupport.h"

#include "UiSnapshot.h"
#include "support/TestProcessor.h"
#include "support/WebService.h"
#include "support/XvfbDisplay.h"
#include "ui/shell/DisplayWindow.h"
#include "ui/shell/NotificationScreen.h"
#include "ui/shell/Screen.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/widgets/StyleSheet.h"

#include <thread>

using namespace tamberlo::test;

namespace
{
// Finds only notices that are already showing: one still waiting for its first tick is not on the
// desktop and so not in the list.
juce::Array<DisplayWindow*> noticesOnDesktop()
{
    juce::Array<DisplayWindow*> found;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* w = dynamic_cast<DisplayWindow*> (desktop.getComponent (i)))
            found.add (w);
    return found;
}

// A processor whose busy states a test sets.
struct BusyProcessor : TestProcessor
{
    // skip adds to the base class's answer, while isSaving() is decided by save alone.
    bool skipProcessing() override { return skip || TestProcessor::skipProcessing(); }
    bool isSaving() const override { return save; }
    // Sets the API client's flag directly, so no upload has to run.
    void setUploading (bool on) { apiClient.uploading = on; }

    bool skip = false, save = false;
};

class OverlayTest : public SharedDataTest
{
};
} // namespace

// A notice centres itself on the main display, so it needs one (the sink makes none without).
TEST_F (OverlayTest, NoticeWidthFollowsItsTextAndWaitsForItsFirstTickToShowGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    struct Case
    {
        juce::String text;
        int width;
    } cases[] = { { "12345678901234567890", 380 }, { "", 80 }, { "Saved", 155 } }; // 15 per character + 80

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // No tick has come yet, so the notice is not on the desktop and the test deletes it
        // itself. One that has been shown is left to do that on its own.
        auto* notice = new DisplayWindow (c.text);
        EXPECT_EQ (notice->getWidth(), c.width);
        EXPECT_EQ (notice->getHeight(), 60);
        EXPECT_FALSE (notice->isOnDesktop());
        // Both start as true, so a false below can only come from the call.
        bool clicks = true, childClicks = true;
        notice->getInterceptsMouseClicks (clicks, childClicks);
        // Clicks pass through the notice to whatever lies under it.
        EXPECT_FALSE (clicks);
        EXPECT_TRUE (notice->isAlwaysOnTop());
        if (c.text.isNotEmpty())
        {
            StyleSheet sheet;
            notice->setLookAndFeel (&sheet);
            paintAndSnapshot (*notice, "DisplayWindow " + c.text);
            // The sheet is a local that goes before the notice does, so the notice must let go of
            // it here.
            notice->setLookAndFeel (nullptr);
        }
        delete notice;
    }
}

// Handed over on another thread, the notice shows on the message thread, shrinks towards its
// centre and fades, and deletes itself when its two seconds are up.
TEST_F (OverlayTest, ANoticeFromAnotherThreadShowsShrinksAndGoesAfterTwoSecondsGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    // Other tests put a sink of their own in place.
    DisplayWindow::installNoticeSink();
    // A notice an earlier test raised may still be fading out.
    ASSERT_TRUE (pumpUntil ([]
                            { return noticesOnDesktop().isEmpty(); }));
    // The thread is joined before any message runs. The call therefore has to return without
    // waiting for the message thread, or join() would never come back.
    std::thread poster ([]
                        { showDisplayWindow ("From the loader"); });
    poster.join();
    // The text is recorded by the call itself, before there is a window to show it.
    EXPECT_EQ (getLastDisplayWindowText(), "From the loader");

    // An answer to an earlier test's request can still raise a notice of its own meanwhile.
    const auto ours = []() -> DisplayWindow*
    {
        for (auto* shown : noticesOnDesktop())
            if (shown->getText() == "From the loader")
                return shown;
        return nullptr;
    };
    ASSERT_TRUE (pumpUntil ([&]
                            { return ours() != nullptr; }));
    // Taken when the pump first sees the notice, which can be a little after it appeared.
    const auto shownAt = juce::Time::getMillisecondCounterHiRes();
    // Turns null when the notice deletes itself, where a plain pointer would dangle.
    juce::Component::SafePointer<DisplayWindow> notice (ours());
    EXPECT_EQ (notice->getText(), "From the loader");
    const auto start = notice->getBounds();
    EXPECT_EQ (start.getWidth(), DisplayWindow::getWidthForText ("From the loader"));

    // Null is tested first because the notice can go while messages run. Either outcome ends the
    // wait, and the assertion below tells which one it was.
    ASSERT_TRUE (pumpUntil ([&]
                            { return notice == nullptr || notice->getTicks() >= 20.0f; }));
    ASSERT_NE (notice.getComponent(), nullptr) << "gone within a second";
    EXPECT_LT (notice->getWidth(), start.getWidth());
    EXPECT_LT (notice->getAlpha(), 1.0f);
    // Bounds are whole pixels, so a shrinking width can move the centre slightly; 2 px allow for
    // it.
    EXPECT_NEAR (notice->getBounds().getCentreX(), start.getCentreX(), 2);

    ASSERT_TRUE (pumpUntil ([&]
                            { return notice == nullptr; },
                            slowWorkLimitMs));
    const auto lifeMs = juce::Time::getMillisecondCounterHiRes() - shownAt;
    // The measured life starts late, as shownAt does, so it may come out shorter than the real
    // one. Two ticks are allowed for that.
    EXPECT_GT (lifeMs, DisplayWindow::fadeOutMs - 2 * DisplayWindow::tickMs);
}

// What the overlay shows for each state of its processor, after a tick.
TEST_F (OverlayTest, BusyOverlayFollowsTheProcessorsState)
{
    ServiceScope scope;
    scope.service.script ("Media/slow.bin", { "bytes", 200, "application/octet-stream", 60000 });
    StyleSheet sheet;

    // Visibility and text are expected separately. A download or skipping makes the overlay
    // visible with no text, while uploading gives a text but leaves the overlay hidden.
    struct Case
    {
        const char* name;
        std::function<void (BusyProcessor&)> set;
        bool visible;
        juce::String text; // with one dot each side: the first tick's
        float progress;
    } cases[] = {
        { "download running",
          [&] (BusyProcessor& p)
          {
              p.getWebClient().queueDownload (juce::URL (scope.mediaLink ("slow.bin")),
                                              SharedConstants::mediaCacheFolder().getChildFile ("slow.bin"));
              // Waits until the request has reached the service, so that the download is really
              // running when the overlay looks.
              scope.service.waitForHits ("Media/slow.bin", 1);
          },
          true, "", 0.0f },
        { "uploading", [] (BusyProcessor& p)
          { p.setUploading (true); },
          false, ". Uploading .", 0.0f },
        { "skipping", [] (BusyProcessor& p)
          { p.skip = true; },
          true, "", 0.0f },
        { "saving", [] (BusyProcessor& p)
          { p.save = true; p.setStatus ("Shown", 0.0f); },
          true, ". Saving .", 0.0f },
        { "status text", [] (BusyProcessor& p)
          { p.setStatus ("Loading", 0.0f); },
          true, ". Loading .", 0.0f },
        { "progress", [] (BusyProcessor& p)
          { p.setStatus ("Loading", 40.0f); },
          true, ". Loading .", 40.0f },
        { "nothing", [] (BusyProcessor&) {}, false, "", 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets a processor and an overlay of its own, so the dots start at one and no
        // state is left from the case before.
        BusyProcessor processor;
        juce::Component bar;
        bar.setLookAndFeel (&sheet);
        bar.setSize (600, 300);
        NotificationScreen overlay (&processor);
        bar.addChildComponent (overlay);
        EXPECT_EQ (overlay.getBounds(), bar.getLocalBounds()) << "it takes the bar's size";

        c.set (processor);
        // Read before the tick, because each tick moves the dots on and the expected texts have
        // one on each side.
        EXPECT_EQ (overlay.getText(), c.text);
        overlay.timerCallback();
        EXPECT_EQ (overlay.isVisible(), c.visible);

        const auto image = paintAndSnapshot (overlay, juce::String ("NotificationScreen ") + c.name);
        // Counts sampled pixels that are not fully transparent. Every third one each way is enough
        // to tell a drawn box from nothing, and an overlay without text must paint nothing even
        // when it is visible.
        int painted = 0;
        for (int y = 0; y < image.getHeight(); y += 3)
            for (int x = 0; x < image.getWidth(); x += 3)
                painted += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        EXPECT_EQ (painted > 0, c.text.isNotEmpty());

        // The box is min (210, width / 2) x min (90, height / 2) in the middle.
        EXPECT_EQ (overlay.getBox(), juce::Rectangle<int> (300 - 105, 150 - 45, 210, 90));
        if (c.progress != 0.0f)
        {
            const auto fill = overlay.getBarFill (c.progress);
            // The full bar is the box width less 28, here 182 px, so a progress of 40 fills 72.8
            // px.
            EXPECT_FLOAT_EQ (fill.getWidth(), 0.4f * (210 - 28));
            // With a bar the text starts at 125 instead of 140, 15 px higher than without one.
            EXPECT_EQ (overlay.getTextArea (c.progress).getY(), 150 - 10 - 15);
            const auto y = (int) fill.getCentreY();
            // Compares a pixel 2 px inside the left end of the fill with one 3 px past its right
            // end, on the same row.
            EXPECT_NE (image.getPixelAt ((int) fill.getX() + 2, y), image.getPixelAt ((int) fill.getRight() + 3, y))
                << "the bar ends where its fill ends";
        }
        else
            EXPECT_EQ (overlay.getTextArea (0.0f).getY(), 150 - 10);

        // The processor goes at the end of this pass, so its upload flag and any download still
        // running are cleared first. The sheet is taken off the bar as well.
        processor.setUploading (false);
        processor.getWebClient().clearAll();
        bar.setLookAndFeel (nullptr);
    }
}

TEST_F (OverlayTest, BusyOverlayDotsCycleOneToFourAndStopWithTheProcessor)
{
    auto processor = std::make_unique<BusyProcessor>();
    processor->setStatus ("Busy", 0.0f);
    NotificationScreen overlay (processor.get());
    // Each text is what getText() gives before the tick that follows it. The fifth equals the
    // first, so the count goes back to one after four.
    const char* expected[] = { ". Busy .", ".. Busy ..", "... Busy ...", ".... Busy ....", ". Busy ." };
    for (const auto* text : expected)
    {
        EXPECT_EQ (overlay.getText(), text);
        overlay.timerCallback();
    }

    // The overlay outlives its processor here. A tick and a paint must still work, and the text
    // becomes empty.
    processor.reset();
    overlay.timerCallback();
    EXPECT_EQ (overlay.getText(), "");
    juce::Image image (juce::Image::ARGB, 10, 10, true);
    juce::Graphics g (image);
    overlay.paint (g);
}

// The loader writes the status while the overlay reads and paints it.
TEST_F (OverlayTest, StatusTextWrittenWhileTheOverlayReadsItThreads)
{
    BusyProcessor processor;
    juce::Component bar;
    bar.setSize (400, 200);
    NotificationScreen overlay (&processor);
    bar.addChildComponent (overlay);

    std::atomic<bool> done { false };
    std::thread loader ([&]
                        {
                            // The added x's run from 0 to 49, so the text keeps changing its
                            // length while the other thread reads it.
                            for (int i = 0; i < 2000; ++i)
                                processor.setStatus ("Loading part " + juce::String (i) + juce::String::repeatedString ("x", i % 50),
                                                     (float) (i % 100));
                            // Cleared before done is set, so once the thread is joined the last
                            // tick finds no status and the overlay hides.
                            processor.clearStatus();
                            done = true; });

    juce::Image image (juce::Image::ARGB, 400, 200, true);
    while (! done)
    {
        overlay.timerCallback();
        const auto text = overlay.getText();
        // Empty is allowed, as the overlay may read before the first status is written or after it
        // is cleared. Any other text has to be one the loader wrote.
        EXPECT_TRUE (text.isEmpty() || text.contains ("Loading part")) << text;
        juce::Graphics g (image);
        overlay.paint (g);
    }
    loader.join();
    overlay.timerCallback();
    EXPECT_FALSE (overlay.isVisible());
}

// A notice raised over an overlay window stays in front of it when the overlay becomes a window
// of its own afterwards and comes to the front, as the account window does while a pack installs.
TEST_F (OverlayTest, ANoticeStaysInFrontOfAnOverlayRaisedAfterItGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ASSERT_TRUE (pumpUntil ([]
                            { return noticesOnDesktop().isEmpty(); }));
    auto* content = new juce::Component ("account");
    content->setSize (400, 300);
    auto* window = new SettingsWindow ("My Account", content, 1.25f, nullptr);
    // Held by SafePointer because the window's deletion below may take the screen along; it is
    // deleted by hand only if it is still there.
    juce::Component::SafePointer<juce::Component> screen (new Screen (window));
    // The notice has to be on the desktop before the window is detached, since the test is about a
    // window that comes up later.
    juce::Component::SafePointer<DisplayWindow> notice (new DisplayWindow ("New Presets Installed"));
    ASSERT_TRUE (pumpUntil ([&]
                            { return notice != nullptr && notice->isOnDesktop(); }));

    window->detachToDesktop();
    auto& desktop = juce::Desktop::getInstance();
    ASSERT_TRUE (window->isOnDesktop());
    // The desktop lists its components from back to front, so the last one is the front window.
    // The notice need not be back in front at once, hence the pumping.
    EXPECT_TRUE (pumpUntil ([&]
                            { return notice != nullptr && desktop.getComponent (desktop.getNumComponents() - 1) == notice.getComponent(); }))
        << "the notice went under the window raised after it";
    delete window;
    if (screen != nullptr)
        delete screen.getComponent();
    // Waits for the notice to go, so that it is not left on the desktop for a later test.
    ASSERT_TRUE (pumpUntil ([&]
                            { return notice == nullptr; },
                            slowWorkLimitMs));
}
