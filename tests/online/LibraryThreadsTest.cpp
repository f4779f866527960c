/*
 * Runs LibraryManager against a scripted web service and real folders, so that its reading,
 * scanning, downloading and installing overlap with calls from the message thread. Each test
 * scripts the answers first, then builds the library, starts work, and keeps calling lookups while
 * pumping messages. The lists the workers fill are shared, so they are walked only under the
 * library's lock. Destroying the library in mid-work is the closing step of each test, with the
 * service scope still alive because it is declared first.
 */
#include "core/shared/SettingsFiles.h"
#include "support/LibraryFiles.h"
#include "support/PackArchives.h"
#include "support/WebService.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tamberlo::test;

// Reader, scanner, downloader, the message thread's lookups and a parser thread's pack updates
// all at once. The message thread never waits for a whole scan: a posted call runs promptly.
TEST (LibraryThreads, WorkersLookupsAndUpdatesAtOnce)
{
    ServiceScope scope;
    const auto root = freshLibraryFolder ("tamberlo-library-threads");
    // Spreads the files over 20 folders of 100. File i lands in folder i % 20, so f1.wav is in A1,
    // the path looked up by findSampleByPath below.
    for (int i = 0; i < 2000; ++i)
        writeLibraryWav (root.getChildFile ("A" + juce::String (i % 20)).getChildFile ("f" + juce::String (i) + ".wav"), 10);

    // Index files for the reader to take in.
    juce::ValueTree packs ("Packs");
    auto product = packs.getOrCreateChildWithName ("Tamberlo", nullptr);
    // Ids 1000 to 1199, each flagged checkedServer. The flag is there to be missed later: once the
    // library has loaded this index, pack 1000 must no longer carry it.
    for (int i = 0; i < 200; ++i)
        product.appendChild (juce::ValueTree ("pack").setProperty ("id", 1000 + i, nullptr).setProperty ("checkedServer", true, nullptr), nullptr);
    SharedConstants::libraryFolder().createDirectory();
    // The index has to be on disk before the LibraryManager is built, or its reader would find
    // nothing to take in. The streamed paths and flags show which part of the folder was absent.
    ASSERT_TRUE (SettingsFiles::writeTree (packs, SharedConstants::libraryFolder().getChildFile ("Packs")))
        << SharedConstants::libraryFolder().getFullPathName() << " " << SharedConstants::libraryFolder().exists() << SharedConstants::libraryFolder().isDirectory()
        << SharedConstants::libraryFolder().getChildFile ("Packs").exists() << SharedConstants::libraryFolder().getChildFile ("Packs").isDirectory();

    scope.service.scriptJson ("presets/get_preset/", R"([{"pack_id": 5, "pack": "Beats"}])");
    scope.service.script ("presets/download_preset/", { "preset", 200, "application/octet-stream" });

    auto library = std::make_unique<LibraryManager>();
    // Pack 5 is described before it is installed, and its name matches the scripted get_preset
    // answer.
    library->updatePresetPack ("Tamberlo", API_Adaptor::parseAnswer (R"({"id": 5, "name": "Beats", "plugin": "Tamberlo", "presets": ["A", "B", "C", "D"]})", "response"));
    library->setScanFolders ({ root.getFullPathName() });
    library->installPack ("Tamberlo", 5);

    std::atomic<bool> stop { false };
    // The ids wrap at 50 and 7, so after the first passes the updates hit packs already present
    // instead of growing the lists. Id 5 is among them, so the pack being installed is updated as
    // well.
    std::thread parser ([&]
                        {
                            for (int i = 0; ! stop; ++i)
                            {
                                library->updatePresetPack ("Tamberlo", API_Adaptor::parseAnswer ("{\"id\": " + juce::String (i % 50) + ", \"name\": \"P" + juce::String (i % 50) + "\", \"presets\": [\"x\"]}", "response"));
                                library->updateAudioPack (API_Adaptor::parseAnswer ("{\"id\": " + juce::String (i % 7) + ", \"name\": \"K\"}", "response"));
                                std::this_thread::yield();
                            } });

    juce::uint32 slowest = 0;
    int rounds = 0, roundsWithinTheScan = 0;
    // Runs as long as the scan does, but at least 20 rounds should the scan end early, and at most
    // 100000 should it never end.
    while ((library->isScanning() || rounds < 20) && rounds < 100000)
    {
        ++rounds;
        // Sampled before the lookups and again after them. A round counts only if the scan was
        // running at both ends, which a lookup blocked until the scan's end could not achieve.
        const bool scanningBefore = library->isScanning();
        library->findPack ("Tamberlo", "Beats");
        library->getPresetsTree ("Tamberlo").getNumChildren();
        // Asks for ids 1000 to 1299 while the index holds them up to 1199, so a long run covers
        // misses too: round 250 asks for 1250.
        library->getPackById ("Tamberlo", 1000 + rounds % 300);
        library->getSampleArtists();
        library->getTrackArtists();
        library->getSampleById (42);
        library->storeSample (juce::ValueTree ("sample").setProperty ("id", rounds % 10, nullptr));
        library->findSampleByPath (root.getChildFile ("A1/f1.wav").getFullPathName());
        library->isDownloadingPack (5);
        library->getDownloadProgress();
        // Lookups that waited for the whole scan would only return once it is over.
        if (scanningBefore && library->isScanning())
            ++roundsWithinTheScan;

        const auto posted = juce::Time::getMillisecondCounter();
        // Shared ownership lets the posted call write its time even if the wait below has given up
        // and this round's locals are gone. Zero means it has not run yet.
        auto ran = std::make_shared<std::atomic<juce::uint32>> (0);
        juce::MessageManager::callAsync ([ran]
                                         { *ran = juce::Time::getMillisecondCounter(); });
        ASSERT_TRUE (pumpUntil ([&]
                                { return ran->load() != 0; },
                                slowWorkLimitMs));
        // The call records its own time, so the pump's delay in noticing it is not counted.
        // Unsigned subtraction stays right when the counter wraps: 5 - 4294967290 gives 11.
        slowest = std::max (slowest, ran->load() - posted);
    }
    // The parser thread uses the library by reference, so it must be joined before the library is
    // reset.
    stop = true;
    parser.join();

    EXPECT_LT (slowest, 1000u) << "a posted call waited for the scan";
    EXPECT_GE (roundsWithinTheScan, 3) << "the lookups waited for the scan";
    ASSERT_TRUE (waitUntilLoaded (*library));
    {
        const juce::ScopedLock sl (library->getLock());
        // A lower bound, because the list may hold entries besides the 2000 scanned files.
        EXPECT_GE (libraryList (*library, "Samples").getNumChildren(), 2000);
        EXPECT_FALSE (libraryList (*library, "Packs").getChildWithName ("Tamberlo").getChildWithProperty ("id", 1000).hasProperty ("checkedServer"));
    }

    // Gone in the middle of a rescan: every worker is asked to end and joined.
    library->rescanFolders (root.getFullPathName());
    library.reset();
}

// Archives fetch, wait for the installer and install (one refused) while the message thread
// reads their states and progress; a library gone in the middle of an installation cuts it
// short, joins its installer and leaves nothing of it.
TEST (LibraryThreads, ArchivesInstallWhileTheMessageThreadReadsTheirProgress)
{
    ServiceScope scope;
    const auto root = SharedConstants::userDataRoot();
    const auto packFolder = [&] (int n)
    { return root.getChildFile ("Presets/Tamberlo/Threads " + juce::String (n)); };
    const auto archiveOf = [] (int n, int entries)
    {
        std::vector<ArchiveEntry> list;
        // Seeded with the archive's number, so a run can be repeated. Random bytes hardly
        // compress, which keeps 50 entries near 100,000 bytes and 3000 near 6,000,000.
        juce::Random random (n);
        for (int e = 0; e < entries; ++e)
        {
            std::string bytes (2000, ' ');
            for (auto& c : bytes)
                c = (char) random.nextInt (256);
            list.push_back ({ "Presets/Tamberlo/Threads " + juce::String (n) + "/p" + juce::String (e) + ".fx", bytes });
        }
        return makeArchive (list);
    };
    const int count = 5;
    std::vector<juce::String> links;
    for (int n = 0; n < count; ++n)
    {
        // Archive 2 is the one to be refused: its folder must end up with no files, where the
        // others get 50 each.
        const auto bytes = n == 2 ? withDeclaredSize (archiveOf (n, 50), 0, 10) : archiveOf (n, 50);
        scope.service.script ("Media/threads/" + std::to_string (n) + ".zip", { bytes, 200, "application/zip" });
        links.push_back (scope.mediaLink ("threads/" + std::to_string (n) + ".zip"));
    }

    auto library = std::make_unique<LibraryManager>();
    ASSERT_TRUE (waitUntilLoaded (*library));
    for (const auto& link : links)
        library->downloadURL (link);
    // A refused archive has to return to none as well, or the wait would run into its limit.
    const auto allDone = [&]
    {
        for (const auto& link : links)
            if (library->getArchiveState (link) != LibraryManager::ArchiveState::none)
                return false;
        return true;
    };
    // Keeps the peak, since the progress read after the last archive need not show that any was
    // reported.
    float highest = 0.0f;
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                const auto p = library->getDownloadProgress();
                                // EXPECT rather than ASSERT, because ASSERT returns void and this
                                // lambda returns a bool.
                                EXPECT_TRUE (p >= 0.0f && p <= 1.0f) << p;
                                highest = std::max (highest, p);
                                library->isDownloadingPack (3);
                                return allDone(); },
                            slowWorkLimitMs * 2));
    for (int n = 0; n < count; ++n)
        EXPECT_EQ (packFolder (n).findChildFiles (juce::File::findFiles, false).size(), n == 2 ? 0 : 50) << n;
    EXPECT_GT (highest, 0.0f);

    // Gone while an archive of many entries installs.
    scope.service.script ("Media/threads/big.zip", { archiveOf (9, 3000), 200, "application/zip" });
    const auto big = scope.mediaLink ("threads/big.zip");
    library->downloadURL (big);
    // Waits only until the fetch is over, so that the reset falls in the stages after it.
    ASSERT_TRUE (pumpUntil ([&]
                            { return library->getArchiveState (big) != LibraryManager::ArchiveState::downloading; },
                            slowWorkLimitMs));
    library.reset();
    EXPECT_TRUE (root.findChildFiles (juce::File::findDirectories, false, ".pack-staging*").isEmpty());
    const auto landed = packFolder (9).findChildFiles (juce::File::findFiles, false).size();
    // All or nothing: the installation may have finished just before the reset, but a part of the
    // entries, say 1200, fails.
    EXPECT_TRUE (landed == 0 || landed == 3000) << landed << " of the archive's entries";
    for (int n = 0; n < count; ++n)
        packFolder (n).deleteRecursively();
    packFolder (9).deleteRecursively();
}

// A clip pack fetched and indexed by the downloader while the message thread reads the samples,
// builds the load menu, stores descriptions and looks clips up; a second pack asked for in the
// middle stops the first, and the library gone during the second joins it.
TEST (LibraryThreads, AClipPackArrivesWhileTheMessageThreadReadsTheSamplesThreads)
{
    ServiceScope scope;
    freshLibraryFolder ("tamberlo-clip-pack-threads");
    constexpr int clips = 40;
    // Left without its closing bracket so that it can be ended in two ways: with pagination for
    // the first pack, without it for the second.
    std::string list = "{\"clips\": [";
    for (int i = 0; i < clips; ++i)
        list += (i > 0 ? ", " : "") + std::string ("{\"id\": ") + std::to_string (500 + i) + ", \"title\": \"Clip " + std::to_string (i) + "\"}";
    scope.service.scriptJson ("audioclip/search_audio/", list + "], \"pagination\": {\"page\": 1, \"pages\": 1}}");
    // Builds each link from the id in the request, so id 507 leads to threads/clips/507.wav,
    // scripted below.
    scope.service.respond ("clip/get_audio_info/", [&scope] (const Hit& hit)
                           { return Scripted { "{\"download_link\": \"" + scope.mediaLink ("threads/clips/" + hit.field ("id") + ".wav").toStdString() + "\"}" }; });
    for (int i = 0; i < clips; ++i)
        scope.service.script ("Media/threads/clips/" + std::to_string (500 + i) + ".wav", { std::string (3000, 'w'), 200, "audio/wav" });

    auto library = std::make_unique<LibraryManager>();
    ASSERT_TRUE (waitUntilLoaded (*library));
    library->updateAudioPack (API_Adaptor::parseAnswer (R"({"id": 61, "pack_name": "Thread Kit", "producer": "T"})", "response"));
    library->installPack (LibraryManager::clipProduct(), 61);
    // Counts by pack name, holding the lock for the whole walk because the downloader may be
    // adding entries.
    const auto indexed = [&]
    {
        const juce::ScopedLock sl (library->getLock());
        int n = 0;
        for (const auto& entry : libraryList (*library, "Samples"))
            n += entry.getProperty ("pack").toString() == "Thread Kit" ? 1 : 0;
        return n;
    };
    int rounds = 0;
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                ++rounds;
                                library->getSampleArtists();
                                // Uses the pack's own ids, 500 to 539, so descriptions are stored
                                // for the clips being indexed. Round 41 comes back to 501.
                                library->storeSample (juce::ValueTree ("sample").setProperty ("id", 500 + rounds % clips, nullptr));
                                library->findClipFile (juce::ValueTree ("object").setProperty ("id", 500 + rounds % clips, nullptr));
                                library->getDownloadProgress();
                                // Needs exactly 40 entries, so a clip listed twice under the pack
                                // would keep the wait from ending well.
                                return ! library->isDownloadingPack (61) && indexed() == clips; },
                            slowWorkLimitMs * 2));
    EXPECT_GT (rounds, 1);

    // Stopped by the next pack, then gone in the middle of it.
    library->updateAudioPack (API_Adaptor::parseAnswer (R"({"id": 62, "pack_name": "Second Kit", "producer": "T"})", "response"));
    // The 60000 ms delay holds the answer back, so the downloader is still waiting for it when the
    // library goes.
    scope.service.script ("audioclip/search_audio/", { list + "]}", 200, "application/json", 60000 });
    library->installPack (LibraryManager::clipProduct(), 62);
    // The first pack's search was hit one, so the second hit shows that the new request is under
    // way before the reset.
    ASSERT_TRUE (scope.service.waitForHits ("audioclip/search_audio/", 2));
    library.reset();
    SharedConstants::mediaCacheFolder().getChildFile ("threads").deleteRecursively();
}
