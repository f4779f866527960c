#pragma once

#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace tamberlo::test
{
/** Each test starts with no shared object alive and an empty user data root under the
    test program's temporary home, and leaves the same behind. */
class SharedDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A notice that an earlier test without this fixture left fading holds the shared
        // object until it has gone.
        pumpUntil ([] { return MySharedData::getExisting() == nullptr; }, slowWorkLimitMs);
        ASSERT_EQ (MySharedData::getExisting(), nullptr) << "a shared object outlived an earlier test";
        wipeUserData();
    }

    void TearDown() override
    {
        // A notice still fading on screen holds the shared object until it has gone.
        pumpUntil ([] { return MySharedData::getExisting() == nullptr; }, slowWorkLimitMs);
        EXPECT_EQ (MySharedData::getExisting(), nullptr);
        wipeUserData();
    }

    static void wipeUserData()
    {
        const auto root = SharedConstants::userDataRoot();
        ASSERT_TRUE (root.getFullPathName().startsWith ("/tmp/"));
        root.deleteRecursively();
    }

    static juce::ValueTree readTreeFile (const juce::File& file)
    {
        juce::FileInputStream in (file);
        return in.openedOk() ? juce::ValueTree::readFromStream (in) : juce::ValueTree();
    }

    static void writeTreeFile (const juce::ValueTree& tree, const juce::File& file)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        tree.writeToStream (out);
    }

    static ino_t inodeOf (const juce::File& file)
    {
        struct stat info
        {
        };
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_ino : 0;
    }

    /** Files beside `file` whose names start with its name and "_temp" (juce::TemporaryFile's pattern). */
    static int temporaryFilesBeside (const juce::File& file)
    {
        return (int) file.getParentDirectory()
            .findChildFiles (juce::File::findFiles, false, file.getFileNameWithoutExtension() + "_temp*")
            .size();
    }
};
} // namespace tamberlo::test
