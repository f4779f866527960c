/*
 * Drives the modulator editors without a window: a test builds a modulator and its editor, sets a
 * size, feeds hand-made mouse events straight to a child component and reads the modulator back.
 * Positions are local to that child, so the size has to be set before widths and heights are read
 * for a drag. Timers and strokes are run by direct calls, while button clicks are posted and need
 * the message queue pumped. One test also paints the editor of seven modulator kinds in two
 * states.
 */
#include "core/processor/InternalPlugin.h"
#include "support/MessagePump.h"
#include "ui/UiSnapshot.h"

#include "ui/modulation/ADSRModUI.h"
#include "ui/modulation/AudioModUI.h"
#include "ui/modulation/BlankModUI.h"
#include "ui/modulation/CurveModUI.h"
#include "ui/modulation/EnvFollModUI.h"
#include "ui/modulation/SeqModUI.h"
#include "ui/modulation/WaveGenModUI.h"

#include <gtest/gtest.h>

#include <typeinfo>

using namespace tamberlo::test;

namespace mod_editors_test
{
// Builds a left-button event at p for a press that began at down. The drag distance follows from
// these two points, so a drag must keep passing the original press point.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::Point<float> down)
{
    const auto now = juce::Time::getCurrentTime();
    // Event time and press time are the same value, so the press seems to last no time. The last
    // argument marks the event as dragged once p differs from down.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
                             0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now, 1, p != down);
}

// Sends one press, one drag event per point and one release at the last point. An empty path makes
// a plain click, since the release then falls on the press point.
void drag (juce::Component& c, juce::Point<float> from, std::initializer_list<juce::Point<float>> path)
{
    c.mouseDown (mouseAt (c, from, from));
    auto last = from;
    for (auto p : path)
    {
        c.mouseDrag (mouseAt (c, p, from));
        last = p;
    }
    c.mouseUp (mouseAt (c, last, from));
}

TEST (ModulatorEditors, EveryKindGivesItsEditorAndPaintsInTwoStates)
{
    struct Case
    {
        int kind;
        // A reference, because std::type_info cannot be copied.
        const std::type_info& editor;
        const char* name;
    };
    const Case cases[] = {
        { AutoMod::none, typeid (BlankModUI), "BlankModUI" },
        { AutoMod::lfo, typeid (WaveGenModUI), "WaveGenModUI" },
        { AutoMod::envelopeFollower, typeid (EnvFollModUI), "EnvFollModUI" },
        { AutoMod::adsr, typeid (ADSRModUI), "ADSRModUI" },
        { AutoMod::sequencer, typeid (SeqModUI), "SeqModUI" },
        { AutoMod::curve, typeid (CurveModUI), "CurveModUI" },
        { AutoMod::audioRate, typeid (AudioModUI), "AudioModUI" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto mod = InternalPlugin::createModulatorOfKind (c.kind);
        // The editor is declared after its modulator, so it is destroyed first at the end of each
        // pass.
        std::unique_ptr<juce::Component> editor (mod->createEditor());
        // Must stop here on null: the typeid below dereferences the editor, which it needs to do
        // to see the dynamic type.
        ASSERT_NE (editor, nullptr);
        EXPECT_TRUE (typeid (*editor) == c.editor);
        editor->setSize (242, 186);
        paintAndSnapshot (*editor, juce::String (c.name) + "-default");

        // Non-default: every parameter of the modulator at three quarters, disabled.
        for (auto* child : editor->getChildren())
            if (auto* slider = dynamic_cast<BW_Slider*> (child); slider != nullptr && slider->getParameter() != nullptr)
                slider->getParameter()->setValueNormalised (0.75f, true);
        // The loop above reached the sliders that are direct children and have a parameter. The
        // smaller size that follows makes the second picture differ in layout as well as in
        // values.
        mod->setEnabled (false);
        editor->setSize (120, 80);
        paintAndSnapshot (*editor, juce::String (c.name) + "-changed");
    }
}

TEST (AudioModUI, ShapeClicksCycleThePresetsAndADragCoversTheRange)
{
    AudioMod::Ptr follower (new AudioMod());
    AudioModUI ui (follower.get());
    ui.setSize (240, 160);
    auto& shape = ui.shape;
    // The clicks below press at x = 3 and the drag uses the full width, so a collapsed shape would
    // make both meaningless.
    ASSERT_GE (shape.getWidth(), 10);

    struct Click
    {
        float from, to;
    };
    // 40 is nearest "Smooth", so the next is "Bloom"; -50 ties "Punch" and "Smooth": "Punch" wins.
    for (const auto& c : { Click { 40.0f, 100.0f }, Click { -50.0f, 0.0f }, Click { 100.0f, -100.0f } })
    {
        // The third case starts on the last preset, 100, and wraps round to the first, -100.
        follower->shapeParam.setRealValue (c.from);
        drag (shape, { 3.0f, 10.0f }, {});
        EXPECT_FLOAT_EQ (follower->shapeParam.getRealValue(), c.to) << c.from;
    }

    follower->shapeParam.setValueNormalised (0.0f, true);
    const auto w = (float) shape.getWidth();
    // The events are sent one by one instead of through drag(), so that the gesture can be checked
    // between press and release. Moving right by the full width takes the value from 0 to 1.
    shape.mouseDown (mouseAt (shape, { 0.0f, 30.0f }, { 0.0f, 30.0f }));
    EXPECT_TRUE (follower->shapeParam.isGestureActive());
    shape.mouseDrag (mouseAt (shape, { w, 60.0f }, { 0.0f, 30.0f }));
    EXPECT_FLOAT_EQ (follower->shapeParam.getValue(), 1.0f);
    shape.mouseUp (mouseAt (shape, { w, 60.0f }, { 0.0f, 30.0f }));
    EXPECT_FALSE (follower->shapeParam.isGestureActive());
}

TEST (AudioModUI, MetersFollowLevelAndOutputRange)
{
    EXPECT_FLOAT_EQ (AudioModUI::InputLevelMeter::fractionOf (0.0f, false), 0.0f) << "-80 dB is under the floor";
    EXPECT_FLOAT_EQ (AudioModUI::InputLevelMeter::fractionOf (1.0f, false), 1.0f);
    // With the second argument true the value comes back as it is; with it false the level is
    // judged in decibels.
    EXPECT_FLOAT_EQ (AudioModUI::InputLevelMeter::fractionOf (0.4f, true), 0.4f);

    constexpr float h = 100.0f;
    // Positive-only: from the bottom up to the larger magnitude.
    const auto unipolar = AudioModUI::OutputRangeIndicator::spanOf (-0.3f, 0.5f, false, h);
    // y grows downwards, so the start is the top edge: the larger magnitude is 0.5, and 100 - 100
    // * 0.5 = 50.
    EXPECT_FLOAT_EQ (unipolar.getStart(), 50.0f);
    EXPECT_FLOAT_EQ (unipolar.getEnd(), 100.0f);
    // Bipolar about the centre: 50 - 50 * 0.5 = 25 down to 50 + 50 * 0.3 = 65.
    const auto bipolar = AudioModUI::OutputRangeIndicator::spanOf (-0.3f, 0.5f, true, h);
    EXPECT_FLOAT_EQ (bipolar.getStart(), 25.0f);
    EXPECT_FLOAT_EQ (bipolar.getEnd(), 65.0f);
}

TEST (AudioModUI, AnEmptySourceListOffersInputAndSidechain)
{
    AudioMod::Ptr follower (new AudioMod());
    AudioModUI ui (follower.get());
    // Nothing has called setSources yet, so these two names are what the chooser shows for a new
    // modulator. The count is asserted because the names are indexed next.
    ASSERT_EQ (ui.source.getNumItems(), 2);
    EXPECT_EQ (ui.source.names[0], "Input");
    EXPECT_EQ (ui.source.names[1], "Sidechain");
    EXPECT_EQ (ui.source.selectedIndex, 0);

    follower->setSources (AudioMod::defaultSources());
    follower->setSourceIndex (1);
    ui.setSources (follower->getSources());
    EXPECT_EQ (ui.source.selectedIndex, 1);
    // Ids count from 0 here, unlike in juce::ComboBox, where 0 means that nothing is selected.
    ui.source.setSelectedId (0);
    EXPECT_EQ (follower->getSourceIndex(), 0) << "the chooser writes the source back";
}

TEST (SeqModUI, StrokesWriteClampedStepsWithoutGapsAndEndRecording)
{
    SeqMod::Ptr seq (new SeqMod());
    seq->fillSteps (0.0f);
    // Held by pointer so that the test can destroy the editor in the middle of a stroke while the
    // sequencer lives on.
    auto ui = std::make_unique<SeqModUI> (seq.get());
    ui->setSize (242, 186);
    auto& graph = ui->graph;
    const auto w = (float) graph.getWidth(), h = (float) graph.getHeight();

    // A quick stroke across, above the top, in three moves: every step it passes is +1.
    drag (graph, { 0.0f, -20.0f }, { { w * 0.4f, -40.0f }, { w * 0.8f, -40.0f }, { w - 1.0f, -30.0f } });
    // Split into sixteen columns, the events fall in columns 0, 6, 12 and 15: 0.4 * 16 = 6.4 and
    // 0.8 * 16 = 12.8. The other twelve get their value from the filling between events.
    EXPECT_FALSE (seq->isRecording());
    for (int k = 0; k < 16; ++k)
        EXPECT_FLOAT_EQ (seq->getCell (seq->getStepCell ((double) k / 16.0)), 1.0f) << k;

    // Below the bottom: -1.
    drag (graph, { w / 2.0f, h + 30.0f }, {});
    // The stroke above left this step at +1, so -1 can come only from this click at half the
    // width, which is phase 0.5.
    EXPECT_FLOAT_EQ (seq->getValueAt (0.5), -1.0f);

    // The graph going mid-stroke ends recording.
    graph.mouseDown (mouseAt (graph, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    // No release is sent after this press, so the destructor is what has to end the recording.
    EXPECT_TRUE (seq->isRecording());
    ui.reset();
    EXPECT_FALSE (seq->isRecording());
}

TEST (SeqModUI, ClearButtonTakesTheFirstColumnsCornerOrHides)
{
    SeqMod::Ptr seq (new SeqMod());
    SeqModUI ui (seq.get());
    ui.setSize (242, 186);
    EXPECT_TRUE (ui.clearButton.isVisible());
    EXPECT_GE (ui.clearButton.getWidth(), SeqModUI::minimumClearSide);
    EXPECT_EQ (ui.clearButton.getRight(), ui.steps.getX());
    EXPECT_FALSE (ui.clearButton.getBounds().intersects (ui.length.getBounds()));
    seq->fillSteps (0.5f);
    ui.clearButton.triggerClick();
    // triggerClick posts the click, so the steps are not cleared until the queue has run.
    pumpPostedCalls();
    EXPECT_FLOAT_EQ (seq->getValueAt (0.3), 0.0f);

    ui.setSize (120, 60);
    EXPECT_FALSE (ui.clearButton.isVisible());
}

TEST (EnvFollModUI, RangeThumbsThatMeetKeepAOneDecibelWindow)
{
    struct Case
    {
        float lo, hi, min, max;
    };
    // Thumbs that meet push the upper end up by 1 dB, -20 becoming -20 to -19. At 0 there is no
    // room above, so the lower end moves down instead. Thumbs already apart stay as they are.
    for (const auto& c : { Case { 0, 0, -1, 0 }, Case { -60, -60, -60, -59 }, Case { -20, -20, -20, -19 }, Case { -30, -10, -30, -10 } })
    {
        const auto window = EnvFollModUI::RangeTrigger::windowFor (c.lo, c.hi);
        EXPECT_FLOAT_EQ (window.getStart(), c.min) << c.lo;
        EXPECT_FLOAT_EQ (window.getEnd(), c.max) << c.lo;
    }

    EnvFollMod::Ptr follower (new EnvFollMod());
    EnvFollModUI ui (follower.get());
    ui.setSize (242, 186);
    auto& trigger = ui.rangeTrigger;
    const auto h = (float) trigger.getHeight();
    // The lower thumb dragged to the top meets the upper one at 0.
    drag (trigger, { 10.0f, h - 3.0f }, { { 10.0f, h / 2.0f }, { 10.0f, -50.0f } });
    // The drag ends above the component, which holds the lower thumb at 0 dB; the window rule then
    // gives -1 to 0.
    EXPECT_FLOAT_EQ (follower->getRangeMinDb(), -1.0f);
    EXPECT_FLOAT_EQ (follower->getRangeMaxDb(), 0.0f);
}

TEST (EnvFollModUI, SmallHistoryKeepsItsImage)
{
    EnvFollMod::Ptr follower (new EnvFollMod());
    EnvFollModUI::HistGraph graph (*follower);
    graph.setSize (300, 120);
    EXPECT_EQ (graph.getImage().getWidth(), 300);
    graph.setSize (80, 40);
    // A smaller component keeps the larger image, and a very large one is capped at the maximum in
    // both directions.
    EXPECT_EQ (graph.getImage().getWidth(), 300);
    graph.setSize (2000, 900);
    EXPECT_EQ (graph.getImage().getWidth(), EnvFollModUI::HistGraph::maxImageWidth);
    EXPECT_EQ (graph.getImage().getHeight(), EnvFollModUI::HistGraph::maxImageHeight);
}

TEST (ADSRModUI, TriggerDragsSetMinusSixtyAndZeroDecibels)
{
    ADSRMod::Ptr envelope (new ADSRMod());
    ADSRModUI ui (envelope.get());
    ui.setSize (250, 186);
    auto& trigger = ui.trigger;
    ASSERT_GT (trigger.getHeight(), 20);
    const auto h = (float) trigger.getHeight(), x = (float) trigger.getWidth() / 2.0f;
    drag (trigger, { x, h / 2.0f }, { { x, h + 100.0f } });
    // The drag ends 100 px below the component and is held at its bottom: -60 dB is 10^(-60 / 20)
    // = 0.001 as a gain. The top is 0 dB, a gain of 1.
    EXPECT_NEAR (envelope->triggerLevel.load(), 0.001f, 1e-5f);
    drag (trigger, { x, h / 2.0f }, { { x, -100.0f } });
    EXPECT_NEAR (envelope->triggerLevel.load(), 1.0f, 1e-5f);
}

TEST (CurveModUI, NarrowEditorShowsOnlyTheCurveAndTheMarkerFollowsThePhase)
{
    CurveMod::Ptr curve (new CurveMod());
    CurveModUI ui (curve.get());
    ui.setSize (30, 100);
    EXPECT_FALSE (ui.length.isVisible());
    EXPECT_EQ (ui.curveEditor.getWidth(), 22);
    ui.setSize (200, 100);
    EXPECT_TRUE (ui.length.isVisible());
    // Called directly, so the marker moves without waiting for the real timer.
    ui.timerCallback();
    EXPECT_FLOAT_EQ (ui.curveEditor.positionMarker, curve->getCurrentPhase());
}
} // namespace mod_editors_test
