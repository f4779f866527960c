/*
 * Tests the graphs that edit and display the dynamics processors, comparing what they draw with
 * what the effect computes. The first half drives a curve graph with synthetic mouse and key
 * events, then reads the stored points, the drawn paths and the effect's gains. The second half
 * treats the compressor's and the effect's level histories through one interface and checks zoom,
 * separator, traces and clamping. Levels travel through queues that a paint empties, so these
 * tests fill the queues first, paint, and inspect the graph's state after that. Points are stored
 * as fractions of a 60 dB range, with y = 1 at the top.
 */
#include "GraphTestSupport.h"

#include "UiSnapshot.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/DynamicsTestSupport.h"
#include "effects/dynamics/SculptaneAP.h"
#include "parameters/MidiParam.h"
#include "support/SignalMeasure.h"
#include "support/TestPlayHead.h"
#include "ui/effect_editors/CompHistGraph.h"
#include "ui/effect_editors/CurveGraph.h"
#include "ui/effect_editors/HistoryGraph.h"

#include <cmath>

using namespace tamberlo::test;
using S = SculptaneAP;

namespace
{
constexpr int graphW = 500, graphH = 300;
constexpr double toneHz = 1000.0;
// Half a second in samples, run before measuring so that the detector's start-up stays out of the
// result.
constexpr int settle = (int) dynamicsRate / 2;
constexpr int measured = 4800;

// Decibels to amplitude: -20 dB gives 0.1 and -30 dB about 0.0316.
float linear (float db)
{
    return std::pow (10.0f, db / 20.0f);
}

// The qualified call is needed because this function's own name hides the helper for a single
// curve. The table is rebuilt afterwards so that it is made from the new points.
void makeIdentity (S& s, int bank)
{
    tamberlo::test::makeIdentity (s.curves[(size_t) bank]);
    s.rebuildGainTable (bank);
}

/** The middle band's output tone at 1 kHz, limiter off, after the detector has settled. */
double bandOutput (S& s, double amplitude)
{
    // The switches are set before prepareEffect and the signal starts at position 0 on each call,
    // so two calls differ only in the effect's curves and the amplitude. The limiter is off
    // because it could hold down the very gain being measured.
    s.getEnabledParam().setRealValue (1.0f);
    s.bandOnly = true;
    s.limiter.setEnabled (false);
    setReal (s, S::usePeakIndex, 1.0f);
    prepareEffect (s);
    int position = 0;
    std::vector<std::vector<float>> out;
    runSignal (s, sine (toneHz, (float) amplitude), settle + measured, position, &out);
    // Skips the settling samples and passes their count on, so the measurement knows where in the
    // tone it begins.
    return std::abs (toneAmplitude (out[0].data() + settle, measured, toneHz, dynamicsRate, settle));
}

void setPlaying (MySharedData& shared, bool playing)
{
    TestPlayHead host (120.0, 4, playing);
    shared.getTransport().copyFromHost (&host);
}

// Calls paint directly, so child components are not drawn. The image starts clear, which lets a
// test take any alpha above 0 as something the component drew.
juce::Image paintInto (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paint (g);
    return image;
}

// Levels are linear amplitudes from 0 to 1 in steps of 0.005, each looked up at both ends and the
// middle of the morph. Level 0 matters most, having no finite value in decibels.
bool allGainsFinite (const S& s)
{
    for (int i = 0; i <= 200; ++i)
        for (float m : { 0.0f, 0.5f, 1.0f })
            if (! std::isfinite (s.getGainForLevel ((float) i / 200.0f, m)))
                return false;
    return true;
}

class SculptaneGraphsTest : public GraphWindowTestWith<S>
{
protected:
    CurveGraph& makeGraph()
    {
        graph = std::make_unique<CurveGraph> (owner.get());
        graph->setSize (graphW, graphH);
        return *graph;
    }

    // Down and up at one place with the moved flag off, so the graph sees a click and not a drag.
    void press (juce::Point<float> p)
    {
        graph->mouseDown (mouseAt (*graph, p, p, false));
        graph->mouseUp (mouseAt (*graph, p, p, false));
    }

    void doubleClick (juce::Point<float> p)
    {
        graph->mouseDown (mouseAt (*graph, p, p, false));
        graph->mouseDoubleClick (mouseAt (*graph, p, p, false));
        graph->mouseUp (mouseAt (*graph, p, p, false));
    }

    // The path must hold at least one point, because the release happens at its last one. Every
    // event carries the starting place as the press position.
    void drag (juce::Point<float> from, std::initializer_list<juce::Point<float>> path)
    {
        graph->mouseDown (mouseAt (*graph, from, from, false));
        for (auto p : path)
            graph->mouseDrag (mouseAt (*graph, p, from, true));
        graph->mouseUp (mouseAt (*graph, *(path.end() - 1), from, true));
    }

    // Counts bank 0, the bank that the mouse tests edit.
    int pointCount() const { return owner->curves[0].points.size(); }

    // The graph holds a pointer to the processor, so it has to go before the base class takes the
    // fixture down.
    void TearDown() override
    {
        graph.reset();
        GraphWindowTestWith<S>::TearDown();
    }

    // Empty until makeGraph is called; the mouse helpers above need it.
    std::unique_ptr<CurveGraph> graph;
};
} // namespace

// Half way between the default bank A and a diagonal bank B, against the effect's own blend.
TEST_F (SculptaneGraphsTest, MorphedCurveFollowsTheEffect)
{
    auto& s = *owner;
    makeIdentity (s, 1);
    auto* morph = s.getParam (S::morphIndex);
    // Both steps matter: the parameter is made active and then put half way, where the two banks
    // weigh equally.
    morph->setActive (true);
    morph->setValueNormalised (0.5f, true);
    auto& g = makeGraph();
    g.buildMorphPath();
    ASSERT_FALSE (g.morphPath.isEmpty());
    for (float in : { -50.0f, -30.0f, -10.0f })
    {
        SCOPED_TRACE (in);
        // The effect returns a gain in dB, so the output level is the input plus that gain; this
        // is what the curve plots.
        const float expected = g.levelToY (s.getGainForLevel (linear (in), 0.5f) + in);
        EXPECT_NEAR (pathYAt (g.morphPath, g.levelToX (in)), expected, 1.0f);
    }
    paintAndSnapshot (g, "curve-graph-morph");

    // At the end of the morph a single bank is heard, so there is no blended curve to draw.
    morph->setValueNormalised (1.0f, true);
    g.buildMorphPath();
    EXPECT_TRUE (g.morphPath.isEmpty()) << "no blend at either end";
}

// A point at (-30 dB in, -10 dB out) gives a tone whose detector reads -30 dB 20 dB of gain;
// a second double-click on it takes it away again.
TEST_F (SculptaneGraphsTest, DoubleClickAddsAPointTheEffectFollows)
{
    auto& s = *owner;
    auto& g = makeGraph();
    const int before = pointCount();
    const juce::Point<float> at (g.levelToX (-30.0f), g.levelToY (-10.0f));
    doubleClick (at);
    ASSERT_EQ (pointCount(), before + 1);
    const int selected = g.getSelectedIndex();
    ASSERT_GE (selected, 0);
    // The axes cover -60 to 0 dB: -30 dB in is 30 / 60 = 0.5 across, and -10 dB out is 50 / 60 =
    // 0.833 up.
    EXPECT_NEAR (s.curves[0].points[selected]->x, 0.5f, 1.0e-4f);
    EXPECT_NEAR (s.curves[0].points[selected]->y, 50.0f / 60.0f, 1.0e-4f);
    EXPECT_NEAR (pathYAt (g.curvePath, at.x), at.y, 1.0f) << "the curve passes through it";
    // Output minus input: -10 - (-30) = 20 dB.
    EXPECT_NEAR (s.getGainForLevel (linear (-30.0f), 0.0f), 20.0f, 0.5f);
    paintAndSnapshot (g, "curve-graph-new-point");

    // An effect with diagonal curves in all banks adds no gain, so its output shows what the band
    // alone does to the tone.
    S unity;
    for (int b = 0; b < S::numBanks; ++b)
        makeIdentity (unity, b);
    const double bandGain = bandOutput (unity, 0.1) / 0.1;
    // Raises or lowers the input so that the tone stands at -30 dB after the band, which is where
    // the new point sits.
    const double amplitude = linear (-30.0f) / bandGain;
    // amplitude * bandGain is 0.0316 again. With 20 dB of gain the output is about 0.316, ten
    // times as much, and 20 * log10 (10) = 20.
    const double gainDb = 20.0 * std::log10 (bandOutput (s, amplitude) / (amplitude * bandGain));
    EXPECT_NEAR (gainDb, 20.0, 0.5);

    // The point now lies under the pointer, so the same gesture removes it and clears the
    // selection.
    doubleClick (at);
    EXPECT_EQ (pointCount(), before);
    EXPECT_EQ (g.getSelectedIndex(), -1);
}

TEST_F (SculptaneGraphsTest, DeleteOrBackspaceRemovesTheSelection)
{
    auto& g = makeGraph();
    for (int code : { juce::KeyPress::deleteKey, juce::KeyPress::backspaceKey })
    {
        SCOPED_TRACE (code);
        // Read anew for each key, since the first round leaves the bank one point shorter.
        const int before = pointCount();
        EXPECT_TRUE (g.keyPressed (juce::KeyPress (code), &g)) << "nothing selected: consumed, nothing changed";
        EXPECT_EQ (pointCount(), before);

        // Points 0 and 1 of the default bank share one spot, so a press there could not single out
        // an index; point 2 is asserted as selected before the key is tried.
        press ({ g.pointX (2), g.pointY (2) });
        ASSERT_EQ (g.getSelectedIndex(), 2);
        // Other keys are consumed as well, but leave the selected point alone.
        EXPECT_TRUE (g.keyPressed (juce::KeyPress ('a'), &g));
        EXPECT_EQ (pointCount(), before);
        EXPECT_TRUE (g.keyPressed (juce::KeyPress (code), &g));
        EXPECT_EQ (pointCount(), before - 1);
        EXPECT_EQ (g.getSelectedIndex(), -1);
    }
    EXPECT_TRUE (allGainsFinite (*owner));
}

// A point dragged past an edge keeps the nearest end of the range.
TEST_F (SculptaneGraphsTest, PointDraggedPastAnEdgeStoresItsEnd)
{
    auto& s = *owner;
    auto& g = makeGraph();
    press ({ g.pointX (2), g.pointY (2) });
    // Held by pointer because a drag can change the point's place in the list; its index is looked
    // up again before each drag.
    auto* point = s.curves[0].points[2];
    struct Case
    {
        juce::Point<float> to;
        float x, y;
    };
    // Pixel y grows downwards while the stored y grows upwards, so leaving by the top-left corner
    // stores (0, 1) and by the bottom-right corner (1, 0). The comparisons are exact: the ends
    // themselves must be stored.
    for (const auto& c : { Case { { -40.0f, -40.0f }, 0.0f, 1.0f }, Case { { graphW + 40.0f, graphH + 40.0f }, 1.0f, 0.0f },
                           Case { { graphW + 40.0f, -40.0f }, 1.0f, 1.0f } })
    {
        const juce::Point<float> from (g.pointX (s.curves[0].points.indexOf (point)), g.pointY (s.curves[0].points.indexOf (point)));
        drag (from, { c.to });
        EXPECT_EQ (point->x, c.x) << c.to.toString();
        EXPECT_EQ (point->y, c.y) << c.to.toString();
    }
}

// The default bank starts with two points at (0, 0): the flat segment between them keeps its
// bend; a real segment's bend stays within 0..1 wherever the pointer goes.
TEST_F (SculptaneGraphsTest, BendOfAFlatSegmentStaysAndEveryBendStaysInRange)
{
    auto& s = *owner;
    auto& g = makeGraph();
    // The flat segment is the premise of this test, so it is asserted before anything is dragged.
    ASSERT_EQ (g.pointX (0), g.pointX (1));
    ASSERT_EQ (g.pointY (0), g.pointY (1));
    const float bend = s.curves[0].points[0]->curve_y;
    // x = 0 falls on the segment without width or height, which gives no scale for turning pointer
    // movement into a bend. The exact comparison below would also catch a bend that became a
    // non-number, as that equals nothing.
    drag ({ 0.0f, graphH / 2.0f }, { { 0.0f, 100.0f }, { 0.0f, (float) graphH } });
    EXPECT_EQ (s.curves[0].points[0]->curve_y, bend);
    EXPECT_TRUE (allGainsFinite (s));

    // A bend is stored in the point at the left of its segment, so dragging between points 2 and 3
    // changes point 2.
    const juce::Point<float> between ((g.pointX (2) + g.pointX (3)) / 2.0f, graphH / 2.0f);
    for (float y : { -500.0f, 900.0f, 120.0f })
    {
        drag (between, { { between.x, y } });
        const float b = s.curves[0].points[2]->curve_y;
        EXPECT_TRUE (b >= 0.0f && b <= 1.0f) << y << ": " << b;
    }
    EXPECT_TRUE (allGainsFinite (s));
}

// A lone new pair is drawn at full strength; silence lights the lowest bins at the
// bottom-left corner.
TEST_F (SculptaneGraphsTest, ScatterDrawsALoneNewPair)
{
    auto& s = *owner;
    auto& g = makeGraph();
    // Input and output levels are read as pairs, so each queue gets one value. Both are linear:
    // 0.1 is -20 dB.
    s.inputLevelQueue->writeValue (0.1f);
    s.outputLevelQueue->writeValue (0.1f);
    // The returned image is not needed; the paint is what reads the queues and draws into the
    // trail.
    paintInto (g);
    const auto dot = g.trail.getPixelAt (juce::roundToInt (g.levelToX (-20.0f)), juce::roundToInt (g.levelToY (-20.0f)));
    // 0.3 of 255 is about 76, so the limit of 60 leaves some room for the dot's soft edge.
    EXPECT_GT (dot.getAlpha(), 60) << "alpha 0.3 of the newest pair";

    // Silence would be minus infinity in dB, and still has to land in bin 0 on both axes.
    s.inputLevelQueue->writeValue (0.0f);
    s.outputLevelQueue->writeValue (0.0f);
    paintInto (g);
    EXPECT_EQ (g.scatter.inputHistogram[0], 1.0f);
    EXPECT_EQ (g.scatter.outputHistogram[0], 1.0f);
    EXPECT_GT (g.trail.getPixelAt (1, graphH - 1).getAlpha(), 0);
}

// A restored bank with points beyond 0..1 or without numbers: edges, nothing, finite gains.
TEST_F (SculptaneGraphsTest, DamagedBankDrawsOnTheEdges)
{
    auto& s = *owner;
    juce::ValueTree saved ("extra");
    saved.setProperty ("numCntlPoints", 3, nullptr);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One point beyond both ranges, one without a number for its input, and one ordinary point.
    // The first is kept and the second dropped, hence two points after loading.
    const double points[][2] = { { 500.0, -1000.0 }, { nan, -10.0 }, { -30.0, -10.0 } };
    for (int i = 0; i < 3; ++i)
    {
        auto child = saved.getOrCreateChildWithName ("cntl" + juce::String (i), nullptr);
        child.getOrCreateChildWithName ("in_dB", nullptr).setProperty ("value", points[i][0], nullptr);
        child.getOrCreateChildWithName ("out_dB", nullptr).setProperty ("value", points[i][1], nullptr);
    }
    s.loadExtraState (saved);
    ASSERT_EQ (s.curves[0].points.size(), 2) << "the point without a number is dropped";
    {
        // Points set in place can still be beyond the range or without numbers.
        const juce::ScopedLock sl (s.curves[0].points.getLock());
        // Added straight to the array under its lock, past the checks made on loading, so the
        // graph has to cope with the values itself.
        auto* far = new CurvePoint();
        far->x = -0.5f;
        far->y = 1.5f;
        s.curves[0].points.add (far);
        auto* none = new CurvePoint();
        none->x = std::numeric_limits<float>::quiet_NaN();
        none->y = 0.5f;
        s.curves[0].points.add (none);
        // A bend without a number as well, on a point whose own place is fine.
        s.curves[0].points[1]->curve_y = std::numeric_limits<float>::quiet_NaN();
    }
    auto& g = makeGraph();
    paintAndSnapshot (g, "curve-graph-damaged");
    EXPECT_TRUE (allGainsFinite (s));
    const auto bounds = g.curvePath.getBounds();
    // The small margin allows for rounding in the path's floats.
    EXPECT_TRUE (juce::Rectangle<float> (0.0f, 0.0f, graphW, graphH).expanded (0.01f).contains (bounds)) << bounds.toString();
    for (int i = 0; i < s.curves[0].points.size(); ++i)
    {
        // A point whose x is not a number has no place to check, so it is passed over here; the
        // path bounds and the gains above already cover its effect.
        const auto* p = s.curves[0].points[i];
        if (! std::isfinite (p->x))
            continue;
        const auto at = g.pointAt (i);
        EXPECT_TRUE (at.x >= 0.0f && at.x <= graphW && at.y >= 0.0f && at.y <= graphH) << i << ": " << at.toString();
        // x = -0.5 clamps to the left edge and y = 1.5 to the top, which is pixel (0, 0).
        if (p->x < 0.0f)
            EXPECT_EQ (at, juce::Point<float> (0.0f, 0.0f)) << "beyond both ends: the top-left corner";
    }
}

//==============================================================================
namespace
{
class HistoryGraphsTest : public GraphWindowTest
{
};

/** Both history graphs behind one interface, each with its own processor. */
struct Histories
{
    // The graphs from make point at these processors, so a Histories object has to outlive every
    // graph it hands out.
    CompressorProcessor compressor;
    S effect;
    std::unique_ptr<LevelHistoryGraph> make (bool ofCompressor)
    {
        if (ofCompressor)
            return std::make_unique<CompHistGraph> (&compressor);
        return std::make_unique<HistoryGraph> (&effect);
    }
};
} // namespace

// Right and up raise the rate: 200 per pixel for the compressor, 50 for the effect.
TEST_F (HistoryGraphsTest, ZoomDragsSetTheHistoryRate)
{
    Histories h;
    struct Case
    {
        bool compressor;
        float start;
        juce::Point<float> drag;
        float expected;
    };
    // The new rate is start + step * (right + up), held within 20 to 2000. For the compressor 100
    // + 200 * 1 = 300, and ten pixels would give 2100, cut to 2000. For the effect 600 + 50 * (10
    // + 10) = 1600, and 600 - 50 * 20 falls below zero, so it ends at 20.
    for (const auto& c : { Case { true, 100.0f, { 1.0f, 0.0f }, 300.0f }, Case { true, 100.0f, { 0.0f, -1.0f }, 300.0f },
                           Case { true, 100.0f, { 10.0f, 0.0f }, 2000.0f }, Case { true, 100.0f, { -10.0f, 0.0f }, 20.0f },
                           Case { false, 600.0f, { 10.0f, -10.0f }, 1600.0f }, Case { false, 600.0f, { -20.0f, 0.0f }, 20.0f },
                           Case { false, 600.0f, { 0.0f, -100.0f }, 2000.0f } })
    {
        SCOPED_TRACE (juce::String (c.compressor ? "compressor " : "effect ") + c.drag.toString());
        auto graph = h.make (c.compressor);
        graph->setSize (graphW, graphH);
        auto& zoom = graph->zoomButton;
        zoom.rate.store (c.start);
        const juce::Point<float> down (10.0f, 10.0f);
        zoom.mouseDown (mouseAt (zoom, down, down, false));
        zoom.mouseDrag (mouseAt (zoom, down + c.drag, down, true));
        EXPECT_FLOAT_EQ (zoom.rate.load(), c.expected);
    }
    // Addresses are compared: the button works on the processor's own rate, so a zoom takes effect
    // there directly and does not depend on the graph staying open.
    EXPECT_EQ (&h.make (true)->zoomButton.rate, &h.compressor.meterRate);
    EXPECT_EQ (&h.make (false)->zoomButton.rate, &h.effect.historyRate);
}

// Only with the info toggle on does a press on the separator's grip move it, within 0.1..0.7;
// the toggle and the separator come back on reopening.
TEST_F (HistoryGraphsTest, SeparatorMovesOnlyWithInfoOnAndBothSettingsComeBack)
{
    Histories h;
    for (const bool compressor : { true, false })
    {
        SCOPED_TRACE (compressor ? "compressor" : "effect");
        {
            auto graph = h.make (compressor);
            EXPECT_TRUE (graph->infoButton.getToggleState());
            // The starting fractions differ between the two graphs; the drags below give the same
            // results for both.
            EXPECT_FLOAT_EQ (graph->separator, compressor ? 0.33f : 0.15f);
            graph->setSize (graphW, 400);
            if (compressor)
                setReal (h.compressor, CompressorProcessor::thresholdIndex, -60.0f); // its line out of the way

            // Presses two pixels below the separator's current place, which is read again for
            // every drag as the line moves. The pointer's height alone sets the result: 200 of 400
            // gives 0.5 exactly, without the two pixels of the grip.
            const auto dragSeparator = [&] (float toY)
            {
                const juce::Point<float> down (10.0f, graph->separatorY() + 2.0f);
                graph->mouseDown (mouseAt (*graph, down, down, false));
                graph->mouseDrag (mouseAt (*graph, { 10.0f, toY }, down, true));
                graph->mouseUp (mouseAt (*graph, { 10.0f, toY }, down, true));
            };
            // No notification is sent, so the graph has to look at the toggle's state when the
            // press arrives.
            graph->infoButton.setToggleState (false, juce::dontSendNotification);
            const float before = graph->separator;
            dragSeparator (200.0f);
            EXPECT_FLOAT_EQ (graph->separator, before) << "info off";

            graph->infoButton.setToggleState (true, juce::dontSendNotification);
            // The ends, 0 and 400, would give 0 and 1, and are held at 0.1 and 0.7.
            for (const auto& [toY, expected] : { std::pair { 200.0f, 0.5f }, std::pair { 0.0f, 0.1f }, std::pair { 400.0f, 0.7f } })
            {
                dragSeparator (toY);
                EXPECT_FLOAT_EQ (graph->separator, expected) << toY;
            }
            // 160 / 400 = 0.4, and the toggle goes off. Neither is a starting value, so finding
            // both after reopening proves that they were kept, not set anew.
            dragSeparator (160.0f);
            graph->infoButton.setToggleState (false, juce::dontSendNotification);
        }
        // The first graph was destroyed with its block, so the settings can reach this one only
        // through something that outlived it.
        auto reopened = h.make (compressor);
        EXPECT_FALSE (reopened->infoButton.getToggleState());
        EXPECT_FLOAT_EQ (reopened->separator, 0.4f);
    }
}

// Real blocks with the transport playing through diagonal banks: the newest column's traces
// at the input's level, the same output level and no gain; stopped, nothing scrolls.
TEST_F (HistoryGraphsTest, EffectHistoryShowsTheNewestValuesGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    Histories h;
    auto& s = h.effect;
    // Diagonal curves in every bank, so the output level must equal the input's and the gain trace
    // must stay at 0 dB.
    for (int b = 0; b < S::numBanks; ++b)
        makeIdentity (s, b);
    s.getEnabledParam().setRealValue (1.0f);
    s.limiter.setEnabled (false);
    // A quarter of the rate: over the four-sample meter window the RMS is steady at A / sqrt 2.
    constexpr double rate = 40000.0;
    // The same rate goes to the sine below; the steady meter reading depends on the tone being
    // exactly a quarter of it.
    prepareEffect (s, rate);
    setPlaying (*shared, true);
    HistoryGraph graph (&s);
    ASSERT_TRUE (showOnWindow (graph, graphW, graphH));

    int position = 0;
    runSignal (s, sine (rate / 4.0, 0.1f, rate), (int) rate / 2, position);
    const auto image = paintInto (graph);
    saveSnapshot (image, "sculptane-history");
    // writePos is the next column to write, so the newest is the one before it. Adding the length
    // first keeps the result from going negative when writePos is 0.
    const int newest = (graph.history.writePos + graph.history.length - 1) % graph.history.length;
    // 0.1 / sqrt 2 is about 0.0707, or -23 dB.
    const float toneDb = 20.0f * std::log10 (0.1f / std::sqrt (2.0f));
    for (const auto& [trace, expected] : { std::pair { LevelHistory::inputTrace, toneDb }, std::pair { LevelHistory::outputTrace, toneDb },
                                           std::pair { LevelHistory::gainTrace, 0.0f } })
    {
        SCOPED_TRACE (trace);
        const float carried = graph.history.valueAt (trace, newest);
        EXPECT_NEAR (carried, expected, 0.3f);
        // Gain has its own scale above the separator, while both levels are drawn below it.
        const float y = trace == LevelHistory::gainTrace ? graph.gainToY (carried) : graph.levelToY (carried);
        EXPECT_FLOAT_EQ (graph.history.lastY[trace], y);
        // The newest column is at the right edge; three pixels in, the stroke should already cover
        // the trace's height.
        EXPECT_GT (image.getPixelAt (graphW - 3, juce::roundToInt (y)).getAlpha(), 0) << y;
    }

    // Each queue gets 20 values after the transport stops. They must still be there after the
    // paint, with writePos unmoved: a stopped history neither reads nor scrolls.
    setPlaying (*shared, false);
    for (int i = 0; i < 20; ++i)
        for (auto* q : { s.inputMeterQueue.get(), s.outputMeterQueue.get(), s.gainQueue.get() })
            q->writeValue (-40.0f);
    const int writePos = graph.history.writePos;
    paintInto (graph);
    EXPECT_EQ (graph.history.writePos, writePos);
    EXPECT_EQ (s.inputMeterQueue->getNumReady(), 20);
    // The graph is local to this test, so it is taken off the fixture's window before it goes.
    window.removeAllChildren();
}

// A queue value beyond its range, or no number at all, is drawn on the edge of its area.
TEST_F (HistoryGraphsTest, ValuesBeyondTheirRangeLandOnTheEdges)
{
    Histories h;
    for (const bool compressor : { true, false })
    {
        SCOPED_TRACE (compressor ? "compressor" : "effect");
        auto graph = h.make (compressor);
        graph->setSize (graphW, graphH);
        const float s = graph->separatorY();
        // Levels are held to -60..0 dB: 30 lands with 0, and -500 with -60.
        EXPECT_FLOAT_EQ (graph->levelToY (30.0f), graph->levelToY (0.0f));
        EXPECT_FLOAT_EQ (graph->levelToY (-500.0f), graph->levelToY (-60.0f));
        EXPECT_LE (graph->levelToY (-60.0f), (float) graphH);
        EXPECT_GE (graph->levelToY (0.0f), s);
        for (float gain : { -1000.0f, 1000.0f, std::numeric_limits<float>::quiet_NaN() })
        {
            // A y that is not a number would fail both comparisons, so this also checks that the
            // result is a usable coordinate.
            const float y = graph->gainToY (gain);
            EXPECT_TRUE (y >= 0.0f && y <= s) << gain << ": " << y;
        }
        // A level without a number is drawn at the floor, like silence.
        EXPECT_FLOAT_EQ (graph->levelToY (std::numeric_limits<float>::quiet_NaN()), graph->levelToY (-60.0f));
    }
}
