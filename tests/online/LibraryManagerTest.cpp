/*
 * Runs the library end to end against real folders on disk and a scripted web service, then
 * compares the trees, files and notices that result. A test makes a fresh folder, opens a
 * LibraryManager, waits until it has loaded, acts on it, and waits or pumps messages before it
 * looks, because scans and downloads finish in the background. The library's trees are shared with
 * its workers, so checks made while a worker may run hold the library's lock. Index files are
 * judged by closing one library and then reading what it left. Folders outside the scratch folder
 * outlive a test, so the tests remove what they put there.
 */
#include "core/shared/Notices.h"
#include "core/shared/SettingsFiles.h"
#include "online/LibraryWorkers.h"
#include "support/LibraryFiles.h"
#include "support/PackArchives.h"
#include "support/PreviewClips.h"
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
// Returns file names rather than full paths, for direct children of the given type. They are
// sorted without regard to case, so an expected list doesn't depend on the order in which a scan
// met the files. Duplicates stay in, so a file indexed twice makes the comparison fail.
juce::StringArray pathsOf (const juce::ValueTree& list, const juce::Identifier& type)
{
    juce::StringArray paths;
    for (const auto& child : list)
        if (child.getType() == type)
            paths.add (juce::File (child.getProperty ("path").toString()).getFileName());
    paths.sort (true);
    return paths;
}

// Goes through the parser of the service's answers, so the library is fed trees of the same shape
// as those it gets from the network.
juce::ValueTree treeFromJson (const char* json)
{
    return API_Adaptor::parseAnswer (json, "response");
}
} // namespace

// Covers the rules that decide whether a file is indexed and in which list. The folder a file lies
// in supplies its artist, and its name without the extension supplies its title.
TEST (LibraryScan, SortsByLengthAndSkipsMarkedFolderLinkedAndUnreadableFiles)
{
    const auto root = freshLibraryFolder ("tamberlo-scan");
    const auto artist = root.getChildFile ("Ann");
    // The two lengths sit on both sides of the limit: 59900 ms is 59.9 s and becomes a Sample,
    // 60000 ms is exactly 60 s and already counts as a Track.
    writeLibraryWav (artist.getChildFile ("short.wav"), 59900);
    writeLibraryWav (artist.getChildFile ("long.wav"), 60000);
    // The ending "_p" keeps a file out of the index, and case matters: hidden_p.wav is missing
    // from the expected list while kept_P.wav is in it.
    writeLibraryWav (artist.getChildFile ("hidden_p.wav"), 100);
    writeLibraryWav (artist.getChildFile ("kept_P.wav"), 100);
    // Skipping this folder covers the files directly in it and not the folders below: inside.wav
    // is left out, below.wav in "sub" is expected among the samples.
    writeLibraryWav (root.getChildFile ("Marlowan").getChildFile ("inside.wav"), 100);
    writeLibraryWav (root.getChildFile ("Marlowan").getChildFile ("sub").getChildFile ("below.wav"), 100);
    // The extension alone doesn't get a file in: this one ends in .wav but can't be read as audio,
    // so it is in neither list.
    artist.getChildFile ("noise.wav").replaceWithText ("not audio at all");
    artist.getChildFile ("notes.txt").replaceWithText ("text");
    // A link back up the tree: the walk must end, each file indexed once.
    ASSERT_TRUE (root.createSymbolicLink (artist.getChildFile ("loop"), true));

    LibraryManager library;
    ASSERT_TRUE (waitUntilLoaded (library));
    library.setScanFolders ({ root.getFullPathName() });
    ASSERT_TRUE (library.waitForScan (slowWorkLimitMs));

    // Held to the end of the test, since the trees compared below belong to the library and its
    // workers use them too.
    const juce::ScopedLock sl (library.getLock());
    const auto samples = libraryList (library, "Samples");
    const auto tracks = libraryList (library, "Tracks");
    EXPECT_EQ (pathsOf (samples, "Sample"), juce::StringArray ({ "below.wav", "kept_P.wav", "short.wav" }));
    EXPECT_EQ (pathsOf (tracks, "Track"), juce::StringArray ({ "long.wav" }));
    EXPECT_EQ (tracks.getChild (0).getProperty ("artist").toString(), "Ann");
    // A track keeps its length under "duration", a sample under "length". The value 60 has an
    // exact binary form and can be compared exactly; 59.9 has none, hence the tolerance further
    // down.
    EXPECT_DOUBLE_EQ ((double) tracks.getChild (0).getProperty ("duration"), 60.0);
    const auto shortOne = samples.getChildWithProperty ("path", artist.getChildFile ("short.wav").getFullPathName());
    EXPECT_EQ (shortOne.getProperty ("artist").toString(), "Ann");
    EXPECT_EQ (shortOne.getProperty ("title").toString(), "short");
    EXPECT_NEAR ((double) shortOne.getProperty ("length"), 59.9, 1.0e-4);
}

// Library a fills its trees and is closed at the end of the inner block, then library b starts
// from the files and must hold equal trees. The block matters: b has to read after a has finished
// writing.
TEST (LibraryIndex, RoundTripKeepsEveryTreeButCheckedServer)
{
    const auto root = freshLibraryFolder ("tamberlo-roundtrip");
    writeLibraryWav (root.getChildFile ("Bo").getChildFile ("hit.wav"), 500);
    writeLibraryWav (root.getChildFile ("Bo").getChildFile ("song.wav"), 61000);

    // One slot for each index name, in the order of LibraryManager::indexNames(). Slot 3 is
    // addressed by number below and has to be the list of preset packs, so a change of that order
    // needs a change here.
    std::array<juce::ValueTree, 5> expected;
    {
        LibraryManager a;
        ASSERT_TRUE (waitUntilLoaded (a));
        a.setScanFolders ({ root.getFullPathName() });
        ASSERT_TRUE (a.waitForScan (slowWorkLimitMs));

        // The nested "tags" object gives the round trip more to carry than flat values, and
        // "owned" is what isSampleOwned (42) reads back from the second library.
        auto asset = treeFromJson (R"({"id": 42, "title": "Bought", "owned": 1, "tags": {"mood": "dark"}})");
        a.storeSample (asset);
        a.updatePresetPack ("Tamberlo", treeFromJson (R"({"id": 5, "name": "Beats", "plugin": "Tamberlo", "presets": ["One", "Two"]})"));
        a.updateAudioPack (treeFromJson (R"({"id": 8, "name": "Kits", "presets": ["Kick"]})"));
        // Pack 7 isn't known, so the lookup itself makes an entry and marks it as asked for. That
        // mark is the one thing the files aren't expected to keep.
        EXPECT_TRUE (a.getPackById ("Tamberlo", 7).getProperty ("checkedServer"));
        juce::ValueTree preset ("Preset");
        preset.setProperty ("name", "Mine", nullptr);
        a.getPresetsTree ("Tamberlo").appendChild (preset, nullptr);

        // Declared after the library, so it is released before the library's destructor runs at
        // the end of the block.
        const juce::ScopedLock sl (a.getLock());
        // createCopy makes deep copies. Plain assignment would share the nodes with the library,
        // and the removal below would then change the library's own tree.
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = libraryList (a, LibraryManager::indexNames()[i]).createCopy();
        // Takes out the mark alone; the entry for pack 7 stays and is expected back. The mark
        // holds for one run, so a new run may ask the service again.
        expected[3].getChildWithName ("Tamberlo").getChildWithProperty ("id", 7).removeProperty ("checkedServer", nullptr);
        // hit.wav at 0.5 s and the stored asset 42. song.wav lasts 61 s and went to the tracks.
        EXPECT_EQ (libraryList (a, "Samples").getNumChildren(), 2);
    }

    LibraryManager b;
    ASSERT_TRUE (waitUntilLoaded (b));
    const juce::ScopedLock sl (b.getLock());
    // isEquivalentTo compares types, properties and children recursively and in order, so the
    // order of the entries has to survive as well. Both trees are printed when they differ.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE (libraryList (b, LibraryManager::indexNames()[i]).isEquivalentTo (expected[i]))
            << LibraryManager::indexNames()[i] << "\n"
            << libraryList (b, LibraryManager::indexNames()[i]).toXmlString() << "\nexpected\n"
            << expected[i].toXmlString();
    // Library b was given no folders, so this list must have come from what library a stored.
    EXPECT_EQ (b.getScanFolders(), juce::StringArray (root.getFullPathName()));
    EXPECT_TRUE (b.isSampleOwned (42));
}

namespace
{
// The uncompressed binary form of a ValueTree, which the damaged files below start from or imitate
// by hand.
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
    // Six bytes for five letters: the terminating zero goes along, because a tree's type name is
    // stored as a zero-terminated string.
    out.write ("Packs", 6);
    // A stored count starts with the number of bytes that follow. Here four follow, so the count
    // fills a whole 32-bit integer; as a signed value 0x7fffffff is the largest int and 0x80000000
    // is negative.
    out.writeByte (4);
    out.writeInt ((int) count);
    return out.getMemoryBlock();
}

// Builds a chain of trees, each holding the next, without making the trees in memory. A level
// takes 9 bytes and the childless innermost tree 8, so 10000 levels give 90008 bytes. A reader
// that calls itself for each level would need a call depth to match.
juce::MemoryBlock deepNesting (int levels)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < levels; ++i)
    {
        out.write ("Packs", 6);
        out.writeByte (0); // no properties
        // A count of one takes two bytes, the byte length and then the value. A count of zero is a
        // single zero byte, as in the line above.
        out.writeByte (1);
        out.writeByte (1); // one child
    }
    out.write ("Packs", 6);
    out.writeByte (0);
    out.writeByte (0);
    return out.getMemoryBlock();
}

} // namespace

// Each case writes sound index files, damages "Packs" alone, then opens and closes a library. The
// other lists must load as if nothing had happened. A file whose content is damaged is deleted and
// written afresh, while one that can't be opened is left exactly as it was, since its content may
// still be good.
TEST (LibraryIndex, DamagedFilesLeaveTheOthersLoaded)
{
    struct Case
    {
        const char* name;
        // Returns whether the damage could be done; the loop asserts it, so a case can't pass on
        // an undamaged file.
        std::function<bool (const juce::File&)> damage;
        bool deleted; // damaged: deleted; otherwise unreadable: kept and not written over
    };
    // Makes a damage function out of fixed bytes. They are captured by value, because the function
    // is stored in the table and runs long after the argument has gone.
    const auto withBytes = [] (juce::MemoryBlock bytes)
    { return [bytes] (const juce::File& f)
      { return f.replaceWithData (bytes.getData(), bytes.getSize()); }; };
    juce::ValueTree good ("Packs");
    good.appendChild (juce::ValueTree ("Tamberlo"), nullptr);
    // The whole tree takes 20 bytes: 9 for "Packs" with its two counts, 11 for its child. Cut to
    // 10, the data ends after the first letter of the child's name, so a child is announced that
    // can't be read.
    auto truncated = bytesOf (good);
    truncated.setSize (truncated.getSize() / 2);
    juce::MemoryBlock noise (4096);
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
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
        // Each index carries its own name as a marker, which shows later whether a tree came from
        // its file or was started empty.
        for (const auto* name : LibraryManager::indexNames())
        {
            juce::ValueTree tree (name);
            tree.setProperty ("marker", name, nullptr);
            ASSERT_TRUE (SettingsFiles::writeTree (tree, folder.getChildFile (name)));
        }
        const auto damaged = folder.getChildFile ("Packs");
        // The name has to be free first: the folder case can't create a directory where a file
        // still lies.
        damaged.deleteFile();
        ASSERT_TRUE (c.damage (damaged));
        // Taken after the damage and before the library opens, so a later difference can only come
        // from a write that followed.
        const auto statBefore = damaged.getLastModificationTime();

        {
            // The inner block closes the library before the checks below it, which look at the
            // files as they stand once the library has shut down.
            LibraryManager library;
            ASSERT_TRUE (waitUntilLoaded (library));
            const juce::ScopedLock sl (library.getLock());
            // The four other lists must show their own names; "Packs" must be there too but
            // without a marker, because it started empty.
            for (const auto* name : LibraryManager::indexNames())
                EXPECT_EQ (libraryList (library, name).getProperty ("marker").toString(), juce::String (name) == "Packs" ? juce::String() : juce::String (name)) << name;
            // Checked while the library is still open: the deletion belongs to loading, the new
            // file to the end.
            EXPECT_EQ (damaged.exists(), ! c.deleted);
        }

        if (c.deleted)
            EXPECT_TRUE (SettingsFiles::readTree (damaged).isValid()) << "written afresh at the end";
        else
        {
            EXPECT_TRUE (damaged.exists());
            EXPECT_EQ (damaged.getLastModificationTime(), statBefore) << "left as it was";
        }
        // The neighbouring file must still be readable after shutdown, and no temporary file may
        // be left beside it.
        EXPECT_EQ (SettingsFiles::readTree (folder.getChildFile ("Tracks")).getProperty ("marker").toString(), "Tracks");
        EXPECT_FALSE (folder.getChildFile ("Tracks.tmp").exists());

        ::chmod (damaged.getFullPathName().toRawUTF8(), 0700);
        // Recursive because one case put a folder in the file's place. The mode was restored just
        // above so that the leftover can be removed.
        damaged.deleteRecursively();
    }
}

// Follows one pack from an entry known by name to the service's full answers and counts the
// requests this causes. The order of the steps matters, since the same entry is checked after each
// answer and the hit counts cover all the lookups before them.
TEST (LibraryPacks, MergesAnswersAndAsksOncePerRun)
{
    ServiceScope scope;
    freshLibraryFolder ("tamberlo-packs");
    LibraryManager library;
    ASSERT_TRUE (waitUntilLoaded (library));

    // Known by name only, then the answer that carries the id replaces the entry.
    auto byName = library.getPackByName ("Tamberlo", "deep_house");
    // The name asked for is tidied before it is stored: "deep_house" becomes "Deep House", which
    // is also how the service's answer spells it. That lets the two be matched.
    EXPECT_EQ (byName.getProperty ("name").toString(), "Deep House");
    // The property and the preset planted here are not in the answer to come, so their absence
    // later proves that the entry was replaced and not merely added to.
    byName.setProperty ("owned", 1, nullptr);
    byName.getOrCreateChildWithName ("presets", nullptr).appendChild (juce::ValueTree ("preset").setProperty ("name", "Old", nullptr), nullptr);
    // A repeated lookup by name must not lead to a second request, and an id of -1 to none at all.
    // Both are settled by the hit count further down.
    library.getPackByName ("Tamberlo", "deep_house");
    library.getPackById ("Tamberlo", -1);

    library.updatePresetPack ("Tamberlo", treeFromJson (R"({"name": "Deep House", "presets": ["A"]})"));
    library.updatePresetPack ("Tamberlo", treeFromJson (R"({"id": 3, "presets": ["A"]})"));
    // A ValueTree is a handle to shared data, so this variable shows later changes to the
    // library's list without being fetched again.
    auto list = libraryList (library, "Packs").getChildWithName ("Tamberlo");
    ASSERT_EQ (list.getNumChildren(), 1) << "an answer without id or name changes nothing";

    library.updatePresetPack ("Tamberlo", treeFromJson (R"({"id": 3, "name": "Deep House", "price": 5, "presets": ["A", "B"]})"));
    ASSERT_EQ (list.getNumChildren(), 1);
    auto entry = list.getChild (0);
    EXPECT_EQ ((int) entry.getProperty ("id"), 3);
    EXPECT_FALSE (entry.hasProperty ("owned")) << "the latest answer's properties only";
    EXPECT_FALSE (entry.hasProperty ("checkedServer"));
    EXPECT_EQ (entry.getChildWithName ("presets").getNumChildren(), 2) << "the old entry's presets are gone";

    // The properties are replaced and the presets merged: "price" goes because this answer lacks
    // it, and A and B joined by C and A make A, B and C, three entries without a second A.
    library.updatePresetPack ("Tamberlo", treeFromJson (R"({"id": 3, "name": "Deep House", "presets": ["C", "A"]})"));
    EXPECT_FALSE (entry.hasProperty ("price"));
    EXPECT_EQ (entry.getChildWithName ("presets").getNumChildren(), 3) << "presets are only added";
    // Equality of two ValueTrees means the same node, so this shows that the update changed the
    // entry in place. The second lookup is there for the count: the id is asked for once.
    EXPECT_EQ (library.getPackById ("Tamberlo", 3), entry);
    EXPECT_EQ (library.getPackById ("Tamberlo", 3), entry);

    // The sample player's packs are the clip packs.
    library.updatePresetPack ("Sample Player", treeFromJson (R"({"id": 9, "name": "Kits"})"));
    // The answer was handed over as a preset pack of the sample player, yet it is found among the
    // clip packs and through either lookup.
    EXPECT_EQ (library.getAudioPackById (9).getProperty ("name").toString(), "Kits");
    EXPECT_EQ (library.getPackById ("Sample Player", 9).getProperty ("name").toString(), "Kits");
    library.getAudioPackById (10);
    library.getAudioPackById (10);

    // Requests run in the background; the counts below mean something only after the queue has
    // drained.
    waitForQueue (library.getWebClient(), scope);
    EXPECT_EQ (scope.service.hitsTo ("presets/get_pack/").size(), 2u) << "by name once, by id 3 once; id -1 never";
    EXPECT_EQ (scope.service.hitsTo ("clip/get_pack_info/").size(), 1u) << "pack 10 asked once: it is stored once loaded; 9 is known";

    // A list without its product ends the pass; older answers wait.
    auto& client = library.getWebClient();
    // Clears out what the lookups above left in the client, so the passes below see just the
    // answers added here.
    client.clearAll();
    client.addResponse (API_Adaptor::serviceUrl ("presets/list_packs/").withParameter ("product", "Tamberlo"),
                        R"({"packs": [{"id": 11, "name": "Listed"}]})");
    client.addResponse (API_Adaptor::serviceUrl ("presets/list_packs/"), R"({"packs": [{"id": 12, "name": "Lost"}]})");
    // The answer for pack 12 names no product and came last, yet it stops this pass before pack 11
    // is taken. The next pass finds a usable answer and adds 11, while 12 is lost for good.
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
    // The artists "bo" and "Bo" differ in case alone and must sort as one, so that the title
    // decides between them. Plain text order would put "Take 10" before "Take 2"; natural order
    // reads the numbers.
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
    // The iterator goes into submenus. Items that open one are the artist headings and are passed
    // over, which leaves the samples in the order a user would read them.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().subMenu == nullptr)
        {
            order.add (it.getItem().text);
            ids.add (it.getItem().itemID);
        }
    EXPECT_EQ (order, juce::StringArray ({ "Zed", "Take 2", "Take 10" }));
    // Item ids count up from 100000 in the sorted order, not in the order in which the entries
    // were added.
    EXPECT_EQ (ids, juce::Array<int> ({ 100000, 100001, 100002 }));

    const PropertyComparator byArtist ("artist", "title");
    // Entries that lack the properties, and even an invalid tree, compare as equal, as does
    // anything when the comparator has no property to go by.
    EXPECT_EQ (byArtist.compareElements ({}, juce::ValueTree ("x")), 0);
    EXPECT_EQ (PropertyComparator ({}).compareElements (juce::ValueTree ("x").setProperty ("a", 1, nullptr), juce::ValueTree ("y")), 0);

    // This product folder lies among the user presets and not in the scratch folder, so it is
    // emptied before the test and removed after it.
    const auto product = SharedConstants::userPresetsFolder().getChildFile ("MenuTest");
    product.deleteRecursively();
    for (const auto* name : { "Pack 10", "Pack 2", "v1.5" })
        product.getChildFile (name).createDirectory();
    product.getChildFile ("Pack 2").getChildFile ("b10.fx").replaceWithText ("x");
    product.getChildFile ("Pack 2").getChildFile ("b9.fx").replaceWithText ("x");
    product.getChildFile ("Pack 2").getChildFile ("note.txt").replaceWithText ("x");
    // "v1.5" comes back as "v1" because the listing drops what follows the last dot, as it would
    // for a file's extension. Pack 2 stands before Pack 10 by natural order.
    EXPECT_EQ (library.listFolderFiles ("MenuTest"), juce::StringArray ({ "Pack 2", "Pack 10", "v1" }));
    const auto files = library.listPresetFiles ("MenuTest", "Pack 2");
    // note.txt isn't a preset and is left out, and b9 stands before b10.
    ASSERT_EQ (files.size(), 2);
    EXPECT_EQ (files[0].getFileName(), "b9.fx");
    // A product named ".." would lead out of the presets folder, so the listing is empty.
    EXPECT_TRUE (library.listPresetFiles ("..", "Pack 2").isEmpty());
    product.deleteRecursively();
}

// A change of scan folders drops entries that came from files in the old folders, but not assets
// stored by id. Those have no file under a scan folder and would be lost with their ownership if a
// scan rebuilt the list from disk alone.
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
    // Two entries: the scanned one.wav and the stored asset 77. With no folders left, the second
    // scan takes away one.wav and leaves one.
    EXPECT_EQ (library.getPresetsTree ("Sample Player").getNumChildren(), 2);

    library.setScanFolders ({});
    ASSERT_TRUE (library.waitForScan (slowWorkLimitMs));
    EXPECT_EQ (library.getPresetsTree ("Sample Player").getNumChildren(), 1);
    EXPECT_TRUE (library.isSampleOwned (77));
}

//==============================================================================
namespace
{
// A library on the tests' service, fetching archives as a news item's action does.
struct ArchiveFixture
{
    // EXPECT rather than ASSERT, because the ASSERT macros return from the function and can't be
    // used in a constructor.
    ArchiveFixture() { EXPECT_TRUE (waitUntilLoaded (library)); }

    // The cache mirrors the path of the link: an archive at "packs/x.zip" on the service's media
    // lands in "packs/x.zip" below the cache folder.
    juce::File archiveFile (const std::string& name) const { return SharedConstants::mediaCacheFolder().getChildFile ("packs").getChildFile (name); }

    // Fetches the archive through the library and waits for its own notice and its end.
    juce::String install (const std::string& name, const std::string& bytes)
    {
        // Each install's own notice, not an earlier one.
        const auto before = "before " + juce::String (name);
        // Puts a marker text into the window and waits until it shows. Two installs in a row may
        // end with the same notice, and without the marker the old one would pass for the new.
        showDisplayWindow (before);
        EXPECT_TRUE (pumpUntil ([&]
                                { return getLastDisplayWindowText() == before; }));
        scope.service.script ("Media/packs/" + name, { bytes, 200, "application/zip" });
        const auto link = scope.mediaLink ("packs/" + name);
        library.downloadURL (link);
        // Both conditions are needed: the notice must have changed from the marker, and the
        // library must no longer count the archive as on its way. Checking the cache file before
        // then could find it still in use.
        EXPECT_TRUE (pumpUntil ([&]
                                { return getLastDisplayWindowText() != before && library.getArchiveState (link) == LibraryManager::ArchiveState::none; },
                                slowWorkLimitMs))
            << name;
        EXPECT_FALSE (archiveFile (name).exists()) << "deleted once tried";
        return getLastDisplayWindowText();
    }

    // Nothing of a refused archive stays behind, not even its staging folder.
    bool rootHoldsNoStaging() const
    {
        // Looks directly in the data root, not below it, for folders whose names begin with the
        // staging prefix.
        return root.findChildFiles (juce::File::findDirectories, false, ".pack-staging*").isEmpty();
    }

    // Members are built in this order and destroyed in reverse, so the service is running before
    // the library starts and is still there while the library shuts down.
    juce::File root = SharedConstants::userDataRoot();
    ServiceScope scope;
    LibraryManager library;
};

// A run of one character compresses to almost nothing. It makes entries that are large once
// unpacked in an archive that itself stays below the cap.
std::string text (int bytes, char c)
{
    return std::string ((size_t) bytes, c);
}

// Bytes that do not compress.
std::string noise (int bytes)
{
    // A fixed seed, so the archive built from these bytes has the same content in each run.
    juce::Random random (5);
    std::string s;
    while ((int) s.size() < bytes)
        s += (char) random.nextInt (256);
    return s;
}
} // namespace

// An archive lands whole or not at all: one refused entry, whatever it is, refuses all of it,
// and it neither adds nor replaces a file; a sound one lands whole and replaces.
TEST (LibraryPacks, ArchivesInstallWholeOrNotAtAll)
{
    ArchiveFixture f;
    // A small cap keeps the archives small. Of the cases below, one archive holds 12000 bytes that
    // don't compress, one has two entries of 3000 that pass 5000 only together, and one has a
    // single entry of 6000.
    f.library.setMaxPackBytes (5000);
    // A folder apart from the data root, the target of the absolute path and of the symbolic link.
    // It must still be empty after all the refusals.
    const auto outside = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tamberlo-outside");
    outside.deleteRecursively();
    ASSERT_TRUE (outside.createDirectory());
    const juce::String inside = "Presets/Tamberlo/Zip Pack/";
    const auto kept = f.root.getChildFile (inside + "Kept.fx");
    // Placed first in the archives below, ahead of the entry to be refused. An installer that
    // wrote entries as it went would have replaced Kept.fx before it met the bad one.
    const ArchiveEntry good { inside + "Kept.fx", "replaced" };

    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // In the last row one byte of the second entry's name becomes zero. The folder part is 26
    // characters, so offset 30 is the X of "a.fxX.sh": read up to the zero the name is "a.fx", a
    // preset, while the full name still ends in ".sh".
    const Case refused[] = {
        { "not a zip", "PK not a zip" },
        { "a larger archive than the cap", makeArchive ({ good, { inside + "x.fx", noise (12000) } }) },
        { "entries past the cap together", makeArchive ({ good, { inside + "B.fx", text (3000, 'b') }, { inside + "C.fx", text (3000, 'c') } }) },
        { "an entry past the cap", makeArchive ({ good, { inside + "big.fx", text (6000, 'b') } }) },
        { "a step out", makeArchive ({ good, { "../escape.fx", "out" } }) },
        { "a nested step out", makeArchive ({ good, { "Presets/../../escape.fx", "out" } }) },
        { "an absolute path", makeArchive ({ good, { outside.getChildFile ("absolute.fx").getFullPathName(), "out" } }) },
        { "a symbolic link", makeArchive ({ good, { inside + "link.fx", {}, outside } }) },
        { "the settings", makeArchive ({ good, { "Settings/x.settings", "s" } }) },
        { "the user file", makeArchive ({ good, { "user", "u" } }) },
        { "the plug-in list", makeArchive ({ good, { "plugins.xml", "p" } }) },
        { "the sign-in token", makeArchive ({ good, { "session", "evil" } }) },
        { "the crash report", makeArchive ({ good, { "crashLog", "log" } }) },
        { "a layout", makeArchive ({ good, { "Layouts/x.fx", "l" } }) },
        { "a MIDI map", makeArchive ({ good, { "Midi Maps/m.fx", "m" } }) },
        { "the library's index", makeArchive ({ good, { "Library/Samples", "i" } }) },
        { "an update", makeArchive ({ good, { "Updates/ESCAPE.exe", "x" } }) },
        { "a program among the presets", makeArchive ({ good, { inside + "run.sh", "x" } }) },
        { "a file at the top", makeArchive ({ good, { "readme.txt", "r" } }) },
        { "a NUL in a name", withNameByte (makeArchive ({ good, { inside + "a.fxX.sh", "n" } }), 1, (size_t) (inside.length() + 4), 0) },
    };

    ASSERT_TRUE (kept.getParentDirectory().createDirectory());
    int n = 0;
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.what);
        // Reset for each case, so a file replaced by one archive can't hide or cause a failure in
        // the next.
        ASSERT_TRUE (kept.replaceWithText ("old"));
        // The counter gives each archive its own name, and with it its own link, cache file and
        // scripted answer.
        EXPECT_EQ (f.install ("refused" + std::to_string (++n) + ".zip", c.bytes), "Install Failed");
        EXPECT_EQ (kept.loadFileAsString(), "old") << "nothing replaced";
        // The one child is Kept.fx itself. Hidden files and folders would count as well.
        EXPECT_EQ (kept.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "nothing added";
        EXPECT_TRUE (f.rootHoldsNoStaging());
    }
    EXPECT_TRUE (outside.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
    for (const auto* name : { "session", "crashLog", "Layouts", "Midi Maps", "Updates/ESCAPE.exe", "readme.txt" })
        EXPECT_FALSE (f.root.getChildFile (name).exists()) << name;
    // Both "../escape.fx" and "Presets/../../escape.fx" resolve to the folder above the data root,
    // so this one check covers the two cases.
    EXPECT_FALSE (f.root.getParentDirectory().getChildFile ("escape.fx").exists());

    // Presets, clips and pictures in their folders land whole, replacing what was there.
    const auto sound = makeArchive ({ good,
                                      { inside + "New.fx", "new" },
                                      { "Samples/Zip Pack/kick.wav", "RIFF" },
                                      { "Downloads/API/Media/art/zip pack.png", "png" },
                                      { "Presets/Tamberlo/Empty/", {} } });
    EXPECT_EQ (f.install ("sound.zip", sound), "New Presets Installed");
    EXPECT_EQ (kept.loadFileAsString(), "replaced");
    EXPECT_EQ (f.root.getChildFile (inside + "New.fx").loadFileAsString(), "new");
    EXPECT_TRUE (f.root.getChildFile ("Samples/Zip Pack/kick.wav").existsAsFile());
    EXPECT_TRUE (f.root.getChildFile ("Downloads/API/Media/art/zip pack.png").existsAsFile());
    // An entry whose name ends in a slash stands for a folder and is created even with nothing in
    // it.
    EXPECT_TRUE (f.root.getChildFile ("Presets/Tamberlo/Empty").isDirectory());
    EXPECT_TRUE (f.rootHoldsNoStaging());
    // These folders belong to the shared data root; left in place they would be there for later
    // tests.
    for (const auto* folder : { "Presets/Tamberlo/Zip Pack", "Presets/Tamberlo/Empty", "Samples/Zip Pack", "Downloads/API/Media/art" })
        f.root.getChildFile (folder).deleteRecursively();
}

// An entry that declares 1000 bytes and inflates to 2 MiB stops at what it declared: nothing
// of it is kept, though the cap is far above both.
TEST (LibraryPacks, AZipBombStopsAtTheBytesItDeclared)
{
    ArchiveFixture f;
    // Shows that the default cap is in force, so the refusal below can't come from a low limit.
    ASSERT_EQ (f.library.getMaxPackBytes(), PackExtraction::defaultMaxBytes);
    const auto folder = f.root.getChildFile ("Presets/Tamberlo/Bomb");
    // The second entry, index 1, holds 2097152 zero bytes but its header is altered to say 1000.
    // The sound a.fx before it must not survive either.
    const auto bomb = withDeclaredSize (makeArchive ({ { "Presets/Tamberlo/Bomb/a.fx", "a" }, { "Presets/Tamberlo/Bomb/bomb.fx", text (2 * 1024 * 1024, 0) } }), 1, 1000);
    // Confirms that the archive is tiny compared with its content, so its own size gives no reason
    // to refuse it.
    ASSERT_LT (bomb.size(), 20000u);

    EXPECT_EQ (f.install ("bomb.zip", bomb), "Install Failed");
    EXPECT_FALSE (folder.exists());
    EXPECT_TRUE (f.rootHoldsNoStaging());

    // An entry that inflates to less than it declares is damaged as well.
    const auto shortEntry = withDeclaredSize (makeArchive ({ { "Presets/Tamberlo/Bomb/short.fx", text (500, 's') } }), 0, 4000);
    EXPECT_EQ (f.install ("short.zip", shortEntry), "Install Failed");
    EXPECT_FALSE (folder.exists());
}

// An archive that does not arrive is no longer on its way and says so; one left in the cache
// from before is fetched afresh rather than keeping its download from happening.
TEST (LibraryPacks, AnArchiveThatDoesNotArriveSaysSo)
{
    ArchiveFixture f;
    struct Case
    {
        const char* name;
        Scripted answer;
        bool leftBefore;
        const char* notice;
    };
    const auto sound = makeArchive ({ { "Presets/Tamberlo/Late/a.fx", "a" } });
    const Case cases[] = {
        { "missing.zip", { "", 404, "text/html" }, false, "Install Failed" },
        { "cut.zip", { sound, 200, "application/zip", 0, 0, 0, 0, {}, true }, false, "Install Failed" },
        { "left.zip", { sound, 200, "application/zip" }, true, "New Presets Installed" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        f.scope.service.script (std::string ("Media/packs/") + c.name, c.answer);
        const auto link = f.scope.mediaLink (std::string ("packs/") + c.name);
        if (c.leftBefore)
        {
            // The cache folder for packs may not exist yet, and the stale file has to be in place
            // before the download is asked for.
            ASSERT_TRUE (f.archiveFile (c.name).getParentDirectory().createDirectory());
            ASSERT_TRUE (f.archiveFile (c.name).replaceWithText ("left from before"));
        }
        const auto before = juce::String ("before ") + c.name;
        showDisplayWindow (before);
        ASSERT_TRUE (pumpUntil ([&]
                                { return getLastDisplayWindowText() == before; }));
        f.library.downloadURL (link);
        // Checked without pumping messages in between: the library has to note the archive as on
        // its way before downloadURL returns.
        EXPECT_NE (f.library.getArchiveState (link), LibraryManager::ArchiveState::none);
        EXPECT_TRUE (pumpUntil ([&]
                                { return f.library.getArchiveState (link) == LibraryManager::ArchiveState::none && getLastDisplayWindowText() != before; },
                                slowWorkLimitMs));
        EXPECT_EQ (getLastDisplayWindowText(), juce::String (c.notice));
        // One request in each case: a failed fetch isn't repeated, and the stale cache file of the
        // last case didn't take the place of the fetch.
        EXPECT_EQ (f.scope.service.hitsTo (std::string ("Media/packs/") + c.name).size(), 1u);
        EXPECT_FALSE (f.archiveFile (c.name).exists());
    }
    // The preset comes from the last case, the one that succeeds. Its content shows that the
    // fetched archive was unpacked, not the text left in the cache.
    EXPECT_EQ (f.root.getChildFile ("Presets/Tamberlo/Late/a.fx").loadFileAsString(), "a");
    f.root.getChildFile ("Presets/Tamberlo/Late").deleteRecursively();
}

// Only archives of the service's own host are fetched: one anywhere else is not asked for.
TEST (LibraryPacks, AnArchiveOffTheServicesHostIsNotFetched)
{
    ArchiveFixture f;
    // Off-service links are allowed here so that the refusal can't be put down to this switch. It
    // is shared by the whole program and has to be set back before the test ends.
    API_Adaptor::setOffServiceLinksAllowed (true);
    const auto port = std::to_string (f.scope.service.getPort());
    // The first link differs from the service in its host and the second in its port alone, so the
    // port counts as part of where the service lives.
    for (const juce::String link : { juce::String ("https://127.0.0.2:" + port + "/API/Media/packs/x.zip"),
                                     juce::String ("https://127.0.0.1:" + std::to_string (f.scope.service.getPort() + 1) + "/API/Media/packs/x.zip") })
    {
        SCOPED_TRACE (link);
        f.library.downloadURL (link);
        // Nothing may even be queued: state, requests and downloads are checked at once, and the
        // service's own record again after the queue has drained.
        EXPECT_EQ (f.library.getArchiveState (link), LibraryManager::ArchiveState::none);
        EXPECT_FALSE (f.library.getWebClient().hasUnansweredRequests());
        EXPECT_FALSE (f.library.getWebClient().isDownloading());
    }
    API_Adaptor::setOffServiceLinksAllowed (false);
    waitForQueue (f.library.getWebClient(), f.scope);
    EXPECT_TRUE (f.scope.service.hitsTo ("Media/packs/x.zip").empty());
}

// A signed-in user's token cannot be swapped by a pack: the requests carry the user's own.
TEST (LibraryPacks, APackCannotReplaceTheSignInToken)
{
    ArchiveFixture f;
    f.scope.service.scriptJson ("registration/login/", R"({"token": "own-token", "id": 4})");
    f.scope.service.scriptJson ("x/", "{}");
    UserScope user (-1);
    ASSERT_TRUE (API_Adaptor::signIn ("me@example.invalid", "pw"));
    EXPECT_FALSE (API_Adaptor::sessionTokenFile().isAChildOf (f.root)) << "the token lies where packs do not extract";

    // The token file lies outside the data root, so its path relative to the root climbs out
    // through "..". The archive tries that path as well as a plain "session" at the top.
    const auto relative = API_Adaptor::sessionTokenFile().getRelativePathFrom (f.root).toStdString();
    EXPECT_EQ (f.install ("token.zip", makeArchive ({ { "session", "attacker" }, { juce::String (relative), "attacker" } })), "Install Failed");

    API_Adaptor client;
    client.sendRequest (API_Adaptor::serviceUrl ("x/"), true);
    ASSERT_EQ (f.scope.service.hitsTo ("x/").size(), 1u);
    // The token from the scripted sign-in is still the one sent, which is the result that matters
    // beyond the refusal itself.
    EXPECT_EQ (f.scope.service.hitsTo ("x/")[0].header ("Authorization"), "Bearer own-token");
    // Signing in changes state that outlives this test's objects, so it is undone here.
    API_Adaptor::signOut();
}

// The archive that someone else fetched on the library's client is no install of the library's.
TEST (LibraryPacks, OnlyItsOwnArchivesAreInstalled)
{
    ArchiveFixture f;
    const juce::String inside = "Presets/Tamberlo/Foreign/";
    f.scope.service.script ("Media/packs/foreign.zip", { makeArchive ({ { inside + "Foreign.fx", "f" } }), 200, "application/zip" });
    const auto foreign = f.archiveFile ("foreign.zip");
    // Goes straight to the web client and not through downloadURL, so the library has no record of
    // having asked for this archive.
    f.library.getWebClient().downloadToCache (f.scope.mediaLink ("packs/foreign.zip"));
    ASSERT_TRUE (pumpUntil ([&]
                            { return foreign.existsAsFile() && ! f.library.getWebClient().isDownloading(); },
                            slowWorkLimitMs));
    // Gives a finished-download callback that is still waiting the chance to run. Without this,
    // the check that nothing was installed could pass merely by being early.
    pumpPostedCalls();
    EXPECT_FALSE (f.root.getChildFile (inside + "Foreign.fx").exists());
    EXPECT_TRUE (foreign.existsAsFile());
    // The library leaves a file it didn't ask for in the cache, so the test has to remove it.
    foreign.deleteFile();
}

//==============================================================================
namespace
{
// A library with one preset pack whose size the test chooses. The presets are called P0, P1 and so
// on, and the pack is number 5.
struct PackFixture
{
    PackFixture()
    {
        // Presets left by an earlier run would make the checks for existing files pass without a
        // download.
        SharedConstants::userPresetsFolder().getChildFile ("Tamberlo").deleteRecursively();
        EXPECT_TRUE (waitUntilLoaded (library));
    }

    void addPack (int presets)
    {
        juce::String json = R"({"id": 5, "name": "Beats", "plugin": "Tamberlo", "presets": [)";
        // A comma goes before each name but the first, so addPack (2) yields the list "P0", "P1"
        // and addPack (0) an empty one.
        for (int i = 0; i < presets; ++i)
            json << (i > 0 ? ", " : "") << "\"P" << i << "\"";
        library.updatePresetPack ("Tamberlo", treeFromJson ((json + "]}").toRawUTF8()));
    }

    juce::File scratch = freshLibraryFolder ("tamberlo-downloader"); // before the library reads
    ServiceScope scope;
    LibraryManager library;
};
} // namespace

// For each preset the downloader first asks what it is, then fetches the preset and the clip that
// the answer names. P1's answer names another pack, so P1 is passed over.
TEST (PackDownloader, FetchesThePacksPresetsAndClipsWithProgress)
{
    PackFixture f;
    f.addPack (3);
    std::mutex seenLock;
    std::vector<float> progress;
    // Runs while the downloader waits for this answer, so the progress read here is the value
    // before the current preset is done. The mutex is needed because the answers are not given on
    // the test's own thread.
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
    // Three conditions, since the preset files and the clip arrive separately and the end of the
    // pack alone doesn't prove that both are on disk.
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! f.library.isDownloadingPack (5) && clip.existsAsFile() && folder.getChildFile ("P2.fx").existsAsFile(); },
                            slowWorkLimitMs));
    EXPECT_TRUE (folder.getChildFile ("P0.fx").existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("P1.fx").exists());
    EXPECT_FALSE (SharedConstants::userPresetsFolder().getChildFile ("Tamberlo").getChildFile ("Else").exists());
    const std::lock_guard<std::mutex> g (seenLock);
    // With three presets the requests see 0/3, 1/3 and 2/3. P1 counts as done although nothing was
    // fetched for it, otherwise the last value would be 1/3.
    ASSERT_EQ (progress.size(), 3u);
    EXPECT_FLOAT_EQ (progress[0], 0.0f);
    EXPECT_FLOAT_EQ (progress[1], 1.0f / 3.0f);
    EXPECT_FLOAT_EQ (progress[2], 2.0f / 3.0f);
    // P0 and P2 both name asset 9 and each leads to a request of its own. P1 names no asset.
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
    // Ten downloads are held back, and the eleventh preset has been asked about. At that point the
    // limit is reached and a further download would show up as one too many.
    ASSERT_TRUE (f.scope.service.waitForHits ("presets/download_preset/", 10));
    ASSERT_TRUE (f.scope.service.waitForHits ("presets/get_preset/", 11));
    // Set before the downloads are let go. Afterwards downloadsSeen also counts finished ones and
    // would climb to 16, so it no longer says how many are pending.
    released = true;
    f.scope.service.releaseDelays();
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! f.library.isDownloadingPack (5); },
                            slowWorkLimitMs));
    EXPECT_LE (mostInFlight.load(), PackDownloader::maxPending);
    // Once released, the rest of the 16 presets must follow: the limit delays requests and doesn't
    // drop them.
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
    // Waits until the request is really under way; a stop before that would prove nothing about a
    // stalled one.
    ASSERT_TRUE (f.scope.service.waitForHits ("presets/get_preset/", 1));
    EXPECT_TRUE (f.library.isDownloadingPack (5));

    const auto start = juce::Time::getMillisecondCounter();
    f.library.stopPackDownload();
    // The counter is unsigned, so the difference is right even if it wraps between the two
    // readings.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1000u);
    EXPECT_FALSE (f.library.isDownloadingPack (5));
    // The count stays at one: the stop also gives up the two presets that were still to come.
    EXPECT_EQ (f.scope.service.hitsTo ("presets/get_preset/").size(), 1u);
}

TEST (PackDownloader, AFinishedSampleKitAsksForItsPresetUnderTheStoredName)
{
    PackFixture f;
    PackDownloader downloader (f.library);
    f.scope.service.script ("Media/kits/Kit_sample.flac", { "fLaC", 200, "audio/flac" });
    // Uses the downloader's own client, whose finished downloads it watches. No pack is being
    // installed here; the arrival of the file alone sets off the request.
    downloader.getWebClient().downloadToCache (f.scope.mediaLink ("kits/Kit_sample.flac"));
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! f.scope.service.hitsTo ("presets/download_preset/").empty(); },
                            slowWorkLimitMs));
    const auto hit = f.scope.service.hitsTo ("presets/download_preset/")[0];
    // "Kit_sample.flac" becomes "Kit": the extension and the "_sample" ending are taken off.
    EXPECT_EQ (hit.field ("preset_name"), "Kit");
    EXPECT_EQ (hit.field ("product_name"), "SFZ");
}

// A pack archive's clips are in the library and the load menu as soon as it is installed, under
// the pack's folder name, and a clip item of that pack is found on disk by its id.
TEST (LibraryPacks, AnInstalledArchivesClipsAreListedAtOnce)
{
    ArchiveFixture f;
    const auto folder = f.root.getChildFile ("Samples/Violet Vox");
    folder.deleteRecursively();
    // Real WAV data, because a scan leaves out files that it can't read as audio.
    const auto wav = asText (wavBytes (8000.0, 1, 800, tone (200.0, 8000.0)));
    EXPECT_EQ (f.install ("violet.zip", makeArchive ({ { "Samples/Violet Vox/Ooh.wav", wav }, { "Samples/Violet Vox/Aah.wav", wav } })), "New Presets Installed");
    // The notice may come before the scan has finished. The lock is taken anew in each round,
    // which leaves the workers room to add the entries in between.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                const juce::ScopedLock sl (f.library.getLock());
                                return libraryList (f.library, "Samples").getChildWithProperty ("title", "Aah").isValid()
                                       && libraryList (f.library, "Samples").getChildWithProperty ("title", "Ooh").isValid(); },
                            slowWorkLimitMs));
    juce::StringArray texts;
    const auto menu = f.library.getSampleArtists();
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        texts.add (it.getItem().text);
    EXPECT_TRUE (texts.contains ("Violet Vox")) << texts.joinIntoString (", ");
    EXPECT_TRUE (texts.contains ("Ooh")) << texts.joinIntoString (", ");
    {
        const juce::ScopedLock sl (f.library.getLock());
        EXPECT_EQ (libraryList (f.library, "Samples").getChildWithProperty ("title", "Ooh").getProperty ("pack").toString(), "Violet Vox");
    }
    const auto ooh = folder.getChildFile ("Ooh.wav");
    // Ties the file, already indexed as "Ooh", to the service's id 77 and gives it a new title.
    EXPECT_TRUE (f.library.addPackClip (ooh, 77, "Violet Vox", "Oooh").isValid());
    // The lookup goes by the id: the preview link names a different file and doesn't mislead it.
    // An unknown id gives an empty File.
    EXPECT_EQ (f.library.findClipFile (juce::ValueTree ("object").setProperty ("id", 77, nullptr).setProperty ("preview_link", f.scope.mediaLink ("v/ooh_p.mp3"), nullptr)), ooh);
    EXPECT_EQ (f.library.findClipFile (juce::ValueTree ("object").setProperty ("id", 78, nullptr)), juce::File());
    // A later scan of the folder leaves the title and pack it was given.
    f.library.rescanFolders (folder.getFullPathName());
    ASSERT_TRUE (f.library.waitForScan (slowWorkLimitMs));
    {
        const juce::ScopedLock sl (f.library.getLock());
        EXPECT_EQ (libraryList (f.library, "Samples").getChildWithProperty ("id", 77).getProperty ("artist").toString(), "Violet Vox");
    }
    // The clip's description, stored when it is loaded into a player, keeps its file's entry.
    f.library.storeSample (juce::ValueTree ("object").setProperty ("id", 77, nullptr).setProperty ("download_link", f.scope.mediaLink ("v/ooh.wav"), nullptr));
    {
        const juce::ScopedLock sl (f.library.getLock());
        // The description had just an id and a link. It is merged into the existing entry, which
        // keeps its path, title and pack; a replacement would have lost the way to the file on
        // disk.
        const auto entry = libraryList (f.library, "Samples").getChildWithProperty ("id", 77);
        EXPECT_EQ (entry.getProperty ("path").toString(), ooh.getFullPathName());
        EXPECT_EQ (entry.getProperty ("title").toString(), "Oooh");
        EXPECT_EQ (entry.getProperty ("pack").toString(), "Violet Vox");
    }
    folder.deleteRecursively();
}

// Entries made while a pack was known by its name only, or by its id only, become one when the
// pack's own answer comes; a clip pack's answer names it by "pack_name".
TEST (LibraryPacks, NameOnlyAndIdOnlyEntriesMergeIntoTheAnswers)
{
    ServiceScope scope;
    freshLibraryFolder ("tamberlo-merge");
    LibraryManager library;
    ASSERT_TRUE (waitUntilLoaded (library));
    // Makes two entries for the same pack in each of the two lists, one by name and one by id,
    // with nothing yet to tell that they belong together.
    library.getAudioPackByName ("Gold Drums");
    library.getAudioPackById (21);
    library.getPackByName ("Tamberlo", "Copper Keys");
    library.getPackById ("Tamberlo", 31);

    library.updateAudioPack (treeFromJson (R"({"id": 21, "pack_name": "Gold Drums", "producer": "Gold"})"));
    library.updatePresetPack ("Tamberlo", treeFromJson (R"({"id": 31, "name": "Copper Keys", "presets": ["Warm"]})"));
    const juce::ScopedLock sl (library.getLock());
    const auto audio = libraryList (library, "AudioPacks");
    const auto presets = libraryList (library, "Packs").getChildWithName ("Tamberlo");
    for (const auto& [list, id, name] : { std::tuple { audio, 21, "Gold Drums" }, std::tuple { presets, 31, "Copper Keys" } })
    {
        SCOPED_TRACE (name);
        // A count of one is the point of the test: the answer updated one entry and removed the
        // other. The clip pack's "pack_name" must end up under "name", as in the preset list.
        ASSERT_EQ (list.getNumChildren(), 1) << list.toXmlString();
        EXPECT_EQ ((int) list.getChild (0).getProperty ("id"), id);
        EXPECT_EQ (list.getChild (0).getProperty ("name").toString(), name);
    }
}

// A clip pack the library knows by its id only takes the name the tile shows; the clips' names
// from the service are kept to what a menu shows, and a link off the service's media or to
// anything but audio is not fetched.
TEST (PackDownloader, AClipPackKnownByIdOnlyTakesTheTilesNameAndFetchesOnlyServiceAudio)
{
    PackFixture f;
    const std::string longTitle (300, 't');
    // Four clips, one for each outcome: 701 is fetched, 702 and 703 are refused because of their
    // links, and the one with id -4 is not even asked about.
    f.scope.service.scriptJson ("audioclip/search_audio/", R"({"clips": [{"id": 701, "title": ")" + longTitle
                                                               + R"("}, {"id": 702, "title": "Off"}, {"id": 703, "title": "Text"}, {"id": -4}]})");
    f.scope.service.respond ("clip/get_audio_info/", [&f] (const Hit& hit)
                             {
                                 const auto id = hit.field ("id");
                                 // 701 points to audio on the service's media, 702 to another
                                 // host, and 703 to the right host but a text file.
                                 const auto link = id == "701" ? f.scope.mediaLink ("named/701.wav").toStdString()
                                                   : id == "702" ? std::string ("http://127.0.0.2:9/API/Media/named/702.wav")
                                                                 : f.scope.mediaLink ("named/703.txt").toStdString();
                                 return Scripted { "{\"download_link\": \"" + link + "\"}" }; });
    // These bytes are not readable audio, yet the clip is still listed: its entry comes from the
    // service's description and not from a scan.
    f.scope.service.script ("Media/named/701.wav", { std::string (2000, 'w'), 200, "audio/wav" });
    f.scope.service.script ("Media/named/703.txt", { "text", 200, "text/plain" });

    // The library has no entry for pack 63, so the name given here is the only source for the pack
    // name checked below.
    f.library.installPack (LibraryManager::clipProduct(), 63, "Named Kit");
    ASSERT_TRUE (f.scope.service.waitForHits ("clip/get_audio_info/", 3));
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                const juce::ScopedLock sl (f.library.getLock());
                                return ! f.library.isDownloadingPack (63) && libraryList (f.library, "Samples").getChildWithProperty ("id", 701).isValid(); },
                            slowWorkLimitMs));
    EXPECT_EQ (f.scope.service.hitsTo ("clip/get_audio_info/").size(), 3u) << "the clip without an id is not asked for";
    EXPECT_TRUE (f.scope.service.hitsTo ("Media/named/703.txt").empty());
    const juce::ScopedLock sl (f.library.getLock());
    const auto entry = libraryList (f.library, "Samples").getChildWithProperty ("id", 701);
    EXPECT_EQ (entry.getProperty ("pack").toString(), "Named Kit");
    // The title sent had 300 characters and is cut to 256.
    EXPECT_EQ (entry.getProperty ("title").toString().length(), 256);
    EXPECT_FALSE (libraryList (f.library, "Samples").getChildWithProperty ("id", 702).isValid());
    EXPECT_FALSE (libraryList (f.library, "Samples").getChildWithProperty ("id", 703).isValid());
    // The fetched clip lies in the shared media cache and not in the scratch folder, so it is
    // removed by hand.
    SharedConstants::mediaCacheFolder().getChildFile ("named").deleteRecursively();
}
