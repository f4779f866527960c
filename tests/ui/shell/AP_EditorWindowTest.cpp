#include "ui/shell/AP_Editor.h"

#include "UiSnapshot.h"
#include "WindowDriving.h"
#include "core/chain/GainProcessor.h"
#include "core/shared/MySharedData.h"
#include "support/XvfbDisplay.h"
#include "ui/shell/ColorShifter.h"

#include <gtest/gtest.h>

using namespace tamberlo::test;

namespace
{
// A panel with one knob, as an effect's panel has.
struct KnobPanel : juce::Component
{
    KnobPanel()
    {
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        addAndMakeVisible (knob);
        setSize (400, 300);
    }
    void resized() override { knob.setBounds (20, 20, 80, 80); }
    juce::Slider knob;
};

class FrameWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (gain, nullptr);
        shared->getSettings (gain->getName()).removeProperty ("width", nullptr);
        gain->getEnabledParam().setValueNormalised (0.0f, false);
    }

    std::unique_ptr<AP_Editor> openOnDesktop()
    {
        auto editor = std::make_unique<AP_Editor> (panel = new KnobPanel(), gain.get());
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->toFront (true);
        pumpMessages (20);
        return editor;
    }

    juce::Point<int> knobCentre() const { return panel->knob.getScreenBounds().getCentre(); }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    std::unique_ptr<InternalPlugin> gain { InternalPlugin::createEffect (GainProcessor::typeId) };
    KnobPanel* panel = nullptr;
};
} // namespace

// With "Live" on a press on a knob holds "intPlugEnabled" on for the press, inside one gesture
// (a plain setValue would be dropped while the gesture runs); with "Live" off the press leaves
// it alone. "Live" is a button: a value between snaps to on.
TEST_F (FrameWindowTest, LivePressHoldsTheProcessorOnForThePressGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto& enabled = gain->getEnabledParam();
    const auto gestureRuns = [&]
    { return enabled.getValueObject()->isGestureRunning(); };

    gain->getLiveParam().setValueNormalised (0.0f, false);
    {
        auto editor = openOnDesktop();
        ASSERT_EQ (enabled.getRealValue(), 0.0f);
        pressAt (*editor, knobCentre());
        EXPECT_EQ (enabled.getRealValue(), 0.0f);
        EXPECT_FALSE (gestureRuns());
        releaseAt (*editor, knobCentre());
    }

    gain->getLiveParam().setValueNormalised (1.0f, false);
    ASSERT_EQ (gain->getLiveParam().getRealValue(), 1.0f);
    {
        auto editor = openOnDesktop();
        pressAt (*editor, knobCentre());
        EXPECT_EQ (enabled.getRealValue(), 1.0f) << "on while pressed";
        EXPECT_TRUE (gestureRuns());
        releaseAt (*editor, knobCentre());
        EXPECT_EQ (enabled.getRealValue(), 0.0f);
        EXPECT_FALSE (gestureRuns()) << "the one gesture ended with the release";
    }
    gain->getLiveParam().setValueNormalised (0.0f, false);
}

// A saved width that makes the editor taller than every display opens it at 95 % of the
// tallest user area, keeping the ratio.
TEST_F (FrameWindowTest, ASavedWidthTooTallForEveryDisplayOpensAt95PercentGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    int tallest = 0;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        tallest = juce::jmax (tallest, display.userArea.getHeight());
    ASSERT_GT (tallest, 0);

    // The natural size is 308 x 632: 2.4 times it (1516 px) is taller than the display, and
    // 95 % of the display still above the least size.
    ASSERT_LT (tallest, 1516);
    ASSERT_GT (0.95f * (float) tallest, 632.0f);
    auto* tall = new juce::Component();
    tall->setSize (300, 600);
    shared->getSettings (gain->getName()).setProperty ("width", 308 * 24 / 10, nullptr);
    AP_Editor editor (tall, gain.get());
    const auto expectedHeight = (int) (0.95f * (float) tallest);
    EXPECT_NEAR (editor.getHeight(), expectedHeight, 5);
    const auto aspect = 308.0 / 632.0;
    EXPECT_NEAR ((double) editor.getWidth() / (double) editor.getHeight(), aspect, 0.02);
    shared->getSettings (gain->getName()).removeProperty ("width", nullptr);
}

// The theme editor, holding the focus it took, closes itself once a click moves the focus elsewhere.
TEST_F (FrameWindowTest, TheThemeEditorClosesWhenAClickLandsOutsideItGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto editor = openOnDesktop();
    // Without a window manager the window takes the focus once the server has mapped it.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                editor->grabKeyboardFocus();
                                return editor->hasKeyboardFocus (true); }));
    editor->getLayout().handleMenuResult (AP_Layout::colorsItem);
    juce::Component::SafePointer<ColorShifter> shifter (editor->getLayout().getColorShifter());
    ASSERT_NE (shifter, nullptr);
    ASSERT_TRUE (shifter->hasKeyboardFocus (true));
    saveSnapshot (editor->createComponentSnapshot (editor->getLocalBounds()), "AP_Editor theme editor");

    panel->knob.setWantsKeyboardFocus (true);
    clickAt (*editor, knobCentre());
    panel->knob.grabKeyboardFocus();
    EXPECT_TRUE (pumpUntil ([&]
                            { return shifter == nullptr; },
                            2000));
}
