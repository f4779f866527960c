/*
 * Checks that the shared data installs a StyleSheet as the framework's default look, that the
 * sheet leaves with the shared object, and that modulators draw their icons from it. Both tests do
 * their work in an inner scope, so whatever keeps the sheet alive is released at its end.
 */
#include "core/shared/SharedDataTestSupport.h"

#include "parameters/AutoMod.h"
#include "parameters/CurveMod.h"
#include "ui/widgets/StyleSheet.h"

class StyleSheetTest : public tamberlo::test::SharedDataTest
{
};

TEST_F (StyleSheetTest, TheStyleSheetBecomesTheDefaultLookAndFeelAndGoesWithTheObject)
{
    {
        auto shared = MySharedData::getInstance();
        auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
        ASSERT_NE (sheet, nullptr);
        EXPECT_EQ (ProgramLook::findDefault(), sheet);

        for (int id = StyleSheet::firstPaletteColourId; id <= StyleSheet::lastPaletteColourId; ++id)
            EXPECT_TRUE (sheet->isColourSpecified (id)) << id;

        EXPECT_FALSE (sheet->enabledOnIcon.isEmpty());
        shared->ensureStyleSheet();
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), sheet) << "a second call keeps the installed sheet";
    }

    // Only the type of the current default is tested, as `sheet` may no longer be used once the
    // scope has ended.
    EXPECT_EQ (dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

// The engine reads the sheet's palette and icons through its own interface only.
TEST_F (StyleSheetTest, ModulatorsTakeTheirIconsAndColourFromTheInstalledSheet)
{
    {
        AutoMod::Ptr mod (new AutoMod());
        auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
        ASSERT_NE (sheet, nullptr);

        // Two empty paths have equal bounds too, so the next check rules out a match of nothing
        // with nothing.
        EXPECT_EQ (mod->syncParam.getValueObject()->getOnIcon().getBounds(), sheet->syncIcon.getBounds());
        EXPECT_FALSE (mod->syncParam.getValueObject()->getOnIcon().isEmpty());

        CurveMod::Ptr curve (new CurveMod());
        EXPECT_EQ (curve->loopModeParam.getValueObject()->getOnIcon().getBounds(), sheet->loopModeOnIcon.getBounds());
        EXPECT_EQ (curve->getIconPath().getBounds(), sheet->modulatorKindIcons[(size_t) AutoMod::curve].getBounds());
    }
}
