/*
 * Runs the browser against its background work: searches that fill the results, and a purchase
 * whose answer is held back. The first test overlaps searches, scrolling and painting, then
 * settles and counts what arrived. The second presses a row to start a purchase, checks that the
 * message loop still turns, and destroys the panel before the service is allowed to answer.
 */
#include "StoreTestSupport.h"
#include "online/WebCacheFiles.h"

using namespace tamberlo::test;

namespace
{
using StoreThreads = StoreFixture;

// Ids are page * 1000 + i, so page 2 with 150 items runs from 2000 to 2149 and pages do not
// overlap while count stays within 1000. Whatever the page, the answer reports three pages in all.
std::string manyPresets (int page, int count)
{
    std::string items;
    for (int i = 0; i < count; ++i)
        items += (i > 0 ? "," : "") + std::string ("{\"id\":") + std::to_string (page * 1000 + i) + ",\"name\":\"Web " + std::to_string (page * 1000 + i)
                 + "\",\"pack\":\"Web Pack " + std::to_string (i % 7) + "\",\"tags\":\"a,b\"}";
    return "{\"presets\":[" + items + "],\"pagination\":{\"page\":" + std::to_string (page) + ",\"pages\":3}}";
}
} // namespace

// The parser and the local search feed the results while this thread scrolls, paints and
// starts new searches.
TEST_F (StoreThreads, WorkersFillResultsWhileTheMessageThreadScrollsPaintsAndSearches)
{
    scope.service.respond ("presets/get_presets/", [] (const Hit& hit)
                           { return Scripted { manyPresets (pageOf (hit), 150) }; });
    // Ids from 90000 up keep clear of those the web pages use.
    for (int i = 0; i < 1500; ++i)
        tamberlo.getPresetsTree().appendChild (makePreset ("Local " + juce::String (i), 90000 + i, "Mine " + juce::String (i % 5)), nullptr);

    auto panel = openPanel (tamberlo);
    auto& browser = panel->browser;
    auto& cols = browser.columns;
    const juce::StringArray words { "search", "Local 1", "Web", "search", "1" };
    for (int round = 0; round < 20; ++round)
    {
        // Rounds 0, 4, 8, 12 and 16 each take the next word, and nothing settles in between, so a
        // new search can begin while the last is still filling the results.
        if (round % 4 == 0)
            browser.searchBox.setText (words[(round / 4) % words.size()], juce::sendNotificationSync);
        auto& bar = cols.presetViewport.getVerticalScrollBar();
        // The list moves to the top, the middle and the end in turn, as round % 3 gives 0, 0.5 and
        // 1 times the limit.
        bar.setCurrentRangeStart (bar.getMaximumRangeLimit() * (round % 3) / 2.0, juce::sendNotificationSync);
        auto& packBar = cols.packViewport.getVerticalScrollBar();
        packBar.setCurrentRangeStart (packBar.getMaximumRangeLimit(), juce::sendNotificationSync);
        panel->createComponentSnapshot (panel->getLocalBounds());
        pumpMessages (5);
    }
    // The loop's last word was "1", so this is a real change of text and starts one more search.
    browser.searchBox.setText ("search", juce::sendNotificationSync);
    ASSERT_TRUE (settle (browser));
    // Every local preset reached the "All" pack of the last (empty-text) search.
    const auto all = browser.results.getChildWithName ("packs").getChildWithProperty ("name", "All").getChildWithName ("presets");
    // Local presets are told by their name prefix, as the web ones are named "Web ...".
    int local = 0;
    for (const auto& item : all)
        local += item.getProperty ("name").toString().startsWith ("Local ") ? 1 : 0;
    EXPECT_EQ (local, 1500);
}

// A preset purchase waits on the service off this thread: posted calls still run, the row
// shows itself busy, and the browser can go while the purchase waits.
TEST_F (StoreThreads, PostedCallsRunWhileAPurchaseWaitsOnAStalledService)
{
    UserScope user (7);
    scope.service.script ("presets/purchase/", { "{\"preset_id\":8}", 200, "application/json", 120000 });
    scope.service.script ("Media/presets/stall_p.mp3", { std::string (10, 's'), 200, "audio/mpeg" });
    const auto link = scope.mediaLink ("presets/stall_p.mp3");
    const auto cache = API_Adaptor::urlToLocalFile (link, false);
    ASSERT_TRUE (cache.getParentDirectory().createDirectory());
    ASSERT_TRUE (cache.replaceWithText ("cached"));

    {
        auto panel = openPanel (tamberlo);
        auto& browser = panel->browser;
        ASSERT_TRUE (settle (browser));
        browser.addPreset ("Pack A", makePreset ("Stall", 8).setProperty ("preview_link", link, nullptr), false);
        auto& cols = browser.columns;
        cols.presetColumn.setItems (browser.results.getChildWithName ("packs").getChildWithProperty ("name", "Pack A").getChildWithName ("presets"));
        auto& row = *cols.presetColumn.items[0];
        // The press lands 5 px from the row's right edge, the spot that starts the purchase.
        pressChild (cols, row, { (float) row.getWidth() - 5.0f, 10.0f });
        ASSERT_TRUE (pumpForHits ("presets/purchase/", 1));
        EXPECT_TRUE (row.busy);

        std::atomic<bool> ran { false };
        juce::MessageManager::callAsync ([&ran]
                                         { ran = true; });
        ASSERT_TRUE (pumpUntil ([&]
                                { return ran.load(); },
                                slowWorkLimitMs));
        EXPECT_TRUE (row.busy) << "the posted call ran while the purchase still waited";
    }
    // The panel is already destroyed, so the held answer comes back with no browser to receive it;
    // the pump then runs whatever was posted.
    scope.service.releaseDelays();
    ASSERT_TRUE (pumpPostedCalls());
    cache.deleteFile();
}
