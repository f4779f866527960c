/*
 * Exercises the profile picture, the user info box and the profile page against a scripted
 * service, with the signed-in state held in the shared user data. An action typically changes
 * local state during the call itself, while requests finish in the background, so tests check
 * stored values directly and pump the message loop for replies. Whether something may be edited
 * depends on two ids in that data: "id" for the signed-in user and "userId" for the record shown.
 * Tests that expect no request drain the client's queue before counting, where one could still be
 * under way.
 */
#include "AccountTestSupport.h"
#include "UiSnapshot.h"
#include "core/shared/SettingsFiles.h"
#include "ui/shell/ShellEvents.h"
#include "ui/store/UserImageBox.h"
#include "ui/store/UserInfoBox.h"
#include "ui/store/UserProfileLayout.h"
#include "ui/widgets/ImageDecoding.h"

using namespace tamberlo::test;

namespace
{
class ProfileTest : public StoreTest
{
protected:
    // Gives the signed-in user and the shown record the same id, which is what makes the picture
    // box open its chooser.
    void signInOwner (int id)
    {
        signInAs (id);
        shared->getUserData().setProperty ("userId", id, nullptr);
    }

    // Red, green and blue thirds side by side: the centred square of 300 x 200 is the green.
    static juce::File threeBandPng (const juce::File& file)
    {
        // The bands are 50, 200 and 50 px wide, so the centred 200 px square runs from x = 50 to x
        // = 250 and holds nothing but green.
        juce::Image image (juce::Image::RGB, 300, 200, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::red);
        g.fillRect (0, 0, 50, 200);
        // Lime is JUCE's full green (0, 255, 0). Colours::green has only 128 in that channel and
        // would fail isGreen.
        g.setColour (juce::Colours::lime);
        g.fillRect (50, 0, 200, 200);
        g.setColour (juce::Colours::blue);
        g.fillRect (250, 0, 50, 200);
        return writePng (file, image);
    }

    // Only names the path; whoever writes the file has to see that the folder exists.
    juce::File scratch (const juce::String& name) const
    {
        return SharedConstants::userDataRoot().getChildFile ("scratch").getChildFile (name);
    }
};

// Leaves a margin in each channel, because JPEG is lossy and the exact colour does not survive
// storing.
bool isGreen (juce::Colour c)
{
    return c.getGreen() > 200 && c.getRed() < 60 && c.getBlue() < 60;
}
} // namespace

TEST_F (ProfileTest, AChosenPictureIsCroppedStoredAsJpegAndUploaded)
{
    signInOwner (7);
    UserImageBox box;
    box.setSize (80, 80);
    ASSERT_EQ (box.getUserId(), 7);
    // The fixture's chooser answers with this file, so it has to be set before the press.
    nextChoice = threeBandPng (scratch ("wide.png"));

    // Choosing, cropping and storing are done by the time this call returns, which is why the file
    // is checked without pumping. Only the upload goes on in the background.
    box.mouseDown (pressOn (box, { 10.0f, 10.0f }));
    EXPECT_EQ (choosersOpened, 1);

    const auto stored = UserImageBox::getProfileImageFile();
    EXPECT_EQ (stored, SharedConstants::settingsFolder().getChildFile ("Profile Image.jpeg"));
    ASSERT_TRUE (stored.existsAsFile());
    // The format is recognised from the file's bytes, so this shows that the content is JPEG and
    // not just the extension.
    EXPECT_NE (dynamic_cast<juce::JPEGImageFormat*> (juce::ImageFileFormat::findImageFormatForStream (*stored.createInputStream())), nullptr);
    const auto picture = readImage (stored);
    ASSERT_EQ (picture.getWidth(), UserImageBox::storedSide);
    ASSERT_EQ (picture.getHeight(), UserImageBox::storedSide);
    // Neither outer band made it into the square.
    for (auto p : { juce::Point<int> (1, 40), juce::Point<int> (40, 40), juce::Point<int> (78, 40) })
        EXPECT_TRUE (isGreen (picture.getPixelAt (p.x, p.y))) << p.toString();

    ASSERT_TRUE (web.service.waitForHits ("registration/upload_profile_image/", 1));
    const auto hit = web.service.hitsTo ("registration/upload_profile_image/").back();
    ASSERT_EQ (hit.files.size(), 1u);
    EXPECT_EQ (hit.files[0].name, "profile_image");
    EXPECT_EQ (hit.files[0].contentType, "image/jpeg");
    juce::MemoryBlock bytes;
    stored.loadFileAsData (bytes);
    // The upload must be the stored file byte for byte, not a second encoding. The string is built
    // with an explicit size because JPEG data contains zero bytes, which would otherwise end it
    // early.
    EXPECT_EQ (hit.files[0].content, std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()));
    // The box learns of the finished upload through the message loop, so its flag clears only
    // while messages are pumped.
    EXPECT_TRUE (pumpUntil ([&]
                            { return ! box.isUploading(); },
                            slowWorkLimitMs));
}

TEST_F (ProfileTest, PicturesThatDoNotDecodeOrAreTooLargeChangeNothingAndSendNothing)
{
    signInOwner (7);
    const auto stored = UserImageBox::getProfileImageFile();
    ASSERT_TRUE (stored.getParentDirectory().createDirectory());
    // A text that no picture code would write, so any overwrite by a refused picture shows up in
    // the comparison below.
    ASSERT_TRUE (stored.replaceWithText ("previous picture"));

    // A PNG header that claims 9000 x 9000 pixels, and nothing after it.
    juce::MemoryOutputStream huge;
    const juce::uint8 header[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                   0, 0, 0x23, 0x28, 0, 0, 0x23, 0x28, 8, 2, 0, 0, 0 };
    huge.write (header, sizeof (header));
    const auto hugeFile = scratch ("huge.png");
    // Also serves the two small files written further down, which go to the same folder.
    hugeFile.getParentDirectory().createDirectory();
    hugeFile.replaceWithData (huge.getData(), huge.getDataSize());

    // The table holds only paths, so its files can be filled afterwards. A null notice means that
    // the case checks for none.
    const struct
    {
        juce::File file;
        const char* notice;
    } cases[] = {
        { scratch ("broken.png"), nullptr },
        { scratch ("picture.txt"), nullptr },
        { hugeFile, "Image Too Large" },
    };
    scratch ("broken.png").replaceWithText ("not a png at all");
    scratch ("picture.txt").replaceWithText ("text");
    // The size comes from the header alone, since no pixel data follows. This lets a picture of 81
    // million pixels be turned down without decoding it.
    EXPECT_EQ (ImageDecoding::statedSize (hugeFile), juce::Point<int> (9000, 9000));

    UserImageBox box;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        // This marker is waited for first, so that the notice looked for below follows it.
        Notices::post (NoticeKind::general, "before");
        ASSERT_TRUE (waitForNotice ("before"));
        EXPECT_FALSE (box.takePicture (c.file));
        if (c.notice != nullptr)
            EXPECT_TRUE (waitForNotice (c.notice));
        EXPECT_EQ (stored.loadFileAsString(), "previous picture");
        EXPECT_FALSE (box.isUploading());
    }
    // An upload sent by mistake could reach the service late, so the queue is emptied before the
    // test concludes that none was sent.
    waitForQueue (box.client, web);
    EXPECT_TRUE (web.service.hitsTo ("registration/upload_profile_image/").empty());
}

// User 7 is signed in but the record belongs to user 8, so a press on the picture must do nothing.
TEST_F (ProfileTest, OnlyTheOwnPictureOpensTheChooser)
{
    signInAs (7);
    shared->getUserData().setProperty ("userId", 8, nullptr);
    UserImageBox box;
    box.mouseDown (pressOn (box, { 1.0f, 1.0f }));
    EXPECT_EQ (choosersOpened, 0);
}

TEST_F (ProfileTest, ACachedPictureLoadsWithoutARequestAndAMissingOneIsDownloaded)
{
    signInAs (7);
    const auto cachedLink = web.mediaLink ("profiles/cached.png");
    // The local path that belongs to the link. Writing a picture there beforehand makes it look as
    // if it had already been downloaded.
    const auto cachedFile = API_Adaptor::urlToLocalFile (cachedLink, false);
    ASSERT_NE (cachedFile, juce::File());
    juce::Image green (juce::Image::RGB, 10, 10, true);
    green.clear (green.getBounds(), juce::Colours::lime);
    writePng (cachedFile, green);

    const struct
    {
        const char* name;
        bool cached;
    } cases[] = { { "cached.png", true }, { "fresh.png", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto link = web.mediaLink (std::string ("profiles/") + c.name);
        const auto imagePath = std::string ("Media/profiles/") + c.name;
        // Hits add up over the cases, so each one starts its count from zero.
        web.service.clearHits();
        juce::Image fresh (juce::Image::RGB, 10, 10, true);
        fresh.clear (fresh.getBounds(), juce::Colours::lime);
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (fresh, png);
        // Only the missing picture is scripted on the service; the cached one has to come from
        // disk.
        if (! c.cached)
            web.service.script (imagePath, { std::string (static_cast<const char*> (png.getData()), png.getDataSize()), 200, "image/png" });
        // The box gets its picture's link from this answer, so it must be scripted before the box
        // is built.
        web.service.scriptJson ("registration/get_user_info/", (juce::String (R"({"id": 7, "profile_image": ")") + link + "\"}").toStdString());

        UserImageBox box;
        ASSERT_TRUE (pumpUntil ([&]
                                { return isGreen (box.picture.getPixelAt (2, 2)); },
                                slowWorkLimitMs));
        // The picture may already be showing while a needless request is still queued; draining
        // the queue makes the count below final.
        waitForQueue (box.client, web);
        // Exactly one download for the missing picture, so a repeated request fails as well.
        EXPECT_EQ (web.service.hitsTo (imagePath).size(), c.cached ? 0u : 1u);
    }
}

TEST_F (ProfileTest, ANameEditWritesTheUserDataAndTheFileAndSendsIt)
{
    signInAs (7);
    UserProfileLayout page;
    page.setSize (380, 372);
    page.resized();
    ASSERT_TRUE (page.nameField.isVisible());
    ASSERT_TRUE (page.nameField.isEnabled());

    // Set without a change notification, so it is the loss of focus on the next line that commits
    // the edit.
    page.nameField.setText ("New Name", false);
    page.textEditorFocusLost (page.nameField);
    EXPECT_EQ (shared->getUserData().getProperty ("user_name").toString(), "New Name");
    // Read back from disk, as a change held only in memory would be lost on the next start.
    const auto written = SettingsFiles::readTree (SharedConstants::userFile());
    EXPECT_EQ (written.getProperty ("user_name").toString(), "New Name");

    ASSERT_TRUE (web.service.waitForHits ("registration/set_user_info/", 1));
    const auto hit = web.service.hitsTo ("registration/set_user_info/").back();
    EXPECT_EQ (hit.field ("name"), "New Name");
    EXPECT_EQ (hit.field ("user_email"), "user@tamberlo.test");
    EXPECT_TRUE (pumpUntil ([&]
                            { return ! page.isSending(); },
                            slowWorkLimitMs));

    // An edit while nobody is signed in is neither stored nor sent.
    web.service.clearHits();
    // Without "id" nobody is signed in, although the rest of the user data, including the name, is
    // still there.
    shared->getUserData().removeProperty ("id", nullptr);
    page.nameField.setText ("Ghost", false);
    page.textEditorFocusLost (page.nameField);
    EXPECT_EQ (shared->getUserData().getProperty ("user_name").toString(), "New Name");
    EXPECT_FALSE (page.isSending());
}

// Both ids must be present and equal. The last case has neither, and two missing ids must not pass
// for a match.
TEST_F (ProfileTest, InfoBoxFieldsAreEditableOnlyForTheSignedInUsersOwnRecord)
{
    const struct
    {
        int signedIn; // -1 nobody
        int recordUserId; // -1 none
        bool editable;
    } cases[] = {
        { 7, 7, true },
        { 7, 8, false },
        { 7, -1, false },
        { -1, -1, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.signedIn) + " " + juce::String (c.recordUserId));
        // The user data outlives each pass of the loop, so the previous case's sign-in has to be
        // removed first.
        shared->getUserData().removeProperty ("id", nullptr);
        if (c.signedIn != -1)
            signInAs (c.signedIn);
        // A ValueTree copy refers to the same data, so the changes below reach the shared user
        // data as well.
        auto user = shared->getUserData();
        if (c.recordUserId == -1)
            user.removeProperty ("userId", nullptr);
        else
            user.setProperty ("userId", c.recordUserId, nullptr);

        UserInfoBox box (-1);
        box.setSize (280, 100);
        box.setUserInfo (user);
        EXPECT_EQ (box.nameField.isEnabled(), c.editable);
        EXPECT_EQ (box.headlineField.isEnabled(), c.editable);
        EXPECT_EQ (box.urlField.isEnabled(), c.editable);
    }
}

TEST_F (ProfileTest, AnInfoBoxShowsDashesForMissingFields)
{
    UserInfoBox box (-1);
    box.setSize (280, 100);
    juce::ValueTree record ("response");
    record.setProperty ("name", "Plain Name", nullptr);
    box.setUserInfo (record);
    EXPECT_EQ (box.nameField.getText(), "Plain Name");
    EXPECT_EQ (box.headlineField.getText(), "-");
    EXPECT_EQ (box.urlField.getText(), "-");

    // The label name takes precedence over the plain name, which stays in the record.
    record.setProperty ("label_name", "Label", nullptr);
    box.setUserInfo (record);
    EXPECT_EQ (box.nameField.getText(), "Label");
    paintAndSnapshot (box, "UserInfoBox with dashes");
}

TEST_F (ProfileTest, SignInStoresTheUserAndAFailureKeepsTheEmail)
{
    UserProfileLayout page;
    page.setSize (380, 372);
    page.resized();
    ASSERT_TRUE (page.emailField.isVisible());
    ASSERT_TRUE (page.passwordField.isVisible());
    // A password character other than zero means that the field masks its text.
    EXPECT_NE (page.passwordField.getPasswordCharacter(), 0);
    EXPECT_FALSE (page.nameField.isVisible());
    paintAndSnapshot (page, "UserProfileLayout signed out");

    // An answer that arrives properly but carries no token counts as a refusal, not as a sign-in.
    web.service.scriptJson ("registration/login/", "{}");
    page.emailField.setText ("someone@tamberlo.test", false);
    page.passwordField.setText ("wrong", false);
    page.signInButton.triggerClick();
    EXPECT_TRUE (waitForNotice ("Sign In Failed: " + juce::String (API_Adaptor::refusedProblem)));
    // The address stays, so only the password has to be typed again.
    EXPECT_EQ (page.emailField.getText(), "someone@tamberlo.test");
    EXPECT_FALSE (shared->isLoggedIn());
    EXPECT_FALSE (API_Adaptor::hasSessionToken());

    web.service.scriptJson ("registration/login/", R"({"token": "t0k3n", "id": 7, "email": "someone@tamberlo.test"})");
    // Scripted before the click, because the page asks for the user's details as part of signing
    // in.
    web.service.scriptJson ("registration/get_user_info/", R"({"id": 7, "user_name": "Someone", "userHeadline": "Hi"})");
    page.passwordField.setText ("right", false);
    page.signInButton.triggerClick();
    // Both conditions are needed: the user can count as logged in while the page is still busy
    // signing in.
    ASSERT_TRUE (pumpUntil ([&]
                            { return shared->isLoggedIn() && ! page.isSigningIn(); },
                            slowWorkLimitMs));
    EXPECT_EQ (shared->getUserId(), 7);
    EXPECT_TRUE (API_Adaptor::hasSessionToken());
    // The name comes from the details request, which may be answered after the sign-in itself, so
    // it gets its own wait.
    EXPECT_TRUE (pumpUntil ([&]
                            { return page.nameField.getText() == "Someone"; },
                            slowWorkLimitMs));
    EXPECT_TRUE (page.nameField.isVisible());
    EXPECT_TRUE (page.signOutButton.isVisible());
    EXPECT_FALSE (page.emailField.isVisible());
    paintAndSnapshot (page, "UserProfileLayout signed in");

    page.signOutButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! shared->isLoggedIn(); }));
    EXPECT_FALSE (API_Adaptor::hasSessionToken());
    // Signing out removes the user's details as well as the session token, so the next user does
    // not see them.
    EXPECT_FALSE (shared->getUserData().hasProperty ("user_name"));
    EXPECT_TRUE (page.emailField.isVisible());
}

TEST_F (ProfileTest, AFailedSignInSaysWhyAndOffersToTryAgain)
{
    struct Case
    {
        const char* name;
        bool reachable;
        Scripted answer;
        // Expected both in the notice and in the note on the page. The service's reason is put on
        // one line: "Wrong password\nfor this account" is shown with a space in place of the line
        // break.
        juce::String problem;
        // The password stays only when the service was not reached, since it was never judged
        // then; after any of the scripted answers the field is emptied.
        bool passwordKept;
    };
    const Case cases[] = {
        { "the service not reached", false, {}, API_Adaptor::unreachableProblem, true },
        { "a server error", true, { "oops", 500, "text/plain" }, "The service answered with status 500", false },
        { "refused with a reason", true, { R"({"message": "Wrong password\nfor this account"})" }, "The service refused: Wrong password for this account", false },
        { "refused without one", true, { "{}" }, API_Adaptor::refusedProblem, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.reachable)
            web.service.script ("registration/login/", c.answer);
        else
            ASSERT_TRUE (API_Adaptor::setServiceAddress (LoopbackService::refusedBase()));

        // A new page for each case, so the button's "Try again" caption and the note cannot be
        // left over from the case before.
        UserProfileLayout page;
        page.setSize (380, 372);
        page.emailField.setText ("someone@tamberlo.test", false);
        page.passwordField.setText ("secret", false);
        page.signInButton.triggerClick();
        EXPECT_TRUE (waitForNotice ("Sign In Failed: " + c.problem)) << getLastDisplayWindowText();
        ASSERT_TRUE (pumpUntil ([&]
                                { return ! page.isSigningIn(); }));

        EXPECT_TRUE (page.signInNote.isVisible());
        EXPECT_EQ (page.signInNote.getText(), c.problem);
        EXPECT_TRUE (page.getLocalBounds().contains (page.signInNote.getBounds()));
        // The note appears only after a failure and must fit in without covering the button that
        // offers the next try.
        EXPECT_FALSE (page.signInNote.getBounds().intersects (page.signInButton.getBounds()));
        EXPECT_EQ (page.signInButton.getButtonText(), "Try again");
        EXPECT_TRUE (page.signInButton.isEnabled());
        EXPECT_EQ (page.passwordField.getText().isNotEmpty(), c.passwordKept);
        if (! c.reachable)
            paintAndSnapshot (page, "UserProfileLayout sign-in unreachable");

        // The service address is not part of the page and would stay refused for the following
        // cases, whose scripted answers need the loopback service.
        ASSERT_TRUE (API_Adaptor::setServiceAddress (web.service.base()));
    }
}

// The page corrects its own height: asked for 120 px, it ends up at the minimum instead of cutting
// off its fields.
TEST_F (ProfileTest, AProfilePageLowerThanItsMinimumGrows)
{
    UserProfileLayout page;
    page.setSize (300, 120);
    EXPECT_EQ (page.getHeight(), UserProfileLayout::minimumHeight);
}
