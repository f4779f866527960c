#include "ui/shell/ColorShifter.h"

#include "ShellEvents.h"
#include "TextCuts.h"
#include "UiSnapshot.h"
#include "ui/widgets/StyleSheet.h"

#include <gtest/gtest.h>

using namespace tamberlo::test;

namespace
{
class ColorShifterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sheet.glowColour = juce::Colour::fromHSV (0.3f, 0.475f, 1.0f, 1.0f);
        sheet.lightColour = juce::Colour::fromHSV (0.6f, 0.2f, 1.0f, 1.0f);
        sheet.glowContrast = 0.8f;
        sheet.lightIntensity = 0.6f;
        shifter = std::make_unique<ColorShifter> (juce::Colour::fromHSV (0.55f, 0.5f, 0.3f, 1.0f));
        shifter->setLookAndFeel (&sheet);
        // The constructor read the default look; this test's sheet is the one it edits.
        shifter->glowColour = sheet.glowColour;
        shifter->lightColour = sheet.lightColour;
        shifter->setBounds (0, 0, panelWidth, panelHeight);
    }
    void TearDown() override
    {
        shifter->setLookAndFeel (nullptr);
        shifter.reset();
    }

    static constexpr int panelWidth = 210, panelHeight = 280;
    StyleSheet sheet;
    std::unique_ptr<ColorShifter> shifter;
};
} // namespace

// Glow saturation is shown over 0..0.95: 0.475 sits in the middle.
TEST_F (ColorShifterTest, GlowSaturationLoadsOnItsOwnScale)
{
    shifter->select (ColorShifter::glow);
    EXPECT_NEAR (shifter->saturationSlider.getValue(), 0.5, 1.0e-3);
    EXPECT_NEAR (shifter->levelSlider.getValue(), 0.8, 1.0e-3) << "the glow's third slider is its contrast";
    paintAndSnapshot (*shifter, "ColorShifter glow");
}

// The glow's third slider is the palette's contrast; the ambient and light swatches rebuild at 0.5.
TEST_F (ColorShifterTest, TheGlowContrastRebuildsThePaletteOthersUseHalf)
{
    shifter->select (ColorShifter::glow);
    const auto background = sheet.findColour (10000);
    shifter->levelSlider.setValue (1.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (sheet.contrast, 1.0f);
    EXPECT_FLOAT_EQ (sheet.glowContrast, 1.0f);
    EXPECT_NE (sheet.findColour (10000), background) << "the whole palette was rebuilt";

    for (const auto swatch : { ColorShifter::ambient, ColorShifter::light })
    {
        SCOPED_TRACE (swatch);
        sheet.contrast = 0.9f;
        shifter->select (swatch);
        EXPECT_FLOAT_EQ (sheet.contrast, 0.5f);
        EXPECT_FLOAT_EQ (sheet.glowContrast, 1.0f) << "kept";
    }
    EXPECT_EQ (sheet.findColour (10005), shifter->glowColour);
    EXPECT_EQ (sheet.findColour (10036), shifter->lightColour);
}

// Presses reach the panel from its sliders too; their positions count in the panel's own
// coordinates, so none lands on a swatch.
TEST_F (ColorShifterTest, APressOnASliderNeverChangesTheSelection)
{
    shifter->select (ColorShifter::light);
    for (auto* slider : { &shifter->hueSlider, &shifter->saturationSlider, &shifter->levelSlider })
        for (const auto x : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
        {
            const juce::Point<float> at (x * (float) (slider->getWidth() - 1), 10.0f);
            shifter->mouseDown (pressOn (*slider, at));
            EXPECT_EQ (shifter->getSelected(), ColorShifter::light) << "at " << at.toString();
        }

    const auto glowSwatch = shifter->getSwatchBounds (ColorShifter::glow).getCentre();
    shifter->mouseDown (pressOn (*shifter, glowSwatch));
    EXPECT_EQ (shifter->getSelected(), ColorShifter::glow) << "a press on a swatch selects it";
}

// The sliders' titles read on a dark seed and stand clear of the swatches' names: "Hue" lies left
// of them, in the text's brightness.
TEST_F (ColorShifterTest, SliderTitlesReadAndStandClearOfTheSwatchNames)
{
    shifter->seedColour = juce::Colour::fromHSV (0.6f, 0.5f, 0.08f, 1.0f);
    const auto image = paintAndSnapshot (*shifter, "ColorShifter titles");
    const auto titleTop = shifter->hueSlider.getY() - 14;
    const auto namesLeft = (int) shifter->getSwatchBounds (0).getX() - 4;
    const auto namesRight = (int) shifter->getSwatchBounds (ColorShifter::numSwatches - 1).getRight() + 4;

    int titleLit = 0, underNames = 0;
    // Below the names' own letters, which reach into the title's first rows.
    for (int y = titleTop + 5; y < titleTop + 12; ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.5f)
                (x >= namesLeft && x < namesRight ? underNames : titleLit)++;
    EXPECT_GT (titleLit, 15) << "\"Hue\" reads";
    EXPECT_EQ (underNames, 0) << "nothing under the swatches' names";

    // The swatches' names are whole: the recorded glyphs hold no "...".
    EXPECT_FALSE (drawsEllipsis ([&] (juce::Graphics& gr)
                                 { shifter->paint (gr); },
                                 shifter->getWidth(), shifter->getHeight()));
}
