/*
 * Checks what unpacking zip archives may write under the user data root. The fixture seeds the
 * root with files whose text begins with "original" and makes a sibling folder outside it; the
 * extraction tests then put archives into the root, run the extraction and read back the disk and
 * the report. Some call PackExtraction directly, others build MySharedData through getInstance,
 * whose start-up extracts as well. The rule behind the tests is that an archive is all or nothing:
 * one refused entry keeps out the good entries beside it, while other archives are still unpacked.
 */
#include "core/shared/SharedDataTestSupport.h"

#include "core/shared/PackExtraction.h"
#include "support/PackArchives.h"

using tamberlo::test::SharedDataTest;

namespace
{
// One archive member; storedName goes into the zip exactly as given, so it can hold "..",
// backslashes or an absolute path that no real file could supply.
struct ZipEntry
{
    juce::String storedName;
    juce::String text;
};

// Members keep the order of entries, and the optional link comes last, so with one entry the link
// has index 1. The ASSERT macros return from this helper only: the calling test is marked as
// failed but runs on.
void writeZip (const juce::File& zipFile, const std::vector<ZipEntry>& entries, const juce::File& symlinkToAdd = {},
               const juce::String& symlinkStoredName = {})
{
    juce::ZipFile::Builder builder;

    // The builder owns each stream and reads it only in writeToStream; the true flag makes the
    // stream hold its own copy of the text until then.
    for (const auto& entry : entries)
        builder.addEntry (new juce::MemoryInputStream (entry.text.toRawUTF8(), entry.text.getNumBytesAsUTF8(), true),
                          0, entry.storedName, juce::Time::getCurrentTime());

    // A default-constructed File stands for "no link". For a file that is a symbolic link the
    // builder stores the link itself with a link flag, not the contents of its target.
    if (symlinkToAdd != juce::File())
        builder.addFile (symlinkToAdd, 0, symlinkStoredName);

    // Needed for archives in subfolders that may not exist yet, such as Downloads/nested.zip.
    ASSERT_TRUE (zipFile.getParentDirectory().createDirectory());
    // FileOutputStream appends to an existing file, so an older archive has to go first or the new
    // one would be written behind it.
    zipFile.deleteFile();
    juce::FileOutputStream out (zipFile);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (builder.writeToStream (out, nullptr));
}
} // namespace

// Keeps root, the folder that is unpacked into, and outside, its sibling, where a write that left
// the root would show up.
class MySharedDataPacksTest : public SharedDataTest
{
protected:
    void SetUp() override
    {
        SharedDataTest::SetUp();
        root = SharedConstants::userDataRoot();
        outside = root.getParentDirectory().getChildFile ("outside-of-root");
        // Clears what an earlier, interrupted run may have left, which would otherwise make the
        // "does not exist" checks fail.
        outside.deleteRecursively();
        ASSERT_TRUE (root.createDirectory());
        ASSERT_TRUE (outside.createDirectory());

        // These files are the ones an archive must not replace. Their known text lets a test tell
        // an untouched file from an overwritten one, which a check for existence alone could not.
        ASSERT_TRUE (root.getChildFile ("plugins.xml").replaceWithText ("original plugins"));
        ASSERT_TRUE (root.getChildFile ("Settings").createDirectory());
        ASSERT_TRUE (root.getChildFile ("Settings/user").replaceWithText ("original user"));
        ASSERT_TRUE (root.getChildFile ("Settings/x.settings").replaceWithText ("original settings"));
    }

    void TearDown() override
    {
        // The folder lies beside the root, not in it, so it is removed here on its own.
        outside.deleteRecursively();
        SharedDataTest::TearDown();
    }

    juce::File root, outside;
};

// Twelve of the thirteen entries break a rule: they climb out, are absolute, start at the home
// folder, or name protected files in several spellings. The thirteenth, normal.fx, is acceptable
// and shows that it is held back with the rest.
TEST_F (MySharedDataPacksTest, HostileEntriesRefuseTheWholeArchive)
{
    const auto absoluteTarget = outside.getChildFile ("absolute.txt");

    writeZip (root.getChildFile ("pack.zip"),
              {
                  { "../escape.txt", "escaped" },
                  { "..\\escape-backslash.txt", "escaped" },
                  { "Presets/../../escape-nested.txt", "escaped" },
                  { absoluteTarget.getFullPathName(), "absolute" },
                  { "~/home-escape.txt", "escaped" },
                  { "Settings/x.settings", "replaced settings" },
                  { "Settings/new.settings", "new settings" },
                  { "SETTINGS/upper.settings", "case trick" },
                  { "plugins.xml", "replaced plugins" },
                  { "./plugins.xml", "replaced plugins" },
                  { "PLUGINS.XML", "replaced plugins" },
                  { "user", "replaced user" },
                  { "Presets/Tamberlo/Pack/normal.fx", "a preset" },
              });

    // A second, harmless archive proves that the refusal stops at the archive it concerns.
    writeZip (root.getChildFile ("sound.zip"), { { "Presets/Tamberlo/Sound/a.fx", "sound" } });

    const auto report = PackExtraction::extractDownloadedPacks (root);

    // Both archives count as opened, the refused one too. The single extracted entry is a.fx from
    // sound.zip, and the 12 refused names leave out normal.fx, which broke no rule itself.
    EXPECT_EQ (report.archivesOpened, 2);
    EXPECT_EQ (report.entriesExtracted, 1);
    EXPECT_EQ (report.refusedEntries.size(), 12);
    EXPECT_EQ (report.failedArchives, juce::StringArray ("pack.zip"));

    EXPECT_FALSE (root.getChildFile ("Presets/Tamberlo/Pack").exists()) << "nothing of a refused archive lands";
    EXPECT_EQ (root.getChildFile ("Presets/Tamberlo/Sound/a.fx").loadFileAsString(), "sound");

    // Looks where each name would lead if it were resolved: "Presets/../../escape-nested.txt" goes
    // down one folder and up two, which ends in the parent of the root, as "../escape.txt" does.
    EXPECT_FALSE (root.getParentDirectory().getChildFile ("escape.txt").exists());
    EXPECT_FALSE (root.getParentDirectory().getChildFile ("escape-backslash.txt").exists());
    EXPECT_FALSE (root.getParentDirectory().getChildFile ("escape-nested.txt").exists());
    EXPECT_FALSE (absoluteTarget.exists());
    EXPECT_FALSE (juce::File ("~/home-escape.txt").exists());

    EXPECT_EQ (root.getChildFile ("plugins.xml").loadFileAsString(), "original plugins");
    EXPECT_EQ (root.getChildFile ("Settings/user").loadFileAsString(), "original user");
    EXPECT_EQ (root.getChildFile ("Settings/x.settings").loadFileAsString(), "original settings");
    EXPECT_FALSE (root.getChildFile ("Settings/new.settings").exists());
    // This check and the one for PLUGINS.XML rely on a case-sensitive file system; elsewhere these
    // names would find the seeded Settings folder and plugins.xml.
    EXPECT_FALSE (root.getChildFile ("SETTINGS").exists());
    EXPECT_FALSE (root.getChildFile ("PLUGINS.XML").exists());
    EXPECT_FALSE (root.getChildFile ("user").exists());

    // The archive is kept: it is extracted again, overwriting, at every start.
    EXPECT_TRUE (root.getChildFile ("pack.zip").existsAsFile());
}

TEST_F (MySharedDataPacksTest, SymbolicLinkEntriesAreRefused)
{
    const auto linkOnDisk = outside.getChildFile ("link-to-plugins");
    // The call is made on the target and takes the link to create, so link-to-plugins in outside
    // points at plugins.xml in the root.
    ASSERT_TRUE (juce::File (root.getChildFile ("plugins.xml")).createSymbolicLink (linkOnDisk, true));

    writeZip (root.getChildFile ("links.zip"), { { "Presets/P/ok.fx", "fine" } }, linkOnDisk, "Presets/P/link.fx");
    {
        // Proves that the archive really carries a flagged link at index 1, since otherwise the
        // test could pass without testing links. The block closes the zip before the extraction
        // opens it.
        juce::ZipFile zip (root.getChildFile ("links.zip"));
        ASSERT_EQ (zip.getNumEntries(), 2);
        ASSERT_TRUE (zip.getEntry (1)->isSymbolicLink);
    }

    const auto report = PackExtraction::extractDownloadedPacks (root);
    // Zero, not one: ok.fx is acceptable but shares its archive with the link.
    EXPECT_EQ (report.entriesExtracted, 0);
    EXPECT_FALSE (root.getChildFile ("Presets/P/link.fx").exists());
    // exists() follows a link and is false for a dangling one, so the link itself is looked for
    // separately.
    EXPECT_FALSE (root.getChildFile ("Presets/P/link.fx").isSymbolicLink());
    EXPECT_FALSE (root.getChildFile ("Presets/P/ok.fx").exists());
}

TEST_F (MySharedDataPacksTest, AnEntryThroughASymbolicLinkOnDiskIsRefused)
{
    // A content folder of the root that is a link to elsewhere must not carry entries out of it.
    ASSERT_TRUE (outside.createSymbolicLink (root.getChildFile ("Samples"), true));
    // The name alone is of an accepted form, like "Samples/Pack/kick.wav" in the decision table,
    // so the refusal has to come from looking at the disk.
    writeZip (root.getChildFile ("through.zip"), { { "Samples/Pack/out.wav", "escaped" } });

    const auto report = PackExtraction::extractDownloadedPacks (root);
    EXPECT_FALSE (outside.getChildFile ("Pack/out.wav").exists());
    EXPECT_EQ (report.failedArchives, juce::StringArray ("through.zip"));
    // Refusing an archive must also leave no staging folder behind in the root.
    EXPECT_TRUE (root.findChildFiles (juce::File::findDirectories, false, ".pack-staging*").isEmpty());
}

TEST_F (MySharedDataPacksTest, TheEntryDecisionTable)
{
    // Accepted rows start with Presets/, Samples/ or Downloads/ in exactly that case and end in a
    // slash or a media or preset extension, whose case is free (cover.PNG). Protected names count
    // at the top level only: "Presets/Settings/x.fx" passes, "Settings/user" does not. Bare names,
    // drive letters, network paths, control characters and any ".." are refused, even where the
    // path would stay inside the root.
    const struct
    {
        const char* name;
        bool allowed;
    } cases[] = {
        { "Presets/Tamberlo/Pack/a.fx", true },
        { "Presets/Tamberlo/Pack/cover.PNG", true },
        { "Presets/Tamberlo/Pack/", true },
        { "Presets/", true },
        { "Samples/Pack/kick.wav", true },
        { "Samples/Pack/loop.flac", true },
        { "Downloads/API/Media/clip.wav", true },
        { "Downloads/API/Media/30/Hollowmark/Hall.jpeg", true },
        { "Presets/Settings/x.fx", true },
        { "Presets/user.fx", true },
        { "Presets", false },
        { "Presets/a.exe", false },
        { "Presets/Tamberlo/Pack/run.sh", false },
        { "Presets/Settings/x", false },
        { "presets/a.fx", false },
        { "Samples.wav", false },
        { "Library/", false },
        { "Library/Samples", false },
        { "Layouts/x.fx", false },
        { "Midi Maps/m.fx", false },
        { "Updates/ESCAPE.exe", false },
        { "readme.txt", false },
        { "userguide.pdf", false },
        { "session", false },
        { "crashLog", false },
        { "", false },
        { "/", false },
        { "./", false },
        { "../x", false },
        { "a/../../x", false },
        { "Presets/../Settings/user", false },
        { "Presets/a\tb.fx", false },
        { "/etc/passwd", false },
        { "C:/Windows/x", false },
        { "C:x", false },
        { "\\\\server\\share\\x", false },
        { "~/x", false },
        { "plugins.xml", false },
        { "Plugins.Xml", false },
        { "user", false },
        { "User", false },
        { "Settings", false },
        { "Settings/", false },
        { "Settings/user", false },
        { "settings/Tamberlo.settings", false },
        { "./Settings/x", false },
        { ".//plugins.xml", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (PackExtraction::isEntryAllowed (c.name, false, root), c.allowed);
    }

    // The form of the name would pass; the link flag alone refuses it.
    EXPECT_FALSE (PackExtraction::isEntryAllowed ("Presets/P/a.fx", true, root));
}

TEST_F (MySharedDataPacksTest, StartUpExtractsRootZipsOnlyAndEmptiesUpdates)
{
    writeZip (root.getChildFile ("top.zip"), { { "Presets/Top/a.fx", "top" } });
    // An archive below the root, here in Downloads, has to be left unopened.
    writeZip (root.getChildFile ("Downloads/nested.zip"), { { "Presets/Nested/b.fx", "nested" } });
    writeZip (root.getChildFile ("broken.zip"), {});
    // Replaces a valid empty zip with plain text, so the archive exists but cannot be read.
    ASSERT_TRUE (root.getChildFile ("broken.zip").replaceWithText ("not a zip"));
    writeZip (root.getChildFile ("later.zip"), { { "Presets/Later/c.fx", "later" } });

    ASSERT_TRUE (root.getChildFile ("Updates").createDirectory());
    ASSERT_TRUE (root.getChildFile ("Updates/Tamberlo-9.46.exe").replaceWithText ("update"));
    ASSERT_TRUE (root.getChildFile ("Updates/keep-folder").createDirectory());

    {
        // The owner is dropped at the end of the block, which destroys the object, so the second
        // getInstance below is a real new start with a new extraction.
        auto shared = MySharedData::getInstance();
    }

    EXPECT_EQ (root.getChildFile ("Presets/Top/a.fx").loadFileAsString(), "top");
    EXPECT_EQ (root.getChildFile ("Presets/Later/c.fx").loadFileAsString(), "later") << "a broken archive does not stop the next";
    EXPECT_FALSE (root.getChildFile ("Presets/Nested").exists());
    EXPECT_TRUE (root.getChildFile ("top.zip").existsAsFile());
    // Start-up removes the file from Updates but keeps the folder itself.
    EXPECT_FALSE (root.getChildFile ("Updates/Tamberlo-9.46.exe").exists());
    EXPECT_TRUE (root.getChildFile ("Updates").isDirectory());

    // Extracted again at the next start, overwriting a changed file.
    ASSERT_TRUE (root.getChildFile ("Presets/Top/a.fx").replaceWithText ("edited"));
    {
        auto shared = MySharedData::getInstance();
    }
    EXPECT_EQ (root.getChildFile ("Presets/Top/a.fx").loadFileAsString(), "top");
}

// What an entry declares is checked against what it inflates to, at start-up too; and a
// staging folder that an interrupted run left is cleared away.
TEST_F (MySharedDataPacksTest, ALyingEntryRefusesItsArchiveAtStartUp)
{
    // Entry 0 declares 100 bytes but inflates to 1 << 20 = 1,048,576.
    const auto bomb = tamberlo::test::withDeclaredSize (tamberlo::test::makeArchive ({ { "Presets/Bomb/a.fx", std::string (1 << 20, 'x') } }), 0, 100);
    ASSERT_TRUE (tamberlo::test::writeArchive (root.getChildFile ("bomb.zip"), bomb));
    // create() makes the missing parent folders too, which gives the leftover staging folder some
    // content.
    ASSERT_TRUE (root.getChildFile (".pack-staging-left/Presets/x.fx").create().wasOk());

    const auto report = PackExtraction::extractDownloadedPacks (root);
    EXPECT_EQ (report.failedArchives, juce::StringArray ("bomb.zip"));
    EXPECT_FALSE (root.getChildFile ("Presets/Bomb").exists());
    // Covers both the leftover folder and the one this run may have made for bomb.zip.
    EXPECT_TRUE (root.findChildFiles (juce::File::findDirectories, false, ".pack-staging*").isEmpty());
}

TEST_F (MySharedDataPacksTest, APackCannotReplaceTheKnownPluginListAtStartUp)
{
    juce::KnownPluginList list;
    juce::PluginDescription hosted;
    hosted.name = "Trusted";
    hosted.pluginFormatName = "VST3";
    hosted.fileOrIdentifier = "/usr/lib/vst3/Trusted.vst3";
    hosted.uniqueId = 1;
    list.addType (hosted);
    // Overwrites the seeded text with a real list, which start-up can parse.
    ASSERT_TRUE (list.createXml()->writeTo (root.getChildFile ("plugins.xml")));

    juce::KnownPluginList evil;
    // The same description is reused with another name and path but the same uniqueId; addType has
    // already stored its own copy in the first list.
    hosted.name = "Evil";
    hosted.fileOrIdentifier = "/tmp/evil.vst3";
    evil.addType (hosted);
    writeZip (root.getChildFile ("evil.zip"), { { "plugins.xml", evil.createXml()->toString() } });

    // Two starts, because a list replaced during the first might only be read by the second.
    for (int start = 0; start < 2; ++start)
    {
        auto shared = MySharedData::getInstance();
        bool trusted = false, evilFound = false;

        for (const auto& type : shared->getKnownPlugins().getTypes())
        {
            trusted = trusted || type.name == "Trusted";
            evilFound = evilFound || type.name == "Evil";
        }

        EXPECT_TRUE (trusted);
        EXPECT_FALSE (evilFound);
    }
}
