#include "core/shared/Notices.h"
#include "core/shared/SettingsFiles.h"
#include "online/LibraryWorkers.h"
#include "support/LibraryFiles.h"
#include "support/WebService.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tamberlo::test;

// The library owns its workers and deletes them; a second owner at shutdown would delete them twice.
static_assert (! std::is_base_of_v<juce::DeletedAtShutdown, LibraryReader>);
static_assert (! std::is_base_of_v<juce::DeletedAtShutdown, AudioScanner>);

namespace
{
juce::StringArray pathsOf (const juce::ValueTree& list, const juce::Identifier& type)
{
    juce::StringArray paths;
    for (const auto& child : list)
        if (child.getType() == type)
            paths.add (juce::File (child.getProperty ("path").toString()).getFileName());
    paths.sort (true);
    return paths;
}

juce::ValueTree treeFromJson (const char* json)
{
    return API_Adaptor::parseAnswer (json, "response");
}
} // namespace

TEST (LibraryScan, SortsByLengthAndSkipsMarkedFolderLinkedAndUnreadableFiles)
{
    const auto root = freshLibraryFolder ("tamberlo-scan");
    const auto artist = root.getChildFile ("Ann");
    writeLibraryWav (artist.getChildFile ("short.wav"), 59900);
    writeLibraryWav (artist.getChildFile ("long.wav"), 60000);
    writeLibraryWav (artist.getChildFile ("hidden_p.wav"), 100);
    writeLibraryWav (artist.getChildFile ("kept_P.wav"), 100);
    writeLibraryWav (root.getChildFile ("Marlowan").getChildFile ("inside.wav"), 100);
    writeLibraryWav (root.getChildFile ("Marlowan").getChildFile ("sub").getChildFile ("below.wav"), 100);
    artist.getChildFile ("noise.wav").replaceWithText ("not audio at all");
    artist.getChildFile ("notes.txt").replaceWithText ("text");
    // A link back up the tree: the walk must end, each file indexed once.
    ASSERT_TRUE (root.createSymbolicLink (artist.getChildFile ("loop"), true));

    LibraryManager library;
    ASSERT_TRUE (waitUntilLoaded (library));
    library.setScanFolders ({ root.getFullPathName() });
    ASSERT_TRUE (library.waitForScan (slowWorkLimitMs));

    const juce::ScopedLock sl (library.getLock());
    const auto samples = libraryList (library, "Samples");
    const auto tracks = libraryList (library, "Tracks");
    EXPECT_EQ (pathsOf (samples, "Sample"), juce::StringArray ({ "below.wav", "kept_P.wav", "short.wav" }));
    EXPECT_EQ (pathsOf (tracks, "Track"), juce::StringArray ({ "long.wav" }));
    EXPECT_EQ (tracks.getChild (0).getProperty ("artist").toString(), "Ann");
    EXPECT_DOUBLE_EQ ((double) tracks.getChild (0).getProperty ("duration"), 60.0);
    const auto shortOne = samples.getChildWithProperty ("path", artist.getChildFile ("short.wav").getFullPathName());
    EXPECT_EQ (shortOne.getProperty ("artist").toString(), "Ann");
    EXPECT_EQ (shortOne.getProperty ("title").toString(), "short");
    EXPECT_NEAR ((double) shortOne.getProperty ("length"), 59.9, 1.0e-4);
}

TEST (LibraryIndex, RoundTripKeepsEveryTreeButCheckedServer)
{
    const auto root = freshLibraryFolder ("tamberlo-roundtrip");
    writeLibraryWav (root.getChildFile ("Bo").getChildFile ("hit.wav"), 500);
    writeLibraryWav (root.getChildFile ("Bo").getChildFile ("song.wav"), 61000);

    std::array<juce::ValueTree, 5> expected;
    {
        LibraryManager a;
        ASSERT_TRUE (waitUntilLoaded (a));
        a.setScanFolders ({ root.getFullPathName() });
        ASSERT_TRUE (a.waitForScan (slowWorkLimitMs));

        auto asset = treeFromJson (R"({"id": 42, "title": "Bought", "owned": 1, "tags": {"mood": "dark"}})");
        a.storeSample (asset);
        a.updatePresetPack ("Tamberlo", treeFromJson (R"({"id": 5, "name": "Beats", "plugin": "Tamberlo", "presets": ["One", "Two"]})"));
        a.updateAudioPack (treeFromJson (R"({"id": 8, "name": "Kits", "presets": ["Kick"]})"));
        EXPECT_TRUE (a.getPackById ("Tamberlo", 7).getProperty ("checkedServer"));
        juce::ValueTree preset ("Preset");
        preset.setProperty ("name", "Mine", nullptr);
        a.getPresetsTree ("Tamberlo").appendChild (preset, nullptr);

        const juce::ScopedLock sl (a.getLock());
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = libraryList (a, LibraryManager::indexNames()[i]).createCopy();
        expected[3].getChildWithName ("Tamberlo").getChildWithProperty ("id", 7).removeProperty ("checkedServer", nullptr);
        EXPECT_EQ (libraryList (a, "Samples").getNumChildren(), 2);
    }

    LibraryManager b;
    ASSERT_TRUE (waitUntilLoaded (b));
    const juce::ScopedLock sl (b.getLock());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE (libraryList (b, LibraryManager::indexNames()[i]).isEquivalentTo (expected[i]))
            << LibraryManager::indexNames()[i] << "\n"
            << libraryList (b, LibraryManager::indexNames()[i]).toXmlString() << "\nexpected\n"
            << expected[i].toXmlString();
    EXPECT_EQ (b.getScanFolders(), juce::StringArray (root.getFullPathName()));
    EXPECT_TRUE (b.isSampleOwned (42));
}

namespace
{
juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

// A tree whose first count says 2^31 - 1 properties, or 2^31.
juce::MemoryBlock hugeCount (juce::uint32 count)
{
    juce::MemoryOutputStream out;
    out.write ("Packs", 6);
    out.writeByte (4);
    out.writeInt ((int) count);
    return out.getMemoryBlock();
}

juce::MemoryBlock deepNesting (int levels)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < levels; ++i)
    {
        out.write ("Packs", 6);
        out.writeByte (0); // no properties
        out.writeByte (1);
        out.writeByte (1); // one child
    }
    out.write ("Packs", 6);
    out.writeByte (0);
    out.writeByte (0);
    return out.getMemoryBlock();
}

} // namespace

TEST (LibraryIndex, DamagedFilesLeaveTheOthersLoaded)
{
    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> damage;
        bool deleted; // damaged: deleted; otherwise unreadable: kept and not written over
    };
    const auto withBytes = [] (juce::MemoryBlock bytes)
    { return [bytes] (const juce::File& f)
      { return f.replaceWithData (bytes.getData(), bytes.getSize()); }; };
    juce::ValueTree good ("Packs");
    good.appendChild (juce::ValueTree ("Tamberlo"), nullptr);
    auto truncated = bytesOf (good);
    truncated.setSize (truncated.getSize() / 2);
    juce::MemoryBlock noise (4096);
    juce::Random random (69);
    random.fillBitsRandomly (noise.getData(), noise.getSize());

    std::vector<Case> cases {
        { "empty", withBytes ({}), true },
        { "truncated", withBytes (truncated), true },
        { "random bytes", withBytes (noise), true },
        { "count 2^31 - 1", withBytes (hugeCount (0x7fffffffu)), true },
        { "count 2^31", withBytes (hugeCount (0x80000000u)), true },
        { "10000 levels", withBytes (deepNesting (10000)), true },
        { "a folder", [] (const juce::File& f)
          { return f.createDirectory().wasOk(); },
          false },
    };
    // The system's administrator reads every file: the case needs an ordinary user.
    if (geteuid() == 0)
        std::puts ("(no-permission case left out: running as root)");
    else
        cases.push_back ({ "no read permission", [] (const juce::File& f)
                           { return f.replaceWithText ("x") && f.setReadOnly (true) && ::chmod (f.getFullPathName().toRawUTF8(), 0) == 0; },
                           false });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        freshLibraryFolder ("tamberlo-damaged");
        const auto folder = SharedConstants::libraryFolder();
        folder.createDirectory();
        for (const auto* name : LibraryManager::indexNames())
        {
            juce::ValueTree tree (name);
            tree.setProperty ("marker", name, nullptr);
            ASSERT_TRUE (SettingsFiles::writeTree (tree, folder.getChildFile (name)));
        }
        const auto damaged = folder.getChildFile ("Packs");
        damaged.deleteFile();
        ASSERT_TRUE (c.damage (damaged));
        const auto statBefore = damaged.getLastModificationTime();

        {
            LibraryManager library;
            ASSERT_TRUE (waitUntilLoaded (library));
            const juce::ScopedLock sl (library.getLock());
            for (const auto* name : LibraryManager::indexNames())
                EXPECT_EQ (libraryList (library, name).getProperty ("marker").toString(), juce::String (name) == "Packs" ? juce::String() : juce::String (name)) << name;
            EXPECT_EQ (damaged.exists(), ! c.deleted);
        }

        if (c.deleted)
            EXPECT_TRUE (SettingsFiles::readTree (damaged).isValid()) << "written afresh at the end";
        else
        {
            EXPECT_TRUE (damaged.exists());
            EXPECT_EQ (damaged.getLastModificationTime(), statBefore) << "left as it was";
        }
        EXPECT_EQ (SettingsFiles::readTree (folder.getChildFile ("Tracks")).getProperty ("marker").toString(), "Tracks");
        EXPECT_FALSE (folder.getChildFile ("Tracks.tmp").exists());

        ::chmod (damaged.getFullPathName().toRawUTF8(), 0700);
        damaged.deleteRecursively();
    }
}

TEST (LibraryPacks, MergesAnswersAndAsksOncePerRun)
{
    ServiceScope scope;
    freshLibraryFolder ("tamberlo-packs");
    LibraryManager library;
    ASSERT_TRUE (waitUntilLoaded (library));

    // Known by name only, then the answer that carries the id replaces the entry.
    auto byName = library.getPackByName ("Tamberlo", "deep_house");
    EXPECT_EQ (byName.getProperty ("name").toString(), "Deep House");
    byName.setProperty ("owned", 1, nullptr);
    byName.getOrCreateChildWithName ("presets", nullptr).appendChild (juce::ValueTree ("preset").setProperty ("name", "Old", nullptr), nullptr);
    library.getPackByName ("Tamberlo", "deep_house");
    library.getPackById ("Tamberlo", -1);

    library.updatePresetPack ("Tamberlo", treeFromJson (R"({"name": "Deep House", "presets": ["A"]})"));
    library.updatePresetPack ("Tamberlo", treeFromJson (R"({"id": 3, "presets": ["A"]})"));
    auto list = libraryList (library, "Packs").getChildWithName ("Tamberlo");
    ASSERT_EQ (list.getNumChildren(), 1) << "an answer without id or name changes nothing";

    library.updatePresetPack ("Tamberlo", treeFromJson (R"({"id": 3, "name": "Deep House", "price": 5, "presets": ["A", "B"]})"));
    ASSERT_EQ (list.getNumChildren(), 1);
    auto entry = list.getChild (0);
    EXPECT_EQ ((int) entry.getProperty ("id"), 3);
    EXPECT_FALSE (entry.hasProperty ("owned")) << "the latest answer's properties only";
    EXPECT_FALSE (entry.hasProperty ("checkedServer"));
    EXPECT_EQ (entry.getChildWithName ("presets").getNumChildren(), 2) << "the old entry's presets are gone";

    library.updatePresetPack ("Tamberlo", treeFromJson (R"({"id": 3, "name": "Deep House", "presets": ["C", "A"]})"));
    EXPECT_FALSE (entry.hasProperty ("price"));
    EXPECT_EQ (entry.getChildWithName ("presets").getNumChildren(), 3) << "presets are only added";
    EXPECT_EQ (library.getPackById ("Tamberlo", 3), entry);
    EXPECT_EQ (library.getPackById ("Tamberlo", 3), entry);

    // The sample player's packs are the clip packs.
    library.updatePresetPack ("Sample Player", treeFromJson (R"({"id": 9, "name": "Kits"})"));
    EXPECT_EQ (library.getAudioPackById (9).getProperty ("name").toString(), "Kits");
    EXPECT_EQ (library.getPackById ("Sample Player", 9).getProperty ("name").toString(), "Kits");
    library.getAudioPackById (10);
    library.getAudioPackById (10);

    waitForQueue (library.getWebClient(), scope);
    EXPECT_EQ (scope.service.hitsTo ("presets/get_pack/").size(), 2u) << "by name once, by id 3 once; id -1 never";
    EXPECT_EQ (scope.service.hitsTo ("clip/get_pack_info/").size(), 1u) << "pack 10 asked once: it is stored once loaded; 9 is known";

    // A list without its product ends the pass; older answers wait.
    auto& client = library.getWebClient();
    client.clearAll();
    client.addResponse (API_Adaptor::serviceUrl ("presets/list_packs/").withParameter ("product", "Tamberlo"),
                        R"({"packs": [{"id": 11, "name": "Listed"}]})");
    client.addResponse (API_Adaptor::serviceUrl ("presets/list_packs/"), R"({"packs": [{"id": 12, "name": "Lost"}]})");
    library.handleApiResponse (&client);
    EXPECT_FALSE (list.getChildWithProperty ("id", 11).isValid());
    client.addResponse (API_Adaptor::serviceUrl ("presets/list_packs/").withParameter ("product", "Tamberlo"),
                        R"({"packs": [{"id": 11, "name": "Listed"}]})");
    library.handleApiResponse (&client);
    EXPECT_TRUE (list.getChildWithProperty ("id", 11).isValid());
    EXPECT_FALSE (list.getChildWithProperty ("id", 12).isValid());
}

TEST (LibraryPacks, MenusSortNaturallyAndFoldersListOnce)
{
    freshLibraryFolder ("tamberlo-menus");
    LibraryManager library;
    ASSERT_TRUE (waitUntilLoaded (library));
    struct Row
    {
        const char* artist;
        const char* title;
    };
    for (const auto& row : { Row { "bo", "Take 10" }, Row { "Bo", "Take 2" }, Row { "Al", "Zed" } })
    {
        juce::ValueTree entry ("Sample");
        entry.setProperty ("artist", row.artist, nullptr);
        entry.setProperty ("title", row.title, nullptr);
        const juce::ScopedLock sl (library.getLock());
        libraryList (library, "Samples").appendChild (entry, nullptr);
    }
    juce::StringArray order;
    juce::Array<int> ids;
    const auto menu = library.getSampleArtists();
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().subMenu == nullptr)
        {
            order.add (it.getItem().text);
            ids.add (it.getItem().itemID);
        }
    EXPECT_EQ (order, juce::StringArray ({ "Zed", "Take 2", "Take 10" }));
    EXPECT_EQ (ids, juce::Array<int> ({ 100000, 100001, 100002 }));

    const PropertyComparator byArtist ("artist", "title");
    EXPECT_EQ (byArtist.compareElements ({}, juce::ValueTree ("x")), 0);
    EXPECT_EQ (PropertyComparator ({}).compareElements (juce::ValueTree ("x").setProperty ("a", 1, nullptr), juce::ValueTree ("y")), 0);

    const auto product = SharedConstants::userPresetsFolder().getChildFile ("MenuTest");
    product.deleteRecursively();
    for (const auto* name : { "Pack 10", "Pack 2", "v1.5" })
        product.getChildFile (name).createDirectory();
    product.getChildFile ("Pack 2").getChildFile ("b10.fx").replaceWithText ("x");
    product.getChildFile ("Pack 2").getChildFile ("b9.fx").replaceWithText ("x");
    product.getChildFile ("Pack 2").getChildFile ("note.txt").replaceWithText ("x");
    EXPECT_EQ (library.listFolderFiles ("MenuTest"), juce::StringArray ({ "Pack 2", "Pack 10", "v1" }));
    const auto files = library.listPresetFiles ("MenuTest", "Pack 2");
    ASSERT_EQ (files.size(), 2);
    EXPECT_EQ (files[0].getFileName(), "b9.fx");
    EXPECT_TRUE (library.listPresetFiles ("..", "Pack 2").isEmpty());
    product.deleteRecursively();
}

TEST (LibraryScan, NewFoldersKeepStoredAssetsAndWhatWasBought)
{
    const auto root = freshLibraryFolder ("tamberlo-keep");
    writeLibraryWav (root.getChildFile ("Cy").getChildFile ("one.wav"), 100);
    LibraryManager library;
    ASSERT_TRUE (waitUntilLoaded (library));
    library.storeSample (treeFromJson (R"({"id": 77, "title": "Bought"})"));
    library.getLibraryRoot().getChildWithName ("Samples").getChildWithProperty ("id", 77).setProperty ("owned", 1, nullptr);
    library.setScanFolders ({ root.getFullPathName() });
    ASSERT_TRUE (library.waitForScan (slowWorkLimitMs));
    EXPECT_EQ (library.getPresetsTree ("Sample Player").getNumChildren(), 2);

    library.setScanFolders ({});
    ASSERT_TRUE (library.waitForScan (slowWorkLimitMs));
    EXPECT_EQ (library.getPresetsTree ("Sample Player").getNumChildren(), 1);
    EXPECT_TRUE (library.isSampleOwned (77));
}

//==============================================================================
namespace
{
struct ZipEntry
{
    juce::String name;
    juce::String text;
    juce::File linkTo; // stored as a symbolic link
};

std::string makeZip (const std::vector<ZipEntry>& entries)
{
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tamberlo-zip-scratch");
    scratch.deleteRecursively();
    scratch.createDirectory();
    juce::ZipFile::Builder builder;
    int n = 0;
    for (const auto& e : entries)
    {
        auto file = scratch.getChildFile ("f" + juce::String (n++));
        if (e.linkTo != juce::File())
            e.linkTo.createSymbolicLink (file, true);
        else
            file.replaceWithText (e.text);
        builder.addFile (file, 9, e.name);
    }
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}
} // namespace

TEST (LibraryPacks, InstallsOnlyItsOwnArchivesAndKeepsEntriesInside)
{
    ServiceScope scope;
    const auto root = SharedConstants::userDataRoot();
    const auto outside = freshLibraryFolder ("tamberlo-outside");
    LibraryManager library;
    ASSERT_TRUE (waitUntilLoaded (library));
    library.setMaxPackBytes (5000);

    const auto fetch = [&] (const char* name, const std::string& body, const char* notice)
    {
        // Each install's own notice, not an earlier one.
        showDisplayWindow ("before " + juce::String (name));
        ASSERT_TRUE (pumpUntil ([&]
                                { return getLastDisplayWindowText() == "before " + juce::String (name); }));
        scope.service.script (std::string ("Media/packs/") + name, { body, 200, "application/zip" });
        library.downloadURL (scope.mediaLink (std::string ("packs/") + name));
        const auto archive = SharedConstants::mediaCacheFolder().getChildFile ("packs").getChildFile (name);
        EXPECT_TRUE (pumpUntil ([&]
                                { return getLastDisplayWindowText() == notice && ! archive.exists(); },
                                slowWorkLimitMs))
            << name;
    };

    fetch ("broken.zip", "PK not a zip", "Install Failed");
    juce::String noise;
    juce::Random random (5);
    for (int i = 0; i < 8000; ++i)
        noise << juce::String::charToString ((juce::juce_wchar) ('a' + random.nextInt (26)));
    fetch ("huge.zip", makeZip ({ { "Presets/Tamberlo/Big/x.fx", noise } }), "Install Failed");
    EXPECT_FALSE (root.getChildFile ("Presets/Tamberlo/Big").exists()) << "an archive over the cap stays shut";

    const juce::String inside = "Presets/Tamberlo/Zip Pack/";
    fetch ("pack.zip",
           makeZip ({ { inside + "A.fx", "a" },
                      { "../escape.txt", "out" },
                      { outside.getChildFile ("absolute.txt").getFullPathName(), "out" },
                      { inside + "link.fx", {}, outside },
                      { "Settings/x.settings", "s" },
                      { "user", "u" },
                      { "plugins.xml", "p" },
                      { inside + "big.fx", juce::String::repeatedString ("b", 6000) },
                      { inside + "B.fx", juce::String::repeatedString ("b", 3000) },
                      { inside + "C.fx", juce::String::repeatedString ("c", 3000) } }),
           "New Presets Installed");

    EXPECT_EQ (root.getChildFile (inside + "A.fx").loadFileAsString(), "a");
    EXPECT_TRUE (root.getChildFile (inside + "B.fx").existsAsFile());
    EXPECT_FALSE (root.getChildFile (inside + "C.fx").exists()) << "past the archive's total";
    EXPECT_FALSE (root.getChildFile (inside + "big.fx").exists());
    EXPECT_FALSE (root.getChildFile (inside + "link.fx").exists());
    EXPECT_FALSE (root.getChildFile ("Settings/x.settings").exists());
    EXPECT_FALSE (root.getChildFile ("user").existsAsFile() && root.getChildFile ("user").loadFileAsString() == "u");
    EXPECT_FALSE (root.getChildFile ("plugins.xml").existsAsFile() && root.getChildFile ("plugins.xml").loadFileAsString() == "p");
    EXPECT_FALSE (root.getParentDirectory().getChildFile ("escape.txt").exists());
    EXPECT_FALSE (outside.getChildFile ("absolute.txt").exists());

    // A pack that someone else fetched on the same client is no install of the library's.
    scope.service.script ("Media/packs/foreign.zip", { makeZip ({ { inside + "Foreign.fx", "f" } }), 200, "application/zip" });
    const auto foreign = SharedConstants::mediaCacheFolder().getChildFile ("packs").getChildFile ("foreign.zip");
    library.getWebClient().downloadToCache (scope.mediaLink ("packs/foreign.zip"));
    ASSERT_TRUE (pumpUntil ([&]
                            { return foreign.existsAsFile() && ! library.getWebClient().isDownloading(); },
                            slowWorkLimitMs));
    pumpPostedCalls();
    EXPECT_FALSE (root.getChildFile (inside + "Foreign.fx").exists());
    EXPECT_TRUE (foreign.existsAsFile());
    root.getChildFile ("Presets/Tamberlo/Zip Pack").deleteRecursively();
}

//==============================================================================
namespace
{
struct PackFixture
{
    PackFixture()
    {
        SharedConstants::userPresetsFolder().getChildFile ("Tamberlo").deleteRecursively();
        EXPECT_TRUE (waitUntilLoaded (library));
    }

    void addPack (int presets)
    {
        juce::String json = R"({"id": 5, "name": "Beats", "plugin": "Tamberlo", "presets": [)";
        for (int i = 0; i < presets; ++i)
            json << (i > 0 ? ", " : "") << "\"P" << i << "\"";
        library.updatePresetPack ("Tamberlo", treeFromJson ((json + "]}").toRawUTF8()));
    }

    juce::File scratch = freshLibraryFolder ("tamberlo-downloader"); // before the library reads
    ServiceScope scope;
    LibraryManager library;
};
} // namespace

TEST (PackDownloader, FetchesThePacksPresetsAndClipsWithProgress)
{
    PackFixture f;
    f.addPack (3);
    std::mutex seenLock;
    std::vector<float> progress;
    f.scope.service.respond ("presets/get_preset/", [&] (const Hit& hit)
                             {
                                 {
                                     const std::lock_guard<std::mutex> g (seenLock);
                                     progress.push_back (f.library.getDownloadProgress());
                                 }
                                 const auto other = hit.field ("preset_name") == "P1";
                                 return Scripted { other ? R"([{"pack_id": 6, "pack": "Else"}])"
                                                         : R"([{"pack_id": 5, "pack": "Beats", "asset_id": 9}])" }; });
    f.scope.service.script ("presets/download_preset/", { "preset", 200, "application/octet-stream" });
    f.scope.service.scriptJson ("clip/get_audio_info/", "{\"download_link\": \"" + f.scope.mediaLink ("clips/kick.wav").toStdString() + "\"}");
    f.scope.service.script ("Media/clips/kick.wav", { "RIFF", 200, "audio/wav" });

    f.library.installPack ("Tamberlo", 5);
    const auto folder = SharedConstants::userPresetsFolder().getChildFile ("Tamberlo").getChildFile ("Beats");
    const auto clip = SharedConstants::mediaCacheFolder().getChildFile ("clips").getChildFile ("kick.wav");
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! f.library.isDownloadingPack (5) && clip.existsAsFile() && folder.getChildFile ("P2.fx").existsAsFile(); },
                            slowWorkLimitMs));
    EXPECT_TRUE (folder.getChildFile ("P0.fx").existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("P1.fx").exists());
    EXPECT_FALSE (SharedConstants::userPresetsFolder().getChildFile ("Tamberlo").getChildFile ("Else").exists());
    const std::lock_guard<std::mutex> g (seenLock);
    ASSERT_EQ (progress.size(), 3u);
    EXPECT_FLOAT_EQ (progress[0], 0.0f);
    EXPECT_FLOAT_EQ (progress[1], 1.0f / 3.0f);
    EXPECT_FLOAT_EQ (progress[2], 2.0f / 3.0f);
    EXPECT_EQ (f.scope.service.hitsTo ("clip/get_audio_info/").size(), 2u);
}

TEST (PackDownloader, KeepsAtMostTenRequestsPendingAndStaysInsideItsFolder)
{
    PackFixture f;
    f.addPack (16);
    // Every download stalls until released: until then, the downloads seen are the ones pending.
    std::atomic<int> downloadsSeen { 0 }, mostInFlight { 0 };
    std::atomic<bool> released { false };
    f.scope.service.respond ("presets/get_preset/", [&] (const Hit&)
                             {
                                 if (! released)
                                     mostInFlight = std::max (mostInFlight.load(), downloadsSeen.load());
                                 return Scripted { R"([{"pack_id": 5, "pack": "../../../Outside"}])" }; });
    f.scope.service.respond ("presets/download_preset/", [&] (const Hit&)
                             {
                                 ++downloadsSeen;
                                 return Scripted { "preset", 200, "application/octet-stream", 60000 }; });

    f.library.installPack ("Tamberlo", 5);
    ASSERT_TRUE (f.scope.service.waitForHits ("presets/download_preset/", 10));
    ASSERT_TRUE (f.scope.service.waitForHits ("presets/get_preset/", 11));
    released = true;
    f.scope.service.releaseDelays();
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! f.library.isDownloadingPack (5); },
                            slowWorkLimitMs));
    EXPECT_LE (mostInFlight.load(), PackDownloader::maxPending);
    EXPECT_EQ (f.scope.service.hitsTo ("presets/get_preset/").size(), 16u);
    EXPECT_FALSE (SharedConstants::userDataRoot().getChildFile ("Outside").exists());
    EXPECT_FALSE (SharedConstants::userPresetsFolder().getChildFile ("Outside").exists());
}

TEST (PackDownloader, AStopDuringAStalledRequestReturnsPromptly)
{
    PackFixture f;
    f.addPack (3);
    f.scope.service.script ("presets/get_preset/", { "[]", 200, "application/json", 60000 });
    f.library.installPack ("Tamberlo", 5);
    ASSERT_TRUE (f.scope.service.waitForHits ("presets/get_preset/", 1));
    EXPECT_TRUE (f.library.isDownloadingPack (5));

    const auto start = juce::Time::getMillisecondCounter();
    f.library.stopPackDownload();
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1000u);
    EXPECT_FALSE (f.library.isDownloadingPack (5));
    EXPECT_EQ (f.scope.service.hitsTo ("presets/get_preset/").size(), 1u);
}

TEST (PackDownloader, AFinishedSampleKitAsksForItsPresetUnderTheStoredName)
{
    PackFixture f;
    PackDownloader downloader (f.library);
    f.scope.service.script ("Media/kits/Kit_sample.flac", { "fLaC", 200, "audio/flac" });
    downloader.getWebClient().downloadToCache (f.scope.mediaLink ("kits/Kit_sample.flac"));
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! f.scope.service.hitsTo ("presets/download_preset/").empty(); },
                            slowWorkLimitMs));
    const auto hit = f.scope.service.hitsTo ("presets/download_preset/")[0];
    EXPECT_EQ (hit.field ("preset_name"), "Kit");
    EXPECT_EQ (hit.field ("product_name"), "SFZ");
}
