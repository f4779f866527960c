/*
 * Checks the compressor's two views, the transfer curve with its moving ball and the scrolling
 * level history, against the processor's own gain law. Values reach the views through the
 * processor's queues, filled either by running real signals or by writing to them directly, and a
 * paint or render call takes them out. Tests then read the views' paths, histograms and ring
 * buffer, and sample pixels where the drawing itself matters. Mouse tests send events straight to
 * the views and count the host gestures that result. The history only moves while the shared
 * transport plays, so its tests set that first.
 */
#include "GraphTestSupport.h"

#include "UiSnapshot.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/DynamicsTestSupport.h"
#include "parameters/HostParameter.h"
#include "parameters/MidiParam.h"
#include "support/TestPlayHead.h"
#include "ui/effect_editors/CompHistGraph.h"
#include "ui/effect_editors/TransferCurve.h"

#include <cmath>

using namespace tamberlo::test;
using C = CompressorProcessor;

namespace
{
constexpr int curveW = 300, curveH = 200;
constexpr int histW = 600, histH = 400;

// Amplitude from decibels: -20 dB gives 0.1 and 0 dB gives 1.
float linear (float db)
{
    return std::pow (10.0f, db / 20.0f);
}

// Threshold -20 dB, ratio 0.5, hard knee, RMS detection: 10 dB over the threshold in the
// downward compressor loses 5 dB.
void setLaw (C& c, int mode)
{
    setReal (c, C::thresholdIndex, -20.0f);
    setReal (c, C::ratioIndex, 0.5f);
    setReal (c, C::kneeIndex, 0.0f);
    setReal (c, C::usePeakIndex, 0.0f);
    c.setCompressorMode (mode);
}

// A 1 kHz sine at 48 kHz fills the 1 ms detector window with one whole period, so its RMS
// reading is steady.
Signal sineAtRms (float rmsDb)
{
    // A sine's peak is the square root of 2 times its RMS, so -10 dB RMS needs a peak of about
    // 0.447 and not 0.316.
    return sine (1000.0, std::sqrt (2.0f) * linear (rmsDb));
}

// Counts gesture starts and ends apart, so a drag that opens a second gesture or leaves one open
// shows up. A counter must be removed from its parameter before it goes out of scope.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }
    int begun = 0, ended = 0;
};

class CompressorGraphsTest : public GraphWindowTestWith<C>
{
protected:
    void setPlaying (bool playing)
    {
        TestPlayHead host (120.0, 4, playing);
        shared->getTransport().copyFromHost (&host);
    }

    static juce::Image paintInto (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        c.paint (g);
        return image;
    }

    // Feeds the history without running audio. Each step writes one value to each of the three
    // queues, which keeps input, output and gain lined up by column; the output sits 3 dB under
    // the input to match the gain of -3.
    static void fillHistory (C& c, const std::function<float (int)>& level, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            c.inputHistoryQueue->writeValue (level (i));
            c.outputHistoryQueue->writeValue (level (i) - 3.0f);
            c.gainHistoryQueue->writeValue (-3.0f);
        }
    }
};
} // namespace

// Each mode's curve against the compressor's own law, at three inputs.
TEST_F (CompressorGraphsTest, TransferCurveFollowsTheLawInEveryMode)
{
    auto& c = *owner;
    TransferCurve view (&c);
    view.setSize (curveW, curveH);
    // Relies on the mode values being consecutive from compressDown to expandUp.
    for (int mode = C::compressDown; mode <= C::expandUp; ++mode)
    {
        SCOPED_TRACE (mode);
        setLaw (c, mode);
        view.buildCurve();
        // With the threshold at -20 dB, two inputs lie below it and one above, so both sides of
        // the corner are tested.
        for (float in : { -50.0f, -30.0f, -10.0f })
        {
            SCOPED_TRACE (in);
            // The position falls as the level rises, so it is taken from 1 to put louder inputs
            // further right.
            const float x = (1.0f - view.levelToPosition (in)) * (float) curveW;
            // The law takes a linear amplitude and returns decibels to subtract. In the downward
            // compressor -10 dB loses 5 and is expected at the height of -15 dB.
            const float expected = view.levelToY (in - c.getGainReductionForLevel (linear (in)));
            EXPECT_NEAR (pathYAt (view.getCurve(), x), expected, 1.0f);
        }
        paintAndSnapshot (view, "transfer-curve-mode-" + juce::String (mode));
    }
}

// The ball follows the detector's pairs: on the curve for a steady tone, bottom-left for
// silence; fewer than five new pairs are left waiting and age nothing.
TEST_F (CompressorGraphsTest, TransferCurveBallSettlesOnTheCurve)
{
    auto& c = *owner;
    setLaw (c, C::compressDown);
    prepareEffect (c);
    TransferCurve view (&c);
    view.setSize (curveW, curveH);

    // Carried from one run to the next, so the silence continues the same signal one second in.
    int position = 0;
    runSignal (c, sineAtRms (-10.0f), (int) dynamicsRate, position);
    paintAndSnapshot (view, "transfer-curve-sine");
    const auto ball = view.ballCentre();
    EXPECT_NEAR (ball.x, (1.0f - view.levelToPosition (-10.0f)) * (float) curveW, 2.0f);
    // Compared with the curve at the ball's own x, so a small error in the input level does not
    // count twice.
    EXPECT_NEAR (ball.y, pathYAt (view.getCurve(), ball.x), 2.0f);

    runSignal (
        c, [] (int, int)
        { return 0.0f; },
        (int) dynamicsRate, position);
    paintInto (view);
    EXPECT_NEAR (view.ballCentre().x, 0.0f, 0.01f);
    EXPECT_NEAR (view.ballCentre().y, (float) curveH, 0.01f);

    // Taken after the silence has been painted, as the state that four waiting pairs must not
    // disturb.
    const auto bins = view.scatter.inputHistogram;
    for (int i = 0; i < 4; ++i)
    {
        c.inputLevelQueue->writeValue (0.5f);
        c.outputLevelQueue->writeValue (0.5f);
    }
    paintInto (view);
    EXPECT_EQ (view.scatter.inputHistogram, bins);
    // Exactly four also shows that the earlier paint had emptied the queue.
    EXPECT_EQ (c.inputLevelQueue->getNumReady(), 4);
    EXPECT_NEAR (view.ballCentre().y, (float) curveH, 0.01f) << "no pair was taken";
}

// A pair above full scale, or a value that is no number, lands on an edge and in an end bin.
TEST_F (CompressorGraphsTest, TransferCurvePairsAboveFullScaleStayOnTheEdges)
{
    auto& c = *owner;
    TransferCurve view (&c);
    view.setSize (curveW, curveH);
    // Six pairs are enough for the view to take them. Every input is 4.0, about 12 dB above full
    // scale; the first five outputs are 8.0 and the last is infinite.
    for (int i = 0; i < 6; ++i)
    {
        c.inputLevelQueue->writeValue (4.0f);
        c.outputLevelQueue->writeValue (i == 5 ? std::numeric_limits<float>::infinity() : 8.0f);
    }
    paintInto (view);
    EXPECT_EQ (view.ballCentre(), juce::Point<float> ((float) curveW, (float) curveH)) << "the last output read as silence";
    EXPECT_FLOAT_EQ (view.scatter.inputHistogram[LevelScatter::numBins - 1], 1.0f);
    // The last output went to bin 0, so the top bin was not refreshed by that pair and may have
    // faded a little, while bin 0 stands at a full 1.
    EXPECT_GT (view.scatter.outputHistogram[LevelScatter::numBins - 1], 0.8f);
    EXPECT_FLOAT_EQ (view.scatter.outputHistogram[0], 1.0f);
    EXPECT_FALSE (view.getCurve().getBounds().expanded (0.5f).contains (-1.0f, -1.0f));
}

TEST_F (CompressorGraphsTest, TransferCurveDragSetsThresholdAndRatioInOneGesture)
{
    auto& c = *owner;
    TransferCurve view (&c);
    view.setSize (curveW, curveH);
    GestureCounter thresholdGestures, ratioGestures;
    auto* threshold = c.getParam (C::thresholdIndex);
    auto* ratio = c.getParam (C::ratioIndex);
    // Gestures are reported by the host-side parameter, so the counters listen there and not on
    // the plug-in's own parameter object.
    threshold->getHostParameter()->addListener (&thresholdGestures);
    ratio->getHostParameter()->addListener (&ratioGestures);

    const juce::Point<float> down (30.0f, (float) curveH);
    view.mouseDown (mouseAt (view, down, down, false));
    // The pointer is 5 px below the view, so the threshold must stop at -60 dB while the ratio
    // still follows x: 60 of 300 gives 0.2 and 150 gives 0.5.
    for (float x : { 60.0f, 150.0f, 280.0f })
    {
        view.mouseDrag (mouseAt (view, { x, (float) curveH + 5.0f }, down, true));
        EXPECT_NEAR (threshold->getRealValue(), -60.0f, 1.0e-3f) << "bottom edge at " << x;
        EXPECT_NEAR (ratio->getNormalisedValue(), x / (float) curveW, 1.0e-3f);
    }
    for (float x : { 280.0f, 20.0f })
    {
        view.mouseDrag (mouseAt (view, { x, -3.0f }, down, true));
        EXPECT_NEAR (threshold->getRealValue(), 0.0f, 1.0e-3f) << "top edge at " << x;
    }
    view.mouseUp (mouseAt (view, { 20.0f, 0.0f }, down, true));

    // Five drag events between press and release still make one gesture for each parameter.
    EXPECT_EQ (thresholdGestures.begun, 1);
    EXPECT_EQ (thresholdGestures.ended, 1);
    EXPECT_EQ (ratioGestures.begun, 1);
    EXPECT_EQ (ratioGestures.ended, 1);
    threshold->getHostParameter()->removeListener (&thresholdGestures);
    ratio->getHostParameter()->removeListener (&ratioGestures);
}

TEST_F (CompressorGraphsTest, CreateTransferCurveGivesTheView)
{
    // The caller owns the returned component, hence the unique_ptr.
    std::unique_ptr<juce::Component> view (owner->createTransferCurve());
    EXPECT_NE (dynamic_cast<TransferCurve*> (view.get()), nullptr);
}

//==============================================================================
// Columns k of a draw that reaches back past the ring's start wrap to its end.
TEST (LevelHistoryIndex, NeverReadsBeforeTheRing)
{
    struct Case
    {
        int writePos, k, columns, length, expected;
    };
    // The index is writePos - columns + k, wrapped into the ring: 3 - 5 + 0 = -2 becomes 398 of
    // 400, and 0 - 1 + 0 = -1 becomes 6 of 7. A plain remainder would stay negative in these
    // cases.
    for (const auto& t : { Case { 3, 0, 5, 400, 398 }, Case { 3, 4, 5, 400, 2 }, Case { 0, 0, 400, 400, 0 }, Case { 10, 599, 600, 600, 9 },
                           Case { 0, 0, 1, 7, 6 } })
    {
        SCOPED_TRACE (juce::String (t.writePos) + " " + juce::String (t.k));
        EXPECT_EQ (historyIndex (t.writePos, t.k, t.columns, t.length), t.expected);
    }
}

// The second batch wraps the 200-point ring: every new column still shows its own point.
TEST_F (CompressorGraphsTest, HistoryColumnsPastTheRingsEndShowTheirOwnPoints)
{
    auto& c = *owner;
    setPlaying (true);
    CompHistGraph graph (&c);
    graph.setSize (200, 300);
    fillHistory (
        c, [] (int)
        { return -20.0f; },
        150);
    graph.renderHistory (true);
    // Each point differs from its neighbour by 0.4 dB, so a column that reads the wrong slot is
    // caught.
    const auto ramp = [] (int i)
    { return -50.0f + 0.4f * (float) i; };
    fillHistory (c, ramp, 100);
    ASSERT_EQ (graph.renderHistory (true), 100);
    // 150 + 100 points in a ring of 200 leave the next write at 50: the batch fills slots 150 to
    // 199 and then 0 to 49.
    EXPECT_EQ (graph.history.writePos, 50);

    int k = -1; // the first vertex continues the last column drawn before
    for (juce::Path::Iterator it (graph.history.paths[LevelHistory::inputTrace]); it.next(); ++k)
        if (k >= 0)
        {
            // The picture has scrolled by 100 columns, so the new points occupy x = 100 to 199.
            EXPECT_FLOAT_EQ (it.x1, (float) (100 + k));
            EXPECT_NEAR (it.y1, graph.levelToY (ramp (k)), 1.0e-3f) << k;
        }
    EXPECT_EQ (k, 100);
}

// Real blocks with the transport playing: the newest column's traces at the queues' values,
// which are the tone's level, that level less the law's 5 dB, and the 5 dB itself.
TEST_F (CompressorGraphsTest, HistoryShowsTheNewestValuesGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto& c = *owner;
    setLaw (c, C::compressDown);
    prepareEffect (c);
    setPlaying (true);
    CompHistGraph graph (&c);
    ASSERT_TRUE (showOnWindow (graph, histW, histH));

    int position = 0;
    runSignal (c, sineAtRms (-10.0f), (int) dynamicsRate, position);
    const auto image = paintInto (graph);
    saveSnapshot (image, "comp-history-sine");

    // writePos is the next slot to be written, so the newest value lies one before it. Adding the
    // length first keeps the sum from going negative when writePos is 0.
    const int newest = (graph.history.writePos + graph.history.length - 1) % graph.history.length;
    struct Trace
    {
        LevelHistory::Trace trace;
        float expectedDb;
        bool gain;
    };
    for (const auto& t : { Trace { LevelHistory::inputTrace, -10.0f, false }, Trace { LevelHistory::outputTrace, -15.0f, false },
                           Trace { LevelHistory::gainTrace, -5.0f, true } })
    {
        SCOPED_TRACE (t.trace);
        const float carried = graph.history.valueAt (t.trace, newest);
        EXPECT_NEAR (carried, t.expectedDb, 0.5f);
        // Gain has its own region and scale, so it needs a different mapping from the two level
        // traces.
        const float y = t.gain ? graph.gainToY (carried) : graph.levelToY (carried);
        EXPECT_FLOAT_EQ (graph.history.lastY[t.trace], y);
        EXPECT_GT (image.getPixelAt (histW - 3, juce::roundToInt (y)).getAlpha(), 0) << "drawn at " << y;
    }
    window.removeAllChildren();
}

// Stopped, the picture holds even with values waiting, and the readout boxes sit at the levels
// of the column under the pointer; a resize starts again from the floor everywhere.
TEST_F (CompressorGraphsTest, HistoryFreezesWhenStoppedAndRedrawsAfterResizeGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto& c = *owner;
    setPlaying (true);
    CompHistGraph graph (&c);
    ASSERT_TRUE (showOnWindow (graph, histW, histH));
    // One value for each of the 600 columns, from -59 to about -5 dB, so column x holds ramp (x)
    // and no value touches the floor or 0 dB.
    const auto ramp = [] (int i)
    { return -59.0f + 0.09f * (float) i; };
    fillHistory (c, ramp, histW);
    paintInto (graph);

    setPlaying (false);
    // A juce::Image shares its pixels when copied, so only createCopy gives a picture that later
    // drawing cannot change.
    const auto before = graph.history.image.createCopy();
    fillHistory (c, ramp, 50);
    const auto plain = paintInto (graph);
    EXPECT_EQ (c.inputHistoryQueue->getNumReady(), 50) << "nothing was taken";
    for (int x = 0; x < histW; x += 37)
        for (int y = 0; y < histH; y += 11)
            ASSERT_EQ (graph.history.image.getPixelAt (x, y), before.getPixelAt (x, y)) << x << ", " << y;

    // Column 400 holds -59 + 0.09 * 400 = -23 dB, which fixes where the input box is expected.
    const float x = 400.0f;
    graph.mouseMove (mouseAt (graph, { x, 10.0f }, { x, 10.0f }, false));
    const auto withReadout = paintInto (graph);
    saveSnapshot (withReadout, "comp-history-readout");
    EXPECT_FLOAT_EQ (graph.history.valueAt (LevelHistory::inputTrace, graph.history.indexUnder (x, histW)), ramp ((int) x));
    const int boxY = juce::roundToInt (graph.levelToY (ramp ((int) x))) + 10;
    // The transport is stopped for both pictures, so the pointer is the only thing that can make
    // them differ here.
    EXPECT_NE (withReadout.getPixelAt ((int) x + 60, boxY), plain.getPixelAt ((int) x + 60, boxY)) << "the IN box";

    setPlaying (true);
    graph.setSize (500, 300);
    for (int i = 0; i < graph.history.length; ++i)
        ASSERT_EQ (graph.history.valueAt (LevelHistory::inputTrace, i), -60.0f);
    // The values written while stopped are still waiting; with the transport playing again, the
    // next paint would draw them over the floor.
    c.inputHistoryQueue->clear();
    c.outputHistoryQueue->clear();
    c.gainHistoryQueue->clear();
    paintInto (graph);
    const float floorY = graph.levelToY (-60.0f);
    int columns = 0;
    // Only lineTo elements are counted, because the path also holds its starting point; one line
    // for each pixel of the new width is expected.
    for (juce::Path::Iterator it (graph.history.paths[LevelHistory::inputTrace]); it.next();)
        if (it.elementType == juce::Path::Iterator::lineTo)
        {
            ++columns;
            ASSERT_FLOAT_EQ (it.y1, floorY);
        }
    EXPECT_EQ (columns, 500);
    window.removeAllChildren();
}

//==============================================================================
// The threshold line follows the pointer, inside one host gesture.
TEST_F (CompressorGraphsTest, ThresholdDragIsOneGesture)
{
    auto& c = *owner;
    CompHistGraph graph (&c);
    graph.setSize (histW, histH);
    auto* threshold = c.getParam (C::thresholdIndex);
    GestureCounter gestures;
    threshold->getHostParameter()->addListener (&gestures);

    // Pressed 4 px below the line, to show that the line can be grabbed from close by. The drags
    // then expect the level under the pointer itself, without this offset.
    const juce::Point<float> down (200.0f, graph.levelToY (threshold->getRealValue()) + 4.0f);
    graph.mouseDown (mouseAt (graph, down, down, false));
    EXPECT_EQ (gestures.begun, 1);
    for (float y : { 300.0f, 390.0f, 150.0f })
    {
        graph.mouseDrag (mouseAt (graph, { 200.0f, y }, down, true));
        EXPECT_NEAR (threshold->getRealValue(), graph.yToLevel (y), 1.0e-3f) << y;
    }
    // The gesture stays open through the drags and closes only on release.
    EXPECT_EQ (gestures.ended, 0);
    graph.mouseUp (mouseAt (graph, { 200.0f, 150.0f }, down, true));
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);
    threshold->getHostParameter()->removeListener (&gestures);
}

// The gain region spans 1.5 times the threshold, at least 3 dB; levels beyond 0 dB or the
// floor sit on the level region's edges.
TEST_F (CompressorGraphsTest, GainRangeFollowsTheThreshold)
{
    auto& c = *owner;
    CompHistGraph graph (&c);
    graph.setSize (histW, histH);
    const float s = graph.separatorY();
    // 1.5 times 60 is 90 and 1.5 times 20 is 30, while a threshold of 0 would give an empty range
    // and falls back to 3.
    for (const auto& [thresholdDb, rangeDb] : { std::pair { 0.0f, 3.0f }, std::pair { -60.0f, 90.0f }, std::pair { -20.0f, 30.0f } })
    {
        setReal (c, C::thresholdIndex, thresholdDb);
        // The full range ends 16 px above the separator and no gain reduction sits 4 px from the
        // top, whatever the threshold is.
        EXPECT_NEAR (graph.gainToY (-rangeDb), s - 16.0f, 1.0e-3f) << thresholdDb;
        EXPECT_NEAR (graph.gainToY (0.0f), 4.0f, 1.0e-3f);
        EXPECT_NEAR (graph.gainToY (-1000.0f), s - 16.0f, 1.0e-3f) << "beyond the range: on its edge";
    }
    EXPECT_NEAR (graph.levelToY (12.0f), graph.levelToY (0.0f), 1.0e-4f);
    EXPECT_NEAR (graph.levelToY (-200.0f), (float) histH - 4.0f, 1.0e-3f);
}
