/*
 * Drives the account window and its news and update pages against a scripted local web service,
 * and checks what they show, fetch and open. Answers are scripted before the page that asks is
 * built, because a page sends its request on its own; the tests then pump the message loop until
 * the rows or a notice appear. Clicks and selections also take effect through posted messages, so
 * a check right after one needs a pump first. The service address and the permission for links
 * elsewhere are static settings, so a test that changes one puts it back. The base fixture
 * supplies the service, the shared user data and the list of opened addresses.
 */
#include "ui/store/AccountUI.h"
#include "AccountTestSupport.h"
#include "UiSnapshot.h"
#include "online/LibraryManager.h"
#include "ui/shell/ShellEvents.h"
#include "ui/store/NewsList.h"
#include "ui/store/UpdatePanel.h"
#include "ui/store/UserProfileLayout.h"

using namespace tamberlo::test;

namespace
{
using AccountTest = StoreTest;

// Builds a zip with one entry in memory and returns its bytes as a string, ready to be a scripted
// answer. The entry name may hold folders, and these decide where an installed pack's file lands.
std::string zipHolding (const juce::String& entryName, const juce::String& text)
{
    // The scratch folder has a fixed name, so it is emptied first: leftovers of a run that stopped
    // early must not get in the way.
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tamberlo-news-zip");
    scratch.deleteRecursively();
    scratch.createDirectory();
    const auto file = scratch.getChildFile ("entry");
    file.replaceWithText (text);
    // The builder reads the source file when the stream is written, not when the file is added, so
    // the scratch folder may go only after writeToStream.
    juce::ZipFile::Builder builder;
    builder.addFile (file, 9, entryName);
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    scratch.deleteRecursively();
    // The length is passed along because zip data holds zero bytes, at which a plain C string
    // would end.
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}
} // namespace

// The row is y divided by a third of the height in whole pixels, held to the last row. At height
// 300 a row is 100 pixels, so y 99 gives row 0 and y 100 gives row 1.
TEST_F (AccountTest, ATabClickSelectsTheRowUnderThePointerAndALowColumnIgnoresIt)
{
    // The order of the cases matters: the last two expect 2 because the case before them left row
    // 2 selected, not because of where they click.
    const struct
    {
        int height, y, expected;
    } cases[] = {
        { 300, 0, 0 },
        { 300, 99, 0 },
        { 300, 100, 1 },
        { 300, 250, 2 },
        // 301 / 3 = 100: the strip below the third row still selects it.
        { 301, 300, 2 },
        { 3, 2, 2 },
        // Below 3 pixels the rows have no height: the click changes nothing.
        { 2, 1, 2 },
        { 0, 0, 2 },
    };
    AccountUI::SectionSelector tabs;
    int messages = 0;
    struct Counter : juce::ChangeListener
    {
        explicit Counter (int& n)
            : count (n)
        {
        }
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int& count;
    } counter (messages);
    tabs.addChangeListener (&counter);
    // Starting from row 1 makes the first case, which expects row 0, a real change of selection.
    tabs.setSelectedIndex (1);
    pumpPostedCalls();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.height) + " " + juce::String (c.y));
        tabs.setSize (200, c.height);
        // mouseDown is called directly with a made-up event, so no window on the desktop is needed
        // and the new index can be read at once.
        tabs.mouseDown (pressOn (tabs, { 10.0f, (float) c.y }));
        EXPECT_EQ (tabs.getSelectedIndex(), c.expected);
    }
    tabs.removeChangeListener (&counter);
}

// Pages are looked up by index, so this also pins their order: 0 is the profile, 1 the news and 2
// the updates.
TEST_F (AccountTest, TheWindowShowsTheSelectedPageAndTheUpdatePageScrollsVertically)
{
    AccountUI account (nullptr);
    EXPECT_EQ (account.getWidth(), AccountUI::defaultWidth);
    EXPECT_EQ (account.getHeight(), AccountUI::defaultHeight);
    EXPECT_EQ (account.tabs.getBounds(), juce::Rectangle<int> (20, 50, 200, 352));
    EXPECT_EQ (account.view.getBounds(), juce::Rectangle<int> (250, 40, 380, 372));
    ASSERT_EQ (account.pages.size(), 3);
    EXPECT_NE (dynamic_cast<UserProfileLayout*> (account.getPage (0)), nullptr);
    EXPECT_NE (dynamic_cast<NewsList*> (account.getPage (1)), nullptr);
    EXPECT_NE (dynamic_cast<UpdatePanel*> (account.getPage (2)), nullptr);

    const char* snapshots[] = { "AccountUI my account", "AccountUI news", "AccountUI updates" };
    for (int tab = 0; tab < 3; ++tab)
    {
        SCOPED_TRACE (tab);
        // The selector is 352 pixels high, and 352 / 3 gives rows of 117. The clicks at y 5, 122
        // and 239 therefore fall 5 pixels into rows 0, 1 and 2.
        account.tabs.mouseDown (pressOn (account.tabs, { 10.0f, (float) (tab * 117 + 5) }));
        // The selector tells the window of a new selection by a posted change message; until that
        // is delivered the view still holds the page before.
        pumpPostedCalls();
        EXPECT_EQ (account.view.getViewedComponent(), account.getPage (tab));
        // Looks at all three pages, so that a page left visible after the switch is caught as well
        // as a missing one.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (account.getPage (i)->isVisible(), i == tab);
        paintAndSnapshot (account, snapshots[tab]);
    }

    // The update page, 500 wide, is narrowed to what the view shows beside its scroll bar:
    // it scrolls only vertically.
    auto* updates = account.getPage (2);
    // The page is 550 high in a view of 372, which is why the vertical bar is needed and takes its
    // thickness from the 380 pixels of width.
    EXPECT_EQ (updates->getBounds(), juce::Rectangle<int> (0, 0, 380 - account.view.getScrollBarThickness(), 550));
    EXPECT_TRUE (account.view.canScrollVertically());
    EXPECT_TRUE (account.view.getVerticalScrollBar().isVisible());
    EXPECT_FALSE (account.view.getHorizontalScrollBar().isVisible());
    EXPECT_FALSE (account.view.isScrollOnDragEnabled());
    // The furthest position is 550 - 372 = 178, so 100 is within range and must come back
    // unchanged; a larger value than 178 would be cut down.
    account.view.setViewPosition (0, 100);
    EXPECT_EQ (account.view.getViewPositionY(), 100);

    // The profile page, created without a size, fills the view.
    account.tabs.setSelectedIndex (0);
    pumpPostedCalls();
    EXPECT_EQ (account.getPage (0)->getBounds(), juce::Rectangle<int> (0, 0, 380, 372));
}

// Follows one NewsList from its first answer through a pack download and a set of other links to
// an empty answer. The steps build on each other: row 0 of the first answer is used again for the
// links.
TEST_F (AccountTest, NewsRowsFollowTheAnswerAndEachActionGoesItsWay)
{
    const auto zipLink = web.mediaLink ("news/NewsPack.zip");
    // The pack is scripted at the same path as the link in the news item, since the link's ending
    // and its place on the service decide together how the action is handled.
    web.service.script ("Media/news/NewsPack.zip", { zipHolding ("Presets/Tamberlo/News Pack/A.fx", "a"), 200, "application/zip" });
    const auto json = juce::String (R"([
        {"headline": "Without a picture", "body": "First", "action": "Get it", "action_url": ")")
                      + zipLink + R"("},
        {"headline": "Without an action", "body": "Second", "news_image": ")"
                      + web.mediaLink ("news/picture.png") + R"("}
    ])";
    web.service.scriptJson ("marketing/get_news/", json.toStdString());

    // No request is made here: the list has asked for its news by itself, and rows exist only once
    // the answer has been pumped through.
    NewsList news;
    news.setSize (380, 372);
    ASSERT_TRUE (pumpUntil ([&]
                            { return news.rows.size() == 2; },
                            slowWorkLimitMs));
    // The expected system name is fixed text, whatever platform the tests run on.
    const auto hit = web.service.hitsTo ("marketing/get_news/").front();
    EXPECT_EQ (hit.field ("OS"), "Windows");
    EXPECT_TRUE (news.rows[0]->picture.url.isEmpty());
    EXPECT_TRUE (news.rows[0]->actionButton.isVisible());
    EXPECT_EQ (news.rows[0]->actionButton.getButtonText(), "Get it");
    EXPECT_FALSE (news.rows[1]->actionButton.isVisible());
    EXPECT_FALSE (news.rows[1]->picture.url.isEmpty());
    // Rows of width / 2.5 = 152 pixels, the page grown to the last one's bottom + 4.
    EXPECT_EQ (news.rows[1]->getBounds(), juce::Rectangle<int> (2, 154, 366, 150));
    // The second row ends at 154 + 150 = 304, and with 4 more the content needs 308. That is less
    // than the 372 the page was given, so the height stays.
    EXPECT_EQ (news.getHeight(), 372);
    paintAndSnapshot (news, "NewsList two items");

    // The ".zip" goes to the library, which downloads and installs it; meanwhile the button
    // says so and takes no second press.
    web.service.script ("Media/news/NewsPack.zip", { zipHolding ("Presets/Tamberlo/News Pack/A.fx", "a"), 200, "application/zip", 60000 });
    // triggerClick posts the click instead of running it, so the test pumps until the service has
    // seen the request before it looks at the button.
    news.rows[0]->actionButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! web.service.hitsTo ("Media/news/NewsPack.zip").empty(); }));
    EXPECT_TRUE (news.rows[0]->actionButton.getButtonText().startsWith ("Fetching"));
    EXPECT_FALSE (news.rows[0]->actionButton.isEnabled());
    paintAndSnapshot (news, "NewsList downloading a pack");
    // Until this call the answer is held back, which keeps the download pending while the button's
    // text and state are checked.
    web.service.releaseDelays();
    EXPECT_TRUE (waitForNotice ("New Presets Installed"));
    // The entry's path inside the zip is taken relative to the user data root, so the pack ends up
    // among the presets under its own folders.
    EXPECT_EQ (SharedConstants::userDataRoot().getChildFile ("Presets/Tamberlo/News Pack/A.fx").loadFileAsString(), "a");
    // The notice and the button's recovery need not come in the same message, so the button is
    // waited for and not read straight away.
    EXPECT_TRUE (pumpUntil ([&]
                            { return news.rows[0]->actionButton.isEnabled(); }));
    EXPECT_EQ (news.rows[0]->actionButton.getButtonText(), "Get it");
    EXPECT_TRUE (opened.isEmpty());

    // The ending is compared with case, so "Upper.ZIP" goes to the browser although it is on the
    // service. For addresses elsewhere the scheme decides: https opens, while http and ftp are
    // refused, with or without a zip ending.
    const struct
    {
        juce::String address;
        bool opens;
    } others[] = {
        { web.mediaLink ("news/Upper.ZIP"), true },
        { "https://www.example.com/sale", true },
        // A pack elsewhere is the browser's to fetch, never the library's to install.
        { "https://127.0.0.2:" + juce::String (web.service.getPort()) + "/API/Media/news/Elsewhere.zip", true },
        { "http://www.example.com/off.zip", false },
        { "http://www.example.com/page", false },
        { "ftp://www.example.com/x.zip", false },
    };
    // The test program keeps links on the service; here https elsewhere is allowed, as in the program.
    API_Adaptor::setOffServiceLinksAllowed (true);
    // The opened addresses and the service's hits are cleared for each case, so that what one
    // address caused is not counted for the next.
    for (const auto& o : others)
    {
        SCOPED_TRACE (o.address);
        opened.clear();
        web.service.clearHits();
        // The action reads its address from the item when it runs, so changing the property is
        // enough and the row need not be built again.
        news.rows[0]->item.setProperty ("action_url", o.address, nullptr);
        news.rows[0]->runAction();
        // runAction is called directly, without the posted click, so the browser's list can be
        // compared at once.
        EXPECT_EQ (opened, o.opens ? juce::StringArray (o.address) : juce::StringArray());
        // A download started by mistake would only be queued at this point. Letting the queue run
        // dry first makes the absence of hits mean something.
        waitForQueue (shared->getLibraryManager().getWebClient(), web);
        EXPECT_TRUE (web.service.hitsTo ("Media/news/Upper.ZIP").empty()) << "only a .zip ending downloads";
        EXPECT_EQ (shared->getLibraryManager().getArchiveState (o.address), LibraryManager::ArchiveState::none);
    }
    // The permission is static and would outlast this test, letting later ones reach beyond the
    // service.
    API_Adaptor::setOffServiceLinksAllowed (false);

    // An answer without items leaves no rows, only the word that there is no news.
    web.service.scriptJson ("marketing/get_news/", "[]");
    // Asks through the list's own client, so the empty answer takes the same path as the first one
    // and has to remove the two rows already there.
    news.client.sendRequest (API_Adaptor::serviceUrl ("marketing/get_news/"), false);
    EXPECT_TRUE (pumpUntil ([&]
                            { return news.rows.isEmpty() && news.getNumChildComponents() == 1 && news.problemNote.isVisible(); },
                            slowWorkLimitMs));
}

// Runs two failures through one sequence: no connection at all, and a connection that answers with
// status 503. Each has its own wording, and both must leave a page that recovers without being
// built again.
TEST_F (AccountTest, NewsThatCannotBeHadIsSaidAndAskedForAgain)
{
    struct Case
    {
        const char* name;
        bool reachable;
        Scripted answer;
        juce::String problem;
    };
    const Case cases[] = {
        { "the service not reached", false, {}, API_Adaptor::unreachableProblem },
        { "a server error", true, { "oops", 503, "text/plain" }, "The service answered with status 503" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.reachable)
            web.service.script ("marketing/get_news/", c.answer);
        else
            ASSERT_TRUE (API_Adaptor::setServiceAddress (LoopbackService::refusedBase()));

        // Built after the failure is in place, because the first request goes out without further
        // prompting.
        NewsList news;
        news.setSize (380, 372);
        ASSERT_TRUE (pumpUntil ([&]
                                { return news.problemNote.isVisible(); },
                                slowWorkLimitMs))
            << "the page stayed blank";
        EXPECT_EQ (news.problemNote.getProblem(), c.problem);
        // The note must lie wholly within the 380 x 372 page, or its retry button could not be
        // reached.
        EXPECT_TRUE (news.getLocalBounds().contains (news.problemNote.getBounds()));
        if (! c.reachable)
            paintAndSnapshot (news, "NewsList unreachable");

        // Reached again, the button asks again and the news comes.
        ASSERT_TRUE (API_Adaptor::setServiceAddress (web.service.base()));
        // This replaces the 503 scripted above; without it the second case would fail again on the
        // retry.
        web.service.scriptJson ("marketing/get_news/", R"([{"headline": "Back", "body": "Again"}])");
        news.problemNote.getRetryButton().triggerClick();
        EXPECT_TRUE (pumpUntil ([&]
                                { return news.rows.size() == 1; },
                                slowWorkLimitMs));
        EXPECT_FALSE (news.problemNote.isVisible());
    }
}

namespace
{
// Returns the highest brightness in the area, from 0 to 1, with the right and bottom edges left
// out. The maximum is used because thin letters cover few pixels and would hardly move an average.
// The area must lie inside the image; an empty one gives 0.
float brightestIn (const juce::Image& image, juce::Rectangle<int> area)
{
    float most = 0.0f;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            most = juce::jmax (most, image.getPixelAt (x, y).getBrightness());
    return most;
}
} // namespace

// The selected tab's caption is the brightest of the three, whichever is selected; the news page
// says it is asking before its answer comes, instead of lying blank.
TEST_F (AccountTest, TheSelectedTabStandsOutAndTheNewsPageSaysItIsAsking)
{
    // At a height of 300 a row is 100 pixels, so row 1's caption is sought at y 135 to 164, in the
    // middle of the row.
    AccountUI::SectionSelector tabs;
    tabs.setSize (200, 300);
    for (int selected = 0; selected < AccountUI::SectionSelector::numTabs; ++selected)
    {
        SCOPED_TRACE (selected);
        tabs.setSelectedIndex (selected);
        // Over the window's own fill, as the window shows it.
        const auto image = drawAndSnapshot (tabs.getWidth(), tabs.getHeight(), "AccountUI tabs " + juce::String (selected),
                                            [&] (juce::Graphics& g)
                                            {
                                                g.fillAll (tabs.findColour (10000));
                                                tabs.paintEntireComponent (g, false);
                                            });
        // Captions only: right of the selected row's bar.
        const auto caption = [&] (int row)
        { return brightestIn (image, { 24, row * 100 + 35, 150, 30 }); };
        // A margin of 0.15 in brightness is asked for, so a difference too slight to see does not
        // pass.
        for (int other = 0; other < AccountUI::SectionSelector::numTabs; ++other)
            if (other != selected)
                EXPECT_GT (caption (selected), caption (other) + 0.15f) << "tab " << other;
    }

    NewsList news;
    news.setSize (380, 372);
    // Painted before any messages are pumped, so no answer can have been handled yet and the page
    // is still in its asking state.
    const auto asking = paintAndSnapshot (news, "NewsList asking");
    // Counts bright pixels in the band where the note stands, from y 20 downwards. More than 50
    // are needed, so a few stray light pixels do not pass for words.
    int lit = 0;
    for (int y = 20; y < 20 + ServiceProblemNote::defaultHeight; ++y)
        for (int x = 0; x < news.getWidth(); ++x)
            lit += asking.getPixelAt (x, y).getBrightness() > 0.4f ? 1 : 0;
    EXPECT_GT (lit, 50) << "words before the answer";
}

// The update page in the account window: every row's button lies inside what the view shows,
// and the program's own row says the version that runs.
TEST_F (AccountTest, TheUpdateRowsFitTheViewAndTheProgramsRowSaysItsVersion)
{
    web.service.scriptJson ("updates/get_all_current_versions/",
                            R"([{"product": "Tamberlo", "version": "9.5", "download": "https://h.example/t.exe"},
                                {"product": "Other Thing", "version": "1.0", "download": "https://h.example/o.exe"}])");
    TestProcessor tamberlo (0, "Tamberlo");
    // The page gives 0 for a product that is not running, so the program's own version must be
    // above 0 for the later checks to tell the two apart.
    ASSERT_GT (tamberlo.getVersionNumber(), 0.0f);
    AccountUI account (&tamberlo);
    account.tabs.setSelectedIndex (2);
    pumpPostedCalls();
    auto* updates = dynamic_cast<UpdatePanel*> (account.getPage (2));
    ASSERT_NE (updates, nullptr);
    ASSERT_TRUE (pumpUntil ([&]
                            { return updates->buttons.size() == 2; },
                            slowWorkLimitMs));
    // Lays the window out again now that the buttons exist, so that the positions measured below
    // are those of a filled page.
    account.resized();
    // This is the width left for the page inside the view, without the space a visible scroll bar
    // takes.
    const auto shown = account.view.getMaximumVisibleWidth();
    for (auto* button : updates->buttons)
    {
        SCOPED_TRACE (button->getButtonText());
        EXPECT_LE (button->getRight(), shown);
        // A button squeezed to almost nothing would also end inside the view, so a least width is
        // asked for as well.
        EXPECT_GT (button->getWidth(), 40);
    }
    EXPECT_FLOAT_EQ (updates->getInstalledVersion ("Tamberlo"), tamberlo.getVersionNumber());
    // The expected caption is worked out from the running version, so the test survives a version
    // change: 9.4 against the offered 9.5 compares below zero and gives "Get Update", while 9.5
    // itself gives "Up To Date".
    EXPECT_EQ (updates->buttons[0]->getButtonText(), UpdatePanel::compareVersions (tamberlo.getVersionNumber(), 9.5) < 0 ? "Get Update" : "Up To Date");
    EXPECT_EQ (updates->getInstalledVersion ("Other Thing"), 0.0f);
    paintAndSnapshot (account, "AccountUI updates with the running version");
}
