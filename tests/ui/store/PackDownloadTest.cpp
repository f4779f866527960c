/*
 * Drives pack downloads from the tiles of the store browser and checks what reaches the scripted
 * service, the disk, the library and the screen. A test scripts the service's answers, opens a
 * panel, adds a pack, finds its tile, clicks download, then pumps until the library no longer
 * reports the pack as downloading. Answers have to be scripted before the step that asks for them,
 * and each wait has to end before its result is read. The library is shared with whatever runs
 * later in the process, so files and entries left by a pack are cleared away.
 */
#include "StoreTestSupport.h"
#include "core/shared/Notices.h"
#include "support/PackArchives.h"
#include "support/PreviewClips.h"

using namespace tamberlo::test;

namespace
{
using PackDownload = StoreFixture;

// Returns the first tile whose label equals the name, or null, so callers assert before using it.
// The pointer belongs to the column: the tests look the tile up again after a search has settled
// instead of keeping an old one.
SearchCols::PackColumn::PackItem* tileNamed (SearchLayout& browser, const juce::String& name)
{
    for (auto* tile : browser.columns.packColumn.items)
        if (tile->getLabel() == name)
            return tile;
    return nullptr;
}

// Flattens a menu depth first, giving each item's own text and then its submenu's texts with the
// parent's in front. A "Gold Drums" item with "Gold Kick" below it gives "Gold Drums" and "Gold
// Drums/Gold Kick".
juce::StringArray menuTexts (const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        texts.add (item.text);
        // The parent's text is joined on even when it is blank, so a nameless parent shows as a
        // leading "/" and a nameless child as a trailing one. The checks for blank names rely on
        // this.
        if (item.subMenu != nullptr)
            for (const auto& sub : menuTexts (*item.subMenu))
                texts.add (item.text + "/" + sub);
    }
    return texts;
}

// Builds the answer from the id in the request, so that one responder serves every clip: a request
// with id 301 gets the link of gold/301.wav, the path scripted for that clip.
std::string clipLinkAnswer (ServiceScope& scope, const Hit& hit)
{
    return "{\"download_link\": \"" + scope.mediaLink ("gold/" + hit.field ("id") + ".wav").toStdString() + "\"}";
}
} // namespace

// The tile's download of a clip pack known by name and by id: the pack info merges into one
// entry, every clip arrives once, and the clips are installed, listed, found locally and loaded
// from disk without being fetched again.
TEST_F (PackDownload, AClipPackFromItsTileArrivesOnceAndIsInstalledListedFoundAndLoadedFromDisk)
{
    auto& library = shared->getLibraryManager();
    const auto wav = asText (wavBytes (44100.0, 1, 4410, tone (440.0, 44100.0)));
    for (const auto* id : { "301", "302" })
    {
        scope.service.script (std::string ("Media/gold/") + id + ".wav", { wav, 200, "audio/wav" });
        // A copy left by an earlier run could stand in for the download, and the count of one
        // fetch would then fail.
        API_Adaptor::urlToLocalFile (scope.mediaLink (std::string ("gold/") + id + ".wav"), false).deleteFile();
    }
    scope.service.scriptJson ("audioclip/search_audio/",
                              R"({"clips": [{"id": 301, "title": "Gold Kick", "pack": "Gold Drums"}, {"id": 302, "title": "Gold Snare", "pack": "Gold Drums"}],
                                  "pagination": {"page": 1, "pages": 1}})");
    // The pack's own answer, as the service gives it, reaches the browser and the library.
    scope.service.scriptJson ("clip/get_pack_info/", R"({"id": 21, "pack_name": "Gold Drums", "producer": "Gold"})");
    scope.service.respond ("clip/get_audio_info/", [this] (const Hit& hit)
                           { return Scripted { clipLinkAnswer (scope, hit) }; });

    auto panel = openPanel (player);
    auto& browser = panel->browser;
    ASSERT_TRUE (settle (browser));
    auto pack = makePack ("Gold Drums", 21);
    pack.setProperty ("producer", "Gold", nullptr);
    browser.addPack (pack);
    ASSERT_TRUE (pumpForHits ("clip/get_pack_info/", 1));
    // The hit only proves that the request arrived; the merge into the library comes later. Until
    // then the lookup gives an invalid tree or one without a name, and hasProperty is false for
    // both, so the wait goes on. The library's lock is taken anew for each look, leaving it free
    // between looks for the work being waited for.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                const juce::ScopedLock sl (library.getLock());
                                return libraryList (library, "AudioPacks").getChildWithProperty ("id", 21).hasProperty ("name"); },
                            slowWorkLimitMs))
        << libraryList (library, "AudioPacks").toXmlString();
    ASSERT_TRUE (settle (browser));
    {
        // The block gives the lock back before the download starts, as the library has to change
        // during it.
        const juce::ScopedLock sl (library.getLock());
        // Counted by name and not by id: a second entry that never got the id would be missed by a
        // lookup of 21, but makes this count 2.
        int named = 0;
        for (const auto& entry : libraryList (library, "AudioPacks"))
            named += entry.getProperty ("name").toString() == "Gold Drums" ? 1 : 0;
        EXPECT_EQ (named, 1) << "the name-only entry merged into the answer's";
        EXPECT_EQ (library.getAudioPackById (21).getProperty ("name").toString(), "Gold Drums");
    }

    auto* tile = tileNamed (browser, "Gold Drums");
    ASSERT_NE (tile, nullptr);
    EXPECT_EQ (tile->getCountText (2), "2 clips");
    EXPECT_EQ (tile->getCountText (1), "1 clip");
    tile->downloadButton.triggerClick();
    // Both halves are needed. The library also reports no download before the click has taken
    // effect, so the two link requests, one for each clip, show that the work has really begun.
    ASSERT_TRUE (pumpUntil ([&]
                            { return scope.service.hitsTo ("clip/get_audio_info/").size() >= 2 && ! library.isDownloadingPack (21); },
                            slowWorkLimitMs));
    for (const auto& hit : scope.service.hitsTo ("presets/get_pack/"))
        EXPECT_FALSE (hit.hasField ("pack_name") && hit.field ("pack_name").empty()) << "no request for a nameless pack";
    // The last search must ask by the pack's id, which arrives as the text "21", and not by its
    // name.
    EXPECT_EQ (scope.service.hitsTo ("audioclip/search_audio/").back().field ("pack"), "21");
    EXPECT_EQ (scope.service.hitsTo ("Media/gold/301.wav").size(), 1u);

    // In the load menu at once, under the pack, with the titles.
    const auto texts = menuTexts (library.getSampleArtists());
    EXPECT_TRUE (texts.contains ("Gold Drums/Gold Kick")) << texts.joinIntoString (", ");
    EXPECT_TRUE (texts.contains ("Gold Drums/Gold Snare")) << texts.joinIntoString (", ");
    // With the separator put in by menuTexts, these three forms cover an item with no text, a
    // parent with no name and a child with no name.
    for (const auto& text : texts)
        EXPECT_FALSE (text.isEmpty() || text.startsWith ("/") || text.endsWith ("/")) << "no blank names";
    tile = tileNamed (browser, "Gold Drums");
    ASSERT_NE (tile, nullptr);
    // The tile is refreshed and the posted calls are run before its installed state is read.
    tile->refreshUI();
    ASSERT_TRUE (pumpPostedCalls());
    EXPECT_TRUE (tile->isInstalled());

    // The local view finds them.
    browser.localButton.setToggleState (true, juce::dontSendNotification);
    // Both toggles are set silently and the handler is then called once by hand, so the browser
    // sees the final pair of states and not the moment when both buttons are on.
    browser.onlineButton.setToggleState (false, juce::dontSendNotification);
    browser.buttonClicked (&browser.onlineButton);
    ASSERT_TRUE (settle (browser));
    const auto local = browser.results.getChildWithName ("packs").getChildWithProperty ("name", "Gold Drums");
    ASSERT_TRUE (local.isValid());
    EXPECT_EQ (local.getChildWithName ("presets").getNumChildren(), 2);

    // A clip of the pack, as the web gives it (no path), loads from disk with no new fetch.
    const auto before = scope.service.hits().size();
    // Only the id and title can lead to the installed clip here. The preview link names a path
    // this test never scripts, so falling back to it would add a hit and break the count below.
    const auto item = juce::ValueTree ("object").setProperty ("id", 302, nullptr).setProperty ("title", "Gold Snare", nullptr).setProperty ("preview_link", scope.mediaLink ("gold/elsewhere_p.mp3"), nullptr);
    panel->setFocusedItem (item);
    panel->propertiesBox.loadButton.triggerClick();
    ASSERT_TRUE (pumpPostedCalls());
    // Asserted, not expected, because the next line reads element 0.
    ASSERT_EQ (player.loadedFiles.size(), 1);
    EXPECT_TRUE (juce::File (player.loadedFiles[0]).existsAsFile());
    // Compares the total over all paths, so a request of any kind made while loading is caught,
    // not just one for the clip.
    EXPECT_EQ (scope.service.hits().size(), before);

    // The process's library outlives the test: its clips go with it.
    const juce::ScopedLock sl (library.getLock());
    auto samples = libraryList (library, "Samples");
    // Runs from the end because a removal shifts the later children down; going forwards would
    // skip the entry after each one removed. The file goes first, while its entry still holds the
    // path.
    for (int i = samples.getNumChildren(); --i >= 0;)
        if (samples.getChild (i).getProperty ("pack").toString() == "Gold Drums")
        {
            juce::File (samples.getChild (i).getProperty ("path").toString()).deleteFile();
            samples.removeChild (i, nullptr);
        }
}

// A preset pack the library knows by its id only: the download asks for the pack, then fetches
// its presets; none goes outside the product's folder.
TEST_F (PackDownload, APresetPackKnownByIdOnlyFetchesItsListThenItsPresets)
{
    const auto folder = SharedConstants::userPresetsFolder().getChildFile ("Tamberlo").getChildFile ("Copper Keys");
    // Cleared first, or presets from an earlier run would satisfy the wait for the files before
    // anything was fetched.
    folder.deleteRecursively();
    scope.service.scriptJson ("presets/get_pack/", R"({"id": 31, "name": "Copper Keys", "plugin": "Tamberlo", "presets": ["Warm", "Bright"]})");
    // The same answer serves both presets, as it names only their pack and the request is not
    // looked at.
    scope.service.respond ("presets/get_preset/", [] (const Hit&)
                           { return Scripted { R"([{"pack_id": 31, "pack": "Copper Keys"}])" }; });
    // The body is just a few bytes of text: the test looks at which files appear and not at what
    // they hold.
    scope.service.script ("presets/download_preset/", { "preset", 200, "application/octet-stream" });

    auto panel = openPanel (tamberlo);
    auto& browser = panel->browser;
    ASSERT_TRUE (settle (browser));
    browser.addPack (juce::ValueTree ("pack").setProperty ("name", "Copper Keys", nullptr).setProperty ("id", 31, nullptr));
    ASSERT_TRUE (pumpPostedCalls());
    auto* tile = tileNamed (browser, "Copper Keys");
    ASSERT_NE (tile, nullptr);
    // The same number reads "2 clips" on the tile of a clip pack, so the noun follows the kind of
    // pack.
    EXPECT_EQ (tile->getCountText (2), "2 presets");
    auto& library = shared->getLibraryManager();
    tile->downloadButton.triggerClick();
    // Each listed name becomes a file with the ending ".fx" in the pack's folder. Waiting for the
    // library to finish as well keeps the folder from being deleted while the download is still at
    // work.
    ASSERT_TRUE (pumpUntil ([&]
                            { return folder.getChildFile ("Warm.fx").existsAsFile() && folder.getChildFile ("Bright.fx").existsAsFile()
                                     && ! library.isDownloadingPack (31); },
                            slowWorkLimitMs));
    for (const auto& hit : scope.service.hitsTo ("presets/get_pack/"))
        EXPECT_FALSE (hit.hasField ("pack_name") && hit.field ("pack_name").empty()) << "never a nameless request";
    folder.deleteRecursively();
}

// A pack whose answer carries a ".zip" link comes down from its tile as that one archive,
// fetched once and installed safely, never item by item; its content is then on disk and
// shown. A hostile archive installs nothing and says so.
TEST_F (PackDownload, APackWithAnArchiveLinkComesDownWholeFromItsTile)
{
    auto& library = shared->getLibraryManager();
    const auto root = SharedConstants::userDataRoot();
    const auto wav = asText (wavBytes (8000.0, 1, 800, tone (300.0, 8000.0)));
    const auto preset = std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset name=\"Plum\"><asset/><asset/><Tamberlo/></Preset>\n");
    // One row for each pack. The clips flag picks the panel, the info request and the form of its
    // answer; notice is the text the display window must end on; installed lists paths below the
    // data root, and an empty list means that the archive must be refused.
    const struct
    {
        const char* pack;
        int id;
        bool clips;
        std::vector<ArchiveEntry> entries;
        const char* notice;
        juce::StringArray installed;
    } cases[] = {
        { "Amber Hits", 41, true, { { "Samples/Amber Hits/Amber Clap.wav", wav }, { "Samples/Amber Hits/Amber Tom.wav", wav } }, "New Presets Installed", { "Samples/Amber Hits/Amber Clap.wav", "Samples/Amber Hits/Amber Tom.wav" } },
        { "Plum Keys", 42, false, { { "Presets/Tamberlo/Plum Keys/Plum.fx", preset } }, "New Presets Installed", { "Presets/Tamberlo/Plum Keys/Plum.fx" } },
        { "Rogue Hits", 43, true, { { "Samples/Rogue Hits/Fine.wav", wav }, { "../Rogue Escape.wav", wav } }, "Install Failed", {} },
    };
    scope.service.respond ("clip/get_audio_info/", [this] (const Hit& hit)
                           { return Scripted { clipLinkAnswer (scope, hit) }; });
    scope.service.respond ("presets/get_preset/", [] (const Hit&)
                           { return Scripted { R"([{"pack_id": 42, "pack": "Plum Keys"}])" }; });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pack);
        // "Amber Hits" becomes "Amber_Hits.zip", which keeps spaces out of the link and makes the
        // scripted path and the counted path the same.
        const auto zipName = juce::String (c.pack).replaceCharacter (' ', '_') + ".zip";
        const auto link = scope.mediaLink ("packs/" + zipName.toStdString());
        // Held back until the tile has shown the download.
        scope.service.script ("Media/packs/" + zipName.toStdString(), { makeArchive (c.entries), 200, "application/zip", 60000 });
        // Leftovers would make the checks for installed files pass without an install, or the
        // checks for a refused archive fail without cause.
        root.getChildFile ("Samples").getChildFile (c.pack).deleteRecursively();
        root.getChildFile ("Presets/Tamberlo").getChildFile (c.pack).deleteRecursively();
        root.getParentDirectory().getChildFile ("Rogue Escape.wav").deleteFile();
        // The pack's own answer, as the service gives it, carries the archive.
        const auto answer = c.clips ? "{\"id\": " + std::to_string (c.id) + ", \"pack_name\": \"" + c.pack + "\", \"producer\": \"P\", \"download_link\": \"" + link.toStdString() + "\"}"
                                    : "{\"id\": " + std::to_string (c.id) + ", \"name\": \"" + c.pack + "\", \"plugin\": \"Tamberlo\", \"presets\": [\"Plum\"], \"download_link\": \"" + link.toStdString() + "\"}";
        scope.service.scriptJson (c.clips ? "clip/get_pack_info/" : "presets/get_pack/", answer);
        // Counts start from zero in each case. It comes before the panel opens because the waits
        // below expect the first info request and the first search to be number 1.
        scope.service.clearHits();
        // Has to be in force before the click; otherwise the download might end before its state
        // on the tile can be seen.
        scope.service.holdDelays();

        auto panel = openPanel (c.clips ? player : tamberlo);
        auto& browser = panel->browser;
        ASSERT_TRUE (settle (browser));
        auto pack = makePack (c.pack, c.id);
        if (c.clips)
            pack.setProperty ("producer", "P", nullptr);
        browser.addPack (pack);
        if (c.clips)
            ASSERT_TRUE (pumpForHits ("clip/get_pack_info/", 1));
        ASSERT_TRUE (settle (browser));
        auto* tile = tileNamed (browser, c.pack);
        ASSERT_NE (tile, nullptr);
        if (! c.clips)
            tile->pack.setProperty ("download_link", link, nullptr); // as the tile's answer gives it
        // Captures the tile pointer by reference, so after the pointer is looked up again the
        // lambda reads the new tile and not the old one.
        const auto clipsOfTile = [&]
        { return tile->pack.getChildWithName ("presets"); };
        if (c.clips)
        {
            // The pack's clips as the service lists them, fetched by a press on the tile.
            scope.service.scriptJson ("audioclip/search_audio/", "{\"clips\": [{\"id\": 601, \"title\": \"Amber Clap\", \"pack\": \"" + std::string (c.pack) + "\"}, {\"id\": 602, \"title\": \"Amber Tom\", \"pack\": \"" + std::string (c.pack) + "\"}], \"pagination\": {\"page\": 1, \"pages\": 1}}");
            pressChild (browser.columns, *tile, { 5.0f, 5.0f });
            ASSERT_TRUE (pumpForHits ("audioclip/search_audio/", 1));
            ASSERT_TRUE (settle (browser));
            tile = tileNamed (browser, c.pack);
            ASSERT_NE (tile, nullptr);
            ASSERT_EQ (clipsOfTile().getNumChildren(), 2);
        }

        // Puts up a known text so that the end of the install shows as a change. Two cases in a
        // row end on "New Presets Installed", and without this the second would see the first
        // one's notice and stop waiting too early.
        showDisplayWindow ("before");
        ASSERT_TRUE (pumpUntil ([]
                                { return getLastDisplayWindowText() == "before"; }));
        tile->downloadButton.triggerClick();
        // Needs the library's flag and the button's toggle together, while the archive is still
        // held back. The delay is released only after this.
        EXPECT_TRUE (pumpUntil ([&]
                                { return library.isDownloadingPack (c.id) && tile->downloadButton.getToggleState(); }))
            << "the tile shows the download";
        scope.service.releaseDelays();
        ASSERT_TRUE (pumpUntil ([&]
                                { return getLastDisplayWindowText() != "before" && ! library.isDownloadingPack (c.id); },
                                slowWorkLimitMs));
        EXPECT_EQ (getLastDisplayWindowText(), c.notice);
        EXPECT_EQ (scope.service.hitsTo ("Media/packs/" + zipName.toStdString()).size(), 1u) << "fetched once";
        // The hits were cleared for this case, so an empty list covers the whole time from opening
        // the panel to the final notice.
        EXPECT_TRUE (scope.service.hitsTo ("clip/get_audio_info/").empty()) << "never item by item";
        EXPECT_TRUE (scope.service.hitsTo ("presets/get_preset/").empty()) << "never item by item";
        EXPECT_TRUE (scope.service.hitsTo ("presets/download_preset/").empty()) << "never item by item";
        for (const auto& path : c.installed)
            EXPECT_TRUE (root.getChildFile (path).existsAsFile()) << path;
        EXPECT_FALSE (root.getParentDirectory().getChildFile ("Rogue Escape.wav").exists());
        // The rogue archive also holds an ordinary entry, Fine.wav, inside the pack's folder. The
        // folder must not exist at all, so one bad entry has to keep out the good one too.
        if (c.installed.isEmpty())
            EXPECT_FALSE (root.getChildFile ("Samples").getChildFile (c.pack).exists()) << "a refused archive leaves nothing";

        if (c.clips && ! c.installed.isEmpty())
        {
            // The installed clips are the listed ones, now on disk: found by their titles, never
            // added again by the library's changes or the tile's next press.
            ASSERT_TRUE (pumpUntil ([&]
                                    {
                                        // The path is added to the listed clip after the install,
                                        // so it is polled for, and read under the lock of the
                                        // browser's results.
                                        const juce::ScopedLock sl (SearchLayout::resultsLock());
                                        return clipsOfTile().getChildWithProperty ("title", "Amber Tom").hasProperty ("path"); },
                                    slowWorkLimitMs));
            pressChild (browser.columns, *tile, { 5.0f, 5.0f });
            // The count runs from the start of the case: the press before the download made the
            // first search, this one makes the second.
            ASSERT_TRUE (pumpForHits ("audioclip/search_audio/", 2));
            ASSERT_TRUE (settle (browser));
            tile = tileNamed (browser, c.pack);
            ASSERT_NE (tile, nullptr);
            // If the files on disk were not matched to the listed clips by title, they would stand
            // beside them and the number would be higher than 2.
            EXPECT_EQ (clipsOfTile().getNumChildren(), 2) << clipsOfTile().toXmlString();
            EXPECT_EQ (tile->getCountText (clipsOfTile().getNumChildren()), "2 clips");

            // Shown at once: in the load menu and in the browser's local view.
            ASSERT_TRUE (pumpUntil ([&]
                                    { return menuTexts (library.getSampleArtists()).contains (juce::String (c.pack) + "/Amber Tom"); },
                                    slowWorkLimitMs))
                << menuTexts (library.getSampleArtists()).joinIntoString (", ");
            browser.localButton.setToggleState (true, juce::dontSendNotification);
            browser.onlineButton.setToggleState (false, juce::dontSendNotification);
            browser.buttonClicked (&browser.onlineButton);
            ASSERT_TRUE (settle (browser));
            const auto local = browser.results.getChildWithName ("packs").getChildWithProperty ("name", c.pack);
            ASSERT_TRUE (local.isValid());
            EXPECT_EQ (local.getChildWithName ("presets").getNumChildren(), 2);
        }

        // The process's library outlives the test: the pack's files and entries go with it.
        root.getChildFile ("Samples").getChildFile (c.pack).deleteRecursively();
        root.getChildFile ("Presets/Tamberlo").getChildFile (c.pack).deleteRecursively();
        const juce::ScopedLock sl (library.getLock());
        auto samples = libraryList (library, "Samples");
        // Entries are matched by path here, as the clips of an archive lie in a folder with the
        // pack's name. Going backwards keeps the indexes right while children are removed.
        for (int i = samples.getNumChildren(); --i >= 0;)
            if (samples.getChild (i).getProperty ("path").toString().contains (c.pack))
                samples.removeChild (i, nullptr);
    }
}
