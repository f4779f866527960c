/*
 * Checks how settings get to disk and back. A write goes to a new file that is then renamed over
 * the target, and the tests show this from outside through inode numbers, a second hard link and a
 * count of leftover temporary files. The other tests cover an abandoned write, a missing folder,
 * how a name is turned into a file, and reading a file that is missing or empty.
 */
#include "core/shared/SharedDataTestSupport.h"

#include "core/shared/SettingsFiles.h"

using tamberlo::test::SharedDataTest;

class SettingsFilesTest : public SharedDataTest
{
};

TEST_F (SettingsFilesTest, AWriteReplacesTheTargetByRenameAndLeavesNoTemporaryFile)
{
    const auto target = SharedConstants::settingsFolder().getChildFile ("Probe.settings");
    ASSERT_TRUE (SettingsFiles::writeTree (juce::ValueTree ("Probe").setProperty ("v", 1, nullptr), target));
    const auto firstInode = inodeOf (target);

    // A second name for the old file: an in-place rewrite would change what it shows, a
    // rename of a new file over the target does not.
    const auto oldLink = target.getSiblingFile ("Probe.old");
    ASSERT_EQ (::link (target.getFullPathName().toRawUTF8(), oldLink.getFullPathName().toRawUTF8()), 0);

    ASSERT_TRUE (SettingsFiles::writeTree (juce::ValueTree ("Probe").setProperty ("v", 2, nullptr), target));

    // The hard link keeps the old inode in use, so its number can't be given to the new file and a
    // difference here is reliable.
    EXPECT_NE (inodeOf (target), firstInode);
    EXPECT_EQ ((int) readTreeFile (target).getProperty ("v"), 2);
    EXPECT_EQ ((int) readTreeFile (oldLink).getProperty ("v"), 1);
    EXPECT_EQ (temporaryFilesBeside (target), 0);
}

TEST_F (SettingsFilesTest, AnAbandonedWriteLeavesThePreviousFileUntouched)
{
    const auto target = SharedConstants::settingsFolder().getChildFile ("Probe.settings");
    ASSERT_TRUE (SettingsFiles::writeTree (juce::ValueTree ("Probe").setProperty ("v", 1, nullptr), target));
    const auto before = target.loadFileAsString();

    // The callback returns false to abandon the write after some bytes have gone out. Those bytes
    // must not reach the target, the temporary file must go, and the caller must get the false
    // back.
    const bool written = SettingsFiles::writeSafely (target, [] (juce::OutputStream& out)
                                                     {
                                                         out.writeString ("half a tree");
                                                         return false; });

    EXPECT_FALSE (written);
    EXPECT_EQ (target.loadFileAsString(), before);
    EXPECT_EQ (temporaryFilesBeside (target), 0);
}

TEST_F (SettingsFilesTest, AWriteCreatesTheMissingFolder)
{
    const auto target = SharedConstants::settingsFolder().getChildFile ("New.settings");
    // The folder has to be absent at this point, or the write would succeed without showing that
    // it creates one.
    ASSERT_FALSE (SharedConstants::settingsFolder().exists());
    EXPECT_TRUE (SettingsFiles::writeTree (juce::ValueTree ("New"), target));
    EXPECT_TRUE (target.existsAsFile());
}

TEST_F (SettingsFilesTest, XmlIsWrittenTheSameWay)
{
    const auto target = SharedConstants::knownPluginsFile();
    juce::XmlElement xml ("KNOWNPLUGINS");
    ASSERT_TRUE (SettingsFiles::writeXml (xml, target));
    const auto firstInode = inodeOf (target);
    // Makes the second content differ from the first, so that finding x = 1 on reading proves the
    // second write arrived.
    xml.setAttribute ("x", 1);
    ASSERT_TRUE (SettingsFiles::writeXml (xml, target));

    EXPECT_NE (inodeOf (target), firstInode);
    auto parsed = juce::parseXML (target);
    ASSERT_NE (parsed, nullptr);
    EXPECT_EQ (parsed->getIntAttribute ("x"), 1);
    EXPECT_EQ (temporaryFilesBeside (target), 0);
}

TEST_F (SettingsFilesTest, SettingsFileNamesStayInTheSettingsFolder)
{
    const auto folder = SharedConstants::settingsFolder();
    EXPECT_EQ (SettingsFiles::settingsFileFor ("Tamberlo"), folder.getChildFile ("Tamberlo.settings"));
    EXPECT_EQ (SettingsFiles::settingsFileFor ("Multi Band EQ"), folder.getChildFile ("Multi Band EQ.settings"));
    // An empty name gives the empty juce::File, not a file called ".settings".
    EXPECT_EQ (SettingsFiles::settingsFileFor (""), juce::File());

    // Passed to getChildFile as they are, these names would leave the folder: ".." climbs, an
    // absolute path replaces the folder, and "a/b" goes one level down. The checks ask for a
    // direct child with the right ending and leave its exact spelling open.
    for (const auto* hostile : { "../escape", "../../../../tmp/escape", "/tmp/absolute", "..", "a/b\\c" })
    {
        SCOPED_TRACE (hostile);
        const auto file = SettingsFiles::settingsFileFor (hostile);
        EXPECT_EQ (file.getParentDirectory(), folder);
        EXPECT_TRUE (file.getFileName().endsWith (".settings"));
    }
}

TEST_F (SettingsFilesTest, ReadingAMissingOrBrokenFileGivesAnInvalidTree)
{
    const auto file = SharedConstants::settingsFolder().getChildFile ("Broken.settings");
    EXPECT_FALSE (SettingsFiles::readTree (file).isValid());
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // The file now exists but has no bytes, a different case from the missing file above; both
    // must give a tree for which isValid is false.
    ASSERT_TRUE (file.replaceWithText (""));
    EXPECT_FALSE (SettingsFiles::readTree (file).isValid());
}
