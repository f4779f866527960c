/*
 * Drives the settings window and the screen that hosts it through sizing, painting, detaching and
 * closing. A window wraps a scaled content component, and most tests with a display put it on a
 * Screen through the fixture's helper, then send mouse events to one or the other. Windows and
 * screens delete themselves in response to what happens, so these tests hold them in SafePointers
 * and read a null as "gone". Button clicks and the foreground check arrive through the message
 * loop and have to be pumped before their effect can be checked. The foreground predicate and the
 * list of detached windows are static, so the fixture resets both after each test.
 */
#include "core/shared/SharedDataTestSupport.h"

#include "UiSnapshot.h"
#include "WindowDriving.h"
#include "support/TestProcessor.h"
#include "support/XvfbDisplay.h"
#include "ui/shell/Screen.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/widgets/StyleSheet.h"

using namespace tamberlo::test;

namespace
{
// A content of a given size that shows when it is painted in the window's light colour.
struct Panel : juce::Component
{
    // The size has to be set before the content is handed over, because the window works out its
    // own size from it.
    Panel (int w, int h) { setSize (w, h); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::white); }
};

class SettingsWindowTest : public SharedDataTest
{
protected:
    void SetUp() override
    {
        SharedDataTest::SetUp();
        // No window manager tells the program it is in front: the tests say so, except the
        // one that takes it away.
        SettingsWindow::isProgramInFront = []
        { return true; };
    }

    void TearDown() override
    {
        // Walks its own copy of the list, because a deleted window drops out of the detached list
        // while the loop is still running.
        for (auto* w : juce::Array<SettingsWindow*> (SettingsWindow::getDetachedWindows()))
            delete w;
        // Calls posted by those deletions run here, while the shared data of the base fixture is
        // still up.
        pumpPostedCalls();
        SettingsWindow::isProgramInFront = &SettingsWindow::defaultIsProgramInFront;
        SharedDataTest::TearDown();
    }

    // Returns a raw pointer that nobody here owns: the screen goes when its window goes. Callers
    // that close the panel should keep it in a SafePointer and never delete it after that.
    static Screen* openOnScreen (juce::Component* content, float scale = 1.25f, InternalPlugin* worksOn = nullptr)
    {
        return new Screen (new SettingsWindow ("Panel", content, scale, worksOn));
    }
};
} // namespace

TEST_F (SettingsWindowTest, SizesItselfAroundTheScaledContentBelowTheTitleStrip)
{
    // The sizes below are plain pixel counts and hold only while the desktop adds no scale of its
    // own.
    ASSERT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
    // Width content x scale + 4 on each side, height content x scale + 28 above and 4 below.
    struct Case
    {
        int w, h;
        float scale;
        // First case: 400 x 1.25 = 500, plus 8 gives 508 wide; 300 x 1.25 = 375, plus 32 gives 407
        // high.
        int windowW, windowH;
    } cases[] = { { 400, 300, 1.25f, 508, 407 }, { 400, 500, 1.25f, 508, 657 }, { 200, 100, 1.0f, 208, 132 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h) + " at " + juce::String (c.scale));
        auto* content = new Panel (c.w, c.h);
        SettingsWindow window ("Sizes", content, c.scale);
        EXPECT_EQ (window.getWidth(), c.windowW);
        EXPECT_EQ (window.getHeight(), c.windowH);
        EXPECT_EQ (content->getWidth(), c.w) << "the content keeps its own size";
        // The scale is a transform on the content, so its own width still reads 400 while its
        // bounds in the parent, which include the transform, are 500 wide.
        EXPECT_EQ (content->getBoundsInParent(), juce::Rectangle<int> (4, 28, c.windowW - 8, c.windowH - 32));
        // Both buttons are 20 wide with gaps of 2: in a 508 wide window the desktop button spans
        // 464 to 484 and the close button 486 to 506.
        EXPECT_EQ (window.getCloseButton().getBounds(), juce::Rectangle<int> (c.windowW - 22, 2, 20, 20));
        EXPECT_EQ (window.getDesktopButton().getBounds(), juce::Rectangle<int> (c.windowW - 44, 2, 20, 20));
        EXPECT_TRUE (window.getDesktopButton().isVisible());
        EXPECT_EQ (window.getCloseButton().getButtonText(), "X");
        EXPECT_EQ (window.getDesktopButton().getName(), "Desktop");
        EXPECT_EQ (window.getDesktopButton().iconIndex[0], SettingsWindow::desktopIcon);
    }
}

TEST_F (SettingsWindowTest, PaintsTheContentScaledInsideItsFrame)
{
    // Declared before the window so that it is destroyed after it; a look-and-feel must outlive
    // the components that use it.
    StyleSheet sheet;
    SettingsWindow window ("Painted", new Panel (100, 80), 1.5f);
    window.setLookAndFeel (&sheet);
    const auto image = paintAndSnapshot (window, "SettingsWindow");
    window.setLookAndFeel (nullptr);

    // The content covers (4, 28) to (4 + 150, 28 + 120); the title strip and the frame do not.
    EXPECT_EQ (image.getPixelAt (5, 29), juce::Colours::white);
    // 100 x 80 at 1.5 is 150 x 120, so this is the last content pixel, (153, 147). The next check,
    // at x 155, falls in the 4-pixel frame on the right.
    EXPECT_EQ (image.getPixelAt (4 + 149, 28 + 119), juce::Colours::white);
    EXPECT_NE (image.getPixelAt (4 + 151, 28 + 60), juce::Colours::white);
    EXPECT_NE (image.getPixelAt (60, 12), juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (0, window.getHeight() / 2), window.findColour (10020)) << "outline";
}

TEST_F (SettingsWindowTest, ANewContentSizeRecentresTheWindowAtItsNewSize)
{
    // Centring needs a parent to centre in. The parent does not own the window, which is why the
    // test deletes it at the end.
    juce::Component parent;
    parent.setSize (1000, 800);
    auto* content = new Panel (200, 100);
    auto* window = new SettingsWindow ("Grows", content, 1.0f);
    parent.addAndMakeVisible (window);
    // Moved off centre first, so that a window that merely grew in place would fail the check.
    window->setTopLeftPosition (10, 10);

    content->setSize (400, 300);
    // 400 + 8 = 408 and 300 + 32 = 332, which puts the top left corner at (296, 234).
    EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (1000 / 2 - 408 / 2, 800 / 2 - 332 / 2, 408, 332));
    delete window;
}

// Hiding the content deletes the window; deleting a processor deletes the windows that work on
// it, wherever they are, and no others.
TEST_F (SettingsWindowTest, HiddenContentOrAShutDownProcessorDeletesTheWindow)
{
    juce::Component parent;
    auto* hidden = new Panel (10, 10);
    juce::Component::SafePointer<SettingsWindow> byContent (new SettingsWindow ("Hidden", hidden, 1.0f));
    parent.addAndMakeVisible (byContent.getComponent());
    // No messages are pumped before the check, so the window must be deleted within this call. The
    // content pointer is not used again.
    hidden->setVisible (false);
    EXPECT_EQ (byContent.getComponent(), nullptr);

    auto goner = std::make_unique<TestProcessor>();
    TestProcessor stayer;
    juce::Component::SafePointer<SettingsWindow> ofGoner (new SettingsWindow ("Goner", new Panel (10, 10), 1.0f, goner.get()));
    juce::Component::SafePointer<SettingsWindow> ofStayer (new SettingsWindow ("Stayer", new Panel (10, 10), 1.0f, &stayer));
    juce::Component::SafePointer<SettingsWindow> ofNone (new SettingsWindow ("None", new Panel (10, 10), 1.0f));
    parent.addAndMakeVisible (ofGoner.getComponent());
    EXPECT_EQ (ofGoner->getProcessor(), goner.get());

    goner.reset();
    EXPECT_EQ (ofGoner.getComponent(), nullptr);
    ASSERT_NE (ofStayer.getComponent(), nullptr);
    ASSERT_NE (ofNone.getComponent(), nullptr);
    // Nothing else would delete these two in time: one goes only with its processor, the other has
    // neither a processor nor a parent.
    delete ofStayer.getComponent();
    delete ofNone.getComponent();
}

TEST_F (SettingsWindowTest, BackdropClickClosesThePanelAndAClickInsideDoesNotGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    juce::Component::SafePointer<Screen> screen (openOnScreen (new Panel (400, 300)));
    juce::Component::SafePointer<SettingsWindow> window (screen->getWindow());
    ASSERT_NE (window.getComponent(), nullptr);
    EXPECT_EQ (screen->getName(), "Screen");
    EXPECT_EQ (window->getName(), "Settings Window");
    EXPECT_TRUE (screen->isOnDesktop());
    EXPECT_TRUE (screen->isAlwaysOnTop());
    EXPECT_EQ (screen->getBounds(), juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea);
    EXPECT_EQ (window->getBounds().getCentre(), screen->getLocalBounds().getCentre());
    saveSnapshot (screen->createComponentSnapshot (screen->getLocalBounds()), "Screen");

    // Inside the panel: below the title strip, on the content.
    clickAt (*screen, window->getScreenBounds().getCentre());
    // Gives a wrongly posted close the chance to run before the pointers are checked.
    pumpPostedCalls();
    ASSERT_NE (screen.getComponent(), nullptr);
    ASSERT_NE (window.getComponent(), nullptr);
    EXPECT_FALSE (window->isOnDesktop());

    clickAt (*screen, screen->getScreenPosition() + juce::Point<int> (5, 5));
    EXPECT_EQ (screen.getComponent(), nullptr);
    EXPECT_EQ (window.getComponent(), nullptr);
}

TEST_F (SettingsWindowTest, ScreenGivesAWindowOfNoWidthItsDefaultSizeGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto* window = new SettingsWindow ("Empty", new Panel (10, 10), 1.0f);
    // Emptied after construction, since the constructor has already sized the window around its
    // content.
    window->setSize (0, 0);
    juce::Component::SafePointer<Screen> screen (new Screen (window));
    EXPECT_EQ (window->getWidth(), 300);
    EXPECT_EQ (window->getHeight(), 450);
    EXPECT_EQ (window->getBounds().getCentre(), screen->getLocalBounds().getCentre());
    delete screen.getComponent();
}

TEST_F (SettingsWindowTest, TitleStripPressDetachesAndDragsTheWindowAndItsScreenGoesGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    juce::Component::SafePointer<Screen> screen (openOnScreen (new Panel (400, 300)));
    juce::Component::SafePointer<SettingsWindow> window (screen->getWindow());
    const auto before = window->getScreenPosition();
    // 12 down is inside the 28-pixel strip, and 60 across is far left of the buttons, which start
    // at 464 in this 508 wide window.
    const auto grip = before + juce::Point<int> (60, 12);

    pressAt (*screen, grip);
    EXPECT_EQ (screen.getComponent(), nullptr) << "the screen goes with its window";
    ASSERT_NE (window.getComponent(), nullptr);
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (SettingsWindow::getDetachedWindows().contains (window.getComponent()));
    EXPECT_FALSE (window->getDesktopButton().isVisible());
    EXPECT_EQ (window->getScreenPosition(), before) << "it stays where it was shown";

    const juce::Point<int> moved (40, 30);
    // The press went to the screen, which no longer exists, so the rest of the gesture is sent to
    // the window on its own. It must carry on the same drag from the original grip.
    sendMouse (*window, grip + moved, true);
    releaseAt (*window, grip + moved);
    EXPECT_EQ (window->getScreenPosition(), before + moved);

    // A press below the strip on the detached window moves nothing.
    const auto inside = window->getScreenPosition() + juce::Point<int> (60, 200);
    pressAt (*window, inside);
    sendMouse (*window, inside + moved, true);
    releaseAt (*window, inside + moved);
    EXPECT_EQ (window->getScreenPosition(), before + moved);

    // triggerClick only posts the click, so the window is still there when it returns and the test
    // has to pump until it goes.
    window->getCloseButton().triggerClick();
    EXPECT_TRUE (pumpUntil ([&]
                            { return window.getComponent() == nullptr; }));
    EXPECT_TRUE (SettingsWindow::getDetachedWindows().isEmpty());
}

TEST_F (SettingsWindowTest, APanelLeftBehindWhenTheProgramLosesTheForegroundDetachesGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    juce::Component::SafePointer<Screen> screen (openOnScreen (new Panel (200, 100)));
    juce::Component::SafePointer<SettingsWindow> window (screen->getWindow());
    pumpTimersDue (SettingsWindow::detachCheckMs);
    EXPECT_NE (screen.getComponent(), nullptr) << "in front, the panel stays on its screen";

    // Replaces the fixture's answer; TearDown puts the default back and deletes the window that
    // this test leaves detached.
    SettingsWindow::isProgramInFront = []
    { return false; };
    EXPECT_TRUE (pumpTimersDue (SettingsWindow::detachCheckMs));
    ASSERT_NE (window.getComponent(), nullptr);
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_EQ (screen.getComponent(), nullptr);
}

// Taken off the desktop, a window stays off; the processor its content works on takes it when
// it goes, detached or not.
TEST_F (SettingsWindowTest, WindowsOffTheDesktopStayOffAndGoWithTheirProcessorGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    // Set from the start, so the foreground check has a reason to detach windows during the whole
    // test.
    SettingsWindow::isProgramInFront = []
    { return false; };
    auto processor = std::make_unique<TestProcessor>();
    juce::Component::SafePointer<Screen> screen (openOnScreen (new Panel (200, 100), 1.0f, processor.get()));
    juce::Component::SafePointer<SettingsWindow> embedded (screen->getWindow());
    auto* detached = new SettingsWindow ("Detached", new Panel (200, 100), 1.0f, processor.get());
    detached->detachToDesktop();
    ASSERT_TRUE (detached->isOnDesktop());
    juce::Component::SafePointer<SettingsWindow> detachedWindow (detached);

    SettingsWindow::removeAllFromDesktop();
    EXPECT_FALSE (detached->isOnDesktop());
    // Two rounds of due timers give the check more than one chance to bring the window back.
    pumpTimersDue (SettingsWindow::detachCheckMs);
    pumpTimersDue (SettingsWindow::detachCheckMs);
    EXPECT_FALSE (detached->isOnDesktop()) << "the foreground check put it back";

    // One processor serves both windows, so both go within this call, and the screen follows the
    // window it hosts.
    processor.reset();
    EXPECT_EQ (detachedWindow.getComponent(), nullptr);
    EXPECT_EQ (embedded.getComponent(), nullptr);
    EXPECT_EQ (screen.getComponent(), nullptr);
}

// Every way a panel goes, many times over (the sanitizer build watches the memory).
TEST_F (SettingsWindowTest, OpenedAndClosed50TimesEachWayGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    for (int i = 0; i < 50; ++i)
    {
        SCOPED_TRACE (i);
        auto* content = new Panel (200, 100);
        juce::Component::SafePointer<Screen> screen (openOnScreen (content));
        juce::Component::SafePointer<SettingsWindow> window (screen->getWindow());
        // The four ways take turns: over 50 rounds the first two run 13 times each and the last
        // two 12 times.
        switch (i % 4)
        {
            case 0:
                clickAt (*screen, screen->getScreenPosition() + juce::Point<int> (2, 2));
                break;
            case 1:
                content->setVisible (false);
                break;
            case 2:
                window->getCloseButton().triggerClick();
                break;
            default:
                window->getDesktopButton().triggerClick();
                // The detaching click is posted too. Closing before the window is on the desktop
                // would repeat the previous case instead of closing a detached window.
                ASSERT_TRUE (pumpUntil ([&]
                                        { return window != nullptr && window->isOnDesktop(); }));
                window->getCloseButton().triggerClick();
                break;
        }
        // Waits for both to go before the next round, so that a leftover panel cannot receive the
        // next round's clicks; the assertion ends the test if one stays.
        ASSERT_TRUE (pumpUntil ([&]
                                { return screen == nullptr && window == nullptr; }));
    }
    EXPECT_TRUE (SettingsWindow::getDetachedWindows().isEmpty());
}
