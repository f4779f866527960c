/*
 * Drives an envelope follower with known signals and checks that its panel and graph show them at
 * the right pixels. Audio blocks or direct writes fill the processor's two level queues. The
 * graph's drainQueues then moves the values into its rings, and buildPaths turns the rings into a
 * level path and an envelope path. A path therefore shows new audio only after a drain followed by
 * a rebuild.
 */
#include "GraphTestSupport.h"

#include "UiSnapshot.h"
#include "effects/dynamics/DynamicsTestSupport.h"
#include "effects/time/EnvFollowerProcessor.h"
#include "ui/effect_editors/EnvFollowerUI.h"

#include <cmath>

using namespace tamberlo::test;

namespace
{
constexpr int graphW = 400, graphH = 300;

// The graph's last point is the ring's next slot to be written (the oldest value); the newest
// values sit just before it.
float newestX()
{
    // Points run from x 4 to x 396 in ringLength - 1 equal steps. Index 297.5 lies halfway between
    // points 297 and 298.
    return 4.0f + 297.5f * (float) (graphW - 8) / (float) (EnvGraph::ringLength - 1);
}

float newestLevelY (const juce::Path& level)
{
    return pathYAt (level, newestX());
}

float levelBoxY (float db)
{
    // The level box starts at y 100 and is 192 px tall, so 0 dB sits at 100, -20 dB at 138.4 and
    // -100 dB at 292. Levels outside that range stick to the nearer edge.
    const float top = graphH / 3.0f, height = 2.0f * graphH / 3.0f - 8.0f;
    return top + juce::jlimit (0.0f, 100.0f, -db) / 100.0f * height;
}
} // namespace

TEST_F (GraphWindowTest, EnvFollowerPanelPutsTheGraphOverEightFiftyPixelKnobs)
{
    EnvFollowerProcessor follower;
    std::unique_ptr<juce::Component> made (follower.createPanel());
    // The cast pointer only looks; the component stays owned by `made`.
    auto* panel = dynamic_cast<EnvFollowerUI*> (made.get());
    ASSERT_NE (panel, nullptr);
    panel->setSize (400, 200);
    ASSERT_EQ (panel->sliders.size(), 8);
    EXPECT_EQ (panel->graph.getBounds(), juce::Rectangle<int> (0, 0, 400, 100));
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_EQ (panel->sliders[k]->getBounds(), juce::Rectangle<int> (50 * k, 100, 50, 100)) << k;
        EXPECT_EQ (panel->sliders[k]->getParameter(), follower.getParam (k));
    }
    paintAndSnapshot (*panel, "env-follower-panel");
}

TEST_F (GraphWindowTest, EnvGraphDrawsRealBlocksLevelsInDecibelsAndTheEnvelopeQueue)
{
    EnvFollowerProcessor follower;
    prepareEffect (follower);
    EnvGraph graph (&follower);
    graph.setSize (graphW, graphH);

    // Nothing yet: both rings at zero, the level on its box's top (0 dB), the envelope at y 8.
    {
        const auto [level, envelope] = graph.buildPaths();
        EXPECT_NEAR (newestLevelY (level), levelBoxY (0.0f), 0.5f);
        EXPECT_NEAR (pathYAt (envelope, newestX()), 8.0f, 0.5f);
    }

    // One running position is handed to all three signal runs.
    int position = 0;
    runSignal (follower, [] (int, int) { return 0.0f; }, 40 * dynamicsBlock, position);
    const float amplitude = std::sqrt (2.0f) * 0.1f; // -20 dB RMS
    runSignal (follower, sine (1000.0, amplitude), 40 * dynamicsBlock, position);
    graph.drainQueues();
    auto [level, envelope] = graph.buildPaths();
    ASSERT_FALSE (level.isEmpty());
    EXPECT_NEAR (newestLevelY (level), levelBoxY (-20.0f), 2.0f);
    // The envelope line follows the newest envelope value on its own scale.
    const float newestEnvelope = graph.envelopeRing[(size_t) ((graph.envelopeWritePos + EnvGraph::ringLength - 2) % EnvGraph::ringLength)];
    EXPECT_GT (newestEnvelope, 0.0f);
    // The scale is 100 px per unit below y 8, so an envelope of 0.5 would sit at y 58.
    EXPECT_NEAR (pathYAt (envelope, newestX()), 8.0f + newestEnvelope * graphH / 3.0f, 2.0f);
    paintAndSnapshot (graph, "env-graph-minus-20");

    runSignal (follower, [] (int, int) { return 0.0f; }, 40 * dynamicsBlock, position);
    graph.drainQueues();
    std::tie (level, envelope) = graph.buildPaths();
    ASSERT_FALSE (level.isEmpty());
    EXPECT_NEAR (newestLevelY (level), levelBoxY (-100.0f), 1.0f);
}

TEST_F (GraphWindowTest, EnvGraphDrawsANaNInItsQueuesAsSilence)
{
    EnvFollowerProcessor follower;
    EnvGraph graph (&follower);
    graph.setSize (graphW, graphH);
    for (int k = 0; k < EnvGraph::ringLength; ++k)
    {
        // Good values and NaN alternate, so both kinds reach each ring in a single drain.
        follower.getInputLevelQueue()->writeValue (k % 2 == 0 ? 0.1f : std::nanf (""));
        follower.getEnvelopeLevelQueue()->writeValue (k % 2 == 0 ? 0.5f : std::nanf (""));
    }
    graph.drainQueues();
    for (int k = 0; k < EnvGraph::ringLength; ++k)
    {
        // A slot may hold either result, 0.1 being -20 dB, so the check does not depend on where
        // the write position ended.
        EXPECT_TRUE (graph.levelRing[(size_t) k] == EnvGraph::silenceDb || std::abs (graph.levelRing[(size_t) k] + 20.0f) < 1.0e-3f) << k;
        EXPECT_TRUE (std::isfinite (graph.envelopeRing[(size_t) k])) << k;
    }
    const auto [level, envelope] = graph.buildPaths();
    ASSERT_FALSE (level.isEmpty());
    EXPECT_TRUE (level.getBounds().isFinite());
    EXPECT_TRUE (envelope.getBounds().isFinite());
    // Zero, negative and infinite input have no finite decibel value and take the -100 dB floor.
    EXPECT_EQ (EnvGraph::toDb (0.0f), -100.0f);
    EXPECT_EQ (EnvGraph::toDb (-1.0f), -100.0f);
    EXPECT_EQ (EnvGraph::toDb (std::numeric_limits<float>::infinity()), -100.0f);
}
