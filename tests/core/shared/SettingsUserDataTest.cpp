/*
 * Checks the object that keeps the settings trees and the user data in memory and writes them to
 * their files. getInstance hands out a shared owner, and releasing the last one writes what is
 * held, so the tests prepare files first, then take an owner, change data, release it and read the
 * files back. The user file has a guard of its own: until markSettingsLoaded is called it isn't
 * written, and from then on a change can reach it at once, which getUserFileWriteCount makes
 * visible.
 */
#include "core/shared/SharedDataTestSupport.h"

#include "core/shared/SettingsFiles.h"

using tamberlo::test::SharedDataTest;

class SettingsUserDataTest : public SharedDataTest
{
};

TEST_F (SettingsUserDataTest, TwoRequestsForOneNameShareATreeAndReadTheFileOnce)
{
    const auto file = SettingsFiles::settingsFileFor ("Tamberlo");
    writeTreeFile (juce::ValueTree ("Tamberlo").setProperty ("armToRec", 1, nullptr), file);

    auto shared = MySharedData::getInstance();
    auto first = shared->getSettings ("Tamberlo");
    EXPECT_EQ (first.getType().toString(), "Tamberlo");
    EXPECT_EQ ((int) first.getProperty ("armToRec"), 1);

    // A later change of the file is not read again: the tree in memory is the one truth.
    writeTreeFile (juce::ValueTree ("Tamberlo").setProperty ("armToRec", 7, nullptr), file);
    auto second = shared->getSettings ("Tamberlo");
    // ValueTree's == compares the underlying node and not the contents, so this proves that both
    // handles refer to one tree.
    EXPECT_EQ (second, first);
    EXPECT_EQ ((int) second.getProperty ("armToRec"), 1);

    // Set through one handle and read through the other: a copy would not show it.
    first.setProperty ("loaded", true, nullptr);
    EXPECT_TRUE ((bool) second.getProperty ("loaded"));
}

TEST_F (SettingsUserDataTest, AMissingFileGivesAnEmptyTreeAndSavingCreatesTheFile)
{
    auto shared = MySharedData::getInstance();
    auto settings = shared->getSettings ("Gain");
    EXPECT_EQ (settings.getType().toString(), "Gain");
    // A missing file is no error: the caller gets a usable tree of the requested type with nothing
    // in it.
    EXPECT_EQ (settings.getNumProperties(), 0);
    EXPECT_EQ (settings.getNumChildren(), 0);

    settings.setProperty ("favorite0", "Preset A", nullptr);
    // Writes while the owner is still held, so a save needn't wait for the release.
    EXPECT_TRUE (shared->saveSettings ("Gain"));

    const auto file = SharedConstants::settingsFolder().getChildFile ("Gain.settings");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (readTreeFile (file).getProperty ("favorite0").toString(), "Preset A");
}

TEST_F (SettingsUserDataTest, AnEmptyNameHasNoFile)
{
    auto shared = MySharedData::getInstance();
    auto settings = shared->getSettings ({});
    // The tree for an empty name can still be used in memory, but saving it reports false, even
    // when the tree is passed in.
    settings.setProperty ("x", 1, nullptr);
    EXPECT_FALSE (shared->saveSettings ({}, settings));
    // The write on release must skip the nameless tree as well, or a file called ".settings" would
    // turn up in the search below.
    shared.reset();

    EXPECT_TRUE (SharedConstants::settingsFolder().findChildFiles (juce::File::findFiles, false, "*.settings").isEmpty());
}

TEST_F (SettingsUserDataTest, TheLastOwnerWritesEverySettingsTreeAndTheUserFile)
{
    auto shared = MySharedData::getInstance();
    shared->getSettings ("Delay").setProperty ("pluginName", "Delay", nullptr);
    // This tree has a child and no properties, so the check below shows that children are written
    // too.
    shared->getSettings ("Reverb").appendChild (juce::ValueTree ("midiMap"), nullptr);
    // Without this call the user file would be left out of the write on release.
    shared->markSettingsLoaded();
    shared->getUserData().setProperty ("name", "Ada", nullptr);
    // Drops the one owner, which triggers the writing; the files can be read only after this.
    shared.reset();

    const auto folder = SharedConstants::settingsFolder();
    EXPECT_EQ (readTreeFile (folder.getChildFile ("Delay.settings")).getProperty ("pluginName").toString(), "Delay");
    EXPECT_TRUE (readTreeFile (folder.getChildFile ("Reverb.settings")).getChildWithName ("midiMap").isValid());
    EXPECT_EQ (readTreeFile (SharedConstants::userFile()).getProperty ("name").toString(), "Ada");
}

TEST_F (SettingsUserDataTest, NothingWritesTheUserFileBeforeSettingsWereRead)
{
    auto shared = MySharedData::getInstance();
    // Three different routes to the user file are tried while settings aren't marked as loaded: a
    // changed value, an explicit save and a clear.
    shared->setBalance (100);
    shared->saveUserData();
    shared->clearUserData();
    EXPECT_FALSE (SharedConstants::userFile().exists());
    EXPECT_EQ (shared->getUserFileWriteCount(), 0);
    shared.reset();

    // Not at destruction either.
    EXPECT_FALSE (SharedConstants::userFile().exists());
}

TEST_F (SettingsUserDataTest, AnUnreadUserFileIsNotOverwrittenByDefaults)
{
    writeTreeFile (juce::ValueTree ("userData").setProperty ("email", "ada@example.com", nullptr), SharedConstants::userFile());
    const auto before = SharedConstants::userFile().loadFileAsString();

    {
        auto shared = MySharedData::getInstance();
        // Changes the balance in memory only. The owner goes at the end of this block, and that
        // must not write the file either, or the stored email could be lost.
        shared->setBalance (5);
    }

    EXPECT_EQ (SharedConstants::userFile().loadFileAsString(), before);
}

TEST_F (SettingsUserDataTest, ChangingTheBalanceRewritesTheUserFileAtOnce)
{
    auto shared = MySharedData::getInstance();
    shared->markSettingsLoaded();
    // Marking the settings as loaded doesn't itself create the file, so the write counted below
    // comes from setBalance.
    ASSERT_FALSE (SharedConstants::userFile().exists());

    shared->setBalance (42);
    ASSERT_TRUE (SharedConstants::userFile().existsAsFile());
    EXPECT_EQ ((int) readTreeFile (SharedConstants::userFile()).getProperty ("balance"), 42);
    EXPECT_EQ (shared->getUserFileWriteCount(), 1);

    const auto inodeBefore = inodeOf (SharedConstants::userFile());
    shared->setBalance (43);
    EXPECT_EQ ((int) readTreeFile (SharedConstants::userFile()).getProperty ("balance"), 43);
    EXPECT_EQ (shared->getUserFileWriteCount(), 2);
    EXPECT_NE (inodeOf (SharedConstants::userFile()), inodeBefore) << "the user file must be replaced, not rewritten in place";
    EXPECT_EQ (temporaryFilesBeside (SharedConstants::userFile()), 0);

    // A change deep inside the user data counts too.
    auto child = juce::ValueTree ("owned");
    // `child` still refers to the same node after it is appended, so setting its id changes the
    // user data. The two steps together add one write, from 2 to 3.
    shared->getUserData().appendChild (child, nullptr);
    child.setProperty ("id", 9, nullptr);
    EXPECT_EQ (shared->getUserFileWriteCount(), 3);
}

TEST_F (SettingsUserDataTest, BulkChangesWriteTheUserFileOnce)
{
    writeTreeFile (juce::ValueTree ("userData").setProperty ("balance", 10, nullptr).setProperty ("id", 3, nullptr),
                   SharedConstants::userFile());

    auto shared = MySharedData::getInstance();
    // The file's values are in memory as soon as the owner exists, before the settings are marked
    // as loaded.
    EXPECT_EQ ((int) shared->getUserData().getProperty ("balance"), 10);
    shared->markSettingsLoaded();
    EXPECT_EQ (shared->getUserFileWriteCount(), 0) << "reading the user file writes nothing";

    // Two properties, balance and id, go away here, yet the count rises by one. A write for each
    // of them would also put half-cleared data on disk.
    shared->clearUserData();
    EXPECT_EQ (shared->getUserFileWriteCount(), 1);
    EXPECT_FALSE (readTreeFile (SharedConstants::userFile()).hasProperty ("balance"));
    // -1 stands for no user, the value read when the data holds no id.
    EXPECT_EQ (shared->getUserId(), -1);

    juce::ValueTree answer ("user");
    answer.setProperty ("id", 12, nullptr);
    answer.setProperty ("email", "ada@example.com", nullptr);
    answer.appendChild (juce::ValueTree ("owned"), nullptr);
    // Two properties and a child are taken over in a single write, so the count goes from 1 to 2.
    shared->mergeUserData (answer);
    EXPECT_EQ (shared->getUserFileWriteCount(), 2);

    const auto stored = readTreeFile (SharedConstants::userFile());
    EXPECT_EQ ((int) stored.getProperty ("id"), 12);
    EXPECT_TRUE (stored.getChildWithName ("owned").isValid());
    EXPECT_TRUE (shared->isLoggedIn());
    EXPECT_EQ (shared->getUserEmail(), "ada@example.com");
}

TEST_F (SettingsUserDataTest, UserAccessorsAndTheGuestAddress)
{
    auto shared = MySharedData::getInstance();
    // With no user file these are the defaults: id -1, not logged in, the guest address and an
    // empty name.
    EXPECT_EQ (shared->getUserId(), -1);
    EXPECT_FALSE (shared->isLoggedIn());
    EXPECT_EQ (shared->getUserEmail(), SharedConstants::guestEmail);
    EXPECT_EQ (shared->getUserName(), "");

    shared->getUserData().setProperty ("user_name", "ada_l", nullptr);
    EXPECT_EQ (shared->getUserName(), "ada_l");
    // "user_name" is the fallback: once "name" is set as well, it wins, and the result changes
    // from "ada_l" to "Ada".
    shared->getUserData().setProperty ("name", "Ada", nullptr);
    EXPECT_EQ (shared->getUserName(), "Ada");
}

TEST_F (SettingsUserDataTest, ASavedDirectoryThatIsGoneLeavesTheDesktop)
{
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    const auto existing = SharedConstants::userDataRoot().getChildFile ("Clips");
    // The folder must really exist, since a saved directory is accepted only if it is still there.
    ASSERT_TRUE (existing.createDirectory());

    writeTreeFile (juce::ValueTree ("userData").setProperty ("directory", "/tmp/tamberlo-no-such-folder-xyz", nullptr),
                   SharedConstants::userFile());
    {
        // Each block holds its own owner and releases it at the end, so the next getInstance
        // starts afresh and reads the file written in between. Held across both, the first owner
        // would go on answering with the desktop.
        auto shared = MySharedData::getInstance();
        EXPECT_EQ (shared->getLastDirectory(), desktop);
    }

    writeTreeFile (juce::ValueTree ("userData").setProperty ("directory", existing.getFullPathName(), nullptr),
                   SharedConstants::userFile());
    {
        auto shared = MySharedData::getInstance();
        EXPECT_EQ (shared->getLastDirectory(), existing);
    }
}

TEST_F (SettingsUserDataTest, TheDirectoryIsSavedWithTheUserData)
{
    const auto folder = SharedConstants::userDataRoot().getChildFile ("Clips");
    ASSERT_TRUE (folder.createDirectory());
    {
        // The file is read after this block, so the test holds whether the directory is written at
        // once or on release.
        auto shared = MySharedData::getInstance();
        shared->markSettingsLoaded();
        shared->setLastDirectory (folder);
    }

    EXPECT_EQ (readTreeFile (SharedConstants::userFile()).getProperty ("directory").toString(), folder.getFullPathName());
}

TEST_F (SettingsUserDataTest, AMissingUserFileGetsItsFolderReadyForTheLaterWrite)
{
    // Taking an owner is enough to create the folder, and the user data has its type "userData"
    // even though no file was read.
    auto shared = MySharedData::getInstance();
    EXPECT_TRUE (SharedConstants::settingsFolder().isDirectory());
    EXPECT_EQ (shared->getUserData().getType().toString(), "userData");
}
