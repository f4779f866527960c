/*
 * Opens the store's panel on test processors and checks how its browser searches, lists, previews,
 * downloads, buys and loads items. Tests usually let the panel settle, count the requests so far,
 * act, then pump messages until the count grows, so that the searches made on opening are not
 * mistaken for the tested one. Items are often put straight into the browser's results, and their
 * tiles appear once the posted calls have run. Answers and finished downloads arrive on one shared
 * client, so some tests also check that a browser leaves alone what belongs to others.
 */
#include "StoreTestSupport.h"
#include "UiSnapshot.h"
#include "online/WebCacheFiles.h"

using namespace tamberlo::test;

namespace
{
using StoreBrowser = StoreFixture;

// Counts the requests to a path that name one product, since browsers of different products use
// the same paths on one service.
size_t hitsFor (ServiceScope& scope, const std::string& path, const std::string& product)
{
    size_t n = 0;
    for (const auto& hit : scope.service.hitsTo (path))
        n += hit.field ("product_name") == product ? 1 : 0;
    return n;
}

// Builds one page of a preset search as JSON. Ids run on from firstId and names repeat them: page
// 2, firstId 200 and count 3 give "Preset 200" to "Preset 202". A count of 0 gives an empty list.
// The pack name is inserted as it stands, so it must hold no quotes or backslashes.
std::string presetsAnswer (int page, int pages, int firstId, int count, const std::string& pack = "Pack A")
{
    std::string items;
    for (int i = 0; i < count; ++i)
        items += (i > 0 ? "," : "") + std::string ("{\"id\":") + std::to_string (firstId + i) + ",\"name\":\"Preset " + std::to_string (firstId + i)
                 + "\",\"pack\":\"" + pack + "\"}";
    return "{\"presets\":[" + items + "],\"pagination\":{\"page\":" + std::to_string (page) + ",\"pages\":" + std::to_string (pages) + "}}";
}
} // namespace

// Typed words that mean "no text" keep the query empty; other text is cut to 256 characters.
TEST_F (StoreBrowser, SearchWordsCountAsEmptyAndLongTextIsCut)
{
    auto panel = openPanel (tamberlo);
    auto& browser = panel->browser;
    const juce::String longText = juce::String::repeatedString ("x", 300);
    // "drum" and "bass" stand before "Search" and "SEARCH" so that the query holds text which the
    // placeholder word then has to clear. The long text is 300 characters, of which the first 256
    // stay.
    const std::tuple<juce::String, juce::String> cases[] = {
        { "drum", "drum" },
        { "Search", "" },
        { "bass", "bass" },
        { "SEARCH", "" },
        { "search", "" },
        { longText, longText.substring (0, 256) },
    };
    for (const auto& [typed, expected] : cases)
    {
        SCOPED_TRACE (typed.substring (0, 10));
        // The query is read straight after this line without pumping, so the text has to reach it
        // within the call.
        browser.searchBox.setText (typed, juce::sendNotificationSync);
        EXPECT_EQ (client().query.text, expected);
    }
}

// The cross clears the text, puts the placeholder back and starts a reset search.
TEST_F (StoreBrowser, ClearSquareEmptiesTheBoxAndResets)
{
    auto panel = openPanel (tamberlo);
    auto& browser = panel->browser;
    browser.searchBox.setText ("drum", juce::sendNotificationSync);
    // Gives the reset something to remove; without it the check for empty results would pass on a
    // list that never held anything.
    browser.addPreset ("Pack A", makePreset ("Kick", 1), false);
    ASSERT_TRUE (browser.results.getChildWithName ("packs").isValid());
    const auto before = hitsFor (scope, "presets/get_presets/", "Tamberlo");

    auto& box = browser.searchBox;
    // The cross lies at the right end of the box, so the press lands 5 px from that edge.
    box.mouseDown (pressOn (box, { (float) box.getWidth() - 5.0f, 10.0f }));
    // The box shows the placeholder again while the query stays empty, by the same rule that makes
    // a typed "search" count as no text.
    EXPECT_EQ (box.getText(), "search");
    EXPECT_EQ (client().query.text, "");
    // Checked before messages are pumped: the press itself empties the list, not the answer that
    // comes later.
    EXPECT_EQ (browser.results.getNumChildren(), 0) << "a reset search empties the results";
    EXPECT_TRUE (pumpForHits ("presets/get_presets/", before + 1));
}

// With both toggles off a new search only empties the results; each on alone searches its side.
TEST_F (StoreBrowser, TogglesChooseWhereToSearch)
{
    // The local preset is added before the panel opens, in a pack of its own, so that "Mine" in
    // the results can only come from a local search.
    tamberlo.getPresetsTree().appendChild (makePreset ("Local One", 5, "Mine"), nullptr);
    auto panel = openPanel (tamberlo);
    auto& browser = panel->browser;
    ASSERT_TRUE (settle (browser));

    const std::tuple<bool, bool, bool, bool> cases[] = {
        // local, online, local results expected, a web search expected
        { false, false, false, false },
        { true, false, true, false },
        { false, true, false, true },
    };
    for (const auto& [local, online, localFound, webSent] : cases)
    {
        SCOPED_TRACE (juce::String ((int) local) + juce::String ((int) online));
        ASSERT_TRUE (settle (browser));
        const auto before = scope.service.hitsTo ("presets/get_presets/").size();
        // Both toggles are set silently and the click handler is called once by hand, so one
        // search runs with the final pair and none with a half-set one.
        browser.localButton.setToggleState (local, juce::dontSendNotification);
        browser.onlineButton.setToggleState (online, juce::dontSendNotification);
        browser.buttonClicked (&browser.onlineButton);
        // Settling gives an unwanted request time to go out; without it the cases that expect no
        // web search would prove little.
        ASSERT_TRUE (settle (browser));
        // A lookup that finds nothing gives an invalid tree, and lookups on that give invalid
        // trees too, so the chain also works on emptied results.
        const auto mine = browser.results.getChildWithName ("packs").getChildWithProperty ("name", "Mine");
        EXPECT_EQ (mine.isValid(), localFound);
        EXPECT_EQ (scope.service.hitsTo ("presets/get_presets/").size() > before, webSent);
        if (! local && ! online)
            EXPECT_EQ (browser.results.getNumChildren(), 0);
    }
}

// Page 1 of 5 fetches 2, whose answer fetches 3; nothing after that arrives unasked.
TEST_F (StoreBrowser, FirstPageOfFiveFetchesPagesTwoAndThreeOnly)
{
    // The answer follows the page asked for: page 2 brings ids 200 to 202 and page 3 brings 300 to
    // 302, so the nine presets stay distinct.
    scope.service.respond ("presets/get_presets/", [] (const Hit& hit)
                           { return Scripted { presetsAnswer (pageOf (hit), 5, pageOf (hit) * 100, 3) }; });
    auto panel = openPanel (tamberlo);
    auto& browser = panel->browser;
    ASSERT_TRUE (pumpForHits ("presets/get_presets/", 3));
    // Looked up anew on each call, because the "All" pack may not exist before the first answer;
    // until then the count is 0.
    const auto presetsInAll = [&]
    {
        return browser.results.getChildWithName ("packs").getChildWithProperty ("name", "All").getChildWithName ("presets").getNumChildren();
    };
    // The third answer may still be on its way when the client has nothing left waiting.
    ASSERT_TRUE (pumpUntil ([&]
                            { return presetsInAll() >= 9; },
                            slowWorkLimitMs));
    // With all nine presets in, settling leaves time for a fourth request, which the list of pages
    // below would show.
    ASSERT_TRUE (settle (browser));
    std::vector<int> pages;
    for (const auto& hit : scope.service.hitsTo ("presets/get_presets/"))
        pages.push_back (pageOf (hit));
    EXPECT_EQ (pages, (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ (client().query.page, 3);
    const auto all = browser.results.getChildWithName ("packs").getChildWithProperty ("name", "All");
    EXPECT_EQ (all.getChildWithName ("presets").getNumChildren(), 9) << "three pages of three";
}

// 25 packs: 10 tiles, then 20 and 25 as the list scrolls to its end, then one page more.
TEST_F (StoreBrowser, PackListGrowsByTenOnEachScrollThenAsksOnePageMore)
{
    auto panel = openPanel (tamberlo);
    auto& browser = panel->browser;
    ASSERT_TRUE (settle (browser));
    browser.onlineButton.setToggleState (false, juce::dontSendNotification);
    // The first toggle is switched off silently and this one with a notification, so the browser
    // reacts once both are off and empties its results. Only the 25 packs added below are then
    // listed.
    browser.localButton.setToggleState (false, juce::sendNotificationSync);
    for (int i = 0; i < 25; ++i)
        browser.addPack (makePack ("Pack " + juce::String (i), 1000 + i));
    ASSERT_TRUE (pumpPostedCalls());
    auto& cols = browser.columns;
    // All 25 packs are in the results, but only the first ten have tiles.
    EXPECT_EQ (cols.packColumn.items.size(), 10);

    // The paging state is set by hand to page 1 of 4, so that there is a further page to ask for
    // once the tiles run out.
    client().query.page = 1;
    client().query.pages = 4;
    // Lays the columns out first, so that the bar's range covers the tiles added by the last step.
    // The bar is then moved silently and its listener called directly, which makes each call count
    // as exactly one scroll. A failed ASSERT_TRUE in here leaves only the lambda, not the test.
    const auto scrollToEnd = [&]
    {
        cols.resized();
        auto& bar = cols.packViewport.getVerticalScrollBar();
        bar.setCurrentRangeStart (bar.getMaximumRangeLimit(), juce::dontSendNotification);
        cols.scrollBarMoved (&bar, bar.getCurrentRangeStart());
        ASSERT_TRUE (pumpPostedCalls());
    };
    // The second step would reach 30 but stops at the 25 packs there are. The page stays at 1
    // while packs without a tile remain.
    for (const int expected : { 20, 25 })
    {
        scrollToEnd();
        EXPECT_EQ (cols.packColumn.items.size(), expected);
        EXPECT_EQ (client().query.page, 1) << "tiles first, pages later";
    }
    ASSERT_TRUE (settle (browser));
    const auto before = scope.service.hitsTo ("presets/search_packs/").size();
    // Every pack now has its tile, so this scroll asks the service for page 2.
    scrollToEnd();
    EXPECT_EQ (client().query.page, 2);
    ASSERT_TRUE (pumpForHits ("presets/search_packs/", before + 1));
    ASSERT_TRUE (settle (browser));
    // pumpForHits() returns once the request is there; settling and counting again shows that one
    // scroll asked for one page and not for several.
    EXPECT_EQ (scope.service.hitsTo ("presets/search_packs/").size(), before + 1);
}

// A pack that reports more presets than it holds asks for them on any press.
TEST_F (StoreBrowser, PackReportingMorePresetsThanItHoldsAsksForMore)
{
    auto panel = openPanel (tamberlo);
    auto& browser = panel->browser;
    ASSERT_TRUE (settle (browser));
    auto pack = makePack ("Big", 77);
    // The pack claims 40 presets but gets 12 below, and that difference is what makes the browser
    // ask for more.
    pack.setProperty ("preset_count", 40, nullptr);
    browser.addPack (pack);
    for (int i = 0; i < 12; ++i)
        browser.addPreset ("Big", makePreset ("P" + juce::String (i), 500 + i), false);
    ASSERT_TRUE (pumpPostedCalls());
    auto& cols = browser.columns;
    auto* tile = cols.packColumn.findTile (browser.results.getChildWithName ("packs").getChildWithProperty ("name", "Big"));
    ASSERT_NE (tile, nullptr);
    // The pack is selected directly, since pressing its tile would start a search of its own and
    // blur which action sent the request.
    cols.packColumn.setSelectedPack (tile->pack);
    cols.presetColumn.setItems (tile->pack.getChildWithName ("presets"));
    // At 2000 px all twelve rows fit and the bar is hidden. No scroll can then ask for the
    // remaining presets, so a press has to.
    cols.presetViewport.setBounds (cols.presetViewport.getBounds().withHeight (2000));
    ASSERT_FALSE (cols.presetViewport.getVerticalScrollBar().isVisible());

    const auto before = scope.service.hitsTo ("presets/get_presets/").size();
    cols.mouseDown (pressOn (cols, { 1.0f, 1.0f }));
    ASSERT_TRUE (pumpForHits ("presets/get_presets/", before + 1));
    EXPECT_EQ (scope.service.hitsTo ("presets/get_presets/").back().field ("pack_id"), "77");
}

// A tile press and its "Explore" both search that pack; the download button installs and stops.
TEST_F (StoreBrowser, TilePressAndExploreSearchThePackAndDownloadToggles)
{
    auto panel = openPanel (tamberlo);
    auto& browser = panel->browser;
    ASSERT_TRUE (settle (browser));
    browser.addPack (makePack ("Alpha", 11));
    browser.addPack (makePack ("Beta", 12));
    ASSERT_TRUE (pumpPostedCalls());
    auto& cols = browser.columns;
    auto* beta = cols.packColumn.items[1];

    auto before = scope.service.hitsTo ("presets/get_presets/").size();
    // The tile is pressed near its corner, away from its buttons. One press selects the pack, sets
    // the query, focuses the item and opens the properties box.
    pressChild (cols, *beta, { 5.0f, 5.0f });
    EXPECT_EQ (cols.packColumn.selectedPack, beta->pack);
    EXPECT_EQ (client().query.packId, 12);
    ASSERT_TRUE (pumpForHits ("presets/get_presets/", before + 1));
    EXPECT_EQ (scope.service.hitsTo ("presets/get_presets/").back().field ("pack_id"), "12");
    EXPECT_EQ (browser.focused, beta->pack);
    EXPECT_TRUE (panel->propertiesBox.isVisible());

    // Which buttons a tile shows is settled when it is laid out, so the layout is run by hand
    // after the selection changed.
    beta->resized();
    EXPECT_TRUE (beta->viewButton.isVisible());
    EXPECT_FALSE (cols.packColumn.items[0]->viewButton.isVisible()) << "only the selected tile has buttons";
    // Counted again because the tile press already sent one search for the same pack; "Explore"
    // must add another.
    before = scope.service.hitsTo ("presets/get_presets/").size();
    beta->viewButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            { return scope.service.hitsTo ("presets/get_presets/").size() > before; },
                            slowWorkLimitMs));
    EXPECT_EQ (scope.service.hitsTo ("presets/get_presets/").back().field ("pack_id"), "12");

    // The library knows the pack's presets; fetching the first stalls, so the download lasts.
    auto& library = shared->getLibraryManager();
    // The pack's "presets" child holds names under index keys, here "0" for "Beta One". That gives
    // the library a preset to fetch when the download starts.
    auto known = makePack ("Beta", 12);
    known.appendChild (juce::ValueTree ("presets").setProperty ("0", "Beta One", nullptr), nullptr);
    library.updatePresetPack ("Tamberlo", known);
    scope.service.script ("presets/get_preset/", { "{}", 200, "application/json", 120000 });
    beta->downloadButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            { return library.isDownloadingPack (12); },
                            slowWorkLimitMs));
    beta->resized();
    EXPECT_EQ (beta->downloadButton.getWidth(), 20) << "the small button while downloading";
    EXPECT_FALSE (beta->viewButton.isVisible());
    // The stalled answer is let go before the stop press, so that the download is not left hanging
    // in its request.
    scope.service.releaseDelays();
    beta->downloadButton.triggerClick();
    EXPECT_TRUE (pumpUntil ([&]
                            { return ! library.isDownloadingPack (12); },
                            slowWorkLimitMs));
}

// Rows exist only for named children; a press acts on the row's own item, not on the list's
// child at the row's index.
TEST_F (StoreBrowser, RowPressActsOnTheRowsOwnItem)
{
    auto panel = openPanel (tamberlo);
    auto& browser = panel->browser;
    ASSERT_TRUE (settle (browser));
    browser.addPreset ("Pack A", makePreset ("First", 1), false);
    browser.addPreset ("Pack A", makePreset ("Second", 2), false);
    auto list = browser.results.getChildWithName ("packs").getChildWithProperty ("name", "Pack A").getChildWithName ("presets");
    // The nameless child makes the list [nameless, First, Second] while the rows are [First,
    // Second]. Row 1 is "Second" but the list's child 1 is "First", so a press that went by index
    // would pick the wrong preset.
    list.addChild (juce::ValueTree ("object").setProperty ("id", 99, nullptr), 0, nullptr);
    auto& cols = browser.columns;
    cols.presetColumn.setItems (list);
    ASSERT_EQ (cols.presetColumn.items.size(), 2);

    auto& second = *cols.presetColumn.items[1];
    // 40 px from the left is clear of the preview icon and of the right edge, which both act
    // differently on a press.
    pressChild (cols, second, { 40.0f, 10.0f });
    EXPECT_EQ (cols.presetColumn.selectedItem.getProperty ("name"), "Second");
    EXPECT_EQ (browser.focused.getProperty ("name"), "Second");
    EXPECT_TRUE (second.selected);

    // With the last argument set, the press loads the preset instead of only selecting it.
    pressChild (cols, second, { 40.0f, 10.0f }, true);
    EXPECT_EQ (tamberlo.getRequestedPresetName(), "Second");
    EXPECT_FALSE (panel->isVisible()) << "loading a preset hides the panel";
}

// The right edge first fetches the item's file, then, with the file cached, buys the item.
TEST_F (StoreBrowser, RightEdgeFetchesTheFileThenBuysTheItem)
{
    // The purchase is made as user 7, who stays signed in for the length of this test.
    UserScope user (7);
    scope.service.script ("Media/clips/hit_p.mp3", { std::string (2000, 'a'), 200, "audio/mpeg" });
    scope.service.scriptJson ("clip/purchase/", "{\"clip_id\":31}");
    auto panel = openPanel (player);
    auto& browser = panel->browser;
    ASSERT_TRUE (settle (browser));
    auto clip = juce::ValueTree ("object").setProperty ("id", 31, nullptr).setProperty ("title", "Hit", nullptr).setProperty ("preview_link", scope.mediaLink ("clips/hit_p.mp3"), nullptr);
    browser.addPreset ("Clips", clip, false);
    auto& cols = browser.columns;
    cols.presetColumn.setItems (browser.results.getChildWithName ("packs").getChildWithProperty ("name", "Clips").getChildWithName ("presets"));
    auto& row = *cols.presetColumn.items[0];
    const auto cache = API_Adaptor::urlToLocalFile (scope.mediaLink ("clips/hit_p.mp3"), false);
    // A file left by an earlier run would make the first press buy at once, so the cache must
    // start without it.
    cache.deleteFile();

    pressChild (cols, row, { (float) row.getWidth() - 5.0f, 10.0f });
    // The file alone is not proof of a finished download, as it may exist while it is being
    // written; the client must also have let go of it.
    ASSERT_TRUE (pumpUntil ([&]
                            { return cache.existsAsFile() && ! client().isDownloading (cache.getFullPathName()); },
                            slowWorkLimitMs));
    EXPECT_TRUE (scope.service.hitsTo ("clip/purchase/").empty()) << "no purchase before the file is here";
    ASSERT_TRUE (pumpUntil ([&]
                            { return player.downloads.contains (cache.getFullPathName()); },
                            slowWorkLimitMs))
        << "the browser hands its own download to its processor";

    // The same press in the same place now finds the file in the cache and buys the clip instead.
    pressChild (cols, row, { (float) row.getWidth() - 5.0f, 10.0f });
    ASSERT_TRUE (pumpForHits ("clip/purchase/", 1));
    EXPECT_EQ (scope.service.hitsTo ("clip/purchase/")[0].field ("clip_id"), "31");
    // The purchase answer marks the clip owned wherever it is listed.
    const auto all = browser.results.getChildWithName ("packs").getChildWithProperty ("name", "All");
    // Read from the "All" pack although the clip was added to "Clips", so the mark has to reach
    // copies in other packs too.
    EXPECT_TRUE (pumpUntil ([&]
                            { return (bool) all.getChildWithName ("presets").getChild (0).getProperty ("owned", false); },
                            slowWorkLimitMs));
    EXPECT_TRUE (pumpForHits ("clip/get_audio_info/", 1)) << "the owned clip is asked for again";
    cache.deleteFile();
}

// Finished downloads that other parts queued on the shared client stay for them.
TEST_F (StoreBrowser, OnlyItsOwnDownloadsReachTheProcessor)
{
    scope.service.script ("Media/art/cover.png", { std::string (100, 'p'), 200, "image/png" });
    auto panel = openPanel (player);
    auto& browser = panel->browser;
    ASSERT_TRUE (settle (browser));
    const auto link = scope.mediaLink ("art/cover.png");
    const auto target = API_Adaptor::urlToLocalFile (link, false);
    target.deleteFile();
    // A finished download is stored among the client's answers with the local file's path as its
    // text, so that path tells whether the answer is still there.
    const auto stored = [&]
    {
        for (const auto& answer : client().getResponses())
            if (answer.text == target.getFullPathName())
                return true;
        return false;
    };
    // Queued on the client directly, so the browser has no part in this download although it
    // shares the client.
    client().downloadToCache (link);
    ASSERT_TRUE (pumpUntil (stored, slowWorkLimitMs));
    // Gives the browser its chance to react to the client's change before the test checks that it
    // took nothing.
    ASSERT_TRUE (pumpPostedCalls());
    EXPECT_TRUE (player.downloads.isEmpty());
    EXPECT_TRUE (stored()) << "the answer stays for the part that queued the download";
    target.deleteFile();
}

// Purchase answers mark every listed copy owned and ask for the item again; answers for
// another product are left to that product's browser.
TEST_F (StoreBrowser, PurchaseAnswersMarkOwnedAndBrowsersTakeOnlyTheirProducts)
{
    auto panel = openPanel (tamberlo);
    // Both browsers listen to the same client, so each sees the other product's answers and has to
    // tell them apart.
    auto other = openPanel (player);
    auto& browser = panel->browser;
    ASSERT_TRUE (settle (browser));
    browser.addPreset ("Pack A", makePreset ("Lead", 42), false);
    const auto before = scope.service.hitsTo ("presets/get_preset/").size();
    // Stored as the worker stores an answer, and announced as it announces one.
    client().addResponse (API_Adaptor::serviceUrl ("presets/purchase/"), "{\"preset_id\":42}");
    client().sendChangeMessage();
    const auto packs = browser.results.getChildWithName ("packs");
    // Reads the first preset of a pack; a preset without the property counts as not owned.
    const auto owned = [&] (const char* pack)
    { return (bool) packs.getChildWithProperty ("name", pack).getChildWithName ("presets").getChild (0).getProperty ("owned", false); };
    ASSERT_TRUE (pumpUntil ([&]
                            { return owned ("Pack A"); },
                            slowWorkLimitMs));
    // A tree node can have only one parent, so the presets under "Pack A" and "All" are separate
    // nodes and both must be marked.
    EXPECT_TRUE (owned ("All"));
    EXPECT_TRUE (pumpForHits ("presets/get_preset/", before + 1)) << "the item is asked for again";

    // An answer for the sample player's product stays until that browser takes it.
    const auto forTamberlo = API_Adaptor::serviceUrl ("presets/search_packs/").withParameter ("product_name", "Tamberlo");
    client().addResponse (forTamberlo, "{\"packs\":[{\"name\":\"Web Pack\",\"id\":5}]}");
    client().sendChangeMessage();
    ASSERT_TRUE (pumpUntil ([&]
                            { return browser.results.getChildWithName ("packs").getChildWithProperty ("name", "Web Pack").isValid(); },
                            slowWorkLimitMs));
    // The other browser gets time to process the same announcement; only then does the missing
    // pack show that it left the answer alone.
    ASSERT_TRUE (settle (other->browser));
    EXPECT_FALSE (other->browser.results.getChildWithName ("packs").getChildWithProperty ("name", "Web Pack").isValid());
}

// A truncated PNG in the cache is deleted and fetched once more; the whole one is shown.
TEST_F (StoreBrowser, TruncatedArtworkIsDeletedAndFetchedAgain)
{
    juce::MemoryOutputStream png;
    {
        juce::Image image (juce::Image::ARGB, 8, 8, true);
        image.clear (image.getBounds(), juce::Colours::red);
        juce::PNGImageFormat().writeImageToStream (image, png);
    }
    const std::string whole (static_cast<const char*> (png.getData()), png.getDataSize());
    scope.service.script ("Media/art/pack_one.png", { whole, 200, "image/png" });
    const auto link = scope.mediaLink ("art/pack_one.png");
    const auto cache = API_Adaptor::urlToLocalFile (link, false);
    ASSERT_TRUE (cache.getParentDirectory().createDirectory());
    // One byte short is the smallest possible cut: the file has a valid PNG start, so only a check
    // of its end can find it broken. The next line but one of the setup confirms that the check
    // does.
    ASSERT_TRUE (cache.replaceWithData (whole.data(), whole.size() - 1));
    ASSERT_FALSE (isImageFileComplete (cache));

    auto panel = openPanel (tamberlo);
    auto& browser = panel->browser;
    auto pack = makePack ("Artful", 3);
    pack.setProperty ("image_link", link, nullptr);
    browser.addPack (pack);
    ASSERT_TRUE (pumpPostedCalls());
    auto* tile = browser.columns.packColumn.items[0];
    // The tile gets its image only after the broken file was dropped and the whole one arrived, so
    // this wait covers the full path.
    ASSERT_TRUE (pumpUntil ([&]
                            { return tile->image.isValid(); },
                            slowWorkLimitMs));
    // Exactly one fetch: the broken file led to a request, and the whole one led to no more.
    EXPECT_EQ (scope.service.hitsTo ("Media/art/pack_one.png").size(), 1u);
    EXPECT_TRUE (isImageFileComplete (cache));
    saveSnapshot (tile->createComponentSnapshot (tile->getLocalBounds()), "PackItem artwork");
    cache.deleteFile();
}

// An icon press previews a cached file, else streams the link; a second press restarts.
TEST_F (StoreBrowser, IconPressPreviewsCachedFileElseTheLink)
{
    auto* previews = shared->getPreviewPlayer();
    ASSERT_NE (previews, nullptr);
    // Prepared by hand before the first press, as playing starts from it.
    previews->prepareToPlay (512, 44100.0);
    const auto wav = writeLibraryWav (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("store-preview.wav"), 4410, 44100.0);
    scope.service.script ("Media/clips/streamed_p.mp3", { std::string (100, 'm'), 200, "audio/mpeg" });

    auto panel = openPanel (player);
    auto& browser = panel->browser;
    ASSERT_TRUE (settle (browser));
    // The first item has a path to a file on disk and the second only a link, so the two presses
    // below take the two different ways.
    browser.addPreset ("Clips", juce::ValueTree ("object").setProperty ("id", 1, nullptr).setProperty ("title", "Local", nullptr).setProperty ("path", wav.getFullPathName(), nullptr), false);
    browser.addPreset ("Clips", juce::ValueTree ("object").setProperty ("id", 2, nullptr).setProperty ("title", "Web", nullptr).setProperty ("preview_link", scope.mediaLink ("clips/streamed_p.mp3"), nullptr), false);
    auto& cols = browser.columns;
    cols.presetColumn.setItems (browser.results.getChildWithName ("packs").getChildWithProperty ("name", "Clips").getChildWithName ("presets"));
    ASSERT_EQ (cols.presetColumn.items.size(), 2);

    // The second press on the same icon must leave the preview playing; were the icon a play and
    // stop toggle, isPlaying() would be false in round two.
    for (int press = 0; press < 2; ++press)
    {
        pressChild (cols, *cols.presetColumn.items[0], { 8.0f, 10.0f });
        EXPECT_TRUE (previews->isPlaying());
        EXPECT_EQ (previews->getPlayingName(), wav.getFullPathName());
    }
    // Nothing is cached for this link, so the press shows up as a request to the service.
    pressChild (cols, *cols.presetColumn.items[1], { 8.0f, 10.0f });
    EXPECT_TRUE (pumpForHits ("Media/clips/streamed_p.mp3", 1));
    previews->stop();
    wav.deleteFile();
}

// A drag carries the path, else the download link, else the preview link, once past 10 px.
TEST_F (StoreBrowser, DragCarriesThePathOrLinkOnlyPastTenPixels)
{
    using Row = SearchCols::PresetColumn::PresetItem;
    juce::StringArray carried;
    // dragStarter belongs to the class and outlives the test, while the lambda refers to the local
    // list. It has to be cleared at the end; the loop uses only EXPECT checks, which go on after a
    // failure, so that line is still reached.
    Row::dragStarter = [&carried] (Row&, const juce::String& description)
    { carried.add (description); };
    // Each case leaves out the source preferred in the one before: path first, then download link,
    // then preview link.
    const std::tuple<juce::ValueTree, juce::String> cases[] = {
        { juce::ValueTree ("object").setProperty ("name", "A", nullptr).setProperty ("path", "/p/a.fx", nullptr).setProperty ("download_link", "https://x/d", nullptr), "/p/a.fx" },
        { juce::ValueTree ("object").setProperty ("name", "B", nullptr).setProperty ("download_link", "https://x/d", nullptr).setProperty ("preview_link", "https://x/p", nullptr), "https://x/d" },
        { juce::ValueTree ("object").setProperty ("name", "C", nullptr).setProperty ("preview_link", "https://x/p", nullptr), "https://x/p" },
    };
    for (const auto& [item, expected] : cases)
    {
        SCOPED_TRACE (expected);
        carried.clear();
        Row row (item);
        row.setSize (300, 20);
        const auto press = pressOn (row, { 30.0f, 10.0f });
        // The moved event keeps the place of the press, x = 30, so 39 is a distance of 9 px and 40
        // one of 10 px, which already starts the drag.
        row.mouseDrag (press.withNewPosition (juce::Point<float> (39.0f, 10.0f)));
        EXPECT_TRUE (carried.isEmpty()) << "9 px starts nothing";
        row.mouseDrag (press.withNewPosition (juce::Point<float> (40.0f, 10.0f)));
        // Comparing the whole list also shows that the drag started once.
        EXPECT_EQ (carried, juce::StringArray (expected));
    }
    Row::dragStarter = nullptr;
}

// "Load" by the browser's kind: presets load by name and hide the panel; a clip loads its
// cached file, and one not yet cached is downloaded first and loaded by the next "Load".
TEST_F (StoreBrowser, LoadButtonLoadsPresetsAndCachedClips)
{
    {
        auto panel = openPanel (tamberlo);
        // An empty "presetName" is passed over for "name", and "title" is not used when "name" is
        // there. The last item has no name at all: nothing is requested, so the processor still
        // holds "Cold Lead" from the case before and the panel stays open. The order of the cases
        // matters for that.
        const std::tuple<juce::ValueTree, juce::String, bool> cases[] = {
            { juce::ValueTree ("preset").setProperty ("preset_name", "Warm Pad", nullptr), "Warm Pad", false },
            { juce::ValueTree ("object").setProperty ("presetName", "", nullptr).setProperty ("name", "Cold Lead", nullptr).setProperty ("title", "t", nullptr), "Cold Lead", false },
            { juce::ValueTree ("preset"), "Cold Lead", true },
        };
        for (const auto& [item, requested, staysOpen] : cases)
        {
            SCOPED_TRACE (requested);
            // The load of the case before hid the panel, so it is shown again; otherwise the check
            // for visibility would read an old state.
            panel->setVisible (true);
            panel->setFocusedItem (item);
            ASSERT_TRUE (panel->propertiesBox.loadButton.isVisible());
            panel->propertiesBox.loadButton.triggerClick();
            ASSERT_TRUE (pumpPostedCalls());
            EXPECT_EQ (tamberlo.getRequestedPresetName(), requested);
            EXPECT_EQ (panel->isVisible(), staysOpen);
        }
    }

    scope.service.script ("Media/clips/load_me_p.mp3", { std::string (500, 'c'), 200, "audio/mpeg" });
    auto panel = openPanel (player);
    ASSERT_TRUE (settle (panel->browser));
    const auto link = scope.mediaLink ("clips/load_me_p.mp3");
    const auto cache = API_Adaptor::urlToLocalFile (link, false);
    // The first "Load" must find no cached file, or it would load the clip at once.
    cache.deleteFile();
    panel->setFocusedItem (juce::ValueTree ("object").setProperty ("title", "Load Me", nullptr).setProperty ("preview_link", link, nullptr));
    panel->propertiesBox.loadButton.triggerClick();
    ASSERT_TRUE (pumpPostedCalls());
    // The first press only starts the download: nothing is loaded and the panel stays open for the
    // second press.
    EXPECT_TRUE (player.loadedFiles.isEmpty());
    EXPECT_TRUE (panel->isVisible());
    ASSERT_TRUE (pumpUntil ([&]
                            { return cache.existsAsFile() && ! client().isDownloading (cache.getFullPathName()); },
                            slowWorkLimitMs));
    panel->propertiesBox.loadButton.triggerClick();
    ASSERT_TRUE (pumpPostedCalls());
    // The list holds exactly one entry, so the end of the download did not load the clip by
    // itself; the second press did.
    EXPECT_EQ (player.loadedFiles, juce::StringArray (cache.getFullPathName()));
    EXPECT_FALSE (panel->isVisible());
    cache.deleteFile();
}
