/*
 * Checks the popup that lists modulation links, seen either from a parameter or from a modulator.
 * Links are made on the fixture's processor, the viewer shows them as rows with depth sliders, and
 * the tests work those controls and read the result back from the modulator. The depth sliders
 * notify synchronously, while unlink clicks and closing go through the message queue and have to
 * be pumped. The closing test opens real windows and needs a display.
 */
#include "support/MessagePump.h"
#include "support/TestProcessor.h"
#include "support/XvfbDisplay.h"
#include "ui/UiSnapshot.h"

#include "parameters/AudioMod.h"
#include "parameters/WaveGenMod.h"
#include "ui/modulation/ModLinkToggle.h"
#include "ui/modulation/ModLinkViewer.h"
#include "ui/widgets/BW_Slider.h"

#include <gtest/gtest.h>

using namespace tamberlo::test;

namespace mod_link_viewer_test
{
// Gives each test a processor with three parameters and an empty modulator list, so that positions
// in the offered lists depend on what the test adds.
struct LinkViewerTest : ::testing::Test
{
    TestProcessor processor { 3 };
    MidiParam& param (int i) { return *processor.getParam (i); }

    void SetUp() override { processor.setModulatorCount (0); }
    void TearDown() override
    {
        // Links are dropped while the parameters and modulators at both ends still exist, as the
        // processor member is destroyed after TearDown.
        for (auto* mod : processor.getModulators())
            mod->clearLinks();
    }
};

TEST_F (LinkViewerTest, AnUnlinkedParameterShowsOnlyTheTitleAndACentredAdd)
{
    ModLinkViewer viewer (processor, param (0), nullptr);
    EXPECT_EQ (viewer.getWidth(), 80);
    EXPECT_EQ (viewer.getHeight(), 178);
    EXPECT_EQ (viewer.getTitle().getText(), "MODS");
    EXPECT_EQ (viewer.getNumDepthSliders(), 0);
    EXPECT_EQ (viewer.getAddButton().getBounds().getCentre(), viewer.getLocalBounds().getCentre());
    paintAndSnapshot (viewer, "ModLinkViewer-empty");
}

TEST_F (LinkViewerTest, ParameterViewListsLinksAndOffersAudioRateOnlyToAudioRateParameters)
{
    auto lfo = processor.addModulator (AutoMod::lfo);
    auto audio = processor.addModulator (AutoMod::audioRate);
    auto adsr = processor.addModulator (AutoMod::adsr);
    toggleModLink (&param (0), lfo, {});

    ModLinkViewer viewer (processor, param (0), nullptr);
    ASSERT_EQ (viewer.getNumDepthSliders(), 1);
    EXPECT_EQ (viewer.getDepthSlider (0)->getModulator(), lfo.get());
    // One link makes the viewer 86 pixels wide, just over the 80 of an empty one.
    EXPECT_EQ (viewer.getWidth(), 2 * 28 + 30);
    paintAndSnapshot (viewer, "ModLinkViewer-param");

    // "Target" has no audio-rate flag: the audio-rate modulator is left out, so item 2 is the ADSR.
    const auto offered = viewer.getAddableModulators();
    EXPECT_FALSE (offered.contains (audio.get()));
    // The LFO is still offered although it is already linked, which is why the ADSR comes second
    // in the list.
    ASSERT_GE (offered.size(), 2);
    EXPECT_EQ (offered[1], adsr.get());
    // Menu items count from 1 and the list from 0, so item 2 is offered[1].
    viewer.chooseAddItem (2);
    EXPECT_EQ (findModLinkTo (*adsr, param (0).getValueObject().get()), 0);
    EXPECT_EQ (viewer.getNumDepthSliders(), 2);

    // The depth slider writes its link's depth.
    viewer.getDepthSlider (0)->setValue (-40.0, juce::sendNotificationSync);
    // The slider works in percent and the link in fractions: -40 becomes -0.4.
    EXPECT_FLOAT_EQ (lfo->getLink (0).depth, -0.4f);
}

TEST_F (LinkViewerTest, ModulatorViewActsOnTheLinkItShowsAfterLinksChangeElsewhere)
{
    auto lfo = processor.addModulator (AutoMod::lfo);
    toggleModLink (&param (0), lfo, {});
    toggleModLink (&param (1), lfo, {});
    ModLinkViewer viewer (processor, lfo, nullptr);
    ASSERT_EQ (viewer.getNumDepthSliders(), 2);
    EXPECT_EQ (viewer.getParamSlider (1)->getParameter(), &param (1));
    paintAndSnapshot (viewer, "ModLinkViewer-modulator");

    // The first link goes elsewhere while the viewer is open: the second row's controls still
    // act on "Knob 1", and the first row's depth changes nothing.
    lfo->removeLink (0);
    // Removing link 0 moved the link to "Knob 1" from index 1 to index 0, while its row is still
    // row 1. A row that wrote by its own index would miss it.
    viewer.getDepthSlider (1)->setValue (20.0, juce::sendNotificationSync);
    ASSERT_EQ (lfo->getNumLinks(), 1);
    EXPECT_FLOAT_EQ (lfo->getLink (0).depth, 0.2f);
    // The link now at index 0 belongs to the other row. Writing by index here would turn its depth
    // from 0.2 into 0.9.
    viewer.getDepthSlider (0)->setValue (90.0, juce::sendNotificationSync);
    EXPECT_EQ (lfo->getNumLinks(), 1) << "a vanished link's depth is ignored";
    EXPECT_FLOAT_EQ (lfo->getLink (0).depth, 0.2f);

    viewer.getUnlinkButton (1)->triggerClick();
    pumpPostedCalls();
    EXPECT_EQ (lfo->getNumLinks(), 0);
    // The parameter keeps its own link count, which must fall along with the modulator's list.
    EXPECT_EQ (param (1).getValueObject()->getLinkCount(), 0);
    EXPECT_EQ (viewer.getNumDepthSliders(), 0);
}

TEST_F (LinkViewerTest, AudioRateModulatorsAreOfferedOnlyAudioRateParameters)
{
    auto audio = processor.addModulator (AutoMod::audioRate);
    // One of three parameters gets the flag, so a list of exactly one shows that the other two
    // were filtered out.
    param (2).getValueObject()->setAudioRate (true);
    ModLinkViewer viewer (processor, audio, nullptr);
    const auto offered = viewer.getAddableParameters();
    ASSERT_EQ (offered.size(), 1);
    EXPECT_EQ (offered[0], &param (2));
    param (2).getValueObject()->setAudioRate (false);
}

TEST_F (LinkViewerTest, ViewerClosesOutsideOnFocusLossAndWithItsProcessorGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto lfo = processor.addModulator (AutoMod::lfo);
    // Keeps the viewers well away from the pointer, so that a pointer resting over them cannot
    // count as inside.
    const auto farAway = juce::Desktop::getMousePosition() + juce::Point<int> (400, 300);

    {
        // After the mouse has been in, 30 ticks outside fade it out.
        auto* viewer = ModLinkViewer::openForModulator (processor, lfo, nullptr, { farAway.x, farAway.y, 0, 0 });
        // The countdown starts only once the mouse has been in, so an entry is faked first.
        viewer->mouseEnter ({ juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, viewer, viewer, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 0, false });
        // The open list is checked before each tick, because the viewer may have closed by then
        // and the pointer must not be used. The bound allows one tick more than the limit.
        for (int i = 0; i <= ModLinkViewer::closeAfterTicksOutside && ModLinkViewer::getOpenViewers().contains (viewer); ++i)
            viewer->timerCallback();
        EXPECT_TRUE (pumpUntil ([]
                                { return ModLinkViewer::getOpenViewers().isEmpty(); }));
    }
    {
        // Focus going elsewhere closes it.
        auto* viewer = ModLinkViewer::openForModulator (processor, lfo, nullptr, { farAway.x, farAway.y, 0, 0 });
        juce::Component other;
        other.setWantsKeyboardFocus (true);
        other.setBounds (0, 0, 50, 50);
        other.addToDesktop (0);
        other.setVisible (true);
        other.grabKeyboardFocus();
        // The focus change may not have reached the viewer yet, so the loss is delivered by hand
        // if it is still open.
        if (ModLinkViewer::getOpenViewers().contains (viewer))
            viewer->focusLost (juce::Component::focusChangedDirectly);
        EXPECT_TRUE (pumpUntil ([]
                                { return ModLinkViewer::getOpenViewers().isEmpty(); }));
    }
    {
        // And its processor going closes it.
        auto gone = std::make_unique<TestProcessor> (1, "Gone");
        // The modulator is still held here after its processor has gone, so what closes the viewer
        // is the loss of the processor.
        auto mod = gone->addModulator (AutoMod::lfo);
        ModLinkViewer::openForModulator (*gone, mod, nullptr, { farAway.x, farAway.y, 0, 0 });
        gone.reset();
        EXPECT_TRUE (pumpUntil ([]
                                { return ModLinkViewer::getOpenViewers().isEmpty(); }));
    }
}
} // namespace mod_link_viewer_test
