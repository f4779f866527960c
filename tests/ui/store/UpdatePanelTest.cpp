/*
 * Drives the update page against a scripted versions service and a real updates folder, and checks
 * its pure helpers with tables of cases. A row's state comes from three inputs that the fixture
 * prepares: a version in the shared user data, an installer file on disk and a JSON row from the
 * service. The answer or the service address is set before a page is built, and the test then
 * pumps the message loop until the page has taken in the reply. Back-off is tested with a clock
 * the test moves by hand, so no case waits out a real delay.
 */
#include "ui/store/UpdatePanel.h"
#include "AccountTestSupport.h"
#include "UiSnapshot.h"

using namespace tamberlo::test;

namespace
{
class UpdateTest : public StoreTest
{
protected:
    static juce::File updates() { return SharedConstants::updatesFolder(); }

    // Creates missing parent folders first, so nested paths work too, and returns the file so that
    // a test can create and keep it in one expression. The content is only filler, since the tests
    // look at a file's existence and creation time.
    static juce::File touch (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("installer");
        return file;
    }

    // The key becomes the type of a child of the user data, which is where the page looks up an
    // installed version. The version is stored as a number, while the service sends it as text.
    void install (const juce::String& key, double version)
    {
        juce::ValueTree product (key);
        product.setProperty ("version", version, nullptr);
        shared->getUserData().appendChild (product, nullptr);
    }

    // The arguments are pasted in unescaped, so a quote or backslash in one of them would break
    // the JSON.
    static juce::String row (const juce::String& product, const juce::String& version, const juce::String& download)
    {
        return "{\"product\": \"" + product + "\", \"version\": \"" + version + "\", \"download\": \"" + download + "\"}";
    }
};
} // namespace

TEST_F (UpdateTest, EachProductGetsTheCaptionOfItsState)
{
    // Measured against the rows below, 9.45 equals 9.45, 9.45 is behind 9.5, and 9.6 is ahead of
    // 9.5. "Loose" and "Fresh" are not installed and differ only in whether an installer is on
    // disk.
    install ("Same", 9.45);
    install ("Older", 9.45);
    install ("Newer", 9.6);
    const auto base = juce::String ("https://downloads.example.com/files/");
    // The row's address ends in "Same%20Setup.exe", so this file is matched only if the name is
    // unescaped first.
    const auto sameInstaller = touch (updates().getChildFile ("Same Setup.exe"));
    const auto looseInstaller = touch (updates().getChildFile ("Loose.exe"));
    const auto json = "[" + row ("Same", "9.45", base + "Same%20Setup.exe") + "," + row ("Older", "9.5", base + "Older.exe") + ","
                      + row ("Newer", "9.5", base + "Newer.exe") + "," + row ("Loose", "1.0", base + "Loose.exe") + ","
                      + row ("Fresh", "2.0", base + "Fresh.exe") + "]";
    web.service.scriptJson ("updates/get_all_current_versions/", json.toStdString());

    UpdatePanel page (shared->getUserData());
    paintAndSnapshot (page, "UpdatePanel checking");
    // Stops the test on failure, because the loop below indexes five buttons that exist only once
    // the reply has been handled.
    ASSERT_TRUE (pumpUntil ([&]
                            { return page.buttons.size() == 5; },
                            slowWorkLimitMs));
    EXPECT_EQ (web.service.hitsTo ("updates/get_all_current_versions/").front().field ("OS"), "Windows");

    // In the order of the JSON rows. An installed version ahead of the service's still gets
    // "Download", and a product that is not installed gets "Install" when its installer is already
    // there.
    const struct
    {
        const char* caption;
        bool enabled;
    } expected[] = {
        { "Up To Date", false },
        { "Get Update", true },
        { "Download", true },
        { "Install", true },
        { "Download", true },
    };
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (page.buttons[i]->getButtonText(), expected[i].caption);
        EXPECT_EQ (page.buttons[i]->isEnabled(), expected[i].enabled);
        // Rows are 22 px high below a 34 px top, so the fifth button sits at 34 + 22 * 4 = 122.
        EXPECT_EQ (page.buttons[i]->getY(), 34 + 22 * i);
    }
    EXPECT_FALSE (sameInstaller.exists()) << "an installer of the installed version goes";
    EXPECT_TRUE (looseInstaller.exists());
    // The stored double comes back as a float, hence the tolerant comparison; a product without an
    // entry reads as 0.
    EXPECT_FLOAT_EQ (page.getInstalledVersion ("Same"), 9.45f);
    EXPECT_FLOAT_EQ (page.getInstalledVersion ("Unknown"), 0.0f);
    paintAndSnapshot (page, "UpdatePanel captions");

    // A button opens the product's page and hides the page; a link opens it and leaves it.
    page.buttons[1]->triggerClick();
    // triggerClick only posts a message, so the address turns up after some pumping.
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! opened.isEmpty(); }));
    EXPECT_EQ (opened, juce::StringArray (StoreServices::getMakerSiteAddress() + "products/Older"));
    EXPECT_FALSE (page.isVisible());
    page.setVisible (true);
    // Without this the next wait would end at once on the first address.
    opened.clear();
    page.links[4]->triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! opened.isEmpty(); }));
    EXPECT_EQ (opened, juce::StringArray (StoreServices::getMakerSiteAddress() + "products/Fresh"));
    EXPECT_TRUE (page.isVisible());
}

// A version that has passed through a float is slightly off: 9.45f is about 9.4499998, yet it must
// equal the 9.45 parsed from text. Rounding both to two decimals does that, and it also makes
// 1.004 equal to 1.0.
TEST_F (UpdateTest, VersionsCompareAtTwoDecimalsAndProductKeysKeepWordCharacters)
{
    const struct
    {
        double installed, available;
        // -1 when the installed version is older, 0 when they are equal, 1 when it is newer.
        int order;
    } cases[] = {
        { (double) 9.45f, juce::String ("9.45").getDoubleValue(), 0 },
        { (double) 9.45f, 9.5, -1 },
        { 9.6, 9.5, 1 },
        { 0.0, 0.0, 0 },
        { 1.004, 1.0, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (UpdatePanel::compareVersions (c.installed, c.available), c.order) << c.installed << " " << c.available;
    EXPECT_EQ (UpdatePanel::productKey ("Tamberlo Pro 2!"), "TamberloPro2");
    // An underscore counts as a word character and stays; the hyphen goes.
    EXPECT_EQ (UpdatePanel::productKey ("a_b-c"), "a_bc");
}

TEST_F (UpdateTest, InstallerNamesArePlainFilesInUpdates)
{
    // Takes the name of the last case's installer, so that case meets an existing folder instead
    // of a free name.
    ASSERT_TRUE (updates().getChildFile ("Folder.exe").createDirectory());
    const struct
    {
        // The query is dropped, "+" and "%20" become spaces, and escapes are resolved before the
        // last path part is taken. So "..%2F..%2Fuser" turns into "../../user" and yields "user"
        // inside the updates folder, and "a%5Cb.exe" yields "b.exe". What leaves no name, or only
        // "..", gives no file.
        const char* address;
        const char* name; // empty: no file
    } cases[] = {
        { "https://h.example/dl/My%20Synth+Setup.exe?token=1", "My Synth Setup.exe" },
        { "https://h.example/dl/plain.pkg", "plain.pkg" },
        { "https://h.example/dl/", "" },
        { "https://h.example/dl/..", "" },
        { "https://h.example/dl/%2e%2e", "" },
        { "https://h.example/dl/..%2F..%2Fuser", "user" },
        { "https://h.example/dl/a%5Cb.exe", "b.exe" },
        { "https://h.example/dl/Folder.exe", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        const auto file = UpdatePanel::getInstallerFile (c.address);
        if (juce::String (c.name).isEmpty())
            EXPECT_EQ (file, juce::File());
        else
            EXPECT_EQ (file, updates().getChildFile (c.name));
    }
    EXPECT_TRUE (updates().getChildFile ("Folder.exe").isDirectory()) << "a folder is never taken for an installer";
    EXPECT_TRUE (SharedConstants::userDataRoot().isDirectory());
}

TEST_F (UpdateTest, OldInstallersGoAndLinkedFoldersAreNotFollowed)
{
    // One folder down, so the sweep has to recurse; the upper-case extension of the next file must
    // match as well.
    const auto old = touch (updates().getChildFile ("nested/old.exe"));
    const auto package = touch (updates().getChildFile ("old.PKG"));
    const auto other = touch (updates().getChildFile ("notes.txt"));
    // Old enough and with a matching extension, but reachable from the updates folder only through
    // the link made below.
    const auto outside = touch (SharedConstants::userDataRoot().getChildFile ("Elsewhere/kept.exe"));
    ASSERT_TRUE (outside.getParentDirectory().createSymbolicLink (updates().getChildFile ("link"), true));
    // The latest of the three times, so a moment more than three days after it is more than three
    // days after each file's creation.
    const auto created = juce::jmax (old.getCreationTime(), package.getCreationTime(), outside.getCreationTime());

    // Exactly three days is not more than three days.
    EXPECT_EQ (UpdatePanel::deleteOldInstallers (updates(), created + juce::RelativeTime::seconds (259200.0)), 0);
    EXPECT_TRUE (old.exists());
    // 259200 s is 3 * 24 * 60 * 60, and this is one second more. The two counted are old.exe and
    // old.PKG; the text file and the linked installer are not.
    EXPECT_EQ (UpdatePanel::deleteOldInstallers (updates(), created + juce::RelativeTime::seconds (259201.0)), 2);
    EXPECT_FALSE (old.exists());
    EXPECT_FALSE (package.exists());
    EXPECT_TRUE (other.exists());
    EXPECT_TRUE (outside.exists()) << "the sweep stayed inside Updates";
    EXPECT_TRUE (updates().getChildFile ("link").exists());
}

TEST_F (UpdateTest, AFailingVersionsRequestBacksOffFromOneSecondToAMinute)
{
    const struct
    {
        // The delay is 1000 ms doubled per further failure and capped: six failures give 1000 * 32
        // = 32000, and a seventh would give 64000 but stops at 60000. Forty failures check that
        // the cap holds where doubling an int would long have overflowed.
        int failures, delayMs;
    } cases[] = { { 1, 1000 }, { 2, 2000 }, { 3, 4000 }, { 6, 32000 }, { 7, 60000 }, { 40, 60000 } };
    for (const auto& c : cases)
        EXPECT_EQ (UpdatePanel::retryDelayMs (c.failures), c.delayMs) << c.failures;

    web.service.script ("updates/get_all_current_versions/", { "oops", 500, "text/plain" });
    // Shared with the page's clock function, so moving the value here moves the page's time.
    auto now = std::make_shared<juce::uint32> (1000000);
    UpdatePanel page (shared->getUserData());
    page.clock = [now]
    { return *now; };
    ASSERT_TRUE (pumpUntil ([&]
                            { return page.getNumFailedRequests() == 1; },
                            slowWorkLimitMs));
    // The clock stands still: however many ticks pass, nothing is sent again.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE (pumpTimersDue (UpdatePanel::timerMs));
    EXPECT_EQ (web.service.hitsTo ("updates/get_all_current_versions/").size(), 1u);

    *now += 1000;
    // The delay after one failure is 1000 ms, so the clock has just reached the moment of the
    // second request.
    ASSERT_TRUE (pumpUntil ([&]
                            { return page.getNumFailedRequests() == 2; },
                            slowWorkLimitMs));
    EXPECT_EQ (web.service.hitsTo ("updates/get_all_current_versions/").size(), 2u);
    *now += 1999;
    // Two failures ask for 2000 ms and only 1999 have passed, so these ticks must send nothing.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE (pumpTimersDue (UpdatePanel::timerMs));
    EXPECT_EQ (web.service.hitsTo ("updates/get_all_current_versions/").size(), 2u);
    paintAndSnapshot (page, "UpdatePanel failing");
}

TEST_F (UpdateTest, ThePageGrowsWithTheRows)
{
    juce::String json = "[";
    for (int i = 0; i < 22; ++i)
        json << (i > 0 ? "," : "") << row ("P" + juce::String (i), "1.0", "https://h.example/p" + juce::String (i) + ".exe");
    json << "]";
    web.service.scriptJson ("updates/get_all_current_versions/", json.toStdString());
    UpdatePanel page (shared->getUserData());
    ASSERT_TRUE (pumpUntil ([&]
                            { return page.buttons.size() == 22; },
                            slowWorkLimitMs));
    // 34 px on top, 22 rows of 22 px and 45 px below make 563.
    EXPECT_EQ (page.getHeight(), 34 + 22 * 22 + 45);
}

TEST_F (UpdateTest, VersionsThatCannotBeHadAreSaidWithTheNextTryAndAskedForAgainAtOnce)
{
    ASSERT_TRUE (API_Adaptor::setServiceAddress (LoopbackService::refusedBase()));
    juce::uint32 now = 1000;
    UpdatePanel page (juce::ValueTree ("user"));
    // The clock never moves in this test, so the one-second back-off cannot run out and only the
    // retry button can bring the second request.
    page.clock = [&]
    { return now; };
    ASSERT_TRUE (pumpUntil ([&]
                            { return page.problemNote.isVisible(); },
                            slowWorkLimitMs))
        << "the page went on checking without a word";
    // The first failure waits 1000 ms, which the note gives as 1 s.
    EXPECT_EQ (page.problemNote.getProblem(), juce::String (API_Adaptor::unreachableProblem) + "\nAsking again in 1 s");
    EXPECT_TRUE (page.getLocalBounds().contains (page.problemNote.getBounds()));
    paintAndSnapshot (page, "UpdatePanel unreachable");

    ASSERT_TRUE (API_Adaptor::setServiceAddress (web.service.base()));
    // A row without a download address still counts as a version.
    web.service.scriptJson ("updates/get_all_current_versions/", R"([{"product": "Tamberlo", "version": "9.5"}])");
    // At once, not when the back-off would ask.
    page.problemNote.getRetryButton().triggerClick();
    EXPECT_TRUE (pumpUntil ([&]
                            { return page.getVersions().getNumChildren() == 1; },
                            slowWorkLimitMs));
    EXPECT_FALSE (page.problemNote.isVisible());
}
