/*
 * Tests the equaliser's response graph against the equaliser it draws: curves and nodes, mouse
 * editing, the vertical range, stored spectrum options, the band menu and the reuse of drawn
 * fills. The fixture prepares an AmbivoEQAP and builds graphs that refer to it. Tests of the
 * drawing set band parameters, run blocks through the equaliser and then render, in that order,
 * and compare pixels or path heights with the filters' own response. The mouse tests call the
 * graph's handlers directly with made-up events, so several need no window.
 */
#include "GraphTestSupport.h"

#include "UiSnapshot.h"
#include "effects/dynamics/AmbivoEQAP.h"
#include "parameters/HostParameter.h"
#include "parameters/MidiParam.h"
#include "ui/effect_editors/FilterGraph.h"
#include "ui/effect_editors/ParaFreqGraph.h"
#include "ui/widgets/ParameterMenu.h"

#include <cmath>

using namespace tamberlo::test;

namespace
{
constexpr double eqRate = 44100.0;
constexpr int eqBlock = 512;

// Counts gesture starts and ends apart, so a gesture left open shows as more begun than ended. The
// host parameter keeps a pointer to it, so it must be removed before it goes out of scope.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }
    int begun = 0, ended = 0;
};

class ParaFreqGraphTest : public GraphWindowTestWith<AmbivoEQAP>
{
protected:
    void SetUp() override
    {
        GraphWindowTestWith<AmbivoEQAP>::SetUp();
        owner->setRateAndBufferSizeDetails (eqRate, eqBlock);
        owner->prepareToPlay (eqRate, eqBlock);
        // With the limiter on, the output levels that measuredDb reads could be those of the
        // limiter and not of the bands.
        owner->getOwnLimiter().setEnabled (false);
    }

    void TearDown() override
    {
        // The graph refers to the equaliser and writes its options back when it is destroyed, so
        // it has to go before the base class tears down.
        graph.reset();
        GraphWindowTestWith<AmbivoEQAP>::TearDown();
    }

    // A second call replaces the first graph, and references to that one are then dangling. The
    // new graph is built before the old one is destroyed, so the old one's write-back comes after
    // the new one has read its settings.
    ParaFreqGraph& makeGraph (int w = 800, int h = 400)
    {
        graph = std::make_unique<ParaFreqGraph> (*owner);
        graph->setSize (w, h);
        return *graph;
    }

    // Runs silence through the equaliser, so that parameter changes are taken up without a signal.
    // Eight blocks are 4096 samples, about 93 ms at 44.1 kHz.
    void runBlocks (int blocks)
    {
        juce::AudioBuffer<float> buffer (2, eqBlock);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            // Processing works in place, so the last block's output would otherwise be the next
            // one's input.
            buffer.clear();
            owner->processBlock (buffer, midi);
        }
    }

    // The band's level straight from its filter, independent of the graph. A magnitude of 2 gives
    // about 6.02 dB, and a magnitude of 0 gives minus infinity.
    float bandDb (int band, float hz)
    {
        return 20.0f * std::log10 (owner->getBand (band).getMagnitudeForFrequency (hz, (float) eqRate));
    }

    std::unique_ptr<ParaFreqGraph> graph;
};

// The path is taken by value because applyTransform changes it in place; the graph's own path
// stays in its untransformed units.
juce::Path transformed (juce::Path path, const juce::AffineTransform& t)
{
    path.applyTransform (t);
    return path;
}

// The event's position is also its mouse-down position and it is marked as not dragged, so it
// serves for presses, double clicks and releases on the spot. Drags use mouseAt, which takes the
// press point separately.
juce::MouseEvent pressAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, juce::MouseInputSource::defaultPressure, 0.0f,
                             0.0f, 0.0f, 0.0f, &c, &c, now, p, now, clicks, false);
}
} // namespace

// Three bands in use: the combined curve is the sum of their levels, each band's fill follows
// its own response and its node sits on its frequency and level.
TEST_F (ParaFreqGraphTest, CurvesFollowTheBandsResponsesGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto& eq = *owner;
    for (int b = 0; b < AmbivoEQAP::numBands; ++b)
        eq.getBand (b).bandSet = b < 3;
    eq.getBandParam (0, 0).setRealValue (200.0f);
    eq.getBandParam (0, 1).setRealValue (12.0f); // a peak of +12 dB
    eq.setBandFilterMode (1, FilterMode::lowShelf);
    eq.getBandParam (1, 0).setRealValue (120.0f);
    eq.getBandParam (1, 1).setRealValue (-6.0f);
    eq.setBandFilterMode (2, FilterMode::highPass);
    eq.getBandParam (2, 0).setRealValue (60.0f);
    runBlocks (8);

    auto& g = makeGraph();
    ASSERT_TRUE (showOnWindow (g, 800, 400));
    eq.getBandParam (0, 1).setRealValue (12.0f); // in the peak's own range now
    runBlocks (8);
    g.selectBand (0);
    paintCanvas (g);
    const auto image = g.getFrontImage();
    saveSnapshot (image, "para-freq-graph-three-bands");

    const auto combined = transformed (g.responsePath, g.curveTransform);
    for (float hz : { 100.0f, 200.0f, 2000.0f })
    {
        SCOPED_TRACE (hz);
        const float x = g.frequencyToX (hz);
        // Levels in dB add where magnitudes multiply: bands with gains of 2 and 0.5 give 6.02 -
        // 6.02 = 0 dB together.
        const float sum = bandDb (0, hz) + bandDb (1, hz) + bandDb (2, hz);
        EXPECT_NEAR (pathYAt (combined, x), g.dbToY (sum), 1.0f);
        for (int b = 0; b < 3; ++b)
        {
            const auto own = transformed (eq.getResponsePath (b), g.curveTransform);
            EXPECT_NEAR (pathYAt (own, x), g.dbToY (bandDb (b, hz)), 1.0f) << "band " << b;
        }
    }

    // The peak's node on its top, and its fill between the curve and the 0 dB line.
    const auto node = g.getBandPoints (0).node;
    EXPECT_NEAR (node.x, g.frequencyToX (200.0f), 0.5f);
    const auto peakPath = transformed (eq.getResponsePath (0), g.curveTransform);
    const float top = pathYAt (peakPath, node.x);
    EXPECT_NEAR (top, node.y, 2.0f);
    // Pixel rows grow downwards, so the highest point of the curve has the smallest y.
    for (float dx : { -20.0f, 20.0f })
        EXPECT_LT (top, pathYAt (peakPath, node.x + dx)) << "the peak's highest point is at the node";
    // Half way between the curve's top and the 0 dB line is inside the fill and clear of both
    // lines.
    const int fillY = (int) ((top + g.dbToY (0.0f)) * 0.5f);
    const auto background = g.findColour (10034);
    EXPECT_NE (image.getPixelAt ((int) node.x, fillY).getARGB(), background.getARGB());
    EXPECT_EQ (image.getPixelAt ((int) g.frequencyToX (8000.0f), 5).getARGB(), background.getARGB()) << "nothing above the curves there";
}

// A double click on empty space takes the first unused band at that place, selects it in the
// graph and the equaliser and draws its node in its colour.
TEST_F (ParaFreqGraphTest, DoubleClickOnEmptySpaceAddsTheNextBandGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto& eq = *owner;
    auto& g = makeGraph();
    ASSERT_TRUE (showOnWindow (g, 800, 400));
    const juce::Point<float> p (0.9f * 800.0f, 100.0f);
    int changes = 0;
    struct Counter : juce::ChangeListener
    {
        explicit Counter (int& n) : count (n) { }
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int& count;
    } counter (changes);
    g.addChangeListener (&counter);

    g.mouseDoubleClick (pressAt (g, p, juce::ModifierKeys::leftButtonModifier, 2));
    // A change broadcaster delivers its messages later, on the message loop. They are forced out
    // here while the listener is still attached; without this the count could stay 0.
    g.dispatchPendingMessages();
    g.removeChangeListener (&counter);

    // Expecting band 4 takes it that bands 0 to 3 of a new equaliser are already in use.
    EXPECT_TRUE (eq.getBand (4).bandSet.load());
    EXPECT_TRUE (eq.getBand (4).bandEnabled.load());
    EXPECT_FALSE (eq.getBand (5).bandSet.load());
    EXPECT_EQ (g.selectedBand, 4);
    EXPECT_EQ (eq.selectedBand, 4);
    // Several change messages sent before delivery arrive as one callback, so the exact number
    // says nothing.
    EXPECT_GE (changes, 1);
    EXPECT_NEAR (eq.getBandParam (4, 0).getValue(), g.xToValue (p.x), 1.0e-3f);
    EXPECT_NEAR (eq.getBandParam (4, 1).getValue(), g.yToValue (p.y), 1.0e-3f);
    EXPECT_EQ (g.xParam.get(), &eq.getBandParam (4, 0));

    runBlocks (4);
    paintCanvas (g);
    const auto node = g.getBandPoints (4).node;
    const auto drawn = g.getFrontImage().getPixelAt ((int) node.x, (int) node.y);
    // The node is compared with itself before and after turning blue, so the test need not know
    // the exact shade the graph mixes for it.
    eq.getBand (4).bandColour = juce::Colour (0xff0000ff);
    g.requestRender();
    paintCanvas (g);
    const auto recoloured = g.getFrontImage().getPixelAt ((int) node.x, (int) node.y);
    EXPECT_GT (recoloured.getBlue(), drawn.getBlue() + 30) << "the node takes the band's colour";

    // A double click on that node only selects it in the graph; with every band in use nothing is added.
    g.mouseDoubleClick (pressAt (g, node, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ (g.selectedBand, 4);
    for (int b = 0; b < AmbivoEQAP::numBands; ++b)
        eq.getBand (b).bandSet = true;
    g.mouseDoubleClick (pressAt (g, { 10.0f, 390.0f }, juce::ModifierKeys::leftButtonModifier, 2));
    // -1 stands for no band selected: the failed attempt to add one also drops the earlier
    // selection.
    EXPECT_EQ (g.selectedBand, -1);
}

// A press within 16 px of a node selects the band and moves it there at once, in one host
// gesture per parameter that the release ends; 17 px away nothing is hit or begun.
TEST_F (ParaFreqGraphTest, PressNearANodeSelectsAndMovesItInOneGesturePerParameter)
{
    auto& eq = *owner;
    auto& g = makeGraph();
    auto& freq = eq.getBandParam (2, 0);
    auto& res = eq.getBandParam (2, 1);
    GestureCounter freqGestures, resGestures;
    ASSERT_NE (freq.getHostParameter(), nullptr);
    freq.getHostParameter()->addListener (&freqGestures);
    res.getHostParameter()->addListener (&resGestures);

    const auto node = g.getBandPoints (2).node;
    const float before = freq.getValue();
    // One pixel outside the hit radius. The value is then compared exactly, since nothing at all
    // may have been written.
    g.mouseDown (pressAt (g, node + juce::Point<float> (0.0f, 17.0f), juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (g.selectedBand, -1);
    EXPECT_EQ (freq.getValue(), before);
    g.mouseUp (pressAt (g, node + juce::Point<float> (0.0f, 17.0f), {}));
    EXPECT_EQ (freqGestures.begun + freqGestures.ended + resGestures.begun + resGestures.ended, 0);

    // Exactly 16 px still hits. The node jumps to the pointer and does not keep its 16 px offset,
    // so the expected values come from the press position.
    const auto press = node + juce::Point<float> (16.0f, 0.0f);
    g.mouseDown (pressAt (g, press, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (g.selectedBand, 2);
    EXPECT_EQ (eq.selectedBand, 2);
    EXPECT_NEAR (freq.getValue(), g.xToValue (press.x), 2.0e-3f);
    EXPECT_NEAR (res.getValue(), g.yToValue (press.y), 2.0e-3f);

    const juce::Point<float> to (press.x + 40.0f, press.y - 50.0f);
    g.mouseDrag (mouseAt (g, to, press, true));
    EXPECT_NEAR (freq.getValue(), g.xToValue (to.x), 2.0e-3f);
    EXPECT_NEAR (res.getValue(), g.yToValue (to.y), 2.0e-3f);
    g.mouseUp (mouseAt (g, to, press, true));

    // The press and the drag each wrote new values, yet both belong to a single gesture.
    EXPECT_EQ (freqGestures.begun, 1);
    EXPECT_EQ (freqGestures.ended, 1);
    EXPECT_EQ (resGestures.begun, 1);
    EXPECT_EQ (resGestures.ended, 1);
    EXPECT_NEAR (eq.getBandParam (3, 0).getValue(), 0.8f, 1.0e-6f) << "the neighbour stays";
    // The counters are locals while the equaliser outlives this test body, so they have to be
    // taken off its parameters here.
    freq.getHostParameter()->removeListener (&freqGestures);
    res.getHostParameter()->removeListener (&resGestures);
}

// The range jumps to a higher target at once, then holds for 30 renders before it shrinks
// 10 % of the way per render; a node dragged above the top raises it in the same render.
TEST_F (ParaFreqGraphTest, RangeJumpsUpAtOnceAndShrinksAfterThirtyRenders)
{
    auto& g = makeGraph();
    g.updateRange (40.0f, -30.0f);
    EXPECT_EQ (g.rangeTop, 40.0f);
    EXPECT_EQ (g.rangeBottom, -30.0f);
    // These 30 calls use up the hold, and the call after them is the first to move: the top goes
    // to 36 + 2.88 = 38.88 and the bottom to -27 - 2.4 = -29.4.
    for (int i = 0; i < 30; ++i)
    {
        g.updateRange (28.8f, -24.0f);
        ASSERT_EQ (g.rangeTop, 40.0f) << "render " << i;
    }
    g.updateRange (28.8f, -24.0f);
    EXPECT_NEAR (g.rangeTop, 0.9f * 40.0f + 0.1f * 28.8f, 1.0e-4f);
    EXPECT_NEAR (g.rangeBottom, 0.9f * -30.0f + 0.1f * -24.0f, 1.0e-4f);
    for (int i = 0; i < 300; ++i)
        g.updateRange (28.8f, -24.0f);
    // Exact equality is meant: after 300 steps the range must rest on the target itself, not
    // merely near it, and the hold is back at 30 for the next shrink.
    EXPECT_EQ (g.rangeTop, 28.8f);
    EXPECT_EQ (g.rangeBottom, -24.0f);
    EXPECT_EQ (g.rangeHold, 30);
    EXPECT_EQ (g.diffView.diffMaxDb.load(), 28.8f);

    owner->getBandParam (1, 1).setValueNormalised (1.0f, true); // +24 dB x 1.1 beyond the top
    g.renderFrame();
    // The new top is the peak plus a tenth of the span down to -24: 26.4 + 5.04 = 31.44, which is
    // above the 28.8 it stood at. With a peak of 24, the same sum gives 28.8.
    EXPECT_NEAR (g.rangeTop, 26.4f + 0.1f * (26.4f + 24.0f), 1.0e-3f);
}

// The spectrum options come back from the view keys and are written back when the graph
// goes; values outside 0..2 read as the defaults (1, 2, 1).
TEST_F (ParaFreqGraphTest, SpectrumOptionsComeFromTheViewKeys)
{
    // A ValueTree is a handle to shared data, so this one also sees what the graph writes back at
    // the end.
    auto settings = owner->getSettingsTree();
    if (! settings.isValid())
        settings = shared->getSettings (owner->getName());
    // The first three members are the stored values and the last three the options expected from
    // them. A void value means that the key is left out.
    struct Case
    {
        juce::var display, colour, length;
        int type, col, len;
    };
    // In the last row "abc" must give the default 1, although a plain conversion to int would make
    // it 0, which is in range. The text "2" does count as a number.
    const Case cases[] = {
        { 0, 1, 2, 0, 1, 2 },
        { {}, {}, {}, 1, 2, 1 },
        { 3, -1, 7, 1, 2, 1 },
        { "abc", 2.5, "2", 1, 2, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.display.toString() + " " + c.colour.toString() + " " + c.length.toString());
        // Clears what the graph of an earlier pass wrote back when it was replaced, which would
        // otherwise stand in for keys this case leaves out.
        settings.removeAllProperties (nullptr);
        for (const auto& [key, value] : { std::pair<const char*, juce::var> { "fft_display", c.display }, { "fft_color", c.colour }, { "fft_length", c.length } })
            if (! value.isVoid())
                settings.setProperty (key, value, nullptr);
        auto& g = makeGraph();
        EXPECT_EQ (g.options.type, c.type);
        EXPECT_EQ (g.options.colour, c.col);
        EXPECT_EQ (g.options.length, c.len);
        EXPECT_EQ (g.outputView.options.colour, c.col);
    }

    // All three differ from what the last case stored, so the values read below can only have come
    // from the graph's destructor.
    graph->options.type = 2;
    graph->options.colour = 0;
    graph->options.length = 0;
    graph.reset();
    EXPECT_EQ ((int) settings["fft_display"], 2);
    EXPECT_EQ ((int) settings["fft_color"], 0);
    EXPECT_EQ ((int) settings["fft_length"], 0);
}

// Every item of the band menu, nested ones included, reaches its own parameter with its own
// id: the frequency menu's quantisation items (40000 and up) no longer land on the resonance.
TEST_F (ParaFreqGraphTest, BandMenuItemsReachOnlyTheirOwnParameter)
{
    auto& eq = *owner;
    auto& g = makeGraph();
    auto& freq = eq.getBandParam (2, 0);
    auto& res = eq.getBandParam (2, 1);
    // With pitch mode enabled on both parameters, both submenus offer the same kinds of items,
    // which is when their ids could clash.
    for (auto* p : { &freq, &res })
        p->getValueObject()->getRangeMode (ParameterValueObject::pitchMode).enabled = 1;

    const auto menu = g.buildBandMenu (&freq, &res);
    int index = 0, leaves = 0;
    for (juce::PopupMenu::MenuItemIterator top (menu); top.next(); ++index)
    {
        ASSERT_NE (top.getItem().subMenu, nullptr);
        auto* expected = index == 0 ? &freq : &res;
        EXPECT_EQ (top.getItem().text, expected->getName().substring (0, 10));
        // The second argument makes the iterator descend into nested submenus as well.
        for (juce::PopupMenu::MenuItemIterator it (*top.getItem().subMenu, true); it.next();)
        {
            const auto& item = it.getItem();
            // Items with id 0, such as separators, and items that only open a submenu cannot be
            // chosen and have no route.
            if (item.itemID == 0 || item.subMenu != nullptr)
                continue;
            ++leaves;
            const auto route = g.menuRoutes.find (item.itemID);
            ASSERT_NE (route, g.menuRoutes.end()) << item.text;
            EXPECT_EQ (route->second.param.get(), expected) << item.text;
        }
    }
    EXPECT_EQ (index, 2);
    // Every leaf was found in the routes, so equal counts mean that no two items share an id and
    // no route is left over.
    EXPECT_EQ ((int) g.menuRoutes.size(), leaves);

    // Looks up the id an item has in the combined menu from its parameter and the id it has in
    // that parameter's own menu. It returns 0 if there is none, which is why the result is checked
    // before use.
    const auto idFor = [&] (MidiParam* p, int ownId)
    {
        for (const auto& [id, route] : g.menuRoutes)
            if (route.param.get() == p && route.itemId == ownId)
                return id;
        return 0;
    };
    const int minor = ParameterMenu::pitchFirstId + 1453;
    ASSERT_NE (idFor (&freq, minor), 0);
    g.handleBandMenuResult (idFor (&freq, minor));
    EXPECT_EQ (freq.getValueObject()->getPitchQuantisation(), 1453);
    EXPECT_NE (res.getValueObject()->getPitchQuantisation(), 1453);

    g.handleBandMenuResult (idFor (&res, ParameterMenu::invertId));
    EXPECT_TRUE (res.isInverted());
    EXPECT_FALSE (freq.isInverted());
    // 0 is what a popup menu reports when it is dismissed without a choice, and 999999 has no
    // route; neither may change a parameter.
    g.handleBandMenuResult (0);
    g.handleBandMenuResult (999999);
    EXPECT_FALSE (freq.isInverted());
}

// A right press on a node opens the band menu in a window; its routes are those of that menu.
TEST_F (ParaFreqGraphTest, RightPressOpensTheBandMenuGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto& eq = *owner;
    auto& g = makeGraph();
    ASSERT_TRUE (showOnWindow (g, 800, 400));
    const auto node = g.getBandPoints (1).node;
    g.mouseDown (pressAt (g, node, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (g.selectedBand, 1);
    // The menu opens asynchronously, so messages are pumped until it is up as a modal component.
    ASSERT_TRUE (pumpUntil ([]
                            { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }));
    // Without this check the loop below would pass on an empty map.
    EXPECT_FALSE (g.menuRoutes.empty());
    for (const auto& [id, route] : g.menuRoutes)
        EXPECT_TRUE (route.param.get() == &eq.getBandParam (1, 0) || route.param.get() == &eq.getBandParam (1, 1));
    g.mouseUp (pressAt (g, node, {}));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    // Dismissal takes effect through the message loop too, so the menu is waited out before the
    // graph it belongs to is torn down.
    ASSERT_TRUE (pumpUntil ([]
                            { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
}

TEST_F (ParaFreqGraphTest, FftToggleShowsAboveOneHundredPixels)
{
    auto& g = makeGraph (400, 100);
    EXPECT_FALSE (g.fftButton.isVisible());
    g.setSize (400, 101);
    EXPECT_TRUE (g.fftButton.isVisible());
    EXPECT_EQ (g.fftButton.getBounds(), juce::Rectangle<int> (g.infoButton.getRight(), g.infoButton.getY(), 20, 20));
}

// A new equaliser's peaks read their "Res" as a boost in dB: once shown, each node stands at the
// level its band plays, on its curve, and the curve at the level a sine comes out with.
TEST_F (ParaFreqGraphTest, NodesSitOnTheirCurvesAtTheLevelTheBandsPlayGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto& eq = *owner;
    auto& g = makeGraph();
    ASSERT_TRUE (showOnWindow (g, 800, 400));

    // Plays a sine through the equaliser and returns output over input level in dB. The first 80
    // of the 160 blocks, about 0.93 s, are left out of the sums so that filters and parameters can
    // settle.
    const auto measuredDb = [&] (float hz)
    {
        juce::AudioBuffer<float> buffer (2, eqBlock);
        juce::MidiBuffer midi;
        double in = 0.0, out = 0.0;
        // n runs on across blocks, which keeps the sine's phase continuous; a restart in each
        // block would add clicks to the measured level.
        for (int b = 0, n = 0; b < 160; ++b)
        {
            for (int i = 0; i < eqBlock; ++i, ++n)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, 0.05f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * n / eqRate));
            // Read before processing, which overwrites the buffer.
            const double level = buffer.getRMSLevel (0, 0, eqBlock);
            eq.processBlock (buffer, midi);
            if (b >= 80)
                in += level, out += buffer.getRMSLevel (0, 0, eqBlock);
        }
        return (float) (20.0 * std::log10 (out / in));
    };

    // A frequency of 0 means that the band keeps its default settings, and db is then the default
    // level it is expected to have.
    struct Case
    {
        float hz, db;
    };
    // The default bands as a new equaliser has them, then set ones.
    for (const auto& c : { Case { 0.0f, 2.0f }, Case { 200.0f, 12.0f }, Case { 1500.0f, -9.0f }, Case { 6000.0f, 18.0f } })
    {
        SCOPED_TRACE (juce::String (c.hz) + " Hz " + juce::String (c.db) + " dB");
        // With only band 0 in use, the combined curve is that band's own, so the node, curve and
        // measured sine can be compared directly.
        for (int b = 0; b < AmbivoEQAP::numBands; ++b)
            eq.getBand (b).bandSet = b == 0;
        if (c.hz > 0.0f)
        {
            eq.getBandParam (0, 0).setRealValue (c.hz);
            eq.getBandParam (0, 1).setRealValue (c.db);
        }
        runBlocks (8);
        paintCanvas (g);
        const auto node = g.getBandPoints (0).node;
        // Read back from the parameter, because the default case has no frequency of its own to
        // give.
        const float hz = eq.getBandParam (0, 0).getRealValue();
        EXPECT_NEAR (eq.getBandParam (0, 1).getRealValue(), c.db, 0.01f);
        const auto curve = transformed (g.responsePath, g.curveTransform);
        EXPECT_NEAR (pathYAt (curve, node.x), node.y, 2.0f) << "the node on its curve";
        EXPECT_NEAR (node.y, g.dbToY (measuredDb (hz)), 2.0f) << "at the level the band plays";
    }
    saveSnapshot (g.getFrontImage(), "para-freq-graph-node-on-curve");
}

// The equaliser's grid labels keep clear of both its buttons and of one another.
TEST_F (ParaFreqGraphTest, GridLabelsKeepClearOfTheInfoAndFftTogglesGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto& g = makeGraph (800, 400);
    ASSERT_TRUE (showOnWindow (g, 800, 400));
    ASSERT_TRUE (g.fftButton.isVisible());
    const auto labels = layOutResponseGridLabels (
        g, [&] (float db)
        { return g.dbToY (db); },
        28.8f, juce::Font (12.0f));
    // An empty list would let the loop below pass without checking a thing.
    ASSERT_FALSE (labels.empty());
    for (const auto& label : labels)
        for (auto* button : { (juce::Component*) &g.infoButton, (juce::Component*) &g.fftButton })
            EXPECT_FALSE (label.box.intersects (button->getBounds().toFloat())) << label.text << " under " << button->getName();
}

// While one band moves, the fills of the others come from images kept between renders: each
// render shows what a graph drawing everything afresh shows, whichever band moves next, when a
// band's colour changes and at a new size.
TEST_F (ParaFreqGraphTest, RendersWithKeptFillsShowWhatAFreshRenderShows)
{
    for (int b = 0; b < AmbivoEQAP::numBands; ++b)
    {
        owner->getBand (b).bandSet = true;
        owner->getBand (b).bandEnabled = true;
        // Spreads the bands evenly: band 3 starts at 0.05 + 0.27 = 0.32 in frequency and 0.45 +
        // 0.045 = 0.495 in level.
        owner->getBandParam (b, 0).setValueNormalised (0.05f + 0.09f * (float) b, true);
        owner->getBandParam (b, 1).setValueNormalised (0.45f + 0.015f * (float) b, true);
    }
    runBlocks (8);
    auto& shown = makeGraph();
    shown.selectBand (3);
    // This first render gives the graph something to keep; the steps below then test reuse rather
    // than a first drawing.
    shown.renderFrame();

    // Finds the largest difference in any one of the four bytes of a pixel. It walks the first
    // image's size over both, so they must have equal bounds and four bytes per pixel.
    const auto largestDifference = [] (const juce::Image& a, const juce::Image& b)
    {
        const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
        int largest = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                for (int k = 0; k < 4; ++k)
                    largest = juce::jmax (largest, std::abs ((int) pa.getPixelPointer (x, y)[k] - (int) pb.getPixelPointer (x, y)[k]));
        return largest;
    };
    struct Step
    {
        const char* name;
        std::function<void()> change;
    };
    // The steps build on one another, as no change is undone. Band 7 moves while band 3 stays
    // selected, so a kept image that still contains an old band 7 would show.
    const Step steps[] = {
        { "band 3 moves", [&]
          { owner->getBandParam (3, 0).setValueNormalised (0.4f, true); } },
        { "band 3 moves on", [&]
          { owner->getBandParam (3, 1).setValueNormalised (0.55f, true); } },
        { "band 7 moves", [&]
          { owner->getBandParam (7, 0).setValueNormalised (0.5f, true); } },
        { "band 5 changes colour", [&]
          { owner->getBand (5).bandColour = juce::Colours::orange; } },
        { "a new size", [&]
          { shown.setSize (600, 300); } },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.change();
        // Marks the responses as out of date ahead of the blocks, so that both graphs draw from
        // the same state.
        for (int b = 0; b < AmbivoEQAP::numBands; ++b)
            owner->getBand (b).responseDirty.store (true);
        runBlocks (8);
        shown.renderFrame();

        // The reference graph has the same equaliser, size and selected band but no earlier
        // render, so it has no kept images to reuse.
        ParaFreqGraph fresh (*owner);
        fresh.setSize (shown.getWidth(), shown.getHeight());
        fresh.selectBand (3);
        fresh.renderFrame();
        ASSERT_EQ (shown.getBackImage().getBounds(), fresh.getBackImage().getBounds());
        // Drawing by way of a kept image can round a blended colour differently, so a difference
        // of 2 out of 255 per channel is accepted.
        EXPECT_LE (largestDifference (shown.getBackImage(), fresh.getBackImage()), 2);
        saveSnapshot (shown.getBackImage(), juce::String ("para-eq-kept-fills-") + step.name);
    }
}
