#include "StoreTestSupport.h"
#include "support/PreviewClips.h"

using namespace tamberlo::test;

namespace
{
using PackDownload = StoreFixture;

SearchCols::PackColumn::PackItem* tileNamed (SearchLayout& browser, const juce::String& name)
{
    for (auto* tile : browser.columns.packColumn.items)
        if (tile->getLabel() == name)
            return tile;
    return nullptr;
}

juce::StringArray menuTexts (const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        texts.add (item.text);
        if (item.subMenu != nullptr)
            for (const auto& sub : menuTexts (*item.subMenu))
                texts.add (item.text + "/" + sub);
    }
    return texts;
}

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
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                const juce::ScopedLock sl (library.getLock());
                                return libraryList (library, "AudioPacks").getChildWithProperty ("id", 21).hasProperty ("name"); },
                            slowWorkLimitMs))
        << libraryList (library, "AudioPacks").toXmlString();
    ASSERT_TRUE (settle (browser));
    {
        const juce::ScopedLock sl (library.getLock());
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
    ASSERT_TRUE (pumpUntil ([&]
                            { return scope.service.hitsTo ("clip/get_audio_info/").size() >= 2 && ! library.isDownloadingPack (21); },
                            slowWorkLimitMs));
    for (const auto& hit : scope.service.hitsTo ("presets/get_pack/"))
        EXPECT_FALSE (hit.hasField ("pack_name") && hit.field ("pack_name").empty()) << "no request for a nameless pack";
    EXPECT_EQ (scope.service.hitsTo ("audioclip/search_audio/").back().field ("pack"), "21");
    EXPECT_EQ (scope.service.hitsTo ("Media/gold/301.wav").size(), 1u);

    // In the load menu at once, under the pack, with the titles.
    const auto texts = menuTexts (library.getSampleArtists());
    EXPECT_TRUE (texts.contains ("Gold Drums/Gold Kick")) << texts.joinIntoString (", ");
    EXPECT_TRUE (texts.contains ("Gold Drums/Gold Snare")) << texts.joinIntoString (", ");
    for (const auto& text : texts)
        EXPECT_FALSE (text.isEmpty() || text.startsWith ("/") || text.endsWith ("/")) << "no blank names";
    tile = tileNamed (browser, "Gold Drums");
    ASSERT_NE (tile, nullptr);
    tile->refreshUI();
    ASSERT_TRUE (pumpPostedCalls());
    EXPECT_TRUE (tile->isInstalled());

    // The local view finds them.
    browser.localButton.setToggleState (true, juce::dontSendNotification);
    browser.onlineButton.setToggleState (false, juce::dontSendNotification);
    browser.buttonClicked (&browser.onlineButton);
    ASSERT_TRUE (settle (browser));
    const auto local = browser.results.getChildWithName ("packs").getChildWithProperty ("name", "Gold Drums");
    ASSERT_TRUE (local.isValid());
    EXPECT_EQ (local.getChildWithName ("presets").getNumChildren(), 2);

    // A clip of the pack, as the web gives it (no path), loads from disk with no new fetch.
    const auto before = scope.service.hits().size();
    const auto item = juce::ValueTree ("object").setProperty ("id", 302, nullptr).setProperty ("title", "Gold Snare", nullptr).setProperty ("preview_link", scope.mediaLink ("gold/elsewhere_p.mp3"), nullptr);
    panel->setFocusedItem (item);
    panel->propertiesBox.loadButton.triggerClick();
    ASSERT_TRUE (pumpPostedCalls());
    ASSERT_EQ (player.loadedFiles.size(), 1);
    EXPECT_TRUE (juce::File (player.loadedFiles[0]).existsAsFile());
    EXPECT_EQ (scope.service.hits().size(), before);

    // The process's library outlives the test: its clips go with it.
    const juce::ScopedLock sl (library.getLock());
    auto samples = libraryList (library, "Samples");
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
    folder.deleteRecursively();
    scope.service.scriptJson ("presets/get_pack/", R"({"id": 31, "name": "Copper Keys", "plugin": "Tamberlo", "presets": ["Warm", "Bright"]})");
    scope.service.respond ("presets/get_preset/", [] (const Hit&)
                           { return Scripted { R"([{"pack_id": 31, "pack": "Copper Keys"}])" }; });
    scope.service.script ("presets/download_preset/", { "preset", 200, "application/octet-stream" });

    auto panel = openPanel (tamberlo);
    auto& browser = panel->browser;
    ASSERT_TRUE (settle (browser));
    browser.addPack (juce::ValueTree ("pack").setProperty ("name", "Copper Keys", nullptr).setProperty ("id", 31, nullptr));
    ASSERT_TRUE (pumpPostedCalls());
    auto* tile = tileNamed (browser, "Copper Keys");
    ASSERT_NE (tile, nullptr);
    EXPECT_EQ (tile->getCountText (2), "2 presets");
    auto& library = shared->getLibraryManager();
    tile->downloadButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            { return folder.getChildFile ("Warm.fx").existsAsFile() && folder.getChildFile ("Bright.fx").existsAsFile()
                                     && ! library.isDownloadingPack (31); },
                            slowWorkLimitMs));
    for (const auto& hit : scope.service.hitsTo ("presets/get_pack/"))
        EXPECT_FALSE (hit.hasField ("pack_name") && hit.field ("pack_name").empty()) << "never a nameless request";
    folder.deleteRecursively();
}
