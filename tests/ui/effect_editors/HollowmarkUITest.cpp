/*
 * Drives an echo processor's panel through its layout, its two file choosers, its pictures and its
 * feedback alert, with web requests answered by a local test service. The fixture sets up shared
 * data, service and processor in that order; a test then signs in and makes the panel, since the
 * sign-in decides which tools the panel has. Chooser results are passed straight to the panel's
 * handlers, and outcomes are read from the preset's meta, the picture's width or the requests the
 * service recorded. Tests that expect no request first wait for the client's queue, because a late
 * one would otherwise go unseen.
 */
#include "GraphTestSupport.h"

#include "UiSnapshot.h"
#include "core/shared/SharedConstants.h"
#include "effects/time/HollowmarkProcessor.h"
#include "effects/time/ImpulseTestSupport.h"
#include "support/WebService.h"
#include "ui/effect_editors/FIRImpulseFilterUI.h"
#include "ui/effect_editors/HollowmarkUI.h"

using namespace tamberlo::test;

namespace hollowmark_test
{
using Rect = juce::Rectangle<int>;
// The account that signIn puts on the administrator list; a user is an administrator when the
// email in the user data is on that list.
constexpr const char* adminAddress = "admin@example.org";

/** An echo on a loopback web service, with impulse files and pictures to choose. */
class HollowmarkUITest : public GraphWindowTest
{
protected:
    // The base class comes first because it fetches `shared`. The service is up before the
    // processor and its web clients exist, and the account list and email are saved before a test
    // can change them.
    void SetUp() override
    {
        GraphWindowTest::SetUp();
        scope = std::make_unique<ServiceScope>();
        previousAccounts = shared->getAdministratorAccounts();
        previousEmail = shared->getUserData().getProperty ("email");
        echo = std::make_unique<HollowmarkProcessor>();
        echo->getPlayer().getWebClient().clearAll();
    }

    void TearDown() override
    {
        // The processor goes while the service and the shared data are still there; the base class
        // lets go of the shared data last.
        echo.reset();
        shared->setAdministratorAccounts (previousAccounts);
        shared->showDebug.store (false);
        auto user = shared->getUserData();
        // A void value means there was no email before, so the property is removed; writing the
        // void back would leave a property that was not there.
        if (previousEmail.isVoid())
            user.removeProperty ("email", nullptr);
        else
            user.setProperty ("email", previousEmail, nullptr);
        pictures.deleteRecursively();
        scope.reset();
        GraphWindowTest::TearDown();
    }

    // Call this before makePanel. A panel made for an ordinary user has no transfer view and no
    // impulse editor, not merely hidden ones.
    void signIn (bool administrator)
    {
        shared->setAdministratorAccounts ({ adminAddress });
        shared->getUserData().setProperty ("email", administrator ? adminAddress : "someone@example.org", nullptr);
    }

    // Returns null if the processor's panel is of another type, and `made` then deletes it. The
    // caller owns the panel and must drop it before TearDown resets the processor.
    std::unique_ptr<HollowmarkUI> makePanel()
    {
        std::unique_ptr<juce::Component> made (echo->createPanel());
        auto* panel = dynamic_cast<HollowmarkUI*> (made.get());
        if (panel != nullptr)
            made.release();
        return std::unique_ptr<HollowmarkUI> (panel);
    }

    juce::File room (const juce::String& name) const { return impulses.write (name, { roomTail (2000, 7, 300.0) }, 44100.0); }

    /** A PNG of its own size, so the picture shown tells which file it came from. */
    juce::File picture (const juce::File& file, int width) const
    {
        // The folder may not exist yet: `pictures` is only a unique name until the first file is
        // written into it.
        file.getParentDirectory().createDirectory();
        juce::Image image (juce::Image::ARGB, width, 10, true);
        image.clear (image.getBounds(), juce::Colours::red);
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        // An EXPECT, because an ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
        return file;
    }

    std::unique_ptr<ServiceScope> scope;
    std::unique_ptr<HollowmarkProcessor> echo;
    ImpulseFolder impulses;
    juce::File pictures = juce::File::createTempFile ("pictures");
    juce::StringArray previousAccounts;
    juce::var previousEmail;
};

// Counts pixels whose red and green are within 40 of the colour and whose blue is under 60,
// whatever the colour's own blue. It therefore suits colours with little blue. For the orange
// ff8c00, green must lie between 101 and 179, so the plain red of the test pictures does not
// count.
int countPixelsNear (const juce::Image& image, Rect area, juce::Colour colour)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            n += std::abs (p.getRed() - colour.getRed()) < 40 && std::abs (p.getGreen() - colour.getGreen()) < 40 && p.getBlue() < 60 ? 1 : 0;
        }
    return n;
}
} // namespace hollowmark_test

using namespace hollowmark_test;

//==============================================================================
// Both toggles start off: the picture and the two toggles. Each shows its side.
TEST_F (HollowmarkUITest, TogglesShowTheControlsAndTheBrowser)
{
    signIn (false);
    auto panel = makePanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getBounds(), Rect (0, 0, 920, 460));
    EXPECT_EQ (panel->imageBox.getBounds(), Rect (0, 0, 920, 460));
    EXPECT_TRUE (panel->imageBox.vignette);
    EXPECT_EQ (panel->getIndexOfChildComponent (&panel->imageBox), 0) << "the picture at the back";
    for (auto* hidden : std::initializer_list<juce::Component*> { &panel->paramPanel, &panel->levelMeter, &panel->browser, &panel->loadButton,
                                                                   &panel->imageButton, &panel->feedbackAlert })
        EXPECT_FALSE (hidden->isVisible()) << hidden->getName();
    // Null and not just invisible: without the administrator's sign-in these two are never made.
    EXPECT_EQ (panel->transferView, nullptr);
    EXPECT_EQ (panel->impulseEditor, nullptr);
    EXPECT_EQ (panel->controlsButton.getTooltip(), juce::String ("Show Controls"));
    EXPECT_EQ (panel->loadButton.getTooltip(), juce::String ("Load IR\nLoad your own impulse responses!"));
    paintAndSnapshot (*panel, "hollowmark-panel");

    // Set without notification, so no click handler runs; the resized call below is what lays out
    // and shows the parts.
    panel->controlsButton.setToggleState (true, juce::dontSendNotification);
    panel->browserButton.setToggleState (true, juce::dontSendNotification);
    panel->resized();
    EXPECT_EQ (panel->controlsButton.getBounds(), Rect (4, 4, 25, 25));
    // The button ends at 29, and a 4 px gap gives the top of 33. The height of 423 reaches 456, 4
    // px short of the panel's bottom.
    EXPECT_EQ (panel->paramPanel.getBounds(), Rect (4, 33, 115, 423));
    EXPECT_EQ (panel->levelMeter.getBounds(), Rect (123, 306, 25, 149));
    EXPECT_EQ (panel->browserButton.getBounds(), Rect (896, 4, 20, 20));
    // Starts 4 px below the 20 px button row, at 28, and reaches the right edge: 644 + 276 is 920.
    EXPECT_EQ (panel->browser.getBounds(), Rect (644, 28, 276, 428));
    EXPECT_EQ (panel->loadButton.getBounds(), Rect (644, 4, 20, 20));
    for (auto* shown : std::initializer_list<juce::Component*> { &panel->paramPanel, &panel->levelMeter, &panel->browser, &panel->loadButton })
        EXPECT_TRUE (shown->isVisible()) << shown->getName();
    EXPECT_FALSE (panel->imageButton.isVisible());

    // Three rows, then four squares centred; "Out" is on the meter.
    auto& knobs = panel->paramPanel.sliders;
    ASSERT_EQ (knobs.size(), HollowmarkProcessor::numParams);
    // Rows are 65 px high with gaps of 4, and 107 is the 115 px panel less 4 on both sides.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ (knobs[k]->getBounds(), Rect (4, 69 * k, 107, 65)) << k;
    // The squares start where a fourth row would, at 3 * 69 = 207. Centring 52 in 115 gives 31.5,
    // truncated to 31.
    for (int i = 3; i <= 6; ++i)
        EXPECT_EQ (knobs[i]->getBounds(), Rect (31, 207 + 52 * (i - 3), 52, 52)) << i;
    EXPECT_FALSE (knobs[7]->isVisible());
    for (auto* knob : knobs)
        EXPECT_TRUE (knob->forceRotary);
    ASSERT_NE (panel->levelMeter.getSlider(), nullptr);
    // The output level is set from the meter's own slider, which is why knob 7 in the parameter
    // panel is hidden.
    EXPECT_EQ (panel->levelMeter.getSlider()->getParameter(), echo->getParam (HollowmarkProcessor::outIndex));
    EXPECT_EQ (panel->levelMeter.getSlider()->getName(), juce::String ("V"));
    paintAndSnapshot (*panel, "hollowmark-panel-controls");
}

// The administrator gets the transfer view and the player's panel, shown in debug mode only.
TEST_F (HollowmarkUITest, AdministratorToolsShowInDebugMode)
{
    signIn (true);
    for (const bool debug : { false, true })
    {
        SCOPED_TRACE (debug ? "debug" : "no debug");
        // Stored before the panel is made, and a fresh panel is made for both values, so the test
        // does not depend on an open panel following the flag.
        shared->showDebug.store (debug);
        auto panel = makePanel();
        ASSERT_NE (panel->transferView, nullptr);
        auto* player = dynamic_cast<FIRImpulseFilterUI*> (panel->impulseEditor.get());
        ASSERT_NE (player, nullptr);
        // Both rounds have the tools and the same bounds; the flag changes visibility alone.
        EXPECT_EQ (panel->imageButton.isVisible(), debug);
        EXPECT_EQ (panel->transferView->isVisible(), debug);
        EXPECT_EQ (player->isVisible(), debug);
        EXPECT_EQ (panel->imageButton.getBounds(), Rect (320, 426, 30, 30));
        EXPECT_EQ (panel->transferView->getBounds(), Rect (100, 360, 100, 100));
        EXPECT_EQ (player->getBounds(), Rect (300, 50, 300, 300));
    }

    // The player's panel on its own: the enable bar and the display along the bottom.
    std::unique_ptr<juce::Component> made (echo->getPlayer().createPanel());
    // `made` keeps ownership here; the cast only gives typed access to the panel.
    auto* player = dynamic_cast<FIRImpulseFilterUI*> (made.get());
    ASSERT_NE (player, nullptr);
    EXPECT_EQ (player->getBounds(), Rect (0, 0, 300, 120));
    ASSERT_EQ (player->sliders.size(), echo->getPlayer().getNumParams());
    EXPECT_EQ (player->sliders[0]->getBounds(), Rect (10, 10, 20, 100));
    EXPECT_EQ (player->irDisplay.getBounds(), Rect (10, 48, 280, 70));
    EXPECT_TRUE (player->irDisplay.isOpaque());
    paintAndSnapshot (*player, "impulse-player-panel");
}

// What the chooser returns: a lower-case audio file loads, clears the preset and the picture
// and names the meta after it; capitals, folders and other files load nothing.
TEST_F (HollowmarkUITest, ImpulseChooserLoadsRegularAudioFilesWithLowerCaseExtensions)
{
    // An ordinary user, so the upload check at the end can expect no request at all.
    signIn (false);
    auto panel = makePanel();
    const auto good = room ("Cave.wav");
    const auto capitals = room ("Loud.WAV");
    // A folder with the right extension shows that the name alone is not enough.
    const auto folder = impulses.folder.getChildFile ("Folder.wav");
    ASSERT_TRUE (folder.createDirectory());
    const auto text = impulses.bytes ("notes.txt", juce::MemoryBlock ("text", 4));
    struct Case
    {
        const char* name;
        juce::File file;
        bool loads;
    };
    // The refused choices come first, so the impulse file is still the starting one when they are
    // checked; the loading case changes it last.
    const Case cases[] = {
        { "cancelled", juce::File(), false },
        { "capitals", capitals, false },
        { "a folder named .wav", folder, false },
        { "text", text, false },
        { "lower-case wav", good, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto meta = echo->getPresetMeta();
        // Set again for each case, so a refusal has something to keep and the load has an id to
        // remove.
        meta.setProperty ("id", 77, nullptr);
        meta.setProperty ("name", "Before", nullptr);
        // The picture must be showing before the choice, or finding it cleared would prove
        // nothing.
        panel->imageBox.setImageUrl (picture (pictures.getChildFile ("old.png"), 12).getFullPathName());
        const auto before = echo->getPlayer().getImpulseFile();
        panel->impulseChosen (c.file);
        if (! c.loads)
        {
            EXPECT_EQ (echo->getPlayer().getImpulseFile(), before);
            EXPECT_EQ (echo->getPresetMeta().getProperty ("name").toString(), juce::String ("Before"));
            EXPECT_TRUE (panel->imageBox.picture.isValid());
            continue;
        }
        EXPECT_EQ (echo->getPlayer().getImpulseFile(), good);
        // Fetched again and not read through `meta`, so the checks see what the processor holds
        // after the load.
        const auto after = echo->getPresetMeta();
        EXPECT_EQ (after.getProperty ("name").toString(), juce::String ("Cave"));
        EXPECT_EQ (after.getProperty ("preset_name").toString(), juce::String ("Cave"));
        EXPECT_EQ (after.getProperty ("product_name").toString(), echo->getName());
        // With the old id left in place, the newly loaded impulse would still pass for preset 77.
        EXPECT_FALSE (after.hasProperty ("id"));
        EXPECT_FALSE (panel->imageBox.picture.isValid()) << "the picture is cleared";
        EXPECT_TRUE (panel->imageBox.url.isEmpty());
    }
    // Lets pending requests finish first; an empty list straight after the load could simply mean
    // that nothing had been sent yet.
    waitForQueue (echo->getWebClient(), *scope);
    EXPECT_TRUE (scope->service.hitsTo ("presets/upload_preset/").empty()) << "only the administrator uploads";
}

// The administrator's load uploads the preset file the save wrote: a "*" in the name no longer
// picks another preset, and a blank no longer finds nothing.
TEST_F (HollowmarkUITest, AdministratorsLoadUploadsTheFileTheSaveWrote)
{
    signIn (true);
    auto panel = makePanel();
    // A preset a wildcard search for "a*b.fx" would have found first.
    const auto productFolder = SharedConstants::userPresetsFolder().getChildFile (echo->getName());
    // The pattern a*b.fx matches axxb.fx, and the word in its text shows up in the upload if the
    // wrong file was picked.
    const auto decoy = productFolder.getChildFile ("Aa").getChildFile ("axxb.fx");
    ASSERT_TRUE (decoy.getParentDirectory().createDirectory());
    ASSERT_TRUE (decoy.replaceWithText ("<decoy/>"));

    size_t uploads = 0;
    for (const juce::String name : { "a*b", "big room" })
    {
        SCOPED_TRACE (name);
        panel->impulseChosen (room (name + ".wav"));
        // The service keeps the hits of earlier rounds, so the wait is for the running total, 1
        // and then 2, and the newest hit is at the back.
        ++uploads;
        ASSERT_TRUE (scope->service.waitForHits ("presets/upload_preset/", uploads));
        const auto hit = scope->service.hitsTo ("presets/upload_preset/").back();
        ASSERT_EQ (hit.files.size(), 1u);
        const juce::String sent (hit.files.front().content);
        // The content is checked as well as the form fields, since the name field could be right
        // with another preset's file attached.
        EXPECT_FALSE (sent.contains ("decoy"));
        EXPECT_TRUE (sent.contains (name)) << sent.substring (0, 300);
        EXPECT_EQ (juce::String (hit.field ("preset_name")), name);
        EXPECT_EQ (juce::String (hit.field ("product_name")), echo->getName());
    }
    // This folder lies among the user presets, outside the temporary folders that TearDown clears.
    productFolder.deleteRecursively();
}

// A chosen picture is shown; only a preset with an id and an asset sends it as the clip's thumbnail.
TEST_F (HollowmarkUITest, ImageChooserShowsThePictureAndSendsItForTheClip)
{
    signIn (true);
    auto panel = makePanel();
    const auto image = picture (pictures.getChildFile ("space.png"), 21);
    // A missing file and a capital extension are tried first, while no picture is set, so the
    // empty URL below covers both refusals.
    panel->imageChosen (pictures.getChildFile ("missing.png"));
    panel->imageChosen (picture (pictures.getChildFile ("SPACE.PNG"), 22));
    EXPECT_NE (panel->imageBox.picture.getWidth(), 22) << "capitals are not taken";
    EXPECT_TRUE (panel->imageBox.url.isEmpty());
    panel->imageChosen (image);
    EXPECT_EQ (panel->imageBox.picture.getWidth(), 21);
    // The panel sends pictures through its own client, so that is the queue to wait for, not the
    // processor's.
    waitForQueue (panel->webClient, *scope);
    EXPECT_TRUE (scope->service.hitsTo ("clip/set_audio_thumbnail/").empty()) << "no id, no asset";

    auto meta = echo->getPresetMeta();
    // The id and the asset id differ on purpose in the check below: the request's "id" field must
    // carry the asset's 42, not the preset's 5.
    meta.setProperty ("id", 5, nullptr);
    meta.setProperty ("asset_id", 42, nullptr);
    panel->imageChosen (image);
    ASSERT_TRUE (scope->service.waitForHits ("clip/set_audio_thumbnail/", 1));
    const auto hit = scope->service.hitsTo ("clip/set_audio_thumbnail/").front();
    EXPECT_EQ (hit.field ("id"), "42");
    ASSERT_EQ (hit.files.size(), 1u);
    // The upload has as many bytes as the PNG on disk.
    EXPECT_EQ (hit.files.front().content.size(), (size_t) image.getSize());
}

// Covers the two static helpers that turn a name into a file, so no panel is made. The first
// decides whether a name is a bare file name, and the second looks a preset name up in the media
// cache.
TEST_F (HollowmarkUITest, PictureNamesStayPlainFileNames)
{
    struct Case
    {
        const char* name;
        bool plain;
    };
    // The empty name, the two dot names and anything with a slash or backslash are refused; a
    // blank inside a name is allowed.
    for (const auto& c : { Case { "space.png", true }, Case { "my space.jpg", true }, Case { "", false }, Case { ".", false },
                           Case { "..", false }, Case { "../x.png", false }, Case { "a/b.png", false }, Case { "a\\b.png", false } })
        EXPECT_EQ (HollowmarkUI::isPlainFileName (c.name), c.plain) << c.name;

    // The cache is tried .png, .jpeg, .jpg, .JPG, under the name without blanks.
    const auto folder = SharedConstants::mediaCacheFolder().getChildFile ("30").getChildFile ("Hollowmark");
    // Files are added from the last choice to the first, so each new one must win over those
    // already there: .JPG, then .jpg, then .png. The first two are separate files only where the
    // file system tells capitals apart.
    EXPECT_EQ (HollowmarkUI::findCachedImage ("Big Hall"), juce::File());
    const auto upper = picture (folder.getChildFile ("BigHall.JPG"), 4);
    EXPECT_EQ (HollowmarkUI::findCachedImage ("Big Hall"), upper);
    const auto lower = picture (folder.getChildFile ("BigHall.jpg"), 3);
    EXPECT_EQ (HollowmarkUI::findCachedImage ("Big Hall"), lower);
    const auto png = picture (folder.getChildFile ("BigHall.png"), 2);
    EXPECT_EQ (HollowmarkUI::findCachedImage ("Big Hall"), png);
    // This is the very file "../x" would lead to from the cache folder, so an empty result means
    // the name was refused and not that nothing was there.
    picture (folder.getParentDirectory().getChildFile ("x.png"), 5);
    EXPECT_EQ (HollowmarkUI::findCachedImage ("../x"), juce::File()) << "outside the folder";
    folder.deleteRecursively();
}

// On a window: no asset, no request and no picture; an answer with "thumb_link" whose file is
// in the downloads folder shows that file, a name that is not plain shows nothing, and without
// a link the media cache's picture of the preset name shows.
TEST_F (HollowmarkUITest, SpaceImageFollowsTheAssetsAnswerGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    signIn (false);
    auto panel = makePanel();
    ASSERT_TRUE (showOnWindow (*panel, 920, 460));
    panel->updateSpaceImage();
    // Waits before checking that nothing was asked, so a request still queued would be caught.
    waitForQueue (panel->webClient, *scope);
    EXPECT_TRUE (scope->service.hitsTo ("clip/get_audio_info/").empty()) << "asset id -1";
    EXPECT_FALSE (panel->imageBox.picture.isValid());

    // Already in the downloads folder, so the first case needs no download. Its width of 31 tells
    // it from the cached picture's 6.
    const auto downloaded = picture (SharedConstants::userDownloadsFolder().getChildFile ("hall_thumb.png"), 31);
    struct Case
    {
        const char* name;
        std::string json;
        int shownWidth; // 0: no picture
        const char* storedName;
    };
    // The link's last part becomes the stored file name: "hall_thumb.png" is plain and is kept,
    // while ".." is refused and leaves the name empty. The last case has no link, so the preset
    // name "Great Hall" leads to GreatHall.jpeg; the "Hall" in the answer has no picture of its
    // own.
    const Case cases[] = {
        { "a link whose file was downloaded", "{\"thumb_link\": \"" + scope->mediaLink ("thumbs/hall_thumb.png").toStdString() + "\"}", 31, "hall_thumb.png" },
        { "a link to a parent folder", "{\"thumb_link\": \"" + scope->link ("Media/thumbs/..").toStdString() + "\"}", 0, "" },
        { "no link: the media cache", "{\"name\": \"Hall\"}", 6, "" },
    };
    // Present in all three cases, so the refused link showing nothing also means that it does not
    // fall back to the cache.
    const auto cached = picture (SharedConstants::mediaCacheFolder().getChildFile ("30").getChildFile ("Hollowmark").getChildFile ("GreatHall.jpeg"), 6);
    int asked = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        scope->service.scriptJson ("clip/get_audio_info/", c.json);
        // Drops the previous case's answer. Otherwise the wait for a response below would be met
        // at once by the old one.
        panel->webClient.clearAll();
        auto meta = echo->getPresetMeta();
        meta.setProperty ("asset_id", 42, nullptr);
        meta.setProperty ("preset_name", "Great Hall", nullptr);
        // Removes the name an earlier case stored, so the check at the end of the loop sees what
        // this case wrote.
        meta.removeProperty ("thumb_fileName", nullptr);
        panel->clearSpaceImage();
        // The first refresh asks; the answer is used at the next.
        panel->updateSpaceImage();
        // Counts requests over all cases, because the service's record is not cleared between
        // them.
        ++asked;
        ASSERT_TRUE (scope->service.waitForHits ("clip/get_audio_info/", (size_t) asked));
        EXPECT_EQ (scope->service.hitsTo ("clip/get_audio_info/").back().field ("id"), "42");
        // The service records a request before the client has its answer, so the hit alone is not
        // enough. A time other than 0 shows the answer has arrived and the next refresh can use
        // it.
        ASSERT_TRUE (pumpUntil ([&]
                                { return panel->webClient.getResponseFor (API_Adaptor::serviceUrl ("clip/get_audio_info/")).time != 0; }));
        // The change message is delivered later on the message thread, so the picture can change
        // only while the pump below runs.
        echo->sendChangeMessage();
        EXPECT_TRUE (pumpUntil ([&]
                                { return c.shownWidth == 0 ? ! panel->imageBox.picture.isValid()
                                                           : panel->imageBox.picture.getWidth() == c.shownWidth; }));
        EXPECT_EQ (echo->getPresetMeta().getProperty ("thumb_fileName").toString(), juce::String (c.storedName));
        // Takes the real number of requests, since refreshes during the pumping may have asked
        // again. With a lower count, the next case's wait could be met by an old request.
        asked = (int) scope->service.hitsTo ("clip/get_audio_info/").size();
    }
    downloaded.deleteFile();
    cached.getParentDirectory().deleteRecursively();
}

// A missing impulse file shows "-= Not Loaded =-" over the picture, which is cleared.
TEST_F (HollowmarkUITest, MissingImpulseFileShowsNotLoaded)
{
    signIn (false);
    auto panel = makePanel();
    // A 400 by 40 box centred on the 920 by 460 panel: x is (920 - 400) / 2 and y is (460 - 40) /
    // 2.
    const Rect box (260, 210, 400, 40);
    const juce::Colour warning (0xffff8c00);
    // The count before anything is missing must be 0, so the orange found later comes from the
    // message.
    auto image = paintAndSnapshot (*panel, "hollowmark-panel-loaded");
    EXPECT_EQ (countPixelsNear (image, box, warning), 0);

    panel->imageBox.setImageUrl (picture (pictures.getChildFile ("p.png"), 40).getFullPathName());
    // The file was never written. The player still keeps the path, and a saved path without its
    // file is the state this test needs.
    echo->getPlayer().restoreSavedPath (impulses.folder.getChildFile ("gone.wav").getFullPathName(), {});
    ASSERT_TRUE (echo->getPlayer().getSavedPath().isNotEmpty());
    image = paintAndSnapshot (*panel, "hollowmark-panel-not-loaded");
    EXPECT_GT (countPixelsNear (image, box, warning), 50);
    EXPECT_FALSE (panel->imageBox.picture.isValid());
}

// A raised feedback flag shows the alert within its 333 ms look and the meter's warning; a
// click clears the flag and hides the alert.
TEST_F (HollowmarkUITest, FeedbackFlagShowsTheAlertUntilAClickGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    signIn (false);
    auto panel = makePanel();
    ASSERT_TRUE (showOnWindow (*panel, 920, 460));
    EXPECT_FALSE (panel->feedbackAlert.isVisible());
    EXPECT_EQ (panel->feedbackAlert.getBounds(), panel->getLocalBounds());

    // Set on the processor, not on the panel, so the alert appears only once the panel's regular
    // look has run; the pump gives it the time.
    echo->setFeedbackDetected (true);
    ASSERT_TRUE (pumpUntil ([&]
                            { return panel->feedbackAlert.isVisible(); }));
    auto image = paintAndSnapshot (*panel, "hollowmark-feedback");
    EXPECT_GT (countPixelsNear (image, Rect (260, 210, 400, 40), juce::Colour (0xffff8c00)), 50);
    EXPECT_EQ (panel->levelMeter.getComponentEffect(), &panel->glow);
    // The controls toggle is still off, which normally hides the meter, so it is the feedback that
    // shows it here.
    EXPECT_TRUE (panel->levelMeter.isVisible()) << "the meter shows its warning";

    const juce::Point<float> centre (460.0f, 230.0f);
    // The handler is called directly and finishes before it returns, so the flag and the alert are
    // checked at once without pumping.
    panel->feedbackAlert.mouseDown (mouseAt (panel->feedbackAlert, centre, centre, false));
    EXPECT_FALSE (echo->isFeedbackDetected());
    EXPECT_FALSE (panel->feedbackAlert.isVisible());
    paintAndSnapshot (*panel, "hollowmark-feedback-cleared");
    EXPECT_EQ (panel->levelMeter.getComponentEffect(), nullptr);

    // Cleared elsewhere, the alert goes at its next look instead of taking the panel's clicks.
    echo->setFeedbackDetected (true);
    ASSERT_TRUE (pumpUntil ([&]
                            { return panel->feedbackAlert.isVisible(); }));
    // No click reaches the alert this time, so it has to notice the lowered flag by itself, and
    // the test must pump until it does. The alert covers the whole panel, so it would block the
    // controls for as long as it stayed.
    echo->setFeedbackDetected (false);
    EXPECT_TRUE (pumpUntil ([&]
                            { return ! panel->feedbackAlert.isVisible(); }));
}
