/*
 * Tests preset files on disk from naming to browsing: how names become display text and paths,
 * what a save writes, which file a load picks, and when a download is requested. Most tests write
 * small preset files with the fixture's helpers, call the processor and then look at the disk, the
 * preset meta or the requests the local test service recorded. Loads may finish on another thread,
 * so the tests call waitUntilLoaded before reading names or parameter values. Both the user folder
 * and the shared presets folder take part in the lookups.
 */
#include "core/processor/PresetTestSupport.h"

#include <atomic>
#include <memory>
#include <thread>

using namespace tamberlo::test;

TEST (PresetNames, DisplayNamesSplitWordsAndCapitalise)
{
    // Words split at underscores, at blanks and where a capital follows a small letter:
    // "myCoolPreset_v2" gives My, Cool, Preset and V2. A run of capitals such as "ABC" stays
    // whole, and double blanks shrink to one.
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        { "myCoolPreset_v2", "My Cool Preset V2" },
        { "deep_bass", "Deep Bass" },
        { "Deep Bass", "Deep Bass" },
        { "two  blanks", "Two Blanks" },
        { "808 kick", "808 Kick" },
        { "ABC", "ABC" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (toDisplayName (c.in), juce::String (c.out)) << c.in;
}

TEST (PresetNames, HostileNamesBecomeOneComponentInsideTheRoot)
{
    const auto root = SharedConstants::userPresetsFolder();
    const char* hostile[] = { "../x", "/abs", "a/b", "%2e%2e", "..", "%2F..%2Fx", "..\\x" };
    for (auto* name : hostile)
    {
        SCOPED_TRACE (name);
        const auto component = PresetNaming::toFileNameComponent (name);
        EXPECT_FALSE (component.containsAnyOf ("/\\"));
        EXPECT_FALSE (component.startsWith ("."));
        const auto file = PresetNaming::childWithin (root, { "Test", name });
        // A null File is a valid refusal; any path that is returned must lie strictly below the
        // root.
        if (file != juce::File())
            EXPECT_TRUE (file.isAChildOf (root));
    }
    // A lone ".." has to be refused outright, as it would otherwise name the parent of the root.
    EXPECT_EQ (PresetNaming::childWithin (root, { ".." }), juce::File());
}

TEST_F (PresetFixture, SaveThenLoadRestoresEveryParameterAndTheMeta)
{
    const float values[] = { 0.25f, 0.75f, 1.0f };
    for (int i = 0; i < 3; ++i)
        processor->getParamIfExists (i)->setValueNormalised (values[i], false);

    auto meta = processor->getPresetMeta();
    meta.setProperty ("name", "My Save", nullptr);
    meta.setProperty ("tags", "warm", nullptr);
    meta.setProperty ("owned", true, nullptr);
    meta.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 77, nullptr);
    processor->savePresetFile();

    // The test sets no pack, and the save is expected under "User".
    const auto file = userFile ("User", "My Save");
    ASSERT_TRUE (file.existsAsFile());

    // The stored form: root "Preset", two equal assets, then the session; never "owned" or "state".
    const auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Preset");
    EXPECT_FALSE (xml->hasAttribute ("owned"));
    EXPECT_FALSE (xml->hasAttribute ("state"));
    EXPECT_EQ (xml->getStringAttribute ("preset_name"), "My Save");
    // An ASSERT, because the lines below dereference the child elements by index.
    ASSERT_EQ (xml->getNumChildElements(), 3);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "asset");
    // The false makes attribute order count too, so the two assets must match exactly.
    EXPECT_TRUE (xml->getChildElement (0)->isEquivalentTo (xml->getChildElement (1), false));
    EXPECT_EQ (xml->getChildElement (2)->getTagName(), "Test");
    EXPECT_FALSE (xml->getChildElement (0)->hasAttribute ("owned"));

    // Zeroing the parameters and clearing the meta makes sure that whatever is found after the
    // load came from the file.
    for (int i = 0; i < 3; ++i)
        processor->getParamIfExists (i)->setValueNormalised (0.0f, false);
    processor->clearPreset();

    // Asked for in small letters on purpose: the lookup ignores case, and the loaded name must
    // still come back as "My Save".
    processor->loadPresetFile ("my save", true);
    processor->waitUntilLoaded();

    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR (processor->getParamIfExists (i)->getValue(), values[i], 1.0e-5f) << i;
    EXPECT_EQ (processor->getLoadedPresetName(), "My Save");
    EXPECT_EQ (processor->getPresetMeta().getProperty ("tags").toString(), "warm");
    EXPECT_EQ ((int) processor->getPresetMeta().getChildWithName ("asset").getProperty ("id"), 77);
    EXPECT_FALSE (processor->getPresetMeta().hasProperty ("owned")) << "ownership never comes from a file";
}

// A preset refresh loads off the message thread, where the settings loader may hold the
// preset lock at that moment: the load waits for it instead of keeping the previous name, under
// which the refresh would then save and upload the previous preset.
TEST_F (PresetFixture, ALoadOffTheMessageThreadWaitsForALoaderHoldingThePresetLock)
{
    writePreset (userFile ("User", "Held"), "Held");
    // Held through a pointer so that the lock can be released in the middle of the test, while the
    // other thread is waiting.
    auto holder = std::make_unique<InternalPlugin::PresetListTryLock> (*processor);
    ASSERT_TRUE (holder->isLocked());

    std::atomic<bool> done { false };
    std::thread loading ([&]
                         {
                             processor->loadPresetFile ("Held", true);
                             done = true;
                         });
    // The wait is meant to time out: a false result after 300 ms means the load has not returned
    // while the lock is held.
    EXPECT_FALSE (pumpUntil ([&] { return done.load(); }, 300)) << "the load waits for the lock";
    holder.reset();
    EXPECT_TRUE (pumpUntil ([&] { return done.load(); }));
    // Only EXPECTs stand between starting the thread and this join, so it is always reached;
    // destroying a joinable std::thread would end the whole program.
    loading.join();
    ASSERT_TRUE (processor->waitUntilLoaded());
    EXPECT_EQ (processor->getLoadedPresetName(), "Held");
}

TEST_F (PresetFixture, SavingReplacesTheTargetAndRemovesCopiesInOtherPacks)
{
    // Two files share one name in different packs. The save must overwrite the one in "User" and
    // delete the one in "Other", so that the name stays unique.
    writePreset (userFile ("Other", "Twin"), "Twin");
    writePreset (userFile ("User", "Twin"), "Twin", 0.1f);
    processor->getPresetMeta().setProperty ("name", "Twin", nullptr);
    processor->savePresetFile();

    EXPECT_FALSE (userFile ("Other", "Twin").exists());
    ASSERT_TRUE (userFile ("User", "Twin").existsAsFile());
    EXPECT_EQ (juce::XmlDocument::parse (userFile ("User", "Twin"))->getStringAttribute ("product_name"), "Test");

    // Without a name nothing is written.
    processor->clearPreset();
    processor->savePresetFile();
    // An empty name is used only to reach the "User" folder. The one file counted there is Twin
    // from the save above.
    EXPECT_EQ (userFile ("User", "").getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST_F (PresetFixture, UserFolderWinsAndTheNewestDuplicateWins)
{
    const auto shared = SharedConstants::sharedPresetsFolder().getChildFile ("Test").getChildFile ("Core").getChildFile ("Lead.fx");
    writePreset (shared, "Lead");
    // The shared folder may need rights the test run lacks, and then the lookup has nothing to
    // find, so the test is skipped instead of failing.
    if (! shared.existsAsFile())
        GTEST_SKIP() << "the shared presets folder is not writable here";
    EXPECT_EQ (processor->findPresetFile ("Test", "lead"), shared);

    const auto older = writePreset (userFile ("A", "Lead"), "Lead");
    const auto newer = writePreset (userFile ("B", "Lead"), "Lead");
    // Both files were written moments apart, so their times could be too close to tell. Moving one
    // back an hour makes the order certain.
    older.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
    // The shared copy still exists at this point, so the result shows both rules at once: user
    // files come before shared ones, and the newer of two user files wins.
    EXPECT_EQ (processor->findPresetFile ("Test", "Lead"), newer);
    SharedConstants::sharedPresetsFolder().deleteRecursively();
}

TEST_F (PresetFixture, InvalidFilesAreDeletedOnReadAndTheLoadStops)
{
    const struct
    {
        const char* what;
        const char* text;
    } cases[] = { { "empty", "" }, { "not xml", "garbage<" }, { "root without children", "<Preset name=\"Bad\"/>" } };

    // Each round writes the file again, because the load before it was expected to delete it.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = userFile ("User", "Bad");
        file.getParentDirectory().createDirectory();
        file.replaceWithText (c.text);
        web.service.clearHits();
        processor->loadPresetFile ("Bad", true);
        EXPECT_FALSE (file.exists());
        EXPECT_TRUE (processor->getLoadedPresetName().isEmpty());
        // A broken file ends the load; it must not turn into a download request for the same name.
        EXPECT_TRUE (requestsTo ("presets/download_preset/").empty());
    }
}

TEST_F (PresetFixture, ASecondDownloadRequestInARowSendsNothing)
{
    processor->loadPresetFile ("Missing One", false);
    ASSERT_TRUE (web.service.waitForHits ("presets/download_preset/", 1));
    // Waits for the first download to end. A running download also holds back requests, as the end
    // of this test shows, and would hide the rule checked here.
    ASSERT_TRUE (pumpUntil ([this] { return ! processor->getWebClient().isDownloading(); }, slowWorkLimitMs)) << "the service has none";
    processor->loadPresetFile ("Missing One", false);
    ASSERT_EQ (requestsTo ("presets/download_preset/").size(), 1u);
    const auto request = requestsTo ("presets/download_preset/")[0];
    EXPECT_EQ (request.field ("preset_name"), "Missing One");
    EXPECT_EQ (request.field ("product_name"), "Test");
    // The address of the request maps to a fixed place in the product folder, with no pack in the
    // path because the request names none.
    EXPECT_EQ (API_Adaptor::urlToLocalFile (API_Adaptor::serviceUrl ("presets/download_preset/").withParameter ("preset_name", "Missing One").withParameter ("product_name", "Test").toString (true), false),
               SharedConstants::userPresetsFolder().getChildFile ("Test/Missing One.fx"));
    EXPECT_FALSE (SharedConstants::userPresetsFolder().getChildFile ("Test/Missing One.fx").exists()) << "a 404 page is no preset";

    processor->loadPresetFile ("Missing One", false);
    // The hits were not cleared, so 2 is the total: the first and third calls sent a request, the
    // second did not.
    EXPECT_TRUE (web.service.waitForHits ("presets/download_preset/", 2)) << "a third request sends again";

    // A download still running for the file means the finished one will load it.
    web.service.script ("Media/slow.wav", { "x", 200, "audio/wav", 60000 });
    processor->getWebClient().downloadToCache (web.mediaLink ("slow.wav"));
    ASSERT_TRUE (web.service.waitForHits ("Media/slow.wav", 1));
    // Cleared so that the emptiness check below concerns only the load of "Another".
    web.service.clearHits();
    processor->loadPresetFile ("Another", false);
    EXPECT_TRUE (requestsTo ("presets/download_preset/").empty());
    // Lets the held answer go, so the slow download does not outlive the test by its long delay.
    web.service.releaseDelays();
}

TEST_F (PresetFixture, ANewerLibraryEntryRequestsADownloadAndStillLoads)
{
    // The file says 1.00 and the library entry below says 2.50. The difference must trigger a
    // download request without stopping the local file from loading.
    writePreset (userFile ("User", "Old"), "Old", 0.5f, { { "product_version", "1.00" } });
    auto entry = MySharedData::getInstance()->getLibraryManager().getPresetsTree ("Test").getOrCreateChildWithName ("Preset", nullptr);
    entry.setProperty ("name", "Old", nullptr);
    entry.setProperty ("product_version", "2.50", nullptr);

    processor->loadPresetFile ("Old", true);
    processor->waitUntilLoaded();
    // The request leaves from the web client's worker: wait for it to arrive.
    EXPECT_TRUE (web.service.waitForHits ("presets/download_preset/", 1));
    EXPECT_EQ (requestsTo ("presets/download_preset/").size(), 1u);
    EXPECT_EQ (processor->getLoadedPresetName(), "Old");
    // The entry sits in the shared library tree, not in the processor, so it is taken out again to
    // keep it from other tests.
    MySharedData::getInstance()->getLibraryManager().getPresetsTree ("Test").removeChild (entry, nullptr);
}

TEST_F (PresetFixture, NextAndPreviousSkipMissingFilesAndWrap)
{
    const juce::StringArray names { "Alpha", "Beta", "Gamma" };

    struct Case
    {
        const char* what;
        bool next;
        juce::StringArray missing;
        int expected;
    };
    // The expected index of 1 for previous equals stepping from -1 back to -2 and wrapping by the
    // three names. With Beta missing, one more step back gives 0, Alpha.
    const Case cases[] = {
        { "next from nothing is the first", true, {}, 0 },
        { "previous from nothing is the second of three", false, {}, 1 },
        { "a missing first is skipped", true, { "Alpha" }, 1 },
        { "previous wraps past a missing file", false, { "Beta" }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets a new processor with the default preset switched off, so that "from
        // nothing" is really the starting state.
        TestProcessor fresh (3, "Test");
        fresh.loadDefaultPresetOnPrepare = false;
        for (auto& n : names)
        {
            writePreset (userFile ("User", n), n);
            fresh.addPresetFileToList (userFile ("User", n));
        }
        // The list must have the same order as the names array, since the expected index is used
        // for both.
        ASSERT_EQ (fresh.getPresetNames(), names);
        // Deleted only after listing, so the list still holds names whose files are gone, which is
        // what the browsing has to skip.
        for (auto& m : c.missing)
            userFile ("User", m).deleteFile();

        c.next ? fresh.loadNextPreset() : fresh.loadPreviousPreset();
        fresh.waitUntilLoaded();
        EXPECT_EQ (fresh.getCurrentPresetIndex(), c.expected);
        EXPECT_EQ (fresh.getLoadedPresetName(), names[c.expected]);
    }
}

// Names per pack come from the pack folders; the empty pack is the product folder itself.
// Missing names go into the list under the try-lock, sorted once, and only once each.
TEST_F (PresetFixture, PresetNamesPerPackAndTheListTakesMissingNames)
{
    writePreset (userFile ("Keys", "Soft"), "Soft");
    writePreset (userFile ("Keys", "Bright"), "Bright");
    writePreset (SharedConstants::sharedPresetsFolder().getChildFile ("Test").getChildFile ("Loose.fx"), "Loose");

    EXPECT_EQ (processor->getPresetNamesInPack ("Keys"), juce::StringArray ({ "Bright", "Soft" }));
    // The loose file lies in the shared folder, so this also shows that names are gathered from
    // there and not just from the user folder.
    EXPECT_EQ (processor->getPresetNamesInPack ({}), juce::StringArray ({ "Loose" }));
    EXPECT_TRUE (processor->getPresetNamesInPack ("Nothing").isEmpty());

    // The lock has to be held before names are added, and it stays held until the test ends.
    const InternalPlugin::PresetListTryLock lock (*processor);
    ASSERT_TRUE (lock.isLocked());
    const auto before = processor->getPresetNames();
    processor->addMissingPresetNames ({ "Soft", "Bright", "Loose", "Soft" });
    // Built from the list as it was, because it may already hold some of these names; the repeated
    // "Soft" must add nothing.
    auto expected = before;
    for (const auto* n : { "Soft", "Bright", "Loose" })
        expected.addIfNotAlreadyThere (n);
    expected.sortNatural();
    EXPECT_EQ (processor->getPresetNames(), expected);
}
