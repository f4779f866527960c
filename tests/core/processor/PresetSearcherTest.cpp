#include "core/processor/PresetTestSupport.h"
#include "online/LibraryManager.h"

using namespace tamberlo::test;

namespace
{
bool waitForThread (juce::Thread& thread, int limitMs = 20000)
{
    return pumpUntil ([&thread] { return ! thread.isThreadRunning(); }, limitMs);
}

void signInAsAdministrator()
{
    auto shared = MySharedData::getInstance();
    shared->setAdministratorAccounts ({ "dev@brasswick.com" });
    shared->getUserData().setProperty ("email", "dev@brasswick.com", nullptr);
}

// The name a preset file gives itself; empty for a file that is missing or does not parse.
juce::String nameInside (const juce::File& file)
{
    const auto xml = juce::XmlDocument::parse (file);
    return xml != nullptr ? xml->getStringAttribute ("name") : juce::String();
}

// Lets a test fill the name list with duplicates, as a rebuild may leave it.
struct ListProcessor : TestProcessor
{
    using TestProcessor::TestProcessor;
    void setNames (const juce::StringArray& names) { presetNames = names; }
};
} // namespace

TEST_F (PresetFixture, RebuildingTheNamesRenamesFilesToFreeDisplayNames)
{
    struct Case
    {
        const char* what;
        juce::StringArray found; // file names in the pack, each preset naming itself inside
        juce::StringArray expected; // file names afterwards, in the order of found
    };
    const Case cases[] = {
        { "a plain rename", { "deep_bass" }, { "Deep Bass" } },
        { "an underscore against a space", { "Warm Pad", "warm_pad" }, { "Warm Pad", "Warm Pad 2" } },
        { "case alone", { "Lead", "lead" }, { "Lead", "Lead 2" } },
        { "the next number taken too", { "Keys", "Keys 2", "keys" }, { "Keys", "Keys 2", "Keys 3" } },
        { "two to rename onto one name", { "soft_pluck", "soft pluck" }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SharedConstants::userPresetsFolder().deleteRecursively();
        for (const auto& name : c.found)
            writePreset (userFile ("Pack", name), name);

        // A search already running (the start-up one) would swallow the trigger.
        ASSERT_TRUE (waitForThread (processor->getPresetSearcher()));
        processor->triggerPresetSearch();
        ASSERT_TRUE (waitForThread (processor->getPresetSearcher()));
        ASSERT_TRUE (pumpPostedCalls());

        // Every preset is still there, each in a file of its own, and listed under that name.
        juce::StringArray inside, files;
        for (const auto& entry : juce::RangedDirectoryIterator (userFile ("Pack", "x").getParentDirectory(), false, "*.fx"))
        {
            files.add (entry.getFile().getFileNameWithoutExtension());
            inside.add (nameInside (entry.getFile()));
        }
        inside.sort (false);
        auto original = c.found;
        original.sort (false);
        EXPECT_EQ (inside.joinIntoString ("|"), original.joinIntoString ("|"));
        for (const auto& file : files)
            EXPECT_TRUE (processor->getPresetNames().contains (file)) << file;

        for (int i = 0; i < c.expected.size(); ++i)
            if (c.expected[i].isNotEmpty())
                EXPECT_EQ (nameInside (userFile ("Pack", c.expected[i])), c.found[i]);
    }
}

TEST_F (PresetFixture, OnlyTheMasterRefreshesTheLibraryOnce)
{
    TestProcessor nested (0, "Nested");
    nested.loadDefaultPresetOnPrepare = false;
    pumpUntil ([&] { return processor->getPresetSearcher().isLibraryRefreshed(); }, 3000);

    EXPECT_TRUE (processor->getPresetSearcher().isLibraryRefreshed());
    // Each searcher's timer stops itself at its next tick.
    pumpUntil ([&] { return ! processor->getPresetSearcher().isTimerRunning() && ! nested.getPresetSearcher().isTimerRunning(); },
               slowWorkLimitMs);
    EXPECT_FALSE (processor->getPresetSearcher().isTimerRunning());
    EXPECT_FALSE (nested.getPresetSearcher().isTimerRunning());
    EXPECT_FALSE (nested.getPresetSearcher().isLibraryRefreshed());
}

TEST_F (PresetFixture, LibraryUpkeepDropsDuplicatesAndEntriesWithoutIdOrPath)
{
    auto tree = MySharedData::getInstance()->getLibraryManager().getPresetsTree ("Test");
    tree.removeAllChildren (nullptr);
    auto add = [&tree] (const juce::NamedValueSet& props)
    {
        juce::ValueTree c ("Preset");
        for (const auto& p : props)
            c.setProperty (p.name, p.value, nullptr);
        tree.appendChild (c, nullptr);
    };
    add ({ { "name", "Keep" }, { "id", 1 }, { "pack", "Bass" } });
    add ({ { "name", "keep" }, { "id", 2 }, { "pack", "Bass" } }); // same display name and pack
    add ({ { "name", "Nothing" } });
    add ({ { "name", "" }, { "id", 3 } });
    add ({ { "name", "Self" }, { "id", 4 }, { "pack", "test" }, { "path", "/etc/passwd" } });

    processor->getPresetSearcher().refreshLibraryEntries();
    // The walk runs from the last child to the first, so of two alike the later one stays.
    ASSERT_EQ (tree.getNumChildren(), 1) << tree.toXmlString();
    EXPECT_EQ ((int) tree.getChild (0).getProperty ("id"), 2);
    EXPECT_TRUE (juce::File ("/etc/passwd").exists()) << "nothing outside the preset roots is deleted";
    tree.removeAllChildren (nullptr);
}

TEST_F (PresetFixture, RefreshAllPresetsHandlesEachNameOnce)
{
    signInAsAdministrator();
    ListProcessor lister (3, "Test");
    lister.loadDefaultPresetOnPrepare = false;
    lister.setAsMasterProcessor (true);
    pumpUntil ([&] { return ! lister.getLoader().isThreadRunning(); });
    writePreset (userFile ("User", "A"), "A");
    writePreset (userFile ("User", "B"), "B");
    // "Gone" has no file and never loads: nothing is saved or sent in its name.
    lister.setNames ({ "A", "A", "Gone", "B" });

    lister.rescanContent (1);
    ASSERT_NE (lister.getContentRescanner(), nullptr);
    // The program's own pace: a load that begins late on a busy machine is still waited for.
    lister.getContentRescanner()->setPollInterval (100);
    ASSERT_TRUE (waitForThread (*lister.getContentRescanner()));

    juce::StringArray uploaded;
    waitForQueue (lister.getWebClient(), web);
    for (const auto& r : web.service.hitsTo ("presets/upload_preset/"))
        uploaded.add (r.field ("name"));
    // Each name that loaded once, in whichever order the requests reached the service.
    uploaded.sort (false);
    EXPECT_EQ (uploaded.joinIntoString (","), "A,B");
    EXPECT_FALSE (userFile ("User", "Gone").exists());
}

TEST_F (PresetFixture, ExportCopiesOncePerTargetAndZipsEachPack)
{
    signInAsAdministrator();
    const auto file = writePreset (userFile ("Bass", "Low"), "Low", 0.5f, { { "pack", "Bass" } });
    writePreset (userFile ("User", "Mine"), "Mine");
    processor->addPresetFileToList (file);
    processor->addPresetFileToList (userFile ("User", "Mine"));

    processor->rescanContent (3); // creates the rescanner; nothing loaded, nothing exported
    ASSERT_TRUE (waitForThread (*processor->getContentRescanner()));
    auto& scanner = *processor->getContentRescanner();

    const auto product = scanner.getInstallerFolder().getChildFile ("Test");
    const auto target = product.getChildFile ("Bass").getChildFile (file.getRelativePathFrom (SharedConstants::userDataRoot()));

    scanner.exportPreset ("Low");
    ASSERT_TRUE (target.existsAsFile());
    target.replaceWithText ("first export");
    scanner.exportPreset ("Low");
    EXPECT_EQ (target.loadFileAsString(), "first export") << "a second export leaves the target alone";

    scanner.exportPreset ("Mine");
    EXPECT_FALSE (product.getChildFile ("User").exists());

    product.getChildFile ("Keys").createDirectory();
    product.getChildFile ("Keys/a.txt").replaceWithText ("a");
    scanner.zipPackFolders();
    EXPECT_TRUE (product.getChildFile ("Bass.zip").existsAsFile());
    EXPECT_TRUE (product.getChildFile ("Keys.zip").existsAsFile());
    EXPECT_EQ (product.findChildFiles (juce::File::findFiles, false, "*.zip").size(), 2);

    juce::ZipFile zip (product.getChildFile ("Bass.zip"));
    ASSERT_EQ (zip.getNumEntries(), 1);
    EXPECT_EQ (zip.getEntry (0)->filename, target.getRelativePathFrom (product.getChildFile ("Bass")));
    scanner.getInstallerFolder().deleteRecursively();
}

TEST_F (PresetFixture, AdministratorToolsNeedAnAdministrator)
{
    processor->rescanContent (3);
    EXPECT_EQ (processor->getContentRescanner(), nullptr);
}
