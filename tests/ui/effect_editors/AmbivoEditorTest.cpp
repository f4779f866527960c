/*
 * Drives the equaliser's editor and checks its layout, its side column and what its band panel
 * does to the effect. The fixture prepares the effect, takes its panel as an AmbivoEditor and owns
 * it. The layout and side column tests work on the bare editor from makeEditor; the others use
 * showEditor, which puts it on a window and waits for it to catch up. A band selection has to
 * travel between equaliser, graph and band panel, so the tests call deliver after selecting.
 */
#include "GraphTestSupport.h"

#include "UiSnapshot.h"
#include "effects/dynamics/AmbivoEQAP.h"
#include "effects/time/FilterStage.h"
#include "parameters/AutoMod.h"
#include "parameters/MidiParam.h"
#include "ui/effect_editors/AmbivoEditor.h"

using namespace tamberlo::test;

namespace
{
constexpr double editorRate = 44100.0;
constexpr int editorBlock = 512;

class AmbivoEditorTest : public GraphWindowTestWith<AmbivoEQAP>
{
protected:
    void SetUp() override
    {
        GraphWindowTestWith<AmbivoEQAP>::SetUp();
        owner->setRateAndBufferSizeDetails (editorRate, editorBlock);
        owner->prepareToPlay (editorRate, editorBlock);
    }

    // The editor goes before the base class tears down, because its controls point at the
    // equaliser's parameters and output node.
    void TearDown() override
    {
        editor.reset();
        GraphWindowTestWith<AmbivoEQAP>::TearDown();
    }

    // Ownership moves from the generic pointer to `editor`, which deletes any editor made before;
    // references from an earlier call end there.
    AmbivoEditor& makeEditor()
    {
        std::unique_ptr<juce::Component> made (owner->createPanel());
        auto* typed = dynamic_cast<AmbivoEditor*> (made.get());
        EXPECT_NE (typed, nullptr);
        made.release();
        editor.reset (typed);
        return *editor;
    }

    /** The editor on a window, the equaliser's change messages delivered. */
    AmbivoEditor& showEditor()
    {
        auto& e = makeEditor();
        EXPECT_TRUE (showOnWindow (e, 800, 400));
        EXPECT_TRUE (pumpUntil ([&]
                                { return e.shownBand == owner->selectedBand; },
                                slowWorkLimitMs))
            << "the first paint catches up with the selection";
        deliver();
        return e;
    }

    // Sends the pending change messages at once instead of waiting for the message loop, so the
    // next line can check the result. It needs an existing editor. The equaliser goes first, so a
    // message the graph queues in response still goes out in the same call.
    void deliver()
    {
        owner->dispatchPendingMessages();
        editor->graph.dispatchPendingMessages();
    }

    // Runs silent stereo blocks through the effect. The buffer is cleared each time because
    // processBlock works in place and may leave output in it.
    void runBlocks (int blocks)
    {
        juce::AudioBuffer<float> buffer (2, editorBlock);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            owner->processBlock (buffer, midi);
        }
    }

    std::unique_ptr<AmbivoEditor> editor;
};
} // namespace

// The side column at the default size, and below 790 x 390 the graph alone in front.
TEST_F (AmbivoEditorTest, SideColumnAtFullSizeAndOnlyTheGraphBelowIt)
{
    auto& e = makeEditor();
    EXPECT_EQ (e.getName(), juce::String ("Para EQ UI"));
    EXPECT_TRUE ((bool) e.getProperties()["miniview"]);
    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 800, 400));
    // The column takes 24 px and a gap of 4 px, so the graph gets 800 - 24 - 4 = 772 and the
    // controls start at 776. They are 20 px wide, which leaves 4 px free at the right edge.
    EXPECT_EQ (e.graph.getBounds(), juce::Rectangle<int> (0, 0, 772, 400));
    EXPECT_EQ (e.mixSlider.getBounds(), juce::Rectangle<int> (776, 0, 20, 80));
    EXPECT_EQ (e.outputMeter.getBounds(), juce::Rectangle<int> (776, 84, 20, 160));
    EXPECT_EQ (e.limiterStrip.getBounds(), juce::Rectangle<int> (776, 248, 20, 132));
    EXPECT_EQ (e.sideButton.getBounds(), juce::Rectangle<int> (776, 380, 20, 20));
    EXPECT_EQ (e.mixSlider.getParameter(), owner->getParamIfExists (0));
    ASSERT_NE (e.outputMeter.getSlider(), nullptr);
    EXPECT_EQ (e.outputMeter.getSlider()->getParameter(), &owner->getPostGainParam());
    EXPECT_EQ (e.outputMeter.getSource(), &owner->getOutNode());
    EXPECT_FALSE (e.bandPanel.isVisible()) << "hidden until a band is shown";

    // Too narrow by one pixel, too low by one pixel, then small both ways: either side below its
    // limit hides the column.
    for (const auto& size : { juce::Point<int> (789, 400), juce::Point<int> (800, 389), juce::Point<int> (300, 150) })
    {
        SCOPED_TRACE (size.toString());
        e.setSize (size.x, size.y);
        EXPECT_EQ (e.graph.getBounds(), e.getLocalBounds());
        EXPECT_FALSE (e.mixSlider.isVisible());
        EXPECT_FALSE (e.outputMeter.isVisible());
        EXPECT_FALSE (e.limiterStrip.isVisible());
        EXPECT_FALSE (e.sideButton.isVisible());
    }
    // The limits themselves still show the column.
    e.setSize (790, 390);
    EXPECT_TRUE (e.mixSlider.isVisible());
    EXPECT_EQ (e.graph.getWidth(), 790 - 24 - 4);
    paintAndSnapshot (e, "ambivo-editor");
}

// The side toggle widens the column to 66 px and back to 20 px, 20 % of the way per tick.
TEST_F (AmbivoEditorTest, SideButtonGlidesTheColumnWiderAndBack)
{
    auto& e = makeEditor();
    // Ticks by hand, so the glide doesn't depend on real time; the cap of 200 ends the loop if the
    // width never settles.
    const auto glide = [&]
    {
        for (int tick = 0; tick < 200 && e.isTimerRunning(); ++tick)
            e.timerCallback();
        EXPECT_FALSE (e.isTimerRunning());
    };
    // triggerClick only posts the click, so the timer starts once messages have been pumped.
    e.sideButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            { return e.isTimerRunning(); }));
    EXPECT_EQ (e.sideButton.getButtonText(), juce::String (">>"));
    e.timerCallback();
    // sideWidth includes 4 px beside the controls: it goes from 24 to 70, and the first tick gives
    // 24 + 0.2 * 46 = 33.2.
    EXPECT_NEAR (e.sideWidth, 24.0f + 0.2f * 46.0f, 1.0e-4f);
    glide();
    EXPECT_EQ (e.mixSlider.getWidth(), 66);
    EXPECT_EQ (e.graph.getWidth(), 800 - 70 - 4);

    e.sideButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            { return e.isTimerRunning(); }));
    EXPECT_EQ (e.sideButton.getButtonText(), juce::String ("<<"));
    glide();
    EXPECT_EQ (e.mixSlider.getWidth(), 20);
}

// Selecting a band places the band panel once, binds its knobs to that band's parameters
// and tints it; a band not in use that the graph selects turns on at 1000 Hz.
TEST_F (AmbivoEditorTest, BandPanelFollowsTheSelectionGui)
{
    // The "Gui" in the test's name matters: UiEnvironment starts the X server when a selected
    // test's name contains it.
    TAMBERLO_REQUIRE_DISPLAY();
    auto& e = showEditor();
    auto& panel = e.bandPanel;
    EXPECT_TRUE (panel.isVisible());
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (4, 400 - 80 - 4, 220, 80));

    owner->selectBand (2);
    deliver();
    EXPECT_EQ (e.shownBand, 2);
    EXPECT_EQ (e.graph.selectedBand, 2);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (panel.knobs[k]->getParameter(), &owner->getBandParam (2, k)) << k;
    EXPECT_EQ (panel.knobs[0]->getBounds(), juce::Rectangle<int> (4, 28, 44, 44));
    // Knobs are 44 px wide and 48 px apart, so the last starts at 148 and ends at 192, inside the
    // panel's 220.
    EXPECT_EQ (panel.knobs[3]->getBounds(), juce::Rectangle<int> (4 + 3 * 48, 28, 44, 44));
    EXPECT_EQ (panel.modeBox.ids[panel.modeBox.selectedIndex], FilterMode::peak);

    // Moved away from its first place, so the position check below would notice a second
    // placement.
    panel.setTopLeftPosition (100, 50);
    ASSERT_FALSE (owner->getBand (7).bandSet.load());
    // Set away from 1000 Hz beforehand, so the value found later must come from turning the band
    // on.
    owner->getBandParam (7, 0).setRealValue (4000.0f);
    e.graph.selectBand (7);
    deliver();
    EXPECT_EQ (owner->selectedBand, 7);
    EXPECT_TRUE (owner->getBand (7).bandSet.load());
    EXPECT_TRUE (owner->getBand (7).bandEnabled.load());
    EXPECT_NEAR (owner->getBandParam (7, 0).getRealValue(), 1000.0f, 0.5f);
    EXPECT_EQ (panel.getPosition(), juce::Point<int> (100, 50)) << "placed once only";
    EXPECT_EQ (panel.knobs[0]->getParameter(), &owner->getBandParam (7, 0));
    paintAndSnapshot (e, "ambivo-editor-band-8");
}

// The channel button cycles both, left, right, both and routes the band so; a band on
// neither channel reads as right only.
TEST_F (AmbivoEditorTest, ChannelButtonCyclesBothLeftRightGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto& e = showEditor();
    owner->selectBand (1);
    deliver();
    auto& band = owner->getBand (1);
    auto& button = e.bandPanel.channelButton;
    // Mode 0 is left only, 1 right only and 2 both; the cycle wraps from 2 to 0.
    EXPECT_EQ (button.channelMode, 2);

    struct Step
    {
        int mode;
        bool left, right;
    };
    for (const auto& step : { Step { 0, true, false }, Step { 1, false, true }, Step { 2, true, true } })
    {
        button.onClick();
        EXPECT_EQ (button.channelMode, step.mode);
        EXPECT_EQ (band.useLeft.load(), step.left) << step.mode;
        EXPECT_EQ (band.useRight.load(), step.right) << step.mode;
    }

    band.useLeft = false;
    band.useRight = false;
    // The flags were written straight to the band, so the panel has to be told to read them again.
    e.bandPanel.syncWithBand();
    EXPECT_EQ (button.channelMode, 1);
}

// Closing a band takes it out of use and removes every modulation link to its four
// parameters; the values and the selection stay.
TEST_F (AmbivoEditorTest, ClosingABandRemovesItsLinksAndKeepsItsValuesGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto& e = showEditor();
    owner->selectBand (3);
    deliver();
    auto& freq = owner->getBandParam (3, 0);
    auto& drive = owner->getBandParam (3, 2);
    auto& other = owner->getBandParam (2, 0);
    // The modulator comes back already linked to the frequency with amount 1, as the count below
    // confirms; the test adds the other two links itself.
    auto lfo = owner->findOrCreateModulator (AutoMod::lfo, &freq);
    ASSERT_NE (lfo, nullptr);
    lfo->addLink (&drive, 0.5f);
    lfo->addLink (&other, 0.25f);
    ASSERT_EQ (FilterStage::countLinks (*lfo, freq, 1.0f), 1);
    const float freqValue = freq.getRealValue(), driveValue = drive.getRealValue();

    e.bandPanel.closeButton.onClick();
    EXPECT_FALSE (owner->getBand (3).bandSet.load());
    EXPECT_EQ (FilterStage::countLinks (*lfo, freq, 1.0f), 0);
    EXPECT_EQ (FilterStage::countLinks (*lfo, drive, 0.5f), 0);
    EXPECT_EQ (FilterStage::countLinks (*lfo, other, 0.25f), 1) << "another band's link stays";
    EXPECT_EQ (freq.getRealValue(), freqValue);
    EXPECT_EQ (drive.getRealValue(), driveValue);
    EXPECT_EQ (owner->selectedBand, 3);
}

// A model chosen in the panel resets to the new model's defaults only the band parameters
// whose names it changes.
TEST_F (AmbivoEditorTest, ModelChangeResetsOnlyRenamedParametersGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto& e = showEditor();
    owner->selectBand (0);
    deliver();
    auto& panel = e.bandPanel;
    const int mode = owner->getBand (0).getFilterMode();

    for (const int id : { 12, 10, 14 }) // "Vintage Ladder", "Comb", "Modern"
    {
        SCOPED_TRACE (id);
        std::array<float, 4> before {};
        std::array<juce::String, 4> names;
        for (int k = 0; k < 4; ++k)
        {
            auto& p = owner->getBandParam (0, k);
            // The knobs get 0.37, 0.47, 0.57 and 0.67, and the real values are read back for the
            // comparison. Names are read anew each round, since the previous model may have
            // changed them.
            p.setValueNormalised (0.37f + 0.1f * (float) k, true);
            before[(size_t) k] = p.getRealValue();
            names[(size_t) k] = p.getName (1024);
        }
        // The synchronous notification makes the model change complete before the checks. Item ids
        // are one above the type index, so id 12 selects type 11.
        panel.topologyBox.setSelectedId (id, juce::sendNotificationSync);
        EXPECT_EQ (owner->getBand (0).getActiveType(), id - 1);
        for (int k = 0; k < 4; ++k)
        {
            const auto info = CreativeFilter::getParameterInfoForType (k, id - 1, mode);
            auto& p = owner->getBandParam (0, k);
            // A parameter the new model leaves unnamed must keep its value, as both limits then
            // equal the old value. One with the same name keeps it within the new range: an old 5
            // in a range of 0 to 4 becomes 4. A renamed one must show the new default.
            if (info.name.isEmpty() || info.name == names[(size_t) k])
                EXPECT_NEAR (p.getRealValue(), juce::jlimit (info.name.isEmpty() ? before[(size_t) k] : info.minimum, info.name.isEmpty() ? before[(size_t) k] : info.maximum, before[(size_t) k]), 1.0e-3f) << k;
            else
                EXPECT_NEAR (p.getRealValue(), info.defaultValue, 1.0e-3f) << k << " " << info.name;
        }
        // Lets the effect process audio with the new model before the next one is chosen.
        runBlocks (2);
    }
}
