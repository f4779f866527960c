#include "shell/WindowDriving.h"
#include "support/MessagePump.h"
#include "support/XvfbDisplay.h"
#include "ui/widgets/HoverTooltips.h"
#include "ui/widgets/PressWatch.h"
#include "ui/widgets/WindowVisibility.h"

#include <gtest/gtest.h>

using namespace tamberlo::test;

namespace pointer_listeners_test
{
/** A window on the display with an owner holding two children and, beside the owner, a
    component of the same window that is not the owner's. Mouse events go through the peer. */
struct PointerWindow : ::testing::Test
{
    juce::Component window, owner, first, second, elsewhere;

    bool show()
    {
        window.setBounds (40, 40, 400, 200);
        window.setOpaque (true);
        window.addAndMakeVisible (owner);
        window.addAndMakeVisible (elsewhere);
        owner.setBounds (0, 0, 300, 200);
        elsewhere.setBounds (300, 0, 100, 200);
        owner.addAndMakeVisible (first);
        owner.addAndMakeVisible (second);
        first.setBounds (0, 0, 150, 200);
        second.setBounds (150, 0, 150, 200);
        window.addToDesktop (0);
        window.setVisible (true);
        return pumpUntil ([this]
                          { return window.isShowing(); });
    }

    juce::Point<int> centreOf (juce::Component& c) const { return c.getScreenBounds().getCentre(); }
    void moveTo (juce::Point<int> screenPosition) { sendMouse (window, screenPosition, false); }
};

// The tooltip window is made when the pointer comes over the owner, kept while it moves between
// the owner's children, and dropped when it leaves: at rest with the pointer elsewhere nothing
// polls the pointer for tips.
TEST_F (PointerWindow, TheTooltipWindowIsThereOnlyWhileThePointerIsOverTheOwnerGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    HoverTooltips tips (owner, 700);
    ASSERT_TRUE (show());
    moveTo (centreOf (elsewhere));
    EXPECT_EQ (tips.getWindow(), nullptr) << "not over the owner yet";

    moveTo (centreOf (first));
    auto* made = tips.getWindow();
    ASSERT_NE (made, nullptr);
    moveTo (centreOf (second));
    EXPECT_EQ (tips.getWindow(), made) << "from one child to another the pointer stays over the owner";

    moveTo (centreOf (elsewhere));
    EXPECT_EQ (tips.getWindow(), nullptr);
    moveTo (centreOf (second));
    EXPECT_NE (tips.getWindow(), nullptr) << "back over the owner";
    moveTo (window.getScreenBounds().getBottomRight() + juce::Point<int> (50, 50));
    EXPECT_EQ (tips.getWindow(), nullptr) << "out of the window";

    // Minimised under the pointer: no exit comes, the window goes all the same.
    moveTo (centreOf (first));
    ASSERT_NE (tips.getWindow(), nullptr);
    ASSERT_TRUE (isWindowViewable (owner)) << "the displays ask it";
    ASSERT_TRUE (xdotool ("windowunmap", window));
    ASSERT_TRUE (pumpUntil ([this]
                            { return ! isWindowViewable (owner); }));
    EXPECT_TRUE (pumpUntil ([&tips]
                            { return tips.getWindow() == nullptr; }));

    // Back in sight under the pointer, the next move brings it back.
    ASSERT_TRUE (xdotool ("windowmap", window));
    ASSERT_TRUE (pumpUntil ([this]
                            { return isWindowViewable (owner); }));
    moveTo (centreOf (first) + juce::Point<int> (3, 3));
    EXPECT_NE (tips.getWindow(), nullptr);
}

// The owner hears the presses on it and its children only, each once; asked to, it hears the
// presses elsewhere too, and a switch back inside a press does not hand that press over twice.
TEST_F (PointerWindow, PressesAreHeardOnTheOwnerAndEverywhereOnlyWhenAskedGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    juce::Array<juce::Component*> heard;
    bool stopOnPress = false;
    PressWatch* watchPointer = nullptr;
    PressWatch watch (owner, [&] (const juce::MouseEvent& e)
                      {
                          heard.add (e.eventComponent);
                          if (stopOnPress)
                              watchPointer->watchEverywhere (false); });
    watchPointer = &watch;
    ASSERT_TRUE (show());

    const auto pressesOn = [&] (juce::Component& c)
    {
        heard.clearQuick();
        clickAt (window, centreOf (c));
        return heard;
    };

    struct Case
    {
        const char* name;
        bool everywhere, stopping;
        juce::Component* target;
        juce::Array<juce::Component*> expected;
    };
    const Case cases[] = {
        { "a child of the owner", false, false, &first, { &first } },
        { "outside the owner", false, false, &elsewhere, {} },
        { "outside the owner, everywhere", true, false, &elsewhere, { &elsewhere } },
        { "a child of the owner, everywhere", true, false, &second, { &second } },
        { "a child, back from everywhere in the press", true, true, &first, { &first } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        watch.watchEverywhere (c.everywhere);
        stopOnPress = c.stopping;
        EXPECT_EQ (pressesOn (*c.target), c.expected);
    }
    EXPECT_FALSE (watch.isWatchingEverywhere());
    EXPECT_TRUE (pressesOn (elsewhere).isEmpty()) << "back to the owner's presses only";
}
} // namespace pointer_listeners_test
