/*
 * Checks the paths, file lists, mel axis and value ranges that SharedConstants gives out. The
 * folder tests build each expected path from JUCE's special locations and compare it with the
 * getter's result, so they need a home directory that has been redirected to a temporary one. Two
 * tests also delete or create files under userDataRoot, and each sets up the state it needs
 * instead of relying on test order. The mel tests check the constants first, then the two
 * conversion functions, then the range that uses the same axis.
 */
#include "core/shared/SharedConstants.h"
#include "core/shared/SettingsFiles.h"

#include <gtest/gtest.h>

namespace sc = SharedConstants;

TEST (SharedConstantsTest, UserFoldersLieUnderTheTemporaryHome)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // The prefix proves that the home directory was redirected before the test began. With a real
    // home, the paths below would point at a user's own data, which other tests here delete.
    ASSERT_TRUE (home.getFullPathName().startsWith ("/tmp/tamberlo-test-home-")) << home.getFullPathName();

    const auto root = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                          .getChildFile ("Application Support")
                          .getChildFile ("Brasswick Software");
    EXPECT_EQ (sc::userDataRoot(), root);
    EXPECT_TRUE (sc::userDataRoot().isAChildOf (home));

    const struct
    {
        juce::File folder;
        // Serves both as the expected child name under the root and as the trace label of a
        // failing row.
        const char* name;
    } cases[] = {
        { sc::userDownloadsFolder(), "Downloads" },
        { sc::layoutsFolder(), "Layouts" },
        { sc::libraryFolder(), "Library" },
        { sc::midiMapsFolder(), "Midi Maps" },
        { sc::userPresetsFolder(), "Presets" },
        { sc::userSampleBanksFolder(), "SampleBanks" },
        { sc::settingsFolder(), "Settings" },
        { sc::testsFolder(), "Tests" },
        { sc::updatesFolder(), "Updates" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.folder, root.getChildFile (c.name));
    }

    EXPECT_EQ (sc::mediaCacheFolder(), root.getChildFile ("Downloads").getChildFile ("API").getChildFile ("Media"));
    EXPECT_EQ (sc::knownPluginsFile(), root.getChildFile ("plugins.xml"));
    EXPECT_EQ (sc::userFile(), root.getChildFile ("Settings").getChildFile ("user"));
}

TEST (SharedConstantsTest, SharedFoldersLieUnderTheCommonApplicationDataFolder)
{
    const auto shared = juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory)
                            .getChildFile ("Application Support")
                            .getChildFile ("Brasswick Software");
    EXPECT_EQ (sc::sharedDataRoot(), shared);
    EXPECT_EQ (sc::sharedDownloadsFolder(), shared.getChildFile ("Downloads"));
    EXPECT_EQ (sc::sharedPresetsFolder(), shared.getChildFile ("Presets"));
    EXPECT_EQ (sc::sharedSampleBanksFolder(), shared.getChildFile ("SampleBanks"));
}

TEST (SharedConstantsTest, AskingForFoldersCreatesNothing)
{
    // An earlier test may have left the root behind, so it is removed first. The settings and
    // media cache folders lie below it, so a getter that created either one would bring the root
    // back.
    sc::userDataRoot().deleteRecursively();
    juce::ignoreUnused (sc::settingsFolder(), sc::sharedPresetsFolder(), sc::mediaCacheFolder());
    EXPECT_FALSE (sc::userDataRoot().exists());
}

TEST (SharedConstantsTest, ReadingAMissingSharedFolderFindsNothingAndWritingBelowAFileFailsSoftly)
{
    // Reading a shared folder that is absent (or unreadable) gives no files and no error.
    const auto missing = sc::sharedPresetsFolder().getChildFile ("no such product").getChildFile ("no such pack");
    EXPECT_TRUE (missing.findChildFiles (juce::File::findFiles, false, "*.fx").isEmpty());
    EXPECT_FALSE (SettingsFiles::readTree (missing.getChildFile ("x.settings")).isValid());

    // The tests run as root, so an unwritable folder is made by putting a plain file where
    // the folder would be: the write reports failure instead of throwing or crashing.
    const auto blocker = sc::userDataRoot().getChildFile ("blocker");
    // The root may be gone when this test starts, and the plain file needs an existing parent
    // folder.
    ASSERT_TRUE (blocker.getParentDirectory().createDirectory());
    ASSERT_TRUE (blocker.replaceWithText ("a file, not a folder"));
    EXPECT_FALSE (SettingsFiles::writeTree (juce::ValueTree ("x"), blocker.getChildFile ("x.settings")));
    // The unchanged text shows that the failed write did not replace the file standing in the
    // folder's place.
    EXPECT_EQ (blocker.loadFileAsString(), "a file, not a folder");
    blocker.deleteFile();
}

TEST (SharedConstantsTest, FileExtensionsAndMakerText)
{
    // StringArray equality compares the order as well as the entries, so rearranging a list fails
    // here too.
    EXPECT_EQ (sc::audioFileExtensions(), juce::StringArray ({ ".wav", ".aif", ".aiff", ".flac", ".mp3" }));
    EXPECT_EQ (sc::imageFileExtensions(), juce::StringArray ({ ".jpg", ".jpeg", ".png" }));
    EXPECT_STREQ (sc::makerName, "Brasswick");
}

TEST (SharedConstantsTest, MelEndsAndCentreAreTheMelsOf20Hz800HzAnd20kHz)
{
    // mel (f) = 2595 log10 (1 + f / 700); the skew ln 0.5 / ln ((centre - min) / (max - min))
    // puts 800 Hz at the middle of the axis.
    EXPECT_NEAR (sc::melMax(), 3816.91, 0.01);
    EXPECT_NEAR (sc::melCentre(), 858.93, 0.01);
    EXPECT_NEAR (sc::melMin(), 31.748, 0.001);
    // Worked through: (858.93 - 31.748) / (3816.91 - 31.748) = 0.21853, and ln 0.5 / ln 0.21853 =
    // 0.45577. Raising 0.21853 to that power gives 0.5 back.
    EXPECT_NEAR (sc::melSkew(), 0.45577, 0.0001);
}

TEST (SharedConstantsTest, MelAxisMapsTheEndsAndTheMiddle)
{
    const struct
    {
        // The tolerance grows with frequency because one mel covers more hertz higher up: about
        // 0.64 Hz at 20 Hz, but about 18 Hz at 20 kHz.
        float proportion, hz, toleranceHz;
    } cases[] = {
        { 0.0f, 20.0f, 0.01f },
        { 0.5f, 800.0f, 0.05f },
        { 1.0f, 20000.0f, 1.0f },
        { -1.0f, 20.0f, 0.01f }, // proportions are clamped to 0..1
        { 2.0f, 20000.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.proportion);
        EXPECT_NEAR (sc::convertSpectrumFullRange_Mel (20.0f, 20000.0f, c.proportion), c.hz, c.toleranceHz);
    }
}

TEST (SharedConstantsTest, NormalisedMelIsTheInverseAndClamps)
{
    // Adding 0.05 in float gathers rounding errors, so the loop may not land exactly on 1. The
    // exact ends are covered by the table of the test above.
    for (float p = 0.0f; p <= 1.0f; p += 0.05f)
    {
        SCOPED_TRACE (p);
        // Start and end are passed as 0, which would leave no axis at all if they were used. The
        // round trip therefore holds only when both functions work from the fixed mel limits.
        const auto hz = sc::convertSpectrumFullRange_Mel (0.0f, 0.0f, p);
        EXPECT_NEAR (sc::convertSpectrumNormalized_Mel (0.0f, 0.0f, hz), p, 1.0e-4f);
    }

    EXPECT_FLOAT_EQ (sc::convertSpectrumNormalized_Mel (0.0f, 0.0f, 10.0f), 0.0f);
    EXPECT_FLOAT_EQ (sc::convertSpectrumNormalized_Mel (0.0f, 0.0f, 30000.0f), 1.0f);
    // Here 1 + f / 700 is about -6.14, whose logarithm is not a number. The result can be 0 only
    // if such an input is caught.
    EXPECT_FLOAT_EQ (sc::convertSpectrumNormalized_Mel (0.0f, 0.0f, -5000.0f), 0.0f);
}

TEST (SharedConstantsTest, SpectrumRangeUsesTheMelAxisAndSnapsToTenthsOfAHertz)
{
    const auto& range = sc::spectrumRange();
    EXPECT_FLOAT_EQ (range.start, 20.0f);
    EXPECT_FLOAT_EQ (range.end, 20000.0f);
    EXPECT_FLOAT_EQ (range.interval, 0.1f);
    EXPECT_NEAR (range.convertFrom0to1 (0.5f), 800.0f, 0.05f);
    EXPECT_NEAR (range.convertTo0to1 (800.0f), 0.5f, 1.0e-4f);
    EXPECT_NEAR (range.snapToLegalValue (440.04f), 440.0f, 1.0e-3f);
    EXPECT_NEAR (range.snapToLegalValue (440.06f), 440.1f, 1.0e-3f);
    // A value below the range is raised to its start as well as snapped.
    EXPECT_FLOAT_EQ (range.snapToLegalValue (5.0f), 20.0f);
}

TEST (SharedConstantsTest, ButtonRangeSnapsAtOneHalf)
{
    // The tie goes upwards: exactly 0.5 counts as on.
    EXPECT_FLOAT_EQ (sc::buttonSnap (0.0f, 1.0f, 0.5f), 1.0f);
    EXPECT_FLOAT_EQ (sc::buttonSnap (0.0f, 1.0f, 0.4999f), 0.0f);

    const auto& range = sc::buttonRange();
    EXPECT_FLOAT_EQ (range.start, 0.0f);
    EXPECT_FLOAT_EQ (range.end, 1.0f);
    EXPECT_FLOAT_EQ (range.snapToLegalValue (0.7f), 1.0f);
    EXPECT_FLOAT_EQ (range.snapToLegalValue (0.3f), 0.0f);
    // Conversion stays linear and does not snap; two states appear only through snapToLegalValue.
    EXPECT_FLOAT_EQ (range.convertFrom0to1 (0.25f), 0.25f);
}
