/*
 * Checks the icon table of a StyleSheet: which icon a number leads to, whether each shape fits its
 * box and paints visibly, and how fills follow a change of seed. A number can reach an icon in two
 * ways, through the records (getIcon) or straight from the table (getTableIcon), and the first
 * test holds the two against each other. Each test builds its own sheet, so a resized record list
 * or a new seed does not reach the next test.
 */
#include "core/shared/SharedDataTestSupport.h"

#include "UiSnapshot.h"
#include "ui/widgets/StyleSheet.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// Icons whose fill is a named colour at the text's brightness.
const int starredFills[] = { 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 13, 14, 15, 16, 17, 20, 22, 23, 25, 27, 30, 32, 34,
                             35, 37, 39, 42, 45, 47, 50, 52, 54, 56, 57, 58, 59, 60, 62, 63, 64, 65, 66, 68, 70, 71, 72,
                             73, 74, 75, 76, 77, 81, 82, 83, 84, 85, 87, 88, 89, 91, 92, 93, 94 };

const juce::Colour lightSeed { 0xffe8eef4 };
} // namespace

TEST (StyleSheetIcons, GetIconHandsOutTheRecordsElseTheIconOfThatNumber)
{
    StyleSheet sheet;
    // One number below the table and two above it. Both lookups must answer null here, not a
    // clamped or substitute icon.
    for (int index : { -1, 106, 200 })
    {
        EXPECT_EQ (sheet.getIcon (index), nullptr) << index;
        EXPECT_EQ (sheet.getTableIcon (index), nullptr) << index;
    }

    // A record's number need not be its icon's number: record 46 leads to icon 45. The second
    // check on the bounds shows that icons 45 and 46 differ, without which the first would prove
    // nothing.
    auto menu = sheet.getIcon (46);
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (menu->getPath().getBounds(), sheet.icons[45].getPath().getBounds()) << "record 46 holds the menu bars";
    EXPECT_NE (menu->getPath().getBounds(), sheet.icons[46].getPath().getBounds());

    // Each filled record copies its icon's shape and colours; every other number is its own icon
    // (the store's play and playing marks, a tile's explore and download, the place toggles...).
    const std::map<int, int> records { { 0, 0 }, { 1, 1 }, { 5, 5 }, { 6, 6 }, { 20, 20 }, { 46, 45 }, { 62, 61 }, { 79, 78 }, { 86, 94 }, { 92, 91 }, { 105, 105 } };
    // A number in the map is compared with the icon it maps to, so 62 with icon 61 and 86 with
    // icon 94. A number not in the map, such as 63, is compared with the icon of the same number.
    for (int index = 0; index < StyleSheet::numIcons; ++index)
    {
        SCOPED_TRACE (index);
        const auto found = records.find (index);
        const auto& icon = sheet.icons[(size_t) (found != records.end() ? found->second : index)];
        auto drawable = sheet.getIcon (index);
        ASSERT_NE (drawable, nullptr);
        EXPECT_EQ (drawable->getPath().getBounds(), icon.getPath().getBounds());
        EXPECT_EQ (drawable->getFill().colour, icon.getFill().colour);
        EXPECT_EQ (drawable->getStrokeType().getStrokeThickness(), icon.getStrokeType().getStrokeThickness());

        // The table lookup passes the records by: 46 gives icon 46 here, where getIcon gives icon
        // 45.
        auto own = sheet.getTableIcon (index);
        ASSERT_NE (own, nullptr);
        EXPECT_EQ (own->getPath().getBounds(), sheet.icons[(size_t) index].getPath().getBounds());
    }

    // A record list of the wrong size is put right before the lookup.
    sheet.iconRecords.resize (3);
    // Cutting the list to 3 drops record 46 along with the others from 3 up. The lookup must grow
    // the list back to full size first, and as slot 46 is then empty it falls back to icon 46, no
    // longer 45.
    auto pages = sheet.getIcon (46);
    ASSERT_NE (pages, nullptr);
    EXPECT_EQ (pages->getPath().getBounds(), sheet.icons[46].getPath().getBounds()) << "the new slots are empty";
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
        // The box is widened by a hundredth of a unit to leave room for float rounding in the
        // path's coordinates.
        EXPECT_TRUE (StyleSheet::getIconBox (index).expanded (0.01f).contains (bounds))
            << bounds.toString() << " in " << StyleSheet::getIconBox (index).toString();
    }

    constexpr int cell = 24, gap = 4, columns = 12;
    // Rounded up so that a part-filled last row still gets its height: 13 icons in 12 columns
    // would need (13 + 11) / 12 = 2 rows.
    const int rows = (StyleSheet::numIcons + columns - 1) / columns;
    const auto image = tamberlo::test::drawAndSnapshot (columns * (cell + gap), rows * (cell + gap), "icons",
                                                        [&] (juce::Graphics& g)
                                                        {
                                                            g.fillAll (sheet.getScheme().surface);
                                                            for (int index = 0; index < StyleSheet::numIcons; ++index)
                                                            {
                                                                // Cells lie 28 pixels apart with the icon set in by
                                                                // 2. Icon 13 is in column 1 of row 1, so its area
                                                                // starts at (30, 30).
                                                                const juce::Rectangle<float> area ((float) (index % columns * (cell + gap) + gap / 2),
                                                                                                   (float) (index / columns * (cell + gap) + gap / 2),
                                                                                                   (float) cell, (float) cell);
                                                                sheet.icons[(size_t) index].drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
                                                            }
                                                        });

    // Every cell holds some pixels other than the background, and they read at about the text's
    // brightness: no icon is a dark rim on the dark surface (the ramp of 33 is the accent colour,
    // the share icon 21 is outlined in the background's).
    const auto background = image.getPixelAt (0, 0);
    const auto b = sheet.getScheme().text.getBrightness();
    for (int index = 0; index < StyleSheet::numIcons; ++index)
    {
        // This must stay the same arithmetic as in the painting above, else pixels of a
        // neighbouring icon or of the gap are counted.
        const int x0 = index % columns * (cell + gap) + gap / 2, y0 = index / columns * (cell + gap) + gap / 2;
        int drawn = 0;
        float brightness = 0.0f;
        for (int y = y0; y < y0 + cell; ++y)
            for (int x = x0; x < x0 + cell; ++x)
                if (const auto pixel = image.getPixelAt (x, y); pixel != background)
                {
                    ++drawn;
                    brightness += pixel.getBrightness();
                }
        // A cell has 24 x 24 = 576 pixels, so even a thin outline passes 10.
        EXPECT_GT (drawn, 10) << "icon " << index;
        // An empty cell has failed already; the test of drawn keeps it from dividing by zero. The
        // mean takes in soft edge pixels blended with the surface, which is why half the text's
        // brightness is enough.
        if (drawn > 0 && index != 21 && index != 33)
            EXPECT_GT (brightness / (float) drawn, 0.5f * b) << "icon " << index;
    }
}

TEST (StyleSheetIcons, StarredColoursFollowTheTextBrightnessAcrossSeeds)
{
    StyleSheet sheet;
    // The scheme is read anew on each call, so the same check serves before and after the seed
    // changes.
    const auto check = [&] (const char* label)
    {
        SCOPED_TRACE (label);
        const auto b = sheet.getScheme().text.getBrightness();
        // Only the brightness has to match, the hue is free. The tolerance of 0.01 is about two
        // and a half steps of an 8-bit channel.
        for (int index : starredFills)
            EXPECT_NEAR (sheet.icons[(size_t) index].getFill().colour.getBrightness(), b, 0.01f) << "icon " << index;
        EXPECT_EQ (sheet.icons[0].getFill().colour, sheet.getScheme().text);
        EXPECT_EQ (sheet.icons[24].getFill().colour, sheet.getScheme().text);
    };

    check ("dark seed");
    const auto darkSeedText = sheet.getScheme().text.getBrightness();
    sheet.setSeedColour (lightSeed, 1.0f);
    // Fills left over from the dark seed can only fail the second check if the text's brightness
    // has really moved, so the test stops here if it has not.
    ASSERT_LT (sheet.getScheme().text.getBrightness(), darkSeedText - 0.3f) << "a light seed gives dark text";
    check ("light seed");

    // The filter curves fade at both ends in the text colour.
    const auto& curve = sheet.icons[97].getFill();
    // A fill without a gradient has a null gradient pointer, so this has to stop the test before
    // the lines below read through it.
    ASSERT_TRUE (curve.isGradient());
    EXPECT_EQ (curve.gradient->getColourAtPosition (0.0).getAlpha(), 0);
    EXPECT_EQ (curve.gradient->getColourAtPosition (0.5), sheet.getScheme().text);
    EXPECT_EQ (curve.gradient->getColourAtPosition (1.0).getAlpha(), 0);
}

TEST (StyleSheetIcons, EachRebuildDrawsANewRandomLine)
{
    StyleSheet sheet;
    // Plain auto makes a copy of the path. A reference could follow the icon into the rebuild and
    // compare the new line with itself.
    const auto first = sheet.icons[86].getPath();
    sheet.buildIcons();
    const auto second = sheet.icons[86].getPath();
    EXPECT_FALSE (first == second);
    EXPECT_NEAR (first.getBounds().getWidth(), 200.0f, 0.01f) << "scaled to fit its box";
    EXPECT_NEAR (first.getBounds().getHeight(), 100.0f, 0.01f);

    // The iterator visits the starting point as an element too, and would also visit a closing
    // one, so a count of 41 shows that the line is left open.
    int points = 0;
    for (juce::Path::Iterator it (second); it.next();)
        ++points;
    EXPECT_EQ (points, 41) << "40 random points and the end at (41, 0)";
}
