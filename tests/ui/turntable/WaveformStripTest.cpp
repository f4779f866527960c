#include "TurntableUiSupport.h"

#include "KeptPictures.h"
#include "UiSnapshot.h"
#include "online/LibraryManager.h"
#include "support/WebService.h"
#include "ui/sampler/SamplerPad.h"
#include "ui/turntable/RackPages.h"
#include "ui/turntable/TT_LinearWaveDisplay.h"
#include "ui/widgets/StyleSheet.h"

using namespace tamberlo::test;

namespace waveform_strip_test
{
using WaveformStrip = DeckViewTest;

int countPixels (const juce::Image& image, const std::function<bool (juce::Colour)>& test)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (test (image.getPixelAt (x, y)))
                ++count;
    return count;
}

bool nearlyEqual (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) <= 6;
}

juce::DragAndDropTarget::SourceDetails dragOf (const juce::String& text)
{
    return juce::DragAndDropTarget::SourceDetails (juce::var (text), nullptr, {});
}

juce::ValueTree watchedFolders()
{
    return MySharedData::getInstance()->getLibraryManager().getLibraryRoot().getChildWithName ("directories");
}

/** No simulated light while it lives, so a picture's own symmetry shows. */
struct NoLight
{
    NoLight()
        : sheet (dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
    {
        if (sheet != nullptr)
            std::swap (sheet->lightIntensity, saved);
    }
    ~NoLight()
    {
        if (sheet != nullptr)
            std::swap (sheet->lightIntensity, saved);
    }
    StyleSheet* sheet;
    float saved = 0.0f;
};

bool watches (const juce::File& folder)
{
    return watchedFolders().getChildWithProperty ("path", folder.getFullPathName()).isValid();
}
} // namespace waveform_strip_test

using namespace waveform_strip_test;

// Without a play head from the host the strip says so and draws nothing else; a zoom of 0
// draws only the background.
TEST_F (WaveformStrip, WithoutAPlayHeadOnlyTheMessageShows)
{
    Turntable alone;
    TT_LinearWaveDisplay strip (&alone);
    strip.setSize (720, 141);
    strip.pages.setVisible (false);
    ASSERT_TRUE (strip.showsPlayHeadMessage());
    const auto message = paintAndSnapshot (strip, "TT_LinearWaveDisplay-no-play-head");
    const auto background = message.getPixelAt (2, 2);
    const auto orange = [] (juce::Colour c) { return c.getRed() > 180 && c.getGreen() > 30 && c.getGreen() < 120 && c.getBlue() < 60; };
    EXPECT_GT (countPixels (message, orange), 50);
    // Above and below the line of text: the background alone.
    int marked = 0;
    for (int y = 0; y < message.getHeight(); ++y)
        for (int x = 0; x < message.getWidth(); ++x)
            if ((y < 55 || y > 85) && ! nearlyEqual (message.getPixelAt (x, y), background))
                ++marked;
    EXPECT_EQ (marked, 0) << "nothing but the background and the text";

    TT_LinearWaveDisplay onDeck (&deck());
    onDeck.setSize (720, 141);
    onDeck.pages.setVisible (false);
    EXPECT_FALSE (onDeck.showsPlayHeadMessage());
    onDeck.zoom = 0.0;
    const auto empty = paintAndSnapshot (onDeck, "TT_LinearWaveDisplay-zoom-0");
    const auto fill = empty.getPixelAt (0, 0);
    EXPECT_EQ (countPixels (empty, [&] (juce::Colour c) { return ! nearlyEqual (c, fill); }), 0);
}

// A playing deck draws its band mirrored: the lower half is the upper one flipped in a wide
// strip, and the left half turned by half a turn in a tall one.
TEST_F (WaveformStrip, TheBandIsMirrored)
{
    rig->transport.shared->setHostSampleRate ((float) rate);
    player().queueLaunch (60000.0, 0.0, 1.0f);
    rig->runBlocks (8);
    TT_LinearWaveDisplay strip (&deck());
    strip.setSize (720, 141);
    paintAndSnapshot (strip, "TT_LinearWaveDisplay");
    strip.pages.setVisible (false);
    const NoLight noLight;
    const auto wide = paintAndSnapshot (strip, "TT_LinearWaveDisplay-unlit");
    int compared = 0, equal = 0;
    for (int x = 20; x < 700; x += 7)
        for (int y = 5; y < 65; y += 3)
        {
            ++compared;
            equal += nearlyEqual (wide.getPixelAt (x, y), wide.getPixelAt (x, 140 - y)) ? 1 : 0;
        }
    EXPECT_GT (equal, compared * 9 / 10);

    strip.setSize (141, 400);
    const auto tall = paintAndSnapshot (strip, "TT_LinearWaveDisplay-portrait");
    compared = equal = 0;
    for (int x = 5; x < 65; x += 3)
        for (int y = 20; y < 380; y += 7)
        {
            ++compared;
            equal += nearlyEqual (tall.getPixelAt (x, y), tall.getPixelAt (140 - x, 399 - y)) ? 1 : 0;
        }
    // Bar edges fall half a pixel apart after the turn.
    EXPECT_GT (equal, compared * 3 / 4);
}

// The strip keeps its half images (without alpha over an opaque background) and a row of its
// stripes between paints: after a change of background or size the kept strip paints what a
// fresh one paints.
TEST_F (WaveformStrip, KeptHalvesFollowTheBackgroundAndSize)
{
    rig->transport.shared->setHostSampleRate ((float) rate);
    player().queueLaunch (60000.0, 0.0, 1.0f);
    rig->runBlocks (8);
    const std::pair<const char*, std::function<void (TT_LinearWaveDisplay&)>> changes[] = {
        { "opaque background", [] (TT_LinearWaveDisplay& s)
          { s.setColour (10034, juce::Colours::darkgreen); } },
        { "translucent background", [] (TT_LinearWaveDisplay& s)
          { s.setColour (10034, juce::Colours::darkgreen.withAlpha (0.5f)); } },
        { "size", [] (TT_LinearWaveDisplay& s)
          { s.setSize (500, 101); } },
    };
    for (const auto& [name, change] : changes)
    {
        SCOPED_TRACE (name);
        TT_LinearWaveDisplay kept (&deck()), fresh (&deck());
        for (auto* strip : { &kept, &fresh })
        {
            strip->setSize (720, 141);
            strip->pages.setVisible (false);
        }
        expectKeptPictureFollows (kept, fresh, change);
    }
}

// The slice window of a running loop: x0 = W / 2 - loop position / (zoom x measure) x W and
// "Slice Length" measures wide.
TEST_F (WaveformStrip, SliceWindowOfARunningLoop)
{
    rig->transport.shared->setHostSampleRate ((float) rate);
    TT_LinearWaveDisplay strip (&deck());
    strip.setSize (720, 141);
    EXPECT_TRUE (strip.sliceWindow (720, 141).isEmpty()) << "no loop";

    rig->param (Turntable::sliceLengthIndex).setRealValue (0.25f);
    rig->runBlocks (1);
    rig->param (Turntable::firstSliceIndex + 2).setRealValue (1.0f);
    rig->runBlocks (30);
    ASSERT_GT (deck().getLoopLength(), 0.0);
    constexpr double measure = 96000.0; // 120 bpm, 4/4, 48 kHz
    for (const double z : { 6.0, 2.0 })
    {
        SCOPED_TRACE (z);
        strip.zoom = z;
        const auto window = strip.sliceWindow (720, 141);
        EXPECT_NEAR (window.getX(), 360.0 - deck().getLoopPosition() / (z * measure) * 720.0, 1.0e-2);
        EXPECT_NEAR (window.getWidth(), 0.25 * measure * 720.0 / (z * measure), 1.0e-3);
        EXPECT_EQ (window.getY(), 2.0f);
    }
    rig->param (Turntable::firstSliceIndex + 2).setRealValue (0.0f);
}

// The page column: the pads open first; "play" again closes them, "fx" switches to the rack.
TEST_F (WaveformStrip, PageButtonsOpenOnePageAtATime)
{
    TT_LinearWaveDisplay strip (&deck());
    strip.setSize (720, 141);
    auto& pages = strip.pages;
    ASSERT_EQ (pages.buttons.size(), 3);
    EXPECT_EQ (pages.buttons[0]->getName(), "play");
    EXPECT_EQ (pages.buttons[1]->getName(), "fx");
    EXPECT_EQ (pages.buttons[2]->getName(), "cues");
    EXPECT_NE (dynamic_cast<PadsContainer*> (pages.views[0]), nullptr);
    EXPECT_NE (dynamic_cast<EffectsRack*> (pages.views[1]), nullptr);
    EXPECT_FALSE (strip.sidePages.isVisible());
    ASSERT_TRUE (pumpUntil ([&] { return pages.getOpenPage() == 0; }));

    const auto click = [&] (int i)
    {
        pages.buttons[i]->triggerClick();
        pumpPostedCalls();
    };
    click (0);
    EXPECT_EQ (pages.getOpenPage(), -1);
    EXPECT_FALSE (pages.buttons[0]->getToggleState());
    click (0);
    EXPECT_EQ (pages.getOpenPage(), 0);
    click (1);
    EXPECT_EQ (pages.getOpenPage(), 1);
    EXPECT_FALSE (pages.views[0]->isVisible());
    EXPECT_TRUE (pages.buttons[1]->getToggleState());
    EXPECT_FALSE (pages.buttons[0]->getToggleState());

    // Three buttons in a column of a = height / 3 each, pages beside them.
    pages.setSize (266, 60);
    EXPECT_EQ (pages.buttons[2]->getBounds(), juce::Rectangle<int> (0, 40, 20, 20));
    EXPECT_EQ (pages.views[1]->getBounds(), juce::Rectangle<int> (24, 4, 266 - 20 - 8, 52));
}

// One dropped folder becomes a watched library folder and a web address a library download;
// two files, a file, a path, "File Tree" and "track" change nothing.
TEST_F (WaveformStrip, DropsGoToTheContentLibrary)
{
    ServiceScope scope;
    scope.service.script ("Media/strip/loop.wav", { "wav", 200, "audio/wav" });
    TT_LinearWaveDisplay strip (&deck());
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto folder = temp.getChildFile ("tamberlo-strip-folder");
    const auto other = temp.getChildFile ("tamberlo-strip-other");
    const auto file = temp.getChildFile ("tamberlo-strip-file.txt");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (other.createDirectory());
    ASSERT_TRUE (file.replaceWithText ("x"));

    EXPECT_TRUE (strip.isInterestedInFileDrag ({ file.getFullPathName() }));
    strip.filesDropped ({ folder.getFullPathName(), other.getFullPathName() }, 5, 5);
    strip.filesDropped ({ file.getFullPathName() }, 5, 5);
    EXPECT_FALSE (watches (folder));
    EXPECT_FALSE (watches (other));
    strip.filesDropped ({ folder.getFullPathName() }, 5, 5);
    EXPECT_TRUE (watches (folder));
    EXPECT_FALSE (watches (other));

    for (const auto& text : { juce::String ("File Tree"), juce::String ("track"), other.getFullPathName() })
    {
        SCOPED_TRACE (text);
        EXPECT_TRUE (strip.isInterestedInDragSource (dragOf (text)));
        strip.itemDragEnter (dragOf (text));
        EXPECT_TRUE (strip.dragHover);
        strip.itemDropped (dragOf (text));
        EXPECT_FALSE (strip.dragHover);
    }
    EXPECT_FALSE (watches (other));
    EXPECT_FALSE (strip.isInterestedInDragSource (dragOf ("Sample")));
    strip.itemDragEnter (dragOf ("Sample"));
    EXPECT_FALSE (strip.dragHover);

    const auto link = scope.mediaLink ("strip/loop.wav");
    EXPECT_TRUE (strip.isInterestedInDragSource (dragOf (link)));
    strip.itemDropped (dragOf (link));
    EXPECT_TRUE (scope.service.waitForHits ("Media/strip/loop.wav", 1));
    waitForQueue (MySharedData::getInstance()->getLibraryManager().getWebClient(), scope);
    EXPECT_EQ (scope.service.hitsTo ("Media/strip/loop.wav").size(), 1u) << "one download of the dropped address";

    folder.deleteRecursively();
    other.deleteRecursively();
    file.deleteFile();
}
