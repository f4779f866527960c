/*
 * Checks the curve a wave generator's graph draws, mostly by building the path directly and
 * turning its heights back into values. The graph has two sources: the display queue of its
 * processor, or, when it has no queue, the generator's wave around the display phase. Further
 * tests cover the objects it shares with the processor, the wave box, and a painted window.
 */
#include "GraphTestSupport.h"

#include "UiSnapshot.h"

#include "effects/time/WaveGenProcessor.h"
#include "parameters/WaveGenerator.h"
#include "ui/effect_editors/WaveGeneratorGraph.h"

using namespace tamberlo::test;

namespace
{
// The drawn value of a curve point: y = (v + 1.2) / 2.4 (h - 16) + 8, inverted.
float valueOfY (float y, float h)
{
    // For a height of 80, y = 8 gives -1.2, y = 40 gives 0 and y = 72 gives 1.2, so larger values
    // lie lower on the screen.
    return (y - 8.0f) / (h - 16.0f) * 2.4f - 1.2f;
}

// Takes the end point of each of the first path elements, up to count. Whatever the path holds
// after that is ignored.
std::vector<juce::Point<float>> curvePoints (const juce::Path& path, int count)
{
    std::vector<juce::Point<float>> points;
    for (juce::Path::Iterator it (path); it.next() && (int) points.size() < count;)
        points.push_back ({ it.x1, it.y1 });
    return points;
}

class WaveGeneratorGraphTest : public GraphWindowTestWith<WaveGenProcessor>
{
protected:
    // The caller owns the graph. A result of another type comes back as null, which the first test
    // checks for.
    std::unique_ptr<WaveGeneratorGraph> makeGraph()
    {
        std::unique_ptr<WaveGeneratorGraph> graph (dynamic_cast<WaveGeneratorGraph*> (owner->createGraph()));
        return graph;
    }
};
} // namespace

TEST_F (WaveGeneratorGraphTest, TheLfosGraphSharesItsGeneratorParametersAndQueue)
{
    auto& lfo = *owner;
    auto graph = makeGraph();
    ASSERT_NE (graph, nullptr);
    // These compare addresses, not values: the graph must work on the processor's own objects, so
    // that a change on one side is seen on the other.
    EXPECT_EQ (graph->generator, lfo.getGenerator());
    EXPECT_EQ (graph->xParam.get(), &lfo.freqParam);
    EXPECT_EQ (graph->yParam.get(), &lfo.ampParam);
    EXPECT_EQ (graph->queue, lfo.getDisplayQueue());
}

// Of 300 waiting values only the newest 100 (the width) are drawn, oldest at the left.
TEST_F (WaveGeneratorGraphTest, OnlyTheNewestWidthSamplesAreDrawn)
{
    auto& lfo = *owner;
    auto graph = makeGraph();
    // Without the amplitude parameter the values are drawn unscaled and can be compared with what
    // was written.
    graph->yParam = nullptr;
    graph->setSize (100, 80);
    auto queue = lfo.getDisplayQueue();
    for (int i = 0; i < 300; ++i)
        queue->writeValue ((float) i / 300.0f);
    // This is value number 301, so the newest 100 are 201/300 to 299/300 followed by the NaN.
    queue->writeValue (std::numeric_limits<float>::quiet_NaN());

    const auto points = curvePoints (graph->buildCurve(), 100);
    ASSERT_EQ ((int) points.size(), 100);
    // Building the curve empties the queue, including the older values that are not drawn.
    EXPECT_EQ (queue->getNumReady(), 0);
    for (int i = 0; i < 99; ++i)
        EXPECT_NEAR (valueOfY (points[(size_t) i].y, 80.0f), (float) (201 + i) / 300.0f, 1.0e-4f) << i;
    // Zero lies at y = 40, the middle of the height. A NaN let through would spoil the path
    // itself.
    EXPECT_NEAR (valueOfY (points[99].y, 80.0f), 0.0f, 1.0e-4f) << "a non-number draws as 0";
}

TEST_F (WaveGeneratorGraphTest, AmplitudeAtZeroDrawsAFlatLine)
{
    auto& lfo = *owner;
    auto graph = makeGraph();
    graph->setSize (64, 40);
    lfo.ampParam.setValueNormalised (0.0f, true);
    // Full swings make a missing scale obvious: at height 40 they would land at y = 30 and y = 10,
    // while zero amplitude puts each point at 20.
    for (int i = 0; i < 64; ++i)
        lfo.getDisplayQueue()->writeValue (i % 2 == 0 ? 1.0f : -1.0f);
    for (const auto& p : curvePoints (graph->buildCurve(), 64))
        EXPECT_FLOAT_EQ (p.y, 20.0f);
}

// Without a queue the window is centred on the phase: the middle column of an odd width
// is the wave at the phase, stored negated.
TEST_F (WaveGeneratorGraphTest, WithoutAQueueTheMiddleColumnIsTheWaveAtThePhase)
{
    auto& lfo = *owner;
    auto graph = makeGraph();
    graph->queue = nullptr;
    // An odd width has a true middle: column 100 has 100 columns on each side.
    graph->setSize (201, 60);
    auto& generator = *lfo.getGenerator();
    for (float phase : { 0.5f, 2.0f, 4.5f })
    {
        SCOPED_TRACE (phase);
        generator.setDisplayPhase (phase);
        // Called for its side effect: it fills the samples read below, and the path is not needed.
        graph->buildCurve();
        EXPECT_NEAR (graph->samples[100], -generator.getSample (phase, 1.0f), 1.0e-4f);
    }
}

TEST_F (WaveGeneratorGraphTest, AWaveChosenInTheBoxReachesTheGeneratorOnce)
{
    auto& lfo = *owner;
    auto graph = makeGraph();
    auto& generator = *lfo.getGenerator();
    // Counts how often the generator announces a change, so a choice that is sent twice is
    // noticed.
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;
    generator.addChangeListener (&counter);
    ASSERT_EQ (graph->waveCombo.selectedIndex, generator.getWaveType());

    graph->waveCombo.setSelectedId (WaveGenerator::square);
    // The generator must have the new wave as soon as the box is set, before any message is
    // pumped.
    EXPECT_EQ (generator.getWaveType(), WaveGenerator::square);
    pumpUntil ([&]
               { return counter.count > 0; });
    // The wait above ends at the first callback. Pumping on gives a second one time to arrive,
    // which would make the count 2.
    pumpMessages (50);
    EXPECT_EQ (counter.count, 1);
    EXPECT_EQ (graph->waveCombo.selectedIndex, (int) WaveGenerator::square);
    // The counter is a local, so it must be removed before it goes out of scope and leaves the
    // generator with a dangling listener.
    generator.removeChangeListener (&counter);
}

TEST_F (WaveGeneratorGraphTest, RendersTheQueueOnAWindowGui)
{
    TAMBERLO_REQUIRE_DISPLAY();
    auto graph = makeGraph();
    ASSERT_TRUE (showOnWindow (*graph, 300, 100));
    // One value for each column of the 300 wide graph, written once the window is up.
    for (int i = 0; i < 300; ++i)
        owner->getDisplayQueue()->writeValue (std::sin ((float) i * 0.06f));
    paintCanvas (*graph);
    const auto shown = paintCanvas (*graph);
    saveSnapshot (shown, "wave-graph-queue");

    // The newest value (sin 17.94 = -0.79, stored as it came) sits at the right end; the
    // curve fades out there, so look just left of the middle where it is brightest.
    int litRows = 0;
    // Counts the clearly visible pixels in column 149. One is enough, as the curve's exact height
    // is checked by the tests above.
    for (int y = 0; y < 100; ++y)
        litRows += graph->getFrontImage().getPixelAt (149, y).getAlpha() > 100 ? 1 : 0;
    EXPECT_GT (litRows, 0);
}
