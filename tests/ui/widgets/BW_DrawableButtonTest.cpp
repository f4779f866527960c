/*
 * Checks when a drawable button builds its icon images and from which icon records. The tests
 * drive a counting subclass through setIcons and look-and-feel changes, then compare rebuild
 * counts, path bounds and rendered pixels. setIcons builds at once, while a look-and-feel change
 * only posts a rebuild, so the message queue has to be pumped before a new tint can be seen.
 */
#include "core/shared/SharedDataTestSupport.h"

#include "UiSnapshot.h"
#include "support/MessagePump.h"
#include "ui/widgets/BW_DrawableButton.h"
#include "ui/widgets/StyleSheet.h"

#include <gtest/gtest.h>

namespace
{
struct CountingButton : BW_DrawableButton
{
    CountingButton()
        : BW_DrawableButton ("tool", juce::DrawableButton::ImageFitted)
    {
    }

    void handleAsyncUpdate() override
    {
        // Counts the direct run made by setIcons as well as those delivered by the message loop.
        ++rebuilds;
        BW_DrawableButton::handleAsyncUpdate();
    }

    int rebuilds = 0;
};

class BW_DrawableButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        button.setLookAndFeel (&sheet);
        button.setSize (40, 40);
    }
    void TearDown() override { button.setLookAndFeel (nullptr); }

    juce::Colour iconColour()
    {
        const auto image = button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
        // The middle of the menu icon's middle bar.
        return image.getPixelAt (20, 20);
    }

    // Declared before the button so that it is destroyed after it.
    StyleSheet sheet;
    CountingButton button;
};
} // namespace

TEST_F (BW_DrawableButtonTest, SetIconsFillsOnlyTheGivenStates)
{
    button.setIcons (86, -1, -1, -1, -1, -1, -1, -1);
    EXPECT_TRUE (button.iconsSet);
    ASSERT_NE (button.getNormalImage(), nullptr);
    // The framework's getters fall back to the normal image for a state without one.
    EXPECT_EQ (button.getOverImage(), button.getNormalImage());
    EXPECT_EQ (button.getDownImage(), button.getNormalImage());
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (button.getCurrentImage(), button.getNormalImage()) << "no image of its own when on";
    button.setToggleState (false, juce::dontSendNotification);

    auto* normal = dynamic_cast<juce::DrawablePath*> (button.getNormalImage());
    ASSERT_NE (normal, nullptr);
    // Number and slot can differ: 86 resolves to icons[94], while 2 further down lands on
    // icons[2].
    EXPECT_EQ (normal->getPath().getBounds(), sheet.icons[94].getPath().getBounds()) << "record 86 is the automation chart";

    // A number without a record of its own shows the icon of that number.
    button.setIcons (2, 46, -1, -1, -1, -1, -1, -1);
    // Fetched again because the button owns its drawables, and the earlier one need not outlive a
    // second setIcons.
    normal = dynamic_cast<juce::DrawablePath*> (button.getNormalImage());
    ASSERT_NE (normal, nullptr);
    EXPECT_EQ (normal->getPath().getBounds(), sheet.icons[2].getPath().getBounds());
    EXPECT_NE (button.getOverImage(), nullptr);
}

TEST_F (BW_DrawableButtonTest, ASeedChangeReTintsOnTheNextTurnAndABurstRebuildsOnce)
{
    button.setIcons (46, -1, -1, -1, -1, -1, -1, -1);
    EXPECT_EQ (button.rebuilds, 1);
    const auto before = iconColour();
    tamberlo::test::paintAndSnapshot (button, "icon-button-dark");

    sheet.setSeedColour (juce::Colour (0xffe8eef4), 1.0f);
    // Triggers coalesce while an update is pending, so ten changes add one rebuild to the one from
    // setIcons: 1 + 1 = 2.
    for (int i = 0; i < 10; ++i)
        button.sendLookAndFeelChange();
    EXPECT_EQ (iconColour(), before) << "nothing changes before the message loop turns";
    ASSERT_TRUE (tamberlo::test::pumpPostedCalls());
    EXPECT_EQ (button.rebuilds, 2) << "ten changes, one rebuild";

    const auto after = iconColour();
    EXPECT_NE (after, before);
    EXPECT_NEAR (after.getBrightness(), sheet.getScheme().text.getBrightness(), 0.15f);
    tamberlo::test::paintAndSnapshot (button, "icon-button-light");
}

TEST_F (BW_DrawableButtonTest, AButtonNeverGivenIconsKeepsNone)
{
    button.sendLookAndFeelChange();
    ASSERT_TRUE (tamberlo::test::pumpPostedCalls());
    // Without icons the change does not even post a rebuild, so the count stays at zero after the
    // pump.
    EXPECT_EQ (button.rebuilds, 0);
    EXPECT_FALSE (button.iconsSet);
    EXPECT_EQ (button.getNormalImage(), nullptr);
}

TEST_F (BW_DrawableButtonTest, DestroyedWithARebuildPendingIsSafe)
{
    auto doomed = std::make_unique<BW_DrawableButton> ("doomed", juce::DrawableButton::ImageFitted);
    doomed->setLookAndFeel (&sheet);
    doomed->setIcons (0, 1, -1, -1, -1, -1, -1, -1);
    doomed->sendLookAndFeelChange();
    EXPECT_TRUE (doomed->isUpdatePending());
    doomed->setLookAndFeel (nullptr);
    doomed.reset();
    // The rebuild was still pending when the button died. AsyncUpdater cancels it on destruction,
    // so turning the loop here must not reach the deleted object.
    EXPECT_TRUE (tamberlo::test::pumpPostedCalls());
}
