/*
 * Feeds an ImageBox from files, from the media cache and from scripted service downloads, then
 * checks its decoded picture, the scaled copy in shown and the pixels it paints. Pictures are
 * drawn in code, encoded as PNG and written to a folder made for each test. A scripted answer is
 * held back until releaseDelays, so a test can look at the waiting box first and pump messages for
 * the result afterwards. Other tests put a response into the box's client and send its change
 * message themselves, which needs no network.
 */
#include "core/shared/SharedConstants.h"
#include "core/shared/SharedDataTestSupport.h"

#include "UiSnapshot.h"
#include "support/MessagePump.h"
#include "support/WebService.h"
#include "support/XvfbDisplay.h"
#include "ui/widgets/ImageBox.h"

#include <gtest/gtest.h>

using namespace tamberlo::test;

namespace
{
// A 400 x 80 picture: blue, with a red column at x 40 .. 60, so each mode puts it elsewhere.
juce::Image markedPicture()
{
    juce::Image image (juce::Image::ARGB, 400, 80, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::blue);
    g.setColour (juce::Colours::red);
    g.fillRect (40, 0, 20, 80);
    return image;
}

std::string pngBytes (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    // The length is passed because PNG data holds zero bytes, where a plain C string would end.
    return std::string ((const char*) out.getData(), out.getDataSize());
}

// The limits leave room for colours blended by scaling. An even mix of red and blue, about 128
// each, counts as neither colour.
bool isMarkerRed (juce::Colour c)
{
    return c.getRed() > 150 && c.getBlue() < 100;
}

bool isPictureBlue (juce::Colour c)
{
    return c.getBlue() > 150 && c.getRed() < 100;
}

class ImageBoxTest : public SharedDataTest
{
protected:
    // The base class sets up first, before the shared data is fetched and the box is made.
    // Emptying the cached img folder matters because a picture left there would show at once and
    // no request would reach the service.
    void SetUp() override
    {
        SharedDataTest::SetUp();
        shared = MySharedData::getInstance();
        box = std::make_unique<ImageBox>();
        box->setSize (300, 100);
        // createTempFile only picks an unused name; the directory itself is made by the next call.
        folder = juce::File::createTempFile ("image-box");
        folder.createDirectory();
        SharedConstants::mediaCacheFolder().getChildFile ("img").deleteRecursively();
    }
    // Undoes SetUp in reverse: the box goes while the shared data is still held, and the base
    // class closes last.
    void TearDown() override
    {
        box.reset();
        folder.deleteRecursively();
        SharedConstants::mediaCacheFolder().getChildFile ("img").deleteRecursively();
        shared.reset();
        SharedDataTest::TearDown();
    }

    // Overwrites a file of the same name and returns its full path, ready for setImageFromFile or
    // for use as an address.
    juce::File writePicture (const juce::String& name, const juce::Image& image = markedPicture())
    {
        const auto file = folder.getChildFile (name);
        const auto bytes = pngBytes (image);
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }

    std::shared_ptr<MySharedData> shared;
    std::unique_ptr<ImageBox> box;
    juce::File folder;
};
} // namespace

TEST_F (ImageBoxTest, ACachedPictureShowsAtOnceWithoutARequest)
{
    ServiceScope scope;
    const auto cached = SharedConstants::mediaCacheFolder().getChildFile ("img/cached.png");
    ASSERT_TRUE (cached.getParentDirectory().createDirectory());
    // The cached copy sits at the same relative path, img/cached.png, that the link names.
    writePicture ("cached.png").copyFileTo (cached);

    box->setImageUrl (scope.mediaLink ("img/cached.png"));
    ASSERT_TRUE (box->picture.isValid());
    EXPECT_EQ (box->picture.getWidth(), 400);
    EXPECT_FALSE (box->isDownloading());
    // The client's queue is drained before the hits are read, so a request sent late would still
    // be counted.
    waitForQueue (box->client, scope);
    EXPECT_TRUE (scope.service.hitsTo ("Media/img/cached.png").empty());
}

TEST_F (ImageBoxTest, AnUncachedPictureIsDownloadedOnceWithDotsMeanwhile)
{
    ServiceScope scope;
    scope.service.script ("Media/img/new.png", { pngBytes (markedPicture()), 200, "image/png", 60000 });
    // Taken before any address is set, this is the baseline the waiting dots are compared with.
    const auto empty = paintAndSnapshot (*box, "image-box-empty");

    const auto link = scope.mediaLink ("img/new.png");
    box->setImageUrl (link);
    EXPECT_FALSE (box->picture.isValid());
    // Once the service has the request and its answer is held back, the download is certain to be
    // still running for the checks below.
    ASSERT_TRUE (scope.service.waitForHits ("Media/img/new.png", 1));
    ASSERT_TRUE (box->isDownloading());
    EXPECT_FALSE (box->isPulsing()) << "not showing: nothing to repaint for";

    const auto waiting = paintAndSnapshot (*box, "image-box-waiting");
    int dotPixels = 0;
    for (int y = 0; y < 66; ++y)
        for (int x = 0; x < 300; ++x)
            dotPixels += waiting.getPixelAt (x, y) != empty.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (dotPixels, 10) << "the dots";

    // Asked again while the first download is still running; the hit count below shows that both
    // calls share one request.
    box->setImageUrl (link);
    scope.service.releaseDelays();
    ASSERT_TRUE (pumpUntil ([&]
                            { return box->picture.isValid(); },
                            slowWorkLimitMs));
    EXPECT_EQ (box->picture.getWidth(), 400);
    EXPECT_EQ (scope.service.hitsTo ("Media/img/new.png").size(), 1u) << "the same address twice asks once";
    EXPECT_EQ (box->client.getResponses().size(), 0) << "the finished download is taken";
    paintAndSnapshot (*box, "image-box-downloaded");

    // Set again, the address changes nothing at all.
    box->picture = {};
    // The picture was cleared by hand, so a load started by this call would fill it again.
    box->setImageUrl (link);
    EXPECT_FALSE (box->picture.isValid());
}

TEST_F (ImageBoxTest, OnlyFinishedPictureDownloadsAreTaken)
{
    const auto song = folder.getChildFile ("song.mp3");
    song.replaceWithText ("not a picture");
    // Comparing two juce::Image objects tests whether they share the same pixel data, not whether
    // they look alike.
    const auto before = box->picture;
    box->client.addResponse (juce::URL (song), song.getFullPathName());
    box->client.sendSynchronousChangeMessage();
    EXPECT_EQ (box->picture, before);
    // A time of 0 stands for no response under that address, so a non-zero time means this one was
    // not consumed.
    EXPECT_NE (box->client.getResponseFor (juce::URL (song)).time, 0u) << "left in the client";

    // The extension is in capitals, so the check for a picture file must ignore case.
    const auto upper = writePicture ("COVER.PNG");
    box->client.addResponse (juce::URL (upper), upper.getFullPathName());
    box->client.sendSynchronousChangeMessage();
    EXPECT_TRUE (box->picture.isValid());
    EXPECT_EQ (box->picture.getWidth(), 400);
    EXPECT_EQ (box->client.getResponseFor (juce::URL (upper)).time, 0u) << "taken and removed";

    // A text answer that is not a finished download is not a picture.
    box->client.addResponse (API_Adaptor::serviceUrl ("news/"), upper.getFullPathName());
    // Cleared so that the cover taken above can't pass for a new one. The response text names the
    // same good file; only its address, a service call and not a file, differs.
    box->picture = {};
    box->client.sendSynchronousChangeMessage();
    EXPECT_FALSE (box->picture.isValid());
}

// The picture is scaled by min(box) / min(picture), then cut to the box.
TEST_F (ImageBoxTest, ScaledPictureNeverOutgrowsTheBox)
{
    box->setImageFromFile (writePicture ("marked.png"));
    ASSERT_TRUE (box->shown.isValid());
    EXPECT_EQ (box->shown.getWidth(), 300) << "500 x 100 cut to the box";
    EXPECT_EQ (box->shown.getHeight(), 100);
    // Scale 100 / 80: the column 40 .. 60 lands at 50 .. 75.
    EXPECT_TRUE (isMarkerRed (box->shown.getPixelAt (62, 50)));
    // In the unscaled picture x = 45 would be red, so blue here proves the column has moved; x =
    // 80 lies past its scaled right edge.
    EXPECT_TRUE (isPictureBlue (box->shown.getPixelAt (45, 50)));
    EXPECT_TRUE (isPictureBlue (box->shown.getPixelAt (80, 50)));

    const struct
    {
        // 4000 x 1 in 300 x 300 has scale 300 and would be 1,200,000 x 300 before the cut. 10 x 10
        // in 300 x 100 has scale 10 and fits whole at 100 x 100. 400 x 80 in 50 x 200 has scale
        // 0.625, giving 250 x 50, cut to 50 x 50.
        int pictureW, pictureH, boxW, boxH, shownW, shownH;
    } cases[] = { { 4000, 1, 300, 300, 300, 300 }, { 1, 4000, 300, 300, 300, 300 }, { 10, 10, 300, 100, 100, 100 }, { 400, 80, 50, 200, 50, 50 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.pictureW) + " x " + juce::String (c.pictureH));
        box->picture = juce::Image (juce::Image::ARGB, c.pictureW, c.pictureH, true);
        box->setSize (c.boxW, c.boxH);
        // Called directly because setSize does nothing when the size stays the same, as between
        // the first two cases, and the new picture would then not be scaled.
        box->resized();
        EXPECT_EQ (box->shown.getWidth(), c.shownW);
        EXPECT_EQ (box->shown.getHeight(), c.shownH);
    }
}

TEST_F (ImageBoxTest, DisplayModesEdgeAndVignetteOnPixels)
{
    box->setImageFromFile (writePicture ("marked.png"));
    // Two sample points tell the modes apart. At x = 62 and 37, tiled gives red and blue, filled
    // gives blue twice, and stretched gives blue and red.
    const auto paintMode = [&] (int mode)
    {
        box->displayMode = mode;
        return paintAndSnapshot (*box, "image-box-mode-" + juce::String (mode));
    };

    // Tiled at scale 1.25: the column at 50 .. 75. Filled: 500 x 100 centred, the column cut off.
    // Stretched: x scaled by 0.75, the column at 30 .. 45.
    const auto tiled = paintMode (1);
    EXPECT_TRUE (isMarkerRed (tiled.getPixelAt (62, 50)));
    EXPECT_TRUE (isPictureBlue (tiled.getPixelAt (37, 50)));
    // Centring 500 pixels in 300 starts the picture at x = -100, so the column lands at -50 ..
    // -25, left of the box.
    const auto filled = paintMode (0);
    EXPECT_TRUE (isPictureBlue (filled.getPixelAt (62, 50)));
    EXPECT_TRUE (isPictureBlue (filled.getPixelAt (37, 50)));
    const auto stretched = paintMode (3);
    EXPECT_TRUE (isMarkerRed (stretched.getPixelAt (37, 50)));
    EXPECT_TRUE (isPictureBlue (stretched.getPixelAt (62, 50)));
    const auto none = paintMode (2);
    EXPECT_FALSE (isMarkerRed (none.getPixelAt (62, 50)) || isPictureBlue (none.getPixelAt (62, 50))) << "no picture in another mode";

    box->displayMode = 1;
    box->vignette = true;
    // Same mode and picture as tiled, so any difference comes from the vignette. The corner must
    // lose more than 0.2 of brightness, while the centre may shift by less than about 0.3.
    const auto darkened = paintAndSnapshot (*box, "image-box-vignette");
    EXPECT_LT (darkened.getPixelAt (295, 95).getBrightness(), tiled.getPixelAt (295, 95).getBrightness() - 0.2f) << "dark corners";
    EXPECT_NEAR (darkened.getPixelAt (150, 50).getBrightness(), tiled.getPixelAt (150, 50).getBrightness(), 0.3f);
}

TEST_F (ImageBoxTest, BadFilesAndAddressesGiveNoPicture)
{
    const auto good = pngBytes (markedPicture());
    const struct
    {
        const char* name;
        // A std::string with an explicit length, since noise.jpg has zero bytes inside; built from
        // the pointer alone it would stop after four bytes. The 40 bytes of header-only.png cover
        // the PNG signature and header chunk, 33 bytes together, but no whole pixel data.
        std::string bytes;
    } cases[] = { { "empty.png", "" },
                  { "truncated.png", good.substr (0, good.size() / 2) },
                  { "header-only.png", good.substr (0, 40) },
                  { "words.png", "this is not a picture" },
                  { "noise.jpg", std::string ("\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x02\x03garbage", 21) },
                  { "png-named.jpeg", good } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getChildFile (c.name);
        file.replaceWithData (c.bytes.data(), c.bytes.size());
        box->setImageFromFile (file);
        const auto fromFile = box->picture.isValid();
        box->setImageUrl (file.getFullPathName());
        EXPECT_EQ (box->picture.isValid(), fromFile);
        // Whether PNG data under a .jpeg name loads is left open; the file, address and download
        // routes only have to agree on it.
        if (juce::String (c.name) != "png-named.jpeg")
            EXPECT_FALSE (fromFile);

        // The same file as a finished download.
        box->client.addResponse (juce::URL (file), file.getFullPathName());
        box->client.sendSynchronousChangeMessage();
        EXPECT_EQ (box->picture.isValid(), fromFile);
        paintAndSnapshot (*box, "image-box-bad");
    }

    // A good picture is loaded first, so that an address which wrongly cleared it would show.
    box->setImageFromFile (writePicture ("ok.png"));
    ASSERT_TRUE (box->picture.isValid());
    for (const auto* address : { "relative/cover.png", "cover.png", "mailto:someone", "file.png?x=1" })
    {
        SCOPED_TRACE (address);
        box->setImageUrl (address);
        EXPECT_EQ (box->url, address);
        EXPECT_TRUE (box->picture.isValid()) << "changes nothing but the address";
    }
    // Unlike the addresses above, these are absolute paths, and one that can't be loaded drops the
    // old picture and its scaled copy.
    for (const auto& path : { folder.getFullPathName(), folder.getChildFile ("missing.png").getFullPathName() })
    {
        box->setImageUrl (path);
        EXPECT_FALSE (box->picture.isValid()) << path;
        EXPECT_FALSE (box->shown.isValid());
    }
    box->setImageUrl ({});
    EXPECT_FALSE (box->picture.isValid());
}

// The animator's proxy needs a display to take its scale from.
TEST_F (ImageBoxTest, ChangesAnimateTheOldPictureAwayOnceGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    juce::Component parent;
    parent.setSize (400, 200);
    parent.addAndMakeVisible (*box);
    box->setBounds (50, 50, 300, 100);
    box->animateChanges = true;
    const auto path = writePicture ("first.png").getFullPathName();
    box->setImageUrl (path);
    EXPECT_TRUE (box->animator.isAnimating());
    // Stops the first animation without moving anything to its end position, so one seen after the
    // next call could only come from that call.
    box->animator.cancelAllAnimations (false);
    box->setImageUrl (path);
    EXPECT_FALSE (box->animator.isAnimating()) << "the same address does nothing";
    EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (50, 50, 300, 100)) << "the box itself stays";
    // Both start as true, so only the box's own answer can make them false.
    bool self = true, children = true;
    box->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children) << "the box takes no clicks";
}

TEST_F (ImageBoxTest, DestroyedWhileItsDownloadRuns)
{
    ServiceScope scope;
    scope.service.script ("Media/img/slow.png", { pngBytes (markedPicture()), 200, "image/png", 60000 });
    box->setImageUrl (scope.mediaLink ("img/slow.png"));
    ASSERT_TRUE (scope.service.waitForHits ("Media/img/slow.png", 1));
    box.reset();
    scope.service.releaseDelays();
    // The answer arrives after the box is gone; pumping the posted calls runs whatever the
    // download left queued, and none of it may touch the destroyed box.
    EXPECT_TRUE (pumpPostedCalls());
}

// While a download runs on a showing box the dots are repainted; then the timer stops.
TEST_F (ImageBoxTest, DotsPulseOnlyWhileADownloadRunsOnAShowingBoxGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    ServiceScope scope;
    scope.service.script ("Media/img/pulse.png", { pngBytes (markedPicture()), 200, "image/png", 60000 });
    box->addToDesktop (0);
    box->setVisible (true);
    EXPECT_FALSE (box->isPulsing());

    box->setImageUrl (scope.mediaLink ("img/pulse.png"));
    ASSERT_TRUE (scope.service.waitForHits ("Media/img/pulse.png", 1));
    // The request reaches the service from the client's worker before the box hears of it.
    EXPECT_TRUE (pumpUntil ([&] { return box->isPulsing(); }, slowWorkLimitMs));
    // The answer is still held back here, so hiding and showing the box alone must stop and
    // restart the pulse.
    box->setVisible (false);
    EXPECT_FALSE (box->isPulsing()) << "hidden";
    box->setVisible (true);
    EXPECT_TRUE (box->isPulsing());

    scope.service.releaseDelays();
    // Waits for both conditions together, as the picture may arrive in an earlier message than the
    // one that stops the timer.
    ASSERT_TRUE (pumpUntil ([&]
                            { return box->picture.isValid() && ! box->isPulsing(); },
                            slowWorkLimitMs));
    box->removeFromDesktop();
}

TEST_F (ImageBoxTest, WithoutADisplayAChangeShowsUnanimated)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        GTEST_SKIP() << "this run has a display (it holds window tests); the headless entries check this";
    juce::Component parent;
    parent.setSize (400, 200);
    parent.addAndMakeVisible (*box);
    box->animateChanges = true;
    box->setImageUrl (writePicture ("plain.png").getFullPathName());
    EXPECT_TRUE (box->picture.isValid());
    EXPECT_FALSE (box->animator.isAnimating());
}
