/*
 * Tests the compressor's panel through real button clicks on a window, checking both what the
 * panel shows and what it writes to the processor. The fixture prepares the processor, show() puts
 * a panel on the window and waits until it is synced, and click() presses a button and pumps
 * messages until a condition holds. State travels both ways: clicks change atomics, parameters or
 * the settings tree on the processor, and values set on the processor have to reach the controls.
 * Some tests close a panel and build a second one on the same processor to see what outlives the
 * first. The rest cover layout, hit testing, history redraws and the drawing of a section box.
 */
#include "GraphTestSupport.h"

#include "UiSnapshot.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/DynamicsTestSupport.h"
#include "parameters/HostParameter.h"
#include "parameters/MidiParam.h"
#include "ui/effect_editors/CompressorUI.h"

#include <cmath>

using namespace tamberlo::test;
using C = CompressorProcessor;

namespace
{
class CompressorUITest : public GraphWindowTestWith<C>
{
protected:
    void SetUp() override
    {
        GraphWindowTestWith<C>::SetUp();
        // The base set-up runs first, so the processor is prepared on top of whatever the base
        // arranges.
        prepareEffect (*owner);
    }

    /** On a window, with its controls brought in line with the processor. */
    bool show (CompressorUI& panel)
    {
        // The && stops at the first failure, so the wait for syncing is skipped when the panel
        // could not be put on the window.
        return showOnWindow (panel, CompressorUI::fullWidth, CompressorUI::fullHeight)
               && pumpUntil ([&] { return panel.isSynced(); });
    }

    // triggerClick() posts the click as a message, so nothing has happened yet when it returns;
    // pumping delivers it. The condition has to be false beforehand, otherwise the wait could end
    // before the click has been handled and the test would prove nothing.
    static bool click (juce::Button& button, const std::function<bool()>& done)
    {
        button.triggerClick();
        return pumpUntil (done);
    }
};
} // namespace

TEST_F (CompressorUITest, ProcessorMakesItsPanelAtItsDefaultSize)
{
    std::unique_ptr<juce::Component> made (owner->createPanel());
    // The unique_ptr owns the component and this pointer only borrows it. A component of another
    // type gives null, and the assertion then ends the test before anything is read through it.
    auto* panel = dynamic_cast<CompressorUI*> (made.get());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getWidth(), CompressorUI::fullWidth);
    EXPECT_EQ (panel->getHeight(), CompressorUI::fullHeight);
    EXPECT_TRUE ((bool) panel->getProperties()["miniview"]);
    // The other tests index sliders by parameter index, so there has to be one entry per
    // parameter.
    ASSERT_EQ (panel->sliders.size(), owner->getNumParams());
    EXPECT_NE (panel->transferView, nullptr);
    EXPECT_EQ (panel->inputMeter.getSlider()->getParameter(), owner->getParam (C::preGainIndex));
    EXPECT_EQ (panel->outputMeter.getSlider()->getParameter(), owner->getParam (C::postGainIndex));
}

TEST_F (CompressorUITest, ViewTogglesExcludeEachOtherAndComeBackOnReopeningGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    {
        // This panel lives in the inner scope and is gone before the settings are read and the
        // second panel is built. What the second one shows must therefore come from state that
        // outlives the first.
        CompressorUI panel (owner.get());
        ASSERT_TRUE (show (panel));
        // An empty name stands for the history view, with neither toggle on: the threshold knob
        // shows, the curve and the sidechain box do not.
        EXPECT_EQ (panel.viewName(), "");
        EXPECT_FALSE (panel.transferView->isVisible());
        EXPECT_FALSE (panel.sidechainBox.isVisible());
        EXPECT_TRUE (panel.sliders[C::thresholdIndex]->isVisible());

        ASSERT_TRUE (click (panel.responseButton, [&] { return panel.viewName() == "Response"; }));
        EXPECT_TRUE (panel.transferView->isVisible());
        EXPECT_TRUE (panel.compressButton.isVisible());
        EXPECT_TRUE (panel.sliders[C::kneeIndex]->isVisible());

        // Input is pressed while Response is still on, so this checks that one view replaces the
        // other: the response button goes off and its controls disappear without a click of their
        // own.
        ASSERT_TRUE (click (panel.inputButton, [&] { return panel.viewName() == "Input"; }));
        EXPECT_FALSE (panel.responseButton.getToggleState());
        EXPECT_FALSE (panel.transferView->isVisible());
        EXPECT_FALSE (panel.compressButton.isVisible());
        EXPECT_TRUE (panel.sidechainBox.isVisible());
        EXPECT_TRUE (panel.eqGraph.isVisible());
        EXPECT_FALSE (panel.sliders[C::thresholdIndex]->isVisible());
        // Left/right: the link knob instead of the routing buttons.
        EXPECT_TRUE (panel.sliders[C::stereoLinkIndex]->isVisible());
        EXPECT_FALSE (panel.midByMidButton.isVisible());

        ASSERT_TRUE (click (panel.responseButton, [&] { return panel.viewName() == "Response"; }));
        EXPECT_FALSE (panel.inputButton.getToggleState());
        // A second click on the lit toggle returns to the history view instead of leaving the
        // response view on.
        ASSERT_TRUE (click (panel.responseButton, [&] { return panel.viewName().isEmpty(); }));
        EXPECT_FALSE (panel.transferView->isVisible());

        // The first panel is closed in the Input view, which differs from the view a fresh panel
        // opened in above, so restoring it can be told apart from simply starting at the default.
        ASSERT_TRUE (click (panel.inputButton, [&] { return panel.viewName() == "Input"; }));
        window.removeChildComponent (&panel);
    }
    // Both flags are checked because the views exclude each other: a leftover true in the second
    // would describe two views at once.
    EXPECT_TRUE ((bool) owner->getSettingsTree().getProperty ("viewInOpts"));
    EXPECT_FALSE ((bool) owner->getSettingsTree().getProperty ("viewRespOpts"));

    CompressorUI reopened (owner.get());
    ASSERT_TRUE (show (reopened));
    EXPECT_EQ (reopened.viewName(), "Input");
    EXPECT_TRUE (reopened.sidechainBox.isVisible());
}

TEST_F (CompressorUITest, ModePairsWriteTheirModeAndShowLitOnReopeningGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    // Pointers to members name a button without tying it to one panel, so the same case can press
    // it on the first panel and read it on the reopened one.
    struct Case
    {
        juce::TextButton CompressorUI::*first;
        juce::TextButton CompressorUI::*second;
        int mode;
    };
    const Case cases[] = {
        { &CompressorUI::compressButton, &CompressorUI::downButton, C::compressDown },
        { &CompressorUI::compressButton, &CompressorUI::upButton, C::compressUp },
        { &CompressorUI::expandButton, &CompressorUI::downButton, C::expandDown },
        { &CompressorUI::expandButton, &CompressorUI::upButton, C::expandUp },
    };
    for (const auto& c : cases)
    {
        // The starting mode below is 3 - mode, which relies on the numbers of opposite corners
        // adding up to three: a case for mode 1 starts from 2, and one for mode 0 starts from 3.
        SCOPED_TRACE (c.mode);
        // Start from the opposite corner so both clicks matter.
        owner->setCompressorMode (3 - c.mode);
        {
            CompressorUI panel (owner.get());
            ASSERT_TRUE (show (panel));
            ASSERT_TRUE (click (panel.responseButton, [&] { return panel.compressButton.isVisible(); }));
            // The first click settles one half of the mode, so it is judged by the button lighting
            // up. The processor holds the wanted mode only after the second click, which is why
            // the next wait reads the mode instead.
            ASSERT_TRUE (click (panel.*(c.first), [&] { return (panel.*(c.first)).getToggleState(); }));
            ASSERT_TRUE (click (panel.*(c.second), [&] { return owner->getCompressorMode() == c.mode; }));
            window.removeChildComponent (&panel);
        }
        CompressorUI reopened (owner.get());
        ASSERT_TRUE (show (reopened));
        EXPECT_TRUE ((reopened.*(c.first)).getToggleState());
        EXPECT_TRUE ((reopened.*(c.second)).getToggleState());
        // Each toggle state counts as 0 or 1. With the two expected buttons already checked as
        // lit, a sum of 2 proves that the other two are off.
        const int lit = (int) reopened.compressButton.getToggleState() + (int) reopened.expandButton.getToggleState()
                        + (int) reopened.upButton.getToggleState() + (int) reopened.downButton.getToggleState();
        EXPECT_EQ (lit, 2);
        // The panel is destroyed at the end of this pass, so it is taken off the window while both
        // still exist, leaving the window free for the next case.
        window.removeChildComponent (&reopened);
    }
}

TEST_F (CompressorUITest, RoutingButtonsWriteTheirSourceAndUntickingWritesNoneGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    CompressorUI panel (owner.get());
    ASSERT_TRUE (show (panel));
    ASSERT_TRUE (click (panel.inputButton, [&] { return panel.stereoButton.isVisible(); }));
    // The caption follows the routing mode: it begins with "Left " until the click turns mid/side
    // on and with "Mid " afterwards. The space in the prefix makes the whole first word count.
    EXPECT_TRUE (panel.stereoButton.getButtonText().startsWith ("Left "));
    ASSERT_TRUE (click (panel.stereoButton, [&] { return owner->useMidSideMode.load(); }));
    EXPECT_TRUE (panel.stereoButton.getButtonText().startsWith ("Mid "));
    EXPECT_TRUE (panel.midByMidButton.isVisible());
    EXPECT_FALSE (panel.sliders[C::stereoLinkIndex]->isVisible());

    // Ties a button to the processor's atomic it writes and to the value it writes there: 1 for
    // the two by-side buttons, 0 for the two by-mid ones.
    struct Case
    {
        juce::TextButton CompressorUI::*button;
        std::atomic<int> C::*source;
        int value;
    };
    const Case cases[] = {
        { &CompressorUI::midBySideButton, &C::midCompBy, 1 },
        { &CompressorUI::midByMidButton, &C::midCompBy, 0 },
        { &CompressorUI::sideBySideButton, &C::sideCompBy, 1 },
        { &CompressorUI::sideByMidButton, &C::sideCompBy, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        auto& button = panel.*(c.button);
        auto& source = (*owner).*(c.source);
        // 2 is the value for no source, matching neither button of a pair. It is stored straight
        // into the processor, so updateControls() has to carry it to the buttons before the first
        // click; otherwise a button left lit by an earlier case would be unticked instead of
        // ticked.
        source.store (2);
        panel.updateControls();
        ASSERT_FALSE (button.getToggleState());
        ASSERT_TRUE (click (button, [&] { return source.load() == c.value; }));
        EXPECT_TRUE (button.getToggleState());
        // The same button again: unticking must write 2 and not switch over to the other source of
        // the pair.
        ASSERT_TRUE (click (button, [&] { return source.load() == 2; }));
        EXPECT_FALSE (button.getToggleState());
    }
}

TEST_F (CompressorUITest, AutoSwitchesDisableReleaseKnobAndOutputFaderGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    CompressorUI panel (owner.get());
    ASSERT_TRUE (show (panel));
    // The control is fetched through a function on each use, and the casts give a knob and the
    // meter's fader one common type, so a single loop can check both.
    struct Case
    {
        int switchIndex;
        std::function<juce::Component*()> control;
    };
    const Case cases[] = {
        { C::autoReleaseIndex, [&] { return (juce::Component*) panel.sliders[C::releaseIndex]; } },
        { C::autoMakeupIndex, [&] { return (juce::Component*) panel.outputMeter.getSlider(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.switchIndex);
        // On comes before off, so the first pass waits for a control to become disabled and the
        // second for it to come back, which also leaves the switch off for the next case.
        for (const float on : { 1.0f, 0.0f })
        {
            owner->getParam (c.switchIndex)->setValueNormalised (on, true);
            // The control has to be the inverse of its switch: for 1.0 the right side is false and
            // the wait is for a disabled control, for 0.0 it is true. The panel follows the
            // parameter later, so the state is polled.
            ASSERT_TRUE (pumpUntil ([&] { return c.control()->isEnabled() == (on == 0.0f); }));
            EXPECT_TRUE (c.control()->isVisible());
        }
    }
}

// The detector's own buttons and box used to write their parameter with no gesture around it,
// so a host recording automation never saw the change.
TEST_F (CompressorUITest, TriggerSidechainAndSaturationWritesRunInOneHostGestureGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    CompressorUI panel (owner.get());
    ASSERT_TRUE (show (panel));
    // The Peak and Rms buttons belong to the response view, which has to be open before the cases
    // press them.
    ASSERT_TRUE (click (panel.responseButton, [&] { return panel.peakButton.isVisible(); }));

    struct Case
    {
        const char* name;
        int index;
        std::function<void()> act;
        float expected;
    };
    // The order matters for the last check of the test: Rms comes after Peak, so the detector ends
    // on Rms with its parameter at 0.
    const Case cases[] = {
        { "Peak", C::usePeakIndex, [&] { panel.peakButton.triggerClick(); }, 1.0f },
        { "Rms", C::usePeakIndex, [&] { panel.rmsButton.triggerClick(); }, 0.0f },
        { "sidechain", C::sidechainIndex, [&] { panel.sidechainBox.setSelectedItemIndex (1, juce::sendNotificationSync); }, 1.0f },
        { "main", C::sidechainIndex, [&] { panel.sidechainBox.setSelectedItemIndex (0, juce::sendNotificationSync); }, 0.0f },
        { "Tape", C::tanhSaturationIndex, [&] { panel.tapeButton.triggerClick(); }, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* p = owner->getParam (c.index);
        // The parameter is first moved to the other end of its range, 1 for an expected 0 and 0
        // for an expected 1, so that the action makes a real change for the host to hear.
        if (c.expected == 0.0f)
            p->setValueNormalised (1.0f, true);
        else
            p->setValueNormalised (0.0f, true);
        // Lets the panel take up the starting value before the listener is attached, so the later
        // counts describe the action and not this preparation.
        pumpMessages (20);
        HostGestures gestures;
        p->getHostParameter()->addListener (&gestures);
        c.act();
        // An EXPECT and not an ASSERT: leaving the test here would skip removeListener() and the
        // host parameter would keep a pointer to a listener that no longer exists. The exact float
        // comparison is sound because 0 and 1 have exact representations.
        EXPECT_TRUE (pumpUntil ([&] { return gestures.ended == 1 && p->getNormalisedValue() == c.expected; }));
        EXPECT_EQ (gestures.begun, 1);
        // No change may be reported before the gesture opens and at least one must be in before it
        // closes; together with the single begin and end, this puts the write inside one gesture.
        EXPECT_EQ (gestures.changesAtBegin, 0);
        EXPECT_GE (gestures.changesAtEnd, 1);
        p->getHostParameter()->removeListener (&gestures);
    }
    EXPECT_TRUE (owner->getParam (C::tanhSaturationIndex)->isActive());
    EXPECT_TRUE (panel.peakButton.getToggleState() == false && panel.rmsButton.getToggleState());
}

// Compares output level against input level, first with heavy compression and then with the
// detector signal sent to the output. The strong gain reduction is needed so that the two cases
// cannot be mistaken for each other.
TEST_F (CompressorUITest, AuditionMakesTheOutputTheDetectorSignalGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    CompressorUI panel (owner.get());
    ASSERT_TRUE (show (panel));
    owner->getParam (C::mixIndex)->setValueNormalised (1.0f, true);
    setReal (*owner, C::thresholdIndex, -60.0f);
    setReal (*owner, C::ratioIndex, 1.0f);
    setReal (*owner, C::kneeIndex, 0.0f);
    setReal (*owner, C::usePeakIndex, 1.0f);
    const auto signal = sine (1000.0, 0.5f);
    // Position starts from zero on each call, so both measurements are fed the same 24000 samples
    // of the sine and differ through the processor's settings.
    const auto outputDb = [&]
    {
        int position = 0;
        std::vector<std::vector<float>> out;
        runSignal (*owner, signal, 24000, position, &out);
        return toDecibels (rmsOf (out[0], 12000));
    };
    // The RMS of a sine is its amplitude divided by the square root of two: 0.5 gives about 0.354,
    // or about -9 dB. The compressed output therefore has to lie below about -19 dB.
    const float inputDb = toDecibels (0.5 / std::sqrt (2.0));
    const float compressed = outputDb();
    EXPECT_LT (compressed, inputDb - 10.0f);

    ASSERT_TRUE (click (panel.inputButton, [&] { return panel.auditionButton.isVisible(); }));
    ASSERT_TRUE (click (panel.auditionButton, [&] { return owner->auditionDetector.load(); }));
    // With audition on, the output is back within 1 dB of the input although the compressor
    // settings are unchanged, so what is heard is the signal before gain reduction.
    EXPECT_NEAR (outputDb(), inputDb, 1.0f);
    ASSERT_TRUE (click (panel.auditionButton, [&] { return ! owner->auditionDetector.load(); }));
}

TEST_F (CompressorUITest, LayoutOfEachViewAndTheSmallViewGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    CompressorUI panel (owner.get());
    ASSERT_TRUE (show (panel));
    // The layout counts in twelfths of the width, by integer division, so the expected positions
    // have to be computed with the same rounding.
    const int w = CompressorUI::fullWidth, h = CompressorUI::fullHeight, u = w / 12;
    EXPECT_EQ (panel.historyGraph.getBounds(), juce::Rectangle<int> (u, 0, w - 2 * u, h));
    // The history view's knobs sit on the graph's bottom edge, meeting at the centre line.
    EXPECT_EQ (panel.sliders[C::ratioIndex]->getRight(), w / 2);
    EXPECT_EQ (panel.sliders[C::attackIndex]->getX(), w / 2);
    EXPECT_EQ (panel.sliders[C::thresholdIndex]->getBottom(), h - 4);
    paintAndSnapshot (panel, "compressor-panel-history");

    ASSERT_TRUE (click (panel.responseButton, [&] { return panel.transferView->isVisible(); }));
    const auto graph = panel.historyGraph.getBounds();
    // The graph keeps its sides but gives up 84 pixels at the bottom, compared with the full
    // height of the history view.
    EXPECT_EQ (graph, juce::Rectangle<int> (u, 0, w - 2 * u, h - 84));
    const auto curve = panel.transferView->getBounds();
    EXPECT_EQ (curve.getX(), graph.getX() + 20);
    // levelToY() counts from the graph's own top, so the graph's y is added to compare in panel
    // coordinates. The curve must span the levels 0 to -60 on the same scale; one pixel of
    // tolerance covers rounding to whole pixel bounds.
    EXPECT_NEAR (curve.getY(), graph.getY() + panel.historyGraph.levelToY (0.0f), 1.0f);
    EXPECT_NEAR (curve.getBottom(), graph.getY() + panel.historyGraph.levelToY (-60.0f), 1.0f);
    EXPECT_EQ (panel.compressButton.getX(), 3 * w / 4);
    EXPECT_LE (panel.rmsButton.getRight(), w);
    EXPECT_LE (panel.rmsButton.getBottom(), h);
    paintAndSnapshot (panel, "compressor-panel-response");

    ASSERT_TRUE (click (panel.inputButton, [&] { return panel.eqGraph.isVisible(); }));
    EXPECT_EQ (panel.historyGraph.getHeight(), 2 * h / 3);
    EXPECT_EQ (panel.eqGraph.getX(), 3 * u + 4);
    EXPECT_LE (panel.eqBandControls.getBottom(), h);
    // Both bounds are relative to the panel, so the button can be checked to lie over the graph.
    EXPECT_TRUE (panel.eqGraph.getBounds().contains (panel.eqButton.getBounds()));
    EXPECT_FALSE (panel.softButton.isVisible());
    EXPECT_FALSE (panel.shaperLED.isVisible());
    paintAndSnapshot (panel, "compressor-panel-input");

    // Smaller than the full size: the history over the whole area, the curve in front.
    window.setSize (500, 300);
    panel.setBounds (0, 0, 500, 300);
    // The graph starts 17 pixels left of the panel and is 517 wide, so its right edge still lands
    // on 500.
    EXPECT_EQ (panel.historyGraph.getBounds(), juce::Rectangle<int> (-17, 0, 517, 300));
    EXPECT_TRUE (panel.transferView->isVisible());
    // Rounded down to a whole pixel; the curve starts at this level 0 line and its height of 300 -
    // y0 takes it exactly to the panel's bottom.
    const int y0 = (int) panel.historyGraph.levelToY (0.0f);
    EXPECT_EQ (panel.transferView->getBounds(), juce::Rectangle<int> (0, y0, 500, 300 - y0));
    // Children with a higher index are drawn later, so this is what puts the curve in front of the
    // history.
    EXPECT_GT (panel.getIndexOfChildComponent (panel.transferView.get()), panel.getIndexOfChildComponent (&panel.historyGraph));
    paintAndSnapshot (panel, "compressor-panel-small");

    // Below the least size the last layout stays.
    panel.setBounds (0, 0, 100, 80);
    EXPECT_EQ (panel.historyGraph.getBounds(), juce::Rectangle<int> (-17, 0, 517, 300));
}

TEST_F (CompressorUITest, ThresholdChangeFromTheHostAsksForAFullHistoryRedrawGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    CompressorUI panel (owner.get());
    ASSERT_TRUE (show (panel));
    // Rendering is repeated until the request is clear. Without this a request left from opening
    // the panel would satisfy the last check even if the threshold change did nothing.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                panel.historyGraph.renderHistory (true);
                                return ! panel.historyGraph.history.fullRedraw; }));
    // Unpainted, nothing clears the request before the check sees it.
    panel.historyGraph.setVisible (false);
    owner->getParam (C::thresholdIndex)->setValueNormalised (0.123f, true);
    EXPECT_TRUE (pumpUntil ([&] { return panel.historyGraph.history.fullRedraw; }));
}

// Needs neither the fixture nor a window, since the box is drawn straight into an image. The
// colours are not passed as arguments, so they are set on a bare component handed to the drawing
// function.
TEST (CompressorSectionBox, DrawsTheTitleBandAndItsBottomLine)
{
    juce::Component owner;
    owner.setColour (10020, juce::Colours::red);
    owner.setColour (10001, juce::Colours::blue);
    owner.setColour (10006, juce::Colours::white);
    owner.setColour (10008, juce::Colours::yellow);
    const auto image = drawAndSnapshot (120, 30, "section-box", [&] (juce::Graphics& g)
                                        { drawSectionBox (g, owner, "Mode", 10, 5, 100, 15); });
    // Reddest at the top centre, bluer at the corner, nothing outside, the line at the bottom.
    const auto centre = image.getPixelAt (60, 6), corner = image.getPixelAt (11, 6);
    // Comparing the two pixels with each other checks the direction of the shading without fixing
    // exact colour values.
    EXPECT_GT (centre.getRed(), corner.getRed());
    EXPECT_GT (corner.getBlue(), centre.getBlue());
    EXPECT_EQ (image.getPixelAt (5, 10).getAlpha(), 0);
    // The box starts at y 5 and is 15 high, so row 20 is its bottom edge. Pure red and pure blue
    // contain no green, so green here has to come from the white or the yellow.
    EXPECT_GT (image.getPixelAt (40, 20).getGreen(), 60);
}

// The knobs and the transfer curve lie over the history graph: a press at a shown knob's centre
// reaches that knob in each view, and the view toggles draw their icons.
TEST_F (CompressorUITest, KnobsAndTransferCurveTakePressesAtTheirCentresGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    CompressorUI panel (owner.get());
    ASSERT_TRUE (show (panel));

    // The knob's centre is converted to panel coordinates and the panel is asked what lies there.
    // A knob may have child components that take the press, so a hit on a descendant counts too; a
    // miss gives null, which isParentOf() answers with false.
    const auto reaches = [&] (juce::Component& c)
    {
        auto* hit = panel.getComponentAt (panel.getLocalPoint (&c, c.getLocalBounds().getCentre()));
        return hit == &c || c.isParentOf (hit);
    };
    struct View
    {
        const char* name;
        juce::Button* toggle;
        std::vector<int> knobs;
        bool curve;
    };
    // The history view comes first because the panel opens in it and no toggle is pressed for it.
    // The response view comes last and stays on for the icon checks after the loop.
    const View views[] = {
        { "history", nullptr, { C::thresholdIndex, C::ratioIndex, C::attackIndex, C::releaseIndex }, false },
        { "response", &panel.responseButton, { C::thresholdIndex, C::ratioIndex, C::attackIndex, C::releaseIndex, C::kneeIndex, C::lookaheadIndex }, true },
    };
    for (const auto& view : views)
    {
        SCOPED_TRACE (view.name);
        if (view.toggle != nullptr)
            ASSERT_TRUE (click (*view.toggle, [&]
                                { return panel.transferView->isVisible(); }));
        for (int index : view.knobs)
        {
            // isShowing() also needs the parents to be visible and on screen. A hidden knob could
            // not be hit, so this separates a knob missing from the view from one covered by
            // something else.
            ASSERT_TRUE (panel.sliders[index]->isShowing()) << index;
            EXPECT_TRUE (reaches (*panel.sliders[index])) << panel.sliders[index]->getName();
        }
        if (view.curve)
            EXPECT_TRUE (reaches (*panel.transferView));
    }

    // The response toggle is on, the input one off: both states show their icon.
    for (auto* toggle : { &panel.responseButton, &panel.inputButton })
    {
        auto* path = dynamic_cast<juce::DrawablePath*> (toggle->getCurrentImage());
        ASSERT_NE (path, nullptr) << toggle->getName();
        // An icon with an empty path would still be a valid drawable but would paint nothing, so
        // the path's bounds are checked as well.
        EXPECT_FALSE (path->getPath().getBounds().isEmpty()) << toggle->getName();
    }
}
