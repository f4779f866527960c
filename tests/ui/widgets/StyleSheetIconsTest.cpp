#include "core/shared/SharedDataTestSupport.h"

#include "UiSnapshot.h"
#include "ui/widgets/StyleSheet.h"

#include <gtest/gtest.h>

namespace
{
// Icons whose fill is a named colour at the text's brightness.
const int starredFills[] = { 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 13, 14, 15, 16, 17, 20, 22, 23, 25, 27, 30, 32, 34,
                             35, 37, 39, 42, 45, 47, 50, 52, 54, 56, 57, 58, 59, 60, 62, 63, 64, 65, 66, 68, 70, 71, 72,
                             73, 74, 75, 76, 77, 81, 82, 83, 84, 85, 87, 88, 89, 91, 92, 93, 94 };

const juce::Colour lightSeed { 0xffe8eef4 };
} // namespace

TEST (StyleSheetIcons, GetIconHandsOutOnlyTheFilledRecords)
{
    StyleSheet sheet;
    for (int index : { -1, 106, 200, 2 })
        EXPECT_EQ (sheet.getIcon (index), nullptr) << index;

    auto menu = sheet.getIcon (46);
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (menu->getPath().getBounds(), sheet.icons[45].getPath().getBounds()) << "record 46 holds the menu bars";
    EXPECT_NE (menu->getPath().getBounds(), sheet.icons[46].getPath().getBounds());

    // Each filled record copies its icon's shape and colours.
    const std::pair<int, int> records[] = { { 0, 0 }, { 1, 1 }, { 5, 5 }, { 6, 6 }, { 20, 20 }, { 46, 45 }, { 62, 61 }, { 79, 78 }, { 86, 94 }, { 92, 91 }, { 105, 105 } };
    int filled = 0;
    for (int index = 0; index < StyleSheet::numIcons; ++index)
        filled += sheet.getIcon (index) != nullptr ? 1 : 0;
    EXPECT_EQ (filled, (int) std::size (records));

    for (const auto& [record, icon] : records)
    {
        SCOPED_TRACE (record);
        auto drawable = sheet.getIcon (record);
        ASSERT_NE (drawable, nullptr);
        EXPECT_EQ (drawable->getPath().getBounds(), sheet.icons[(size_t) icon].getPath().getBounds());
        EXPECT_EQ (drawable->getFill().colour, sheet.icons[(size_t) icon].getFill().colour);
        EXPECT_EQ (drawable->getStrokeType().getStrokeThickness(), sheet.icons[(size_t) icon].getStrokeType().getStrokeThickness());
    }

    // A record list of the wrong size is put right before the lookup.
    sheet.iconRecords.resize (3);
    EXPECT_EQ (sheet.getIcon (46), nullptr) << "the new slots are empty";
    EXPECT_EQ ((int) sheet.iconRecords.size(), StyleSheet::numIcons);
}

TEST (StyleSheetIcons, EveryIconHasAShapeInsideItsBoxAndAllPaintIntoOneSheet)
{
    StyleSheet sheet;
    for (int index = 0; index < StyleSheet::numIcons; ++index)
    {
        SCOPED_TRACE (index);
        const auto bounds = sheet.icons[(size_t) index].getPath().getBounds();
        EXPECT_FALSE (bounds.isEmpty());
        EXPECT_TRUE (StyleSheet::getIconBox (index).expanded (0.01f).contains (bounds))
            << bounds.toString() << " in " << StyleSheet::getIconBox (index).toString();
    }

    constexpr int cell = 24, gap = 4, columns = 12;
    const int rows = (StyleSheet::numIcons + columns - 1) / columns;
    const auto image = tamberlo::test::drawAndSnapshot (columns * (cell + gap), rows * (cell + gap), "icons",
                                                        [&] (juce::Graphics& g)
                                                        {
                                                            g.fillAll (sheet.getScheme().surface);
                                                            for (int index = 0; index < StyleSheet::numIcons; ++index)
                                                            {
                                                                const juce::Rectangle<float> area ((float) (index % columns * (cell + gap) + gap / 2),
                                                                                                   (float) (index / columns * (cell + gap) + gap / 2),
                                                                                                   (float) cell, (float) cell);
                                                                sheet.icons[(size_t) index].drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
                                                            }
                                                        });

    // Every cell holds some pixels other than the background.
    const auto background = image.getPixelAt (0, 0);
    for (int index = 0; index < StyleSheet::numIcons; ++index)
    {
        const int x0 = index % columns * (cell + gap) + gap / 2, y0 = index / columns * (cell + gap) + gap / 2;
        int drawn = 0;
        for (int y = y0; y < y0 + cell; ++y)
            for (int x = x0; x < x0 + cell; ++x)
                drawn += image.getPixelAt (x, y) != background ? 1 : 0;
        EXPECT_GT (drawn, 10) << "icon " << index;
    }
}

TEST (StyleSheetIcons, StarredColoursFollowTheTextBrightnessAcrossSeeds)
{
    StyleSheet sheet;
    const auto check = [&] (const char* label)
    {
        SCOPED_TRACE (label);
        const auto b = sheet.getScheme().text.getBrightness();
        for (int index : starredFills)
            EXPECT_NEAR (sheet.icons[(size_t) index].getFill().colour.getBrightness(), b, 0.01f) << "icon " << index;
        EXPECT_EQ (sheet.icons[0].getFill().colour, sheet.getScheme().text);
        EXPECT_EQ (sheet.icons[24].getFill().colour, sheet.getScheme().text);
    };

    check ("dark seed");
    const auto darkSeedText = sheet.getScheme().text.getBrightness();
    sheet.setSeedColour (lightSeed, 1.0f);
    ASSERT_LT (sheet.getScheme().text.getBrightness(), darkSeedText - 0.3f) << "a light seed gives dark text";
    check ("light seed");

    // The filter curves fade at both ends in the text colour.
    const auto& curve = sheet.icons[97].getFill();
    ASSERT_TRUE (curve.isGradient());
    EXPECT_EQ (curve.gradient->getColourAtPosition (0.0).getAlpha(), 0);
    EXPECT_EQ (curve.gradient->getColourAtPosition (0.5), sheet.getScheme().text);
    EXPECT_EQ (curve.gradient->getColourAtPosition (1.0).getAlpha(), 0);
}

TEST (StyleSheetIcons, EachRebuildDrawsANewRandomLine)
{
    StyleSheet sheet;
    const auto first = sheet.icons[86].getPath();
    sheet.buildIcons();
    const auto second = sheet.icons[86].getPath();
    EXPECT_FALSE (first == second);
    EXPECT_NEAR (first.getBounds().getWidth(), 200.0f, 0.01f) << "scaled to fit its box";
    EXPECT_NEAR (first.getBounds().getHeight(), 100.0f, 0.01f);

    int points = 0;
    for (juce::Path::Iterator it (second); it.next();)
        ++points;
    EXPECT_EQ (points, 41) << "40 random points and the end at (41, 0)";
}
