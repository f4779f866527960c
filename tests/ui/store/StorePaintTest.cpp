/*
 * Builds browser panels, or single rows and tiles, from hand-made value trees, puts them in a
 * chosen state and checks their sizes, text and painted pixels. Tests that read the browser's
 * columns or overlays settle it first, so that queued requests and workers are done before packs
 * are added or pictures compared. State is then set directly, through presses, toggles and public
 * fields, and a snapshot is painted. The offline test also changes the service address and the
 * shared online flag, and puts both back before it goes on.
 */
#include "KeptPictures.h"
#include "StoreTestSupport.h"
#include "UiSnapshot.h"
#include "ui/widgets/StyleSheet.h"

#include <map>

using namespace tamberlo::test;

namespace
{
using StorePaint = StoreFixture;

// Presets first, so the "All" pack that holds them all is the first tile.
void fillBrowser (SearchLayout& browser, int packs, int presets)
{
    // Presets are dealt out to three packs in turn: 40 of them put 14 in Pack 0 and 13 each in
    // Pack 1 and Pack 2.
    for (int i = 0; i < presets; ++i)
    {
        auto item = makePreset ("Preset " + juce::String (i), 3000 + i, "Pack " + juce::String (i % 3));
        // The quoted tag holds a comma, so splitting at bare commas would make four tags out of
        // three.
        item.setProperty ("tags", "warm,bass,\"lo, fi\"", nullptr);
        browser.addPreset ("Pack " + juce::String (i % 3), item, false);
    }
    // The first three names are ones the presets above already used, so these packs meet existing
    // entries of the same name.
    for (int i = 0; i < packs; ++i)
        browser.addPack (makePack ("Pack " + juce::String (i), 2000 + i));
}

// Samples every second pixel both ways, so a 120 x 40 area is judged by 60 x 20 = 1200 pixels. An
// empty area gives 0 instead of dividing by zero.
float meanBrightness (const juce::Image& image, juce::Rectangle<int> area)
{
    float sum = 0.0f;
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); y += 2)
        for (int x = area.getX(); x < area.getRight(); x += 2, ++n)
            sum += image.getPixelAt (x, y).getBrightness();
    return n > 0 ? sum / (float) n : 0.0f;
}
} // namespace

TEST_F (StorePaint, BrowserWithPacksPresetsAndClips)
{
    for (auto* processor : { &tamberlo, &player })
    {
        SCOPED_TRACE (processor->getName());
        auto panel = openPanel (*processor);
        auto& browser = panel->browser;
        ASSERT_TRUE (settle (browser));
        // Online goes down silently and the local toggle notifies, so whatever listens to it
        // already finds both places off.
        browser.onlineButton.setToggleState (false, juce::dontSendNotification);
        browser.localButton.setToggleState (false, juce::sendNotificationSync);
        fillBrowser (browser, 25, 40);
        ASSERT_TRUE (pumpPostedCalls());
        auto& cols = browser.columns;
        pressChild (cols, *cols.packColumn.items[0], { 5.0f, 5.0f });
        ASSERT_TRUE (pumpPostedCalls());
        // Ten tiles stand for more than 25 packs, so the column does not build a tile for each
        // pack it was given.
        EXPECT_EQ (cols.packColumn.items.size(), 10);
        EXPECT_EQ (cols.presetColumn.items.size(), 40) << "the \"All\" pack lists every preset";
        paintAndSnapshot (*panel, processor == &tamberlo ? "PresetBrowserLayout presets" : "PresetBrowserLayout clips");
    }
}

// After the animation a selected tile is min(200, width) high, the others half the width.
TEST_F (StorePaint, TileHeightsSettleOnTheirTargets)
{
    auto panel = openPanel (tamberlo);
    auto& browser = panel->browser;
    ASSERT_TRUE (settle (browser));
    for (int i = 0; i < 3; ++i)
        browser.addPack (makePack ("Tile " + juce::String (i), 10 + i));
    ASSERT_TRUE (pumpPostedCalls());
    auto& column = browser.columns.packColumn;
    // At width 150 the selected tile ends 150 high and the others 75; at 260 the cap applies,
    // giving 200 and 130.
    for (const int width : { 150, 260 })
    {
        SCOPED_TRACE (width);
        column.setSize (width, column.getHeight());
        column.setSelectedPack (column.items[1]->pack);
        // Heights are in between while the column's timer runs, so they are read only after it has
        // stopped.
        ASSERT_TRUE (pumpUntil ([&]
                                { return ! column.isTimerRunning(); },
                                slowWorkLimitMs));
        EXPECT_EQ (column.items[1]->getHeight(), juce::jmin (200, width));
        EXPECT_EQ (column.items[0]->getHeight(), width / 2);
        EXPECT_EQ (column.items[2]->getY(), column.items[1]->getBottom() + SearchCols::PackColumn::tileGap);
    }
    paintAndSnapshot (column, "PackColumn selected");
}

// Badges are laid out right to left; a quoted tag keeps its comma; one that would begin left
// of x = 120 is dropped with all before it.
TEST_F (StorePaint, RowTagsBecomeBadgesRightToLeft)
{
    using Row = SearchCols::PresetColumn::PresetItem;
    // Expected tags stand in layout order, so the last tag of the property comes first. At width
    // 190 just "four" still begins at or right of the limit.
    const std::tuple<int, juce::StringArray> cases[] = {
        { 400, { "four", "two, three", "one" } },
        { 190, { "four" } },
    };
    for (const auto& [width, expected] : cases)
    {
        SCOPED_TRACE (width);
        // The blanks around the commas are part of the test: the expected tags have neither the
        // outer blanks nor the quotes.
        Row row (makePreset ("Tagged", 1).setProperty ("tags", "one, \"two, three\" ,four", nullptr));
        row.setSize (width, 20);
        const auto badges = row.layOutTags();
        juce::StringArray tags;
        for (const auto& badge : badges)
        {
            tags.add (badge.first);
            EXPECT_GE (badge.second.getX(), (float) Row::tagsLeftLimit);
        }
        EXPECT_EQ (tags, expected);
        // The narrow row keeps a single badge, so there is no gap to measure there.
        if (badges.size() > 1)
            EXPECT_NEAR (badges[0].second.getX() - 4.0f, badges[1].second.getRight(), 0.01f) << "4 px apart";
    }

    const juce::StringArray states { "plain", "selected", "hovered", "busy" };
    std::map<juce::String, juce::Image> shots;
    for (const auto& state : states)
    {
        Row row (makePreset ("Row " + state, 2).setProperty ("tags", "one, \"two, three\" ,four", nullptr).setProperty ("preview_link", "https://x/a_p.mp3", nullptr));
        row.setSize (400, 20);
        row.selected = state == "selected";
        // A counter of 0 gives the hovered look and 100 the resting one, so no mouse or running
        // fade is needed.
        row.fadeCounter = state == "hovered" ? 0 : 100;
        row.busy = state == "busy";
        shots[state] = paintAndSnapshot (row, "PresetItem " + state);
    }
    // Selected and hovered rows are told apart at a glance: the selected one's left edge and rim.
    const auto& selected = shots["selected"];
    const auto& hovered = shots["hovered"];
    // In a 400 x 20 row, (1, 10) lies halfway down the left edge and (200, 0) in the middle of the
    // top rim. Brightness runs from 0 to 1, so 0.2 is a fifth of the scale.
    for (const auto& at : { juce::Point<int> (1, 10), juce::Point<int> (200, 0) })
        EXPECT_GT (std::abs (selected.getPixelAt (at.x, at.y).getBrightness() - hovered.getPixelAt (at.x, at.y).getBrightness()), 0.2f)
            << at.toString();
}

// Rows and tiles keep their pictures between paints: after any change of what they show, the
// kept one paints what a fresh one paints.
TEST_F (StorePaint, KeptRowAndTilePicturesFollowEachChange)
{
    using Row = SearchCols::PresetColumn::PresetItem;
    using Tile = SearchCols::PackColumn::PackItem;
    // The gradient runs from the colour at the top left to black at the bottom right, so pixels
    // differ by place and a wrongly scaled copy does not match.
    const auto artwork = [] (juce::Colour c)
    {
        juce::Image image (juce::Image::ARGB, 256, 256, true);
        juce::Graphics g (image);
        g.setGradientFill ({ c, 0, 0, juce::Colours::black, 256, 256, false });
        g.fillAll();
        return image;
    };
    const auto preset = []
    { return makePreset ("Row", 2).setProperty ("tags", "one,two", nullptr).setProperty ("preview_link", "https://x/a_p.mp3", nullptr); };

    // Each entry alters one input of the row's picture: a state field, a tree property, a colour
    // or the size. An input without an entry here could leave a stale picture unnoticed, so new
    // ones belong in this list.
    const std::pair<const char*, std::function<void (Row&)>> rowChanges[] = {
        { "selected", [] (Row& r)
          { r.selected = true; } },
        { "hovered", [] (Row& r)
          { r.fadeCounter = 0; } },
        { "busy", [] (Row& r)
          { r.busy = true; } },
        { "name", [] (Row& r)
          { r.item.setProperty ("name", "Renamed", nullptr); } },
        { "tags", [] (Row& r)
          { r.item.setProperty ("tags", "three", nullptr); } },
        { "badge colour", [] (Row& r)
          { r.setColour (10020, juce::Colours::red); } },
        { "text colour", [] (Row& r)
          { r.setColour (10006, juce::Colours::yellow); } },
        { "size", [] (Row& r)
          { r.setSize (300, 24); } },
    };
    for (const auto& [name, change] : rowChanges)
    {
        SCOPED_TRACE (name);
        // Calling preset() twice gives two separate trees. Copies of a ValueTree share their data,
        // so with one tree a rename meant for one row could reach both.
        Row kept (preset()), fresh (preset());
        kept.setSize (400, 20);
        expectKeptPictureFollows (kept, fresh, change);
    }

    const std::pair<const char*, std::function<void (Tile&)>> tileChanges[] = {
        { "artwork", [&] (Tile& t)
          { t.image = artwork (juce::Colours::green); } },
        { "size", [] (Tile& t)
          { t.setSize (120, 160); } },
    };
    for (const auto& [name, change] : tileChanges)
    {
        SCOPED_TRACE (name);
        Tile kept (makePack ("Tile", 7)), fresh (makePack ("Tile", 7));
        // Both tiles start from the same red picture; the artwork change then assigns a new image
        // object and does not draw into this one.
        kept.image = fresh.image = artwork (juce::Colours::red);
        kept.setSize (150, 150);
        expectKeptPictureFollows (kept, fresh, change);
    }
}

// The box's line: title, then pack and author parts only when known; "Load" only for presets.
TEST_F (StorePaint, PropertiesBoxDescribesTheFocusedResult)
{
    auto panel = openPanel (tamberlo);
    auto& box = panel->propertiesBox;
    juce::ValueTree parent ("pack");
    parent.setProperty ("name", "Parent Pack", nullptr);
    auto child = juce::ValueTree ("object").setProperty ("name", "Child", nullptr);
    // The child has no pack property of its own, so its line has to take the pack's name from the
    // tree it sits in.
    parent.appendChild (child, nullptr);

    // The name may come from "title", "name" or "pack_name". The first and fourth items are both
    // "object" trees yet differ in the Load button, so the type alone does not decide it. The bare
    // preset gives an empty line, but the box still shows.
    const std::tuple<juce::ValueTree, juce::String, bool> cases[] = {
        { juce::ValueTree ("object").setProperty ("title", "title", nullptr).setProperty ("pack", "p", nullptr).setProperty ("artist", "a", nullptr), "title     Pack: p     By: a", true },
        { makePack ("Drums", 4).setProperty ("producer", "Dee", nullptr), "Drums     By: Dee", false },
        { juce::ValueTree ("pack").setProperty ("pack_name", "Named", nullptr), "Named", false },
        { child, "Child     Pack: Parent Pack", false },
        { juce::ValueTree ("preset"), "", true },
    };
    for (const auto& [item, line, load] : cases)
    {
        SCOPED_TRACE (line);
        panel->setFocusedItem (item);
        EXPECT_EQ (box.describe(), line);
        EXPECT_EQ (box.loadButton.isVisible(), load);
        EXPECT_TRUE (box.isVisible());
        // The browser is 60 px shorter than the panel with the box showing and 20 px shorter
        // without it, so the box costs it 40 px.
        EXPECT_EQ (panel->browser.getHeight(), panel->getHeight() - 60);
    }
    // The loop's last case is still in focus here, so this picture shows the bare preset with its
    // empty line.
    paintAndSnapshot (*panel, "PropertiesBox preset");
    panel->setFocusedItem (makePack ("Drums", 4).setProperty ("producer", "Dee", nullptr));
    paintAndSnapshot (box, "PropertiesBox pack");

    panel->browser.startSearch (true);
    EXPECT_FALSE (box.isVisible()) << "a new search hides the box";
    EXPECT_EQ (panel->browser.getHeight(), panel->getHeight() - 20);
}

// " Offline " lies over the columns while the online flag is down; the spinner while busy.
TEST_F (StorePaint, OfflineNoticeAndSpinner)
{
    auto panel = openPanel (tamberlo);
    auto& browser = panel->browser;
    ASSERT_TRUE (settle (browser));
    // A 120 x 40 area around the browser's centre, where the notice is expected.
    const juce::Rectangle<int> notice (browser.getWidth() / 2 - 60, browser.getHeight() / 2 - 20, 120, 40);

    // This picture is the baseline for both comparisons below, so it has to be taken before the
    // service goes away.
    const auto online = browser.createComponentSnapshot (browser.getLocalBounds());
    // A service that cannot be reached takes the client offline.
    ASSERT_TRUE (API_Adaptor::setServiceAddress (LoopbackService::refusedBase()));
    browser.startSearch (true);
    ASSERT_TRUE (pumpUntil ([&]
                            { return browser.isShowingOffline(); },
                            slowWorkLimitMs));
    const auto offline = paintAndSnapshot (browser, "SearchLayout offline");
    // The difference is taken without its sign, as the notice may darken or brighten the area.
    EXPECT_GT (std::abs (meanBrightness (offline, notice) - meanBrightness (online, notice)), 0.01f);
    // The address and the flag are both restored before settling; the flag is shared state that a
    // failed request has taken down.
    ASSERT_TRUE (API_Adaptor::setServiceAddress (scope.service.base()));
    MySharedData::online = true;
    ASSERT_TRUE (settle (browser));
    EXPECT_FALSE (browser.isShowingOffline());

    // A stalled answer keeps the client busy: the spinner turns beside the box, also while the
    // search's last request is the one being served.
    scope.service.script ("presets/search_packs/", { "{}", 200, "application/json", 60000 });
    // Earlier searches may have asked for the same path; clearing the hits makes the wait below
    // answer to this search alone.
    scope.service.clearHits();
    browser.startSearch (true);
    ASSERT_TRUE (browser.isBusy());
    // A recorded hit with nothing left in the queue means the last request has been sent and its
    // answer is being held. A busy state drawn from the queue length alone would already be false
    // here.
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! scope.service.hitsTo ("presets/search_packs/").empty() && client().getNumWaitingRequests() == 0; },
                            slowWorkLimitMs));
    ASSERT_TRUE (browser.isBusy()) << "the request in flight counts";
    const auto box = browser.searchBox.getBounds();
    // A 16 px square, 12 px right of the search box and centred on its height: a box 24 px high
    // puts it 4 px below the box's top.
    const juce::Rectangle<int> spinner (box.getRight() + 12, box.getY() + (box.getHeight() - 16) / 2, 16, 16);
    const auto busy = paintAndSnapshot (browser, "SearchLayout busy");
    EXPECT_GT (meanBrightness (busy, spinner), meanBrightness (online, spinner));
    // Without the release, settling would have to sit out the 60000 ms hold on the answer.
    scope.service.releaseDelays();
    EXPECT_TRUE (settle (browser));
}

// Where to click shows: the place toggles, a tile's explore and download buttons and a row's
// preview mark draw the icons they name, off and on.
TEST_F (StorePaint, TogglesTileButtonsAndPreviewMarkDrawTheirIcons)
{
    auto panel = openPanel (tamberlo);
    auto& browser = panel->browser;
    ASSERT_TRUE (settle (browser));
    SearchCols::PackColumn::PackItem tile (makePack ("Drums", 4));
    tile.setSize (200, 200);

    // The expected icons are read from the style sheet in use, so the test needs it to be the
    // default look and feel.
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    // The two numbers are indices into the sheet's icons, for the button off and on.
    const std::tuple<const char*, juce::DrawableButton*, int, int> buttons[] = {
        { "Local", &browser.localButton, 53, 54 },
        { "Online", &browser.onlineButton, 55, 56 },
        { "Explore", &tile.viewButton, 41, 42 },
        { "Download", &tile.downloadButton, 19, 14 },
    };
    for (const auto& [name, button, off, on] : buttons)
    {
        SCOPED_TRACE (name);
        for (const auto& [toggled, icon] : { std::pair { false, off }, std::pair { true, on } })
        {
            // The toggle is silent, so the picture changes without the button's action being run.
            button->setToggleState (toggled, juce::dontSendNotification);
            auto* path = dynamic_cast<juce::DrawablePath*> (button->getCurrentImage());
            ASSERT_NE (path, nullptr) << "icon " << icon;
            // Icons are matched by the bounds of their paths in the path's own coordinates, so the
            // button's size does not matter yet.
            EXPECT_EQ (path->getPath().getBounds(), sheet->icons[(size_t) icon].getPath().getBounds()) << "icon " << icon;
        }
        button->setSize (30, 30);
        const auto shot = button->createComponentSnapshot (button->getLocalBounds(), true, 1.0f);
        // The loop above ends with the button on, so that icon is the one drawn. More than 20 of
        // its 900 pixels must be brighter than 0.4.
        int lit = 0;
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x)
                lit += shot.getPixelAt (x, y).getBrightness() > 0.4f ? 1 : 0;
        EXPECT_GT (lit, 20) << "the icon is drawn";
    }

    // The play mark of a row that can preview: green pixels in its square.
    SearchCols::PresetColumn::PresetItem row (makePreset ("Clip", 7).setProperty ("preview_link", "https://x/a_p.mp3", nullptr));
    row.setSize (400, 24);
    const auto shot = paintAndSnapshot (row, "PresetItem preview mark");
    // A pixel counts as green when it beats both red and blue by more than 30 of 255, so white or
    // grey text adds nothing. The square holds 16 x 16 = 256 pixels.
    int green = 0;
    for (int y = 4; y < 20; ++y)
        for (int x = 4; x < 20; ++x)
            if (const auto c = shot.getPixelAt (x, y); c.getGreen() > c.getRed() + 30 && c.getGreen() > c.getBlue() + 30)
                ++green;
    EXPECT_GT (green, 20);
}
