/*
 * Exercises the row of quick-launch slots on a real built-in effect, which holds both the name of
 * the loaded preset and the names kept in the slots. Mouse presses are passed straight to the slot
 * buttons, so nothing has to be on screen. The row can be thrown away and made again, so what a
 * slot keeps has to be found in the effect.
 */
#include "ui/shell/PresetQuickLaunch.h"

#include "ShellEvents.h"
#include "UiSnapshot.h"
#include "core/chain/GainProcessor.h"
#include "core/processor/InternalPlugin.h"

#include <gtest/gtest.h>

using namespace tamberlo::test;

namespace
{
class PresetQuickLaunchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The effect is made by its member initialiser before SetUp() runs, so it is checked here
        // ahead of its first use.
        ASSERT_NE (effect, nullptr);
        for (int i = 0; i < PresetQuickLaunch::numSlots; ++i)
            effect->setQuickLaunchName (i, {});
    }

    // Writes the name straight into the state tree; no preset is really loaded.
    void setLoadedPreset (const juce::String& name) { effect->getStateTree().setProperty ("loaded_preset", name, nullptr); }

    std::unique_ptr<InternalPlugin> effect { InternalPlugin::createEffect (GainProcessor::typeId) };
};
} // namespace

// One slot per 100 px, 4 to 10, sharing the width less 8 px.
TEST_F (PresetQuickLaunchTest, RowShowsOneSlotPerHundredPixels)
{
    // 350 gives 3 and 100 gives 1, both raised to 4; 1500 gives 15, cut to 10; 720 gives 7.
    const std::tuple<int, int> cases[] = { { 350, 4 }, { 1500, 10 }, { 720, 7 }, { 100, 4 } };
    PresetQuickLaunch row (effect.get());
    for (const auto& [width, slots] : cases)
    {
        SCOPED_TRACE (width);
        row.setBounds (0, 0, width, PresetQuickLaunch::rowHeight);
        int visible = 0;
        for (auto* button : row.buttons)
            visible += button->isVisible() ? 1 : 0;
        EXPECT_EQ (visible, slots);
        // For 720 px this is 712 / 7, about 101.7. Buttons sit on whole pixels, so the distance
        // between two may be off by up to one.
        const auto slotWidth = (float) (width - 8) / (float) slots;
        EXPECT_NEAR ((float) row.buttons[1]->getX() - (float) row.buttons[0]->getX(), slotWidth, 1.0f);
    }
    row.setBounds (0, 0, 350, PresetQuickLaunch::rowHeight);
    EXPECT_NEAR ((float) row.buttons[0]->getWidth(), 85.5f, 0.5f);
}

TEST_F (PresetQuickLaunchTest, SlotsTakeTheLoadedPresetEmptyFromTheirCrossAndOutliveTheRow)
{
    {
        PresetQuickLaunch row (effect.get());
        row.setBounds (0, 0, 720, PresetQuickLaunch::rowHeight);
        auto& first = *row.buttons[0];
        auto& second = *row.buttons[1];

        setLoadedPreset ({});
        // 20 px from the left is well clear of the cross, which sits at the right end.
        first.mouseDown (pressOn (first, { 20.0f, 10.0f }));
        EXPECT_TRUE (first.isEmpty()) << "nothing loaded: the slot stays empty";

        setLoadedPreset ("Warm Room");
        first.mouseDown (pressOn (first, { 20.0f, 10.0f }));
        EXPECT_EQ (first.presetName, "Warm Room");
        EXPECT_TRUE (first.isLoaded()) << "the playing preset is highlighted";

        // Takes the same preset while it is still the loaded one; the reopened row is checked for
        // it at the end.
        second.mouseDown (pressOn (second, { 20.0f, 10.0f }));
        setLoadedPreset ("Cold Hall");
        // The slot keeps its name, but the highlight goes as soon as another preset is loaded.
        EXPECT_FALSE (first.isLoaded());
        paintAndSnapshot (row, "PresetQuickLaunch");

        // The cross empties the slot and loads nothing.
        first.mouseDown (pressOn (first, { (float) first.getWidth() - 10.0f, 10.0f }));
        EXPECT_TRUE (first.isEmpty());
        EXPECT_EQ (first.presetIndex, -1);
        EXPECT_EQ (effect->getLoadedPresetName(), "Cold Hall");
    }

    // The first row is gone, so the new one can know the names only from the effect. It shows that
    // emptying a slot is kept as well as filling one.
    PresetQuickLaunch reopened (effect.get());
    EXPECT_TRUE (reopened.buttons[0]->isEmpty());
    EXPECT_EQ (reopened.buttons[1]->presetName, "Warm Room");
}
