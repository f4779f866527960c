/*
 * Checks the filter graph's curve, vertical range, mode list, mouse handling and grid labels
 * against the filter effect it displays. Model changes pass from the graph's topology box to the
 * effect, wait there until a block is processed, and are read back with syncWithFilter before
 * painting. Tests that change the model therefore run blocks before they look at the result. The
 * fixture owns both effect and graph, and the graph refers to the effect, so it has to be
 * destroyed first.
 */
#include "GraphTestSupport.h"

#include "UiSnapshot.h"
#include "core/shared/SharedConstants.h"
#include "dsp/filters/FlowFilterProcessor.h"
#include "parameters/HostParameter.h"
#include "ui/effect_editors/FilterGraph.h"
#include "ui/effect_editors/GraphColourIds.h"

using namespace tamberlo::test;

namespace
{
constexpr double graphRate = 44100.0;
constexpr int graphBlock = 512;

// Processes silence. The blocks matter for their side effect: a model chosen earlier takes over
// when the effect next processes one.
void runBlocks (FlowFilterProcessor& effect, int blocks)
{
    juce::AudioBuffer<float> buffer (2, graphBlock);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        // Processing works in place, so the buffer is cleared again before the next pass.
        buffer.clear();
        effect.process (buffer, midi);
    }
}

// The curve's y at x, between the two points around it.
std::optional<float> curveYAt (const juce::Path& curve, float x)
{
    // Walks the points in path order and interpolates linearly in the first segment that spans x:
    // with (10, 100) and (20, 120), x 15 gives 110. The segments must be straight lines, since x1
    // and y1 of a curved element would be a control point.
    juce::Point<float> last;
    bool first = true;
    for (juce::Path::Iterator it (curve); it.next();)
    {
        const juce::Point<float> p (it.x1, it.y1);
        // A vertical step has equal x at both ends and would divide by zero, so the later point's
        // y is returned.
        if (! first && last.x <= x && p.x >= x)
            return p.x == last.x ? p.y : last.y + (p.y - last.y) * (x - last.x) / (p.x - last.x);
        last = p;
        first = false;
    }
    // Reached when the path has fewer than two points or no segment spans x.
    return std::nullopt;
}

class FilterGraphTest : public GraphWindowTest
{
protected:
    void SetUp() override
    {
        GraphWindowTest::SetUp();
        owner = std::make_unique<FlowFilterProcessor>();
        owner->prepare (graphRate, graphBlock);
    }

    void TearDown() override
    {
        // The graph was built on a reference to `*owner`, so it must go before the effect does.
        graph.reset();
        owner.reset();
        GraphWindowTest::TearDown();
    }

    // Replaces the fixture's graph, so a reference from an earlier call dangles after the next
    // one.
    FilterGraph& makeGraph (int width = 600, int height = 300)
    {
        graph = std::make_unique<FilterGraph> (*owner);
        graph->setSize (width, height);
        return *graph;
    }

    // Made in SetUp, after the check that no shared data is left over.
    std::unique_ptr<FlowFilterProcessor> owner;
    // Declared after `owner`, so it is also destroyed first when the members are torn down.
    std::unique_ptr<FilterGraph> graph;
};
} // namespace

// The drawn curve passes through the model's own magnitude (floored at -24 dB) where the
// shared axis puts each frequency.
TEST_F (FilterGraphTest, CurveFollowsTheModelsResponseGui)
{
    auto& effect = *owner;
    TAMBERLO_REQUIRE_DISPLAY();
    struct Case
    {
        const char* name;
        int topologyId, mode;
    };
    // The number after each name is the item ID in the topology box, not an index.
    const Case cases[] = { { "Clean", 14, FilterMode::lowPass }, { "Clean", 14, FilterMode::highPass }, { "Clean", 14, FilterMode::peak }, { "Analog", 2, FilterMode::lowPass }, { "Analog", 2, FilterMode::highPass }, { "Analog", 2, FilterMode::peak }, { "Morph", 19, FilterMode::morphLpBpHp } };

    auto& g = makeGraph();
    ASSERT_TRUE (showOnWindow (g, 600, 300));
    effect.getParam (2)->setRealValue (1000.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " mode " + juce::String (c.mode));
        // The synchronous notification lets the box's change handler run before the next line.
        g.topologyBox.setSelectedId (c.topologyId, juce::sendNotificationSync);
        // The order matters: blocks make the new model active and the sync shows it to the graph.
        // Only then can a mode be chosen, because one chosen while a model is pending is ignored.
        runBlocks (effect, 2);
        g.syncWithFilter();
        g.chooseMode (c.mode);
        ASSERT_EQ (effect.getFilter().getFilterMode(), c.mode);
        // Eight blocks are 4096 samples, about 93 ms, before the response is compared.
        runBlocks (effect, 8);
        g.syncWithFilter();
        paintCanvas (g);

        const auto& image = g.getFrontImage();
        const auto background = g.findColour (GraphColourIds::background).withAlpha (0.33f);
        // One frequency below the 1 kHz cutoff, one at it and one above.
        for (float hz : { 100.0f, 1000.0f, 5000.0f })
        {
            SCOPED_TRACE (hz);
            const float x = g.valueToX (SharedConstants::convertSpectrumNormalized_Mel (20.0f, 20000.0f, hz));
            // A magnitude of 0.01 is -40 dB and is compared as -24 dB, the floor of the drawn
            // curve.
            const float db = juce::jmax (-24.0f, 20.0f * std::log10 (effect.getFilter().getMagnitudeForFrequency (hz, (float) graphRate)));
            const auto y = curveYAt (g.getCurve(), x);
            ASSERT_TRUE (y.has_value());
            EXPECT_NEAR (*y, g.dbToY (db), 1.0f);
            // The row is clamped because a curve at the edge of the range can round to a row
            // outside the image.
            const auto probe = image.getPixelAt ((int) x, juce::jlimit (0, image.getHeight() - 1, (int) std::round (*y)));
            EXPECT_NE (probe.getARGB(), background.getARGB()) << "the curve is drawn there";
        }
        saveSnapshot (image, juce::String ("filter-graph-") + c.name + "-" + juce::String (c.mode));
    }
}

// From a flat response at mid resonance the top edge waits five renders, then glides to
// 24 + 0.1 (24 - -24) = 28.8 dB; while the mouse is held it stays and the wait restarts.
TEST_F (FilterGraphTest, TopEdgeWaitsThenGlidesAndHoldsUnderTheMouse)
{
    auto& effect = *owner;
    auto& g = makeGraph();
    for (int i = 0; i < 5; ++i)
    {
        g.glideRange (24.0f, -24.0f, false);
        EXPECT_EQ (g.rangeTop, 24.0f) << "render " << i;
    }
    // The sixth render is the first to move, by a tenth of the 4.8 dB that separate 24 from 28.8.
    g.glideRange (24.0f, -24.0f, false);
    EXPECT_NEAR (g.rangeTop, 24.48f, 1.0e-4f) << "0.9 x 24 + 0.1 x 28.8";

    g.glideRange (24.0f, -24.0f, true);
    EXPECT_NEAR (g.rangeTop, 24.48f, 1.0e-4f);
    // The restarted wait is ten renders, longer than the five at the start.
    EXPECT_EQ (g.rangeHold, 10);

    // Even after that wait about 190 steps remain. Each leaves 0.9 of the distance, so the last
    // 4.32 dB shrink to around a hundred-millionth.
    for (int i = 0; i < 200; ++i)
        g.glideRange (24.0f, -24.0f, false);
    EXPECT_FLOAT_EQ (g.rangeTop, 28.8f);
    EXPECT_EQ (g.rangeBottom, -24.0f);
}

TEST_F (FilterGraphTest, MorphModelsOfferTheMorphRangesAndAPendingModelRefusesModesGui)
{
    auto& effect = *owner;
    TAMBERLO_REQUIRE_DISPLAY();
    auto& g = makeGraph();
    ASSERT_TRUE (showOnWindow (g, 600, 300));

    // Copies the box's IDs into a vector so that contents and order can be compared in one go.
    const auto ids = [&]
    {
        std::vector<int> v;
        for (int id : g.modeBox.ids)
            v.push_back (id);
        return v;
    };

    g.topologyBox.setSelectedId (19, juce::sendNotificationSync); // "Morph"
    runBlocks (effect, 1);
    EXPECT_EQ (ids(), (std::vector<int> { 9, 10, 11 }));
    EXPECT_EQ (g.getShownMode(), 9);
    EXPECT_EQ (effect.getFilter().getFilterMode(), FilterMode::morphLpBpHp);

    g.topologyBox.setSelectedId (14, juce::sendNotificationSync); // "Clean"
    runBlocks (effect, 1);
    // The expected order is the order on display, which is not numeric: 7 comes before 5 and 6.
    EXPECT_EQ (ids(), (std::vector<int> { 1, 2, 3, 4, 7, 5, 6 }));
    EXPECT_EQ (g.getShownMode(), FilterMode::lowPass) << "neither the filter's mode nor the choice is standard";

    // No model is pending here, so the mode takes effect and gives the refusal below a known value
    // to preserve.
    g.chooseMode (FilterMode::peak);
    ASSERT_EQ (effect.getFilter().getFilterMode(), FilterMode::peak);

    effect.setTopology (FilterType::saturated); // pending until the next block
    ASSERT_TRUE (effect.getFilter().typeChangePending.load());
    g.chooseMode (FilterMode::highPass);
    EXPECT_EQ (effect.getFilter().getFilterMode(), FilterMode::peak) << "a mode chosen while another model is pending does nothing";
}

// A pointer gesture on the graph moves cutoff to x / width and resonance to the graph's
// own y mapping, in one host gesture each.
TEST_F (FilterGraphTest, DragSetsCutoffAndResonanceInOneGesture)
{
    auto& effect = *owner;
    auto& g = makeGraph (600, 300);
    auto* freq = effect.getParam (2);
    auto* res = effect.getParam (3);

    // Counts the gesture starts and ends a host would be told about. A missing end or a second
    // start during the drag would show up as a count other than one.
    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { }
        void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }
        int begun = 0, ended = 0;
    } freqGestures, resGestures;
    auto* freqHost = freq->getHostParameter();
    auto* resHost = res->getHostParameter();
    ASSERT_NE (freqHost, nullptr);
    ASSERT_NE (resHost, nullptr);
    freqHost->addListener (&freqGestures);
    resHost->addListener (&resGestures);

    // On a graph 600 px wide the press means a cutoff of 150 / 600 = 0.25 and the drag ends at 420
    // / 600 = 0.7.
    const juce::Point<float> down (150.0f, 100.0f), to (420.0f, 60.0f);
    g.mouseDown (mouseAt (g, down, down, false));
    EXPECT_NEAR (freq->getValue(), 150.0f / 600.0f, 1.0e-4f);
    g.mouseDrag (mouseAt (g, to, down, true));
    EXPECT_TRUE (freq->isActive() && res->isActive()) << "inside the gesture";
    g.mouseUp (mouseAt (g, to, down, true));

    EXPECT_NEAR (freq->getValue(), 420.0f / 600.0f, 1.0e-4f);
    EXPECT_NEAR (res->getValue(), g.yToValue (60.0f), 1.0e-4f);
    EXPECT_EQ (freqGestures.begun, 1);
    EXPECT_EQ (freqGestures.ended, 1);
    EXPECT_EQ (resGestures.begun, 1);
    EXPECT_EQ (resGestures.ended, 1);
    // The counters are locals while the parameters live until TearDown, so they must be
    // unregistered before this function returns.
    freqHost->removeListener (&freqGestures);
    resHost->removeListener (&resGestures);
}

TEST_F (FilterGraphTest, PaintsItsGridAndBoxesGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto& g = makeGraph (500, 250);
    ASSERT_TRUE (showOnWindow (g, 500, 250));
    owner->getParam (2)->setRealValue (2000.0f);
    owner->getParam (3)->setValueNormalised (0.8f, true);
    runBlocks (*owner, 4);
    g.syncWithFilter();
    paintCanvas (g);
    // The whole window is painted here, so the child boxes are included along with the graph's own
    // canvas.
    const auto shown = paintAndSnapshot (window, "filter-graph-window");
    EXPECT_TRUE (g.infoVisible);
    EXPECT_TRUE (g.topologyBox.isVisible());
    EXPECT_EQ (g.topologyBox.getText(), "Clean");
    EXPECT_EQ (shown.getBounds(), juce::Rectangle<int> (500, 250));
}

// The grid's labels each have a place of their own: inside the graph, clear of its faded left
// edge and of the info toggle, wide enough for the whole text (signs included) and apart from
// one another; where the graph has room, all of them are there.
TEST_F (FilterGraphTest, GridLabelsAreWholeAndClearOfTheToggleAndEachOtherGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    struct Case
    {
        int w, h;
        bool everyLabel;
    };
    const juce::Font font (12.0f);
    for (const auto& c : { Case { 500, 250, true }, Case { 880, 300, true }, Case { 200, 150, false } })
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        auto& g = makeGraph (c.w, c.h);
        ASSERT_TRUE (showOnWindow (g, c.w, c.h));
        // Setting the edge directly skips the wait and glide that would otherwise lead to this
        // range.
        g.rangeTop = 28.8f; // as a flat response leaves it
        const auto labels = layOutResponseGridLabels (
            g, [&] (float db)
            { return g.dbToY (db); },
            g.rangeTop, font);

        juce::StringArray texts;
        for (size_t i = 0; i < labels.size(); ++i)
        {
            const auto& label = labels[i];
            texts.add (label.text);
            SCOPED_TRACE (label.text);
            EXPECT_TRUE (g.getLocalBounds().toFloat().contains (label.box));
            EXPECT_FALSE (label.box.intersects (g.infoButton.getBounds().toFloat()));
            // Text may be squeezed to 70 percent of its natural width, so a 20 px label needs a
            // box of at least 14 px.
            EXPECT_GE (label.box.getWidth(), 0.7f * font.getStringWidthFloat (label.text)) << "room for the whole text";
            if (label.level)
                EXPECT_GE (label.box.getX(), 6.0f) << "clear of the faded edge";
            // Starting at i + 1 compares each pair once and keeps a label from being tested
            // against itself.
            for (size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE (label.box.intersects (labels[j].box)) << labels[j].text;
        }
        // At 200 x 150 labels may be left out for lack of room, so that case checks only the
        // placement of those present.
        if (c.everyLabel)
            for (const char* text : { "50", "1k", "10k", "15k", "-18", "-12", "-6", "0", "6", "12", "18", "24" })
                EXPECT_TRUE (texts.contains (text)) << text;
        paintCanvas (g);
        saveSnapshot (g.getFrontImage(), "filter-graph-grid-" + juce::String (c.w) + "x" + juce::String (c.h));
    }
}
