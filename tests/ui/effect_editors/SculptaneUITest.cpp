/*
 * Checks the Sculptane editor against a real processor, reading results from the panel's own
 * members and from the processor's parameters and state. Tests whose names end in Gui need a
 * display and go through show(), which waits for the controls to match the processor before
 * anything is clicked or dragged. The rest build the panel without a window and call its layout,
 * mouse or decay code directly. Clicks and window moves take effect through the message loop, so
 * state is set before the panel is built or shown, and results are awaited by pumping messages.
 */
#include "GraphTestSupport.h"

#include "UiSnapshot.h"
#include "effects/dynamics/DynamicsTestSupport.h"
#include "effects/dynamics/SculptaneAP.h"
#include "parameters/Curve.h"
#include "parameters/HostParameter.h"
#include "parameters/MidiParam.h"
#include "shell/WindowDriving.h"
#include "ui/effect_editors/SculptaneUI.h"

using namespace tamberlo::test;
using S = SculptaneAP;

namespace
{
class SculptaneUITest : public GraphWindowTestWith<S>
{
protected:
    /** On a window, with its controls brought in line with the processor. */
    bool show (SculptaneUI& panel)
    {
        // The order matters: pumping starts only once the window is up, and a window that fails to
        // show returns false at once instead of waiting for a sync.
        return showOnWindow (panel, SculptaneUI::defaultWidth, SculptaneUI::defaultHeight)
               && pumpUntil ([&] { return panel.isSynced(); });
    }

    // Both values are normalised, 0 to 1. Nothing here keeps them apart: one strip case sets both
    // to 0 on purpose.
    void setEdges (float lo, float hi)
    {
        owner->getParam (S::loCrossoverIndex)->setValueNormalised (lo, true);
        owner->getParam (S::hiCrossoverIndex)->setValueNormalised (hi, true);
    }

    // Read from the processor, not the strip, so a check passes only if the drag reached the
    // parameters.
    float lo() const { return owner->getParam (S::loCrossoverIndex)->getNormalisedValue(); }
    float hi() const { return owner->getParam (S::hiCrossoverIndex)->getNormalisedValue(); }

    void drag (SculptaneUI::FFTBand& band, juce::Point<float> from, juce::Point<float> to)
    {
        band.mouseDown (mouseAt (band, from, from, false));
        band.mouseDrag (mouseAt (band, to, from, true));
        band.mouseUp (mouseAt (band, to, from, true));
    }
};
} // namespace

TEST_F (SculptaneUITest, ProcessorMakesItsPanelWithTheFloatingPanelsInPlace)
{
    // The caller owns the returned component. It arrives as a plain juce::Component, so the cast
    // below also proves which editor was made.
    std::unique_ptr<juce::Component> made (owner->createPanel());
    auto* panel = dynamic_cast<SculptaneUI*> (made.get());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getWidth(), 700);
    EXPECT_EQ (panel->getHeight(), 450);
    EXPECT_TRUE ((bool) panel->getProperties()["miniview"]);
    ASSERT_EQ (panel->sliders.size(), owner->getNumParams());
    EXPECT_EQ (panel->morph.getPosition(), juce::Point<int> (226, 371));
    EXPECT_EQ (panel->controls.getPosition(), juce::Point<int> (354, 371));
    EXPECT_EQ (panel->inMeter.getSlider()->getParameter(), owner->getParam (S::preGainIndex));
    EXPECT_EQ (panel->outMeter.getSlider()->getParameter(), owner->getParam (S::postGainIndex));
}

TEST_F (SculptaneUITest, FullLayoutFromSevenHundredByFourHundredElseCompact)
{
    SculptaneUI panel (owner.get());
    struct Case
    {
        int w, h;
        bool full;
    };
    // Both limits must hold for the full layout: 699 x 450 fails on width alone and 800 x 399 on
    // height alone, while 700 x 400 sits exactly on both.
    for (const auto& c : { Case { 700, 450, true }, Case { 700, 400, true }, Case { 900, 600, true }, Case { 699, 450, false },
                           Case { 800, 399, false }, Case { 300, 200, false } })
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        panel.setSize (c.w, c.h);
        const auto& history = panel.history;
        if (c.full)
        {
            // The rightmost 60 px hold the two meters, 30 px apart, and the limiter control. At
            // 700 wide the column starts at 640, strip and history are 636 wide, and the graph is
            // 636 * 2 / 3 = 424.
            const int col = c.w - 60;
            EXPECT_EQ (panel.fftBand.getBounds(), juce::Rectangle<int> (0, 0, col - 4, 30));
            EXPECT_EQ (history.getBounds(), juce::Rectangle<int> (0, 38, col - 4, c.h - 34));
            EXPECT_EQ (panel.inMeter.getX(), col);
            EXPECT_EQ (panel.outMeter.getX(), col + 30);
            EXPECT_EQ (panel.limiterControl.getRight(), c.w);
            EXPECT_EQ (panel.limiterControl.getBottom(), c.h);
            // The curve graph spans the history's 0 to -60 dB.
            EXPECT_NEAR (panel.graph.getY(), history.getY() + history.levelToY (0.0f), 1.0f);
            // levelToY counts from the history's own top, so the history's y is added to compare
            // with the graph in panel coordinates.
            EXPECT_NEAR (panel.graph.getBottom(), history.getY() + history.levelToY (-60.0f), 1.0f);
            EXPECT_EQ (panel.graph.getWidth(), history.getWidth() * 2 / 3);
        }
        else
        {
            // The compact layout leaves the right column where it was, so its bounds are kept and
            // resized() is called directly for a second pass that must not move it.
            const auto columnBefore = panel.limiterControl.getBounds();
            panel.resized();
            // The history starts 17 px left of the panel and is 17 px wider, so its right edge
            // still lands on the panel's.
            EXPECT_EQ (history.getBounds(), juce::Rectangle<int> (-17, 0, c.w + 17, c.h));
            EXPECT_EQ (panel.graph.getWidth(), c.w);
            EXPECT_EQ (panel.graph.getBottom(), c.h);
            EXPECT_EQ (panel.limiterControl.getBounds(), columnBefore);
        }
    }
}

TEST_F (SculptaneUITest, MorphOffSelectsBankAAndDisablesTheBankButtonsGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    // Bank B together with morphing off is a state the panel has to resolve, so both are set
    // before it exists.
    owner->setBankB (true);
    owner->setStateProperty ("morphEnabled", false);
    SculptaneUI panel (owner.get());
    EXPECT_TRUE (panel.morph.bButton.getToggleState()) << "nothing changes before the panel can paint";
    ASSERT_TRUE (show (panel));
    EXPECT_TRUE (pumpUntil ([&] { return panel.graph.bank == 0; }));
    EXPECT_TRUE (panel.morph.aButton.getToggleState());
    EXPECT_FALSE (panel.morph.bButton.getToggleState());
    EXPECT_FALSE (panel.morph.aButton.isEnabled());
    EXPECT_FALSE (panel.morph.bButton.isEnabled());
    // The fallback is true, so a missing property fails too: the panel must have written false.
    EXPECT_FALSE ((bool) owner->getStateProperty ("bankB", true));
    EXPECT_FALSE (owner->isBankB());
}

// Bank A passes levels through, bank B puts out a flat -30 dB; a steady 1 kHz tone at -20 dB
// through the panel's own effect gets 0 dB of gain from A and -10 dB from B.
TEST_F (SculptaneUITest, BankBWithMorphingOnSwitchesTheGraphAndTheSoundGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    prepareEffect (*owner);
    owner->getEnabledParam().setRealValue (1.0f);
    SculptaneUI panel (owner.get());
    ASSERT_TRUE (show (panel));
    // triggerClick only posts a message, and a disabled button ignores it. The bank buttons must
    // therefore be enabled before the clicks further down.
    panel.morph.enabledButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return panel.morph.bButton.isEnabled(); }));
    EXPECT_TRUE ((bool) owner->getStateProperty ("morphEnabled", false));
    EXPECT_TRUE (owner->getParam (S::morphIndex)->isActive());

    for (int bank : { 0, 1 })
    {
        auto& curve = owner->curves[(size_t) bank];
        // Held across the clear and both adds, so another holder of the lock can't see an empty or
        // one-point curve. It is released at the end of each round, before the tables are rebuilt.
        const juce::ScopedLock sl (curve.points.getLock());
        curve.points.clear();
        for (const float v : { 0.0f, 1.0f })
        {
            auto* p = new CurvePoint();
            p->x = v;
            // Bank A's points (0, 0) and (1, 1) return the input level; bank B's (0, 0.5) and (1,
            // 0.5) give the same output for every input.
            p->y = bank == 0 ? v : 0.5f;
            p->curveType = CurvePoint::linear;
            curve.points.add (p);
        }
    }
    // The points were edited directly, so both gain tables are rebuilt by hand before any gain is
    // read.
    owner->rebuildGainTable (0);
    owner->rebuildGainTable (1);
    constexpr float toneAmplitude = 0.1f;
    // The second argument is the morph position, 0 for bank A and 1 for bank B. An amplitude of
    // 0.1 is 20 * log10 (0.1) = -20 dB.
    const float gainA = owner->getGainForLevel (toneAmplitude, 0.0f), gainB = owner->getGainForLevel (toneAmplitude, 1.0f);
    ASSERT_NEAR (gainA, 0.0f, 0.1f);
    ASSERT_NEAR (gainB, -10.0f, 0.1f);
    // Measures afresh at each call. The 1.5 dB tolerance is far below the 10 dB between the banks,
    // so one can't pass for the other.
    const auto blocksGainDb = [&] { return effectToneGainDb (*owner, 1000.0, dynamicsRate, toneAmplitude); };
    EXPECT_NEAR (blocksGainDb(), gainA, 1.5) << "bank A before any click";

    auto* morphAmount = owner->getParam (S::morphIndex);
    struct Click
    {
        juce::Button* button;
        int bank;
        float gain;
    };
    // Bank A is selected at the start, so B comes first and each click has a real switch to make.
    for (const auto& click : { Click { &panel.morph.bButton, 1, gainB }, Click { &panel.morph.aButton, 0, gainA } })
    {
        SCOPED_TRACE (click.button->getName());
        HostGestures gestures;
        morphAmount->getHostParameter()->addListener (&gestures);
        click.button->triggerClick();
        EXPECT_TRUE (pumpUntil ([&] { return panel.graph.bank == click.bank; }));
        // The fallback is the opposite of the expected value, so an unwritten property fails for
        // either bank.
        EXPECT_EQ ((bool) owner->getStateProperty ("bankB", click.bank == 0), click.bank == 1);
        EXPECT_EQ (owner->isBankB(), click.bank == 1) << "the audio thread's copy follows";
        EXPECT_EQ (morphAmount->getNormalisedValue(), (float) click.bank);
        EXPECT_EQ (gestures.begun, 1);
        EXPECT_EQ (gestures.ended, 1);
        // The listener lives only for this round and must be detached before it goes out of scope.
        // The checks above are EXPECTs, so a failure still reaches this line.
        morphAmount->getHostParameter()->removeListener (&gestures);
        EXPECT_NEAR (blocksGainDb(), click.gain, 1.5) << "the blocks take the chosen bank's gain";
    }
}

// The floating panels dragged by their title strips with the pointer, as the X server hands
// the moves over: each follows the pointer step by step and, dragged past an edge, stops there
// with all of it inside the editor, in front of the graphs.
TEST_F (SculptaneUITest, FloatingPanelsFollowTheirDragAndStayInsideTheEditorGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    SculptaneUI panel (owner.get());
    ASSERT_TRUE (show (panel));
    struct Case
    {
        const char* name;
        juce::Component* floating;
        juce::Point<int> by, expected; // from the start at (226, 371) or (354, 371)
    };
    // Moves that fit add up plainly: 226 - 150 = 76 and 371 - 250 = 121. Moves that don't are
    // stopped by the panel's size: 226 + 900 would be 1126, but a 120 px wide panel stops at 580.
    const Case cases[] = {
        { "morph up and left", &panel.morph, { -150, -250 }, { 76, 121 } },
        { "controls up and left", &panel.controls, { -300, -200 }, { 54, 171 } },
        { "morph past the right and bottom", &panel.morph, { 900, 300 }, { 700 - 120, 450 - 75 } },
        { "controls past the left and top", &panel.controls, { -800, -600 }, { 0, 0 } },
        { "controls past the right", &panel.controls, { 500, -100 }, { 700 - 200, 271 } },
    };
    const juce::Rectangle<int> editor (0, 0, SculptaneUI::defaultWidth, SculptaneUI::defaultHeight);
    const juce::Point<int> grip (60, 8); // on the title, clear of the panels' controls
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        panel.morph.setTopLeftPosition (226, 371);
        panel.controls.setTopLeftPosition (354, 371);
        const auto start = c.floating->getPosition();
        const auto from = panel.localPointToGlobal (start + grip);
        // getComponentAt returns the innermost component, so this fails if a child control covers
        // the grip and would take the press instead.
        ASSERT_EQ (panel.getComponentAt (start + grip), c.floating) << "the title strip is the panel's own";
        pressAt (window, from);
        // Half way and all the way; the half way step is still inside for every case.
        const auto half = from + c.by / 2;
        sendMouse (window, half, true);
        // Checked only where the whole panel fits at half way. Morph moved by (-75, -125) to (151,
        // 246) does; moved by (450, 150) to (676, 521) it doesn't, and only its final position
        // counts.
        if (editor.contains (start + c.by / 2) && editor.contains (c.floating->getBounds().withPosition (start + c.by / 2)))
            EXPECT_EQ (c.floating->getPosition(), start + c.by / 2) << "follows the pointer";
        sendMouse (window, from + c.by, true);
        releaseAt (window, from + c.by);
        EXPECT_EQ (c.floating->getPosition(), c.expected);
        EXPECT_TRUE (editor.contains (c.floating->getBounds())) << c.floating->getBounds().toString();
        EXPECT_EQ (c.floating->getParentComponent(), &panel);
        // A higher child index means nearer the front.
        EXPECT_GT (panel.getIndexOfChildComponent (c.floating), panel.getIndexOfChildComponent (&panel.history));
        EXPECT_GT (panel.getIndexOfChildComponent (c.floating), panel.getIndexOfChildComponent (&panel.graph));
    }
}

TEST_F (SculptaneUITest, PeakAndRmsWriteInOneHostGestureGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    SculptaneUI panel (owner.get());
    ASSERT_TRUE (show (panel));
    auto* p = owner->getParam (S::usePeakIndex);
    for (auto [button, expected] : { std::pair<juce::Button*, float> { &panel.peakButton, 1.0f }, { &panel.rmsButton, 0.0f } })
    {
        SCOPED_TRACE (button->getName());
        // Starting from the opposite value gives the click something to change. The write and the
        // pumping come before the listener is attached, so neither counts towards the gesture.
        p->setValueNormalised (1.0f - expected, true);
        pumpMessages (20);
        HostGestures gestures;
        p->getHostParameter()->addListener (&gestures);
        button->triggerClick();
        EXPECT_TRUE (pumpUntil ([&] { return gestures.ended == 1 && p->getNormalisedValue() == expected; }));
        EXPECT_EQ (gestures.begun, 1);
        // No change before the gesture begins and at least one by its end places the write inside
        // it.
        EXPECT_EQ (gestures.changesAtBegin, 0);
        EXPECT_GE (gestures.changesAtEnd, 1);
        p->getHostParameter()->removeListener (&gestures);
        EXPECT_EQ (panel.peakButton.getToggleState(), expected == 1.0f);
        EXPECT_EQ (panel.rmsButton.getToggleState(), expected == 0.0f);
    }
}

TEST_F (SculptaneUITest, StripEdgesKeepApartWithinRangeAndUpNarrowsTheBand)
{
    SculptaneUI panel (owner.get());
    auto& band = panel.fftBand;
    const float w = (float) band.getWidth();
    ASSERT_GT (w, 100.0f);
    struct Case
    {
        const char* name;
        float lo, hi;
        float fromX, dx, dy;
        float expectLo, expectHi;
    };
    // fromX chooses what is grabbed: a point on an edge takes that edge, one between them the
    // whole band. An edge stops 0.01 short of the other, hence 0.49 against 0.5. Dragging 40 px up
    // moves each edge in by 0.1, from 0.2 and 0.6 to 0.3 and 0.5.
    const Case cases[] = {
        { "left edge past the right", 0.2f, 0.5f, 0.2f * w, w, 0.0f, 0.49f, 0.5f },
        { "left edge below 0", 0.2f, 0.5f, 0.2f * w, -w, 0.0f, 0.0f, 0.5f },
        { "right edge past 1", 0.2f, 0.5f, 0.5f * w, w, 0.0f, 0.2f, 1.0f },
        { "right edge onto the left", 0.2f, 0.5f, 0.5f * w, -w, 0.0f, 0.2f, 0.21f },
        { "band sideways", 0.2f, 0.5f, 0.35f * w, 0.1f * w, 0.0f, 0.3f, 0.6f },
        { "band up narrows", 0.2f, 0.6f, 0.4f * w, 0.0f, -40.0f, 0.3f, 0.5f },
        { "band down widens", 0.2f, 0.6f, 0.4f * w, 0.0f, 40.0f, 0.1f, 0.7f },
        // With the right edge at its minimum the left edge has no room: it stays at 0.
        { "left edge with the right at its minimum", 0.0f, 0.0f, 0.0f, 0.3f * w, 0.0f, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setEdges (c.lo, c.hi);
        HostGestures loGestures, hiGestures;
        owner->getParam (S::loCrossoverIndex)->getHostParameter()->addListener (&loGestures);
        owner->getParam (S::hiCrossoverIndex)->getHostParameter()->addListener (&hiGestures);
        const juce::Point<float> from (c.fromX, 15.0f);
        band.mouseDown (mouseAt (band, from, from, false));
        // Both steps are offsets from the press, so they must not add up: sideways, 0.05 and then
        // 0.1 has to end at 0.3, not 0.35.
        band.mouseDrag (mouseAt (band, from + juce::Point<float> (c.dx * 0.5f, c.dy * 0.5f), from, true));
        band.mouseDrag (mouseAt (band, from + juce::Point<float> (c.dx, c.dy), from, true));
        band.mouseUp (mouseAt (band, from + juce::Point<float> (c.dx, c.dy), from, true));
        EXPECT_NEAR (lo(), c.expectLo, 0.002f);
        EXPECT_NEAR (hi(), c.expectHi, 0.002f);
        EXPECT_GE (lo(), 0.0f);
        EXPECT_LE (hi(), 1.0f);
        // The case that starts with both edges at 0 has no gap to keep and is left out.
        if (c.hi - c.lo >= 0.01f)
            EXPECT_GE (hi() - lo(), 0.01f - 1.0e-4f);
        // One gesture per moved edge, however many drag steps.
        EXPECT_LE (loGestures.begun, 1);
        EXPECT_EQ (loGestures.begun, loGestures.ended);
        // The case's name decides the count: names starting with "left" expect no gesture on the
        // right edge, the others exactly one. Renaming a case can change what is checked.
        EXPECT_EQ (hiGestures.begun, 1 - (int) (std::string (c.name).rfind ("left", 0) == 0));
        EXPECT_EQ (hiGestures.begun, hiGestures.ended);
        owner->getParam (S::loCrossoverIndex)->getHostParameter()->removeListener (&loGestures);
        owner->getParam (S::hiCrossoverIndex)->getHostParameter()->removeListener (&hiGestures);
    }
}

TEST_F (SculptaneUITest, HeldSpectrumValuesFallBySixtySixHundredthsPerRepaint)
{
    SculptaneUI panel (owner.get());
    auto& band = panel.fftBand;
    // One held value per 6 px of strip width, rounded down.
    ASSERT_EQ (band.peakHold.size(), (size_t) (band.getWidth() / 6));
    // The decay multiplies: 1000 falls to 660, then to 435.6. The first and last entries are
    // checked in turn, so both ends of the array must fall.
    std::fill (band.peakHold.begin(), band.peakHold.end(), 1000.0f);
    band.updatePeaks();
    EXPECT_FLOAT_EQ (band.peakHold.front(), 660.0f);
    band.updatePeaks();
    EXPECT_FLOAT_EQ (band.peakHold.back(), 1000.0f * 0.66f * 0.66f);
}

TEST_F (SculptaneUITest, PaintsTheFullPanelGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    SculptaneUI panel (owner.get());
    ASSERT_TRUE (show (panel));
    // On a 636 px strip these edges lie near x = 191 and x = 445, so the pixel at 20 falls left of
    // the band and the one at 318 inside it.
    setEdges (0.3f, 0.7f);
    const auto image = paintAndSnapshot (panel, "sculptane-panel");
    EXPECT_EQ (image.getWidth(), 700);
    // The dimmed region left of the band differs from the band itself.
    const auto outside = image.getPixelAt (20, 10), inside = image.getPixelAt ((int) (0.5f * panel.fftBand.getWidth()), 10);
    EXPECT_NE (outside.getARGB(), inside.getARGB());
}
