/*
 * Tests the audio settings and the about box as components, with test device types standing in for
 * sound hardware where a device matters. The fixture replaces the question whether the program is
 * in front, the about box test replaces the function that opens an address, and TearDown puts both
 * back, because they are static and would carry over into later tests. The tests that add devices
 * work on the shared device manager and close the device when their layout is gone.
 */
#include "core/shared/SharedDataTestSupport.h"

#include "TextCuts.h"
#include "UiSnapshot.h"
#include "core/shared/BrowserLauncher.h"
#include "standalone/TestAudioDeviceType.h"
#include "support/TestProcessor.h"
#include "support/XvfbDisplay.h"
#include "ui/shell/AboutBox.h"
#include "ui/shell/AudioSettingsLayout.h"
#include "ui/shell/Screen.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/widgets/StyleSheet.h"

using namespace tamberlo::test;

namespace
{
class SettingsPanelsTest : public SharedDataTest
{
protected:
    void SetUp() override
    {
        SharedDataTest::SetUp();
        // Gives a fixed answer, so the result does not depend on which window the desktop has in
        // front during the run.
        SettingsWindow::isProgramInFront = []
        { return true; };
    }

    void TearDown() override
    {
        AboutBox::openAddress = &BrowserLauncher::openInBrowser;
        SettingsWindow::isProgramInFront = &SettingsWindow::defaultIsProgramInFront;
        // Calls still waiting in the queue run now, while the shared data that the base class is
        // about to take down still exists.
        pumpPostedCalls();
        SharedDataTest::TearDown();
    }

    // A processor made as a wrapper of the given type would make it.
    static std::unique_ptr<TestProcessor> processorWrappedAs (juce::AudioProcessor::WrapperType type)
    {
        // JUCE hands this static setting to the processors constructed next. It is set back to
        // undefined at once, so that a processor made later is not taken for the same wrapper.
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
        auto p = std::make_unique<TestProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return p;
    }
};
} // namespace

TEST_F (SettingsPanelsTest, AudioSettingsAreOfferedOnlyWhereTheProgramDrivesTheDeviceGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    struct Case
    {
        juce::AudioProcessor::WrapperType type;
        bool offered;
    } cases[] = { { juce::AudioProcessor::wrapperType_Standalone, true },
                  { juce::AudioProcessor::wrapperType_Undefined, true },
                  { juce::AudioProcessor::wrapperType_VST3, false },
                  { juce::AudioProcessor::wrapperType_AAX, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.type);
        auto processor = processorWrappedAs (c.type);
        EXPECT_EQ (AudioSettingsLayout::isOfferedFor (*processor), c.offered);
        // A null result is the right answer for the plug-in wrappers, so it is compared with the
        // expectation before the window is looked at.
        juce::Component::SafePointer<Screen> screen (AudioSettingsLayout::showFor (*processor));
        EXPECT_EQ (screen != nullptr, c.offered);
        if (screen == nullptr)
            continue;

        auto* window = screen->getWindow();
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getTitle(), "Audio & Midi");
        // 400 x 500 at 1.25: 500 + 8 by 625 + 32.
        EXPECT_EQ (window->getWidth(), 508);
        EXPECT_EQ (window->getHeight(), 657);
        auto* layout = dynamic_cast<AudioSettingsLayout*> (window->getContent());
        ASSERT_NE (layout, nullptr);
        // The framework's selector then takes the height its rows need.
        EXPECT_EQ (layout->getSelector().getBounds().withHeight (480), juce::Rectangle<int> (10, 10, 380, 480));
        EXPECT_EQ (&layout->getSelector().deviceManager, &MySharedData::getInstance()->getAudioDeviceManager());
        saveSnapshot (window->createComponentSnapshot (window->getLocalBounds()), "Audio & Midi");
        // The screen is deleted by hand here, so that the next case starts without a window.
        delete screen.getComponent();
    }
}

TEST_F (SettingsPanelsTest, WithNoDeviceOpenTheSetUpSaysSoAndNamesTheBackEndsItTried)
{
    auto shared = MySharedData::getInstance();
    auto& manager = shared->getAudioDeviceManager();
    auto log = std::make_shared<TestDeviceLog>();
    // As on a machine with no sound card and no JACK server.
    manager.addAudioDeviceType (std::make_unique<TestAudioDeviceType> ("ALSA", juce::StringArray(), log));
    manager.addAudioDeviceType (std::make_unique<TestAudioDeviceType> ("JACK", juce::StringArray(), log));
    manager.initialise (2, 2, nullptr, true);
    ASSERT_EQ (manager.getCurrentAudioDevice(), nullptr);

    {
        // The inner block ends the layout before the manager closes its device below.
        AudioSettingsLayout layout;
        StyleSheet sheet;
        layout.setLookAndFeel (&sheet);
        auto& note = layout.getDevicesNote();
        EXPECT_TRUE (note.isVisible());
        EXPECT_EQ (note.getText(), "No audio device is open. Tried:\nALSA: no devices found\nJACK: no JACK server is running");
        EXPECT_TRUE (layout.getLocalBounds().contains (note.getBounds()));
        EXPECT_GE (note.getY(), layout.getSelector().getBottom()) << "the note covers the selector's rows";
        paintAndSnapshot (layout, "Audio & Midi without a device");

        // A device that appears and opens takes the note away.
        manager.addAudioDeviceType (std::make_unique<TestAudioDeviceType> ("Test Card", juce::StringArray { "Card" }, log));
        manager.setCurrentAudioDeviceType ("Test Card", true);
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
        // The layout is not told directly that a device has opened, so the loop has to run before
        // the note can disappear.
        EXPECT_TRUE (pumpUntil ([&]
                                { return ! note.isVisible(); }));
        // The sheet was declared after the layout and is destroyed first, so the layout has to let
        // go of it here.
        layout.setLookAndFeel (nullptr);
    }
    manager.closeAudioDevice();
}

// With a device open, no name of the set-up's rows (device, channels, rate, buffer, MIDI) is cut
// at the window's size, neither to "..." nor by the edge of the row that draws it.
TEST_F (SettingsPanelsTest, WithADeviceOpenNoTextOfTheSetUpIsCut)
{
    auto shared = MySharedData::getInstance();
    auto& manager = shared->getAudioDeviceManager();
    auto log = std::make_shared<TestDeviceLog>();
    manager.addAudioDeviceType (std::make_unique<TestAudioDeviceType> ("Test Card", juce::StringArray { "Card" }, log));
    manager.initialise (2, 2, nullptr, true);
    manager.setCurrentAudioDeviceType ("Test Card", true);
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    {
        AudioSettingsLayout layout;
        StyleSheet sheet;
        layout.setLookAndFeel (&sheet);
        // Text is judged at the size the window gives the layout; any other size could cut names
        // that are whole there, or the reverse.
        layout.setSize (AudioSettingsLayout::defaultWidth, AudioSettingsLayout::defaultHeight);
        pumpPostedCalls();
        std::map<juce::String, juce::String> found;
        // Adds an entry for each text that is cut, so an empty map is the pass and a filled one
        // describes the failure.
        findCutTexts (layout, found, {}, CutKinds::ellipsesAndClipping);
        paintAndSnapshot (layout, "Audio & Midi with a device");
        EXPECT_TRUE (found.empty()) << describeCuts (found);
        layout.setLookAndFeel (nullptr);
    }
    manager.closeAudioDevice();
}

// The selector's children and theirs take its colours, with the slider background in green.
TEST_F (SettingsPanelsTest, TheDeviceSelectorHandsItsColoursToTwoLevelsOfChildren)
{
    AudioSettingsLayout layout;
    auto& selector = layout.getSelector();
    // Set after the children exist, so the new colour has to be passed down to them and is not
    // just picked up while they are built.
    selector.setColour (juce::Label::textColourId, juce::Colours::orange);
    ASSERT_GT (selector.getNumChildComponents(), 0);
    for (auto* child : selector.getChildren())
    {
        EXPECT_EQ (child->findColour (juce::Label::textColourId), juce::Colours::orange);
        EXPECT_EQ (child->findColour (juce::Slider::backgroundColourId), juce::Colour (0xff008000));
        for (auto* grandChild : child->getChildren())
            EXPECT_EQ (grandChild->findColour (juce::Label::textColourId), juce::Colours::orange);
    }
}

TEST_F (SettingsPanelsTest, AboutBoxLinkGoesToTheOpenerAndCloseDeletesTheBoxGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    juce::StringArray opened;
    // The opener writes to a local list, so it may be called only while this test runs. It reports
    // success without opening anything.
    AboutBox::openAddress = [&] (const juce::String& address)
    {
        opened.add (address);
        return true;
    };

    // Opens and closes the box 50 times to show that each one deletes itself. Appearance and link
    // are examined in the first turn only.
    for (int i = 0; i < 50; ++i)
    {
        SCOPED_TRACE (i);
        juce::Component::SafePointer<AboutBox> box (new AboutBox());
        ASSERT_TRUE (box->isOnDesktop());
        EXPECT_EQ (box->getWidth(), 400);
        EXPECT_EQ (box->getHeight(), 250);
        EXPECT_TRUE (box->isAlwaysOnTop());
        EXPECT_NE (box->getPeer()->getStyleFlags() & juce::ComponentPeer::windowHasDropShadow, 0);
        if (i == 0)
        {
            EXPECT_EQ (box->getVersionText(), "v" TAMBERLO_VERSION_STRING);
            EXPECT_EQ (box->getSiteLink().getButtonText(), "Brasswick Software");
            // The link starts at 400 - 122 = 278 and ends at 423, 23 pixels beyond the box. The
            // pixel check further down makes sure that no letter falls into that part.
            EXPECT_EQ (box->getSiteLink().getBounds(), juce::Rectangle<int> (400 - 122, 110, 145, 20));
            EXPECT_EQ (box->getCloseButton().getBounds(), juce::Rectangle<int> (400 - 70, 250 - 30, 60, 25));
            StyleSheet sheet;
            box->setLookAndFeel (&sheet);
            const auto image = paintAndSnapshot (*box, "AboutBox");
            // The logo's disc, faded in: its rim lies on the box's left, at a third of its opacity.
            const auto background = box->findColour (10000);
            int logoPixels = 0;
            // Samples every second pixel of the left half in both directions, 12,500 in all, and
            // counts those that differ from the background.
            for (int y = 0; y < 250; y += 2)
                for (int x = 0; x < 200; x += 2)
                    logoPixels += image.getPixelAt (x, y) != background ? 1 : 0;
            EXPECT_GT (logoPixels, 200);

            // The maker's name is whole inside the box, though its link reaches past the edge.
            auto& link = box->getSiteLink();
            const auto inside = box->getWidth() - link.getX();
            const auto linkImage = link.createComponentSnapshot (link.getLocalBounds(), true, 1.0f);
            int litInside = 0, litOutside = 0;
            for (int y = 0; y < linkImage.getHeight(); ++y)
                for (int x = 0; x < linkImage.getWidth(); ++x)
                    if (linkImage.getPixelAt (x, y).getAlpha() > 100)
                        (x < inside ? litInside : litOutside)++;
            // Only pixels with an alpha over 100 count as text. Some must lie in the first 122
            // columns and none beyond, where the box would cut them off.
            EXPECT_GT (litInside, 50);
            EXPECT_EQ (litOutside, 0);
            // A name shortened to "..." would pass the count above, so this is checked separately.
            EXPECT_FALSE (drawsEllipsis ([&] (juce::Graphics& g)
                                         { link.paintEntireComponent (g, false); },
                                         link.getWidth(), link.getHeight()));
            // The sheet ends with this block while the box lives on until its close button is
            // clicked.
            box->setLookAndFeel (nullptr);

            box->getSiteLink().triggerClick();
            ASSERT_TRUE (pumpUntil ([&]
                                    { return opened.size() == 1; }));
            EXPECT_EQ (opened[0], SharedConstants::makerSiteAddress);
        }
        box->getCloseButton().triggerClick();
        // The box deletes itself, which the safe pointer shows by turning null; deleting it here
        // as well would be a second delete.
        ASSERT_TRUE (pumpUntil ([&]
                                { return box == nullptr; }));
    }
    // Still one address after 50 boxes: closing a box must not open the link.
    EXPECT_EQ (opened.size(), 1);
}
