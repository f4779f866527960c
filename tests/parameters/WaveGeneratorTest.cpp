#include "parameters/WaveGenerator.h"
#include "support/GoldenOutput.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
constexpr float piF = juce::MathConstants<float>::pi;
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// A ready grid whose every row holds one number, level x 100 + frame, so a lookup tells
// which row it read.
WavetableGrid makeMarkedGrid (int frames)
{
    WavetableGrid grid;
    grid.setSize (frames);
    for (int level = 0; level < WavetableGrid::numLevels; ++level)
        for (int frame = 0; frame < frames; ++frame)
            std::fill_n (grid.getRow (level, frame), grid.samplesPerFrame, (float) (level * 100 + frame));
    grid.ready = true;
    return grid;
}

// The formula grid of a wave type, rendered here and marked ready.
WavetableGrid renderedGrid (int waveType)
{
    WavetableGrid grid;
    EXPECT_TRUE (WavetableManager::renderAlgorithmic (waveType, grid, {}));
    grid.ready = true;
    return grid;
}

// A generator of its own manager, whose render thread has not started.
struct LocalGenerator
{
    std::shared_ptr<WavetableManager> manager = std::make_shared<WavetableManager>();
    WaveGenerator generator { manager };
};
} // namespace

TEST (WaveGenerator, ANewGeneratorSavesItsDefaults)
{
    LocalGenerator local;
    juce::ValueTree tree ("osc");
    local.generator.saveState (tree);

    EXPECT_EQ ((int) tree.getProperty ("waveType"), 0);
    EXPECT_FLOAT_EQ ((float) tree.getProperty ("volume"), 1.0f);
    EXPECT_FLOAT_EQ ((float) tree.getProperty ("pan"), 0.5f);
    EXPECT_FLOAT_EQ ((float) tree.getProperty ("skew"), 0.0f);
    EXPECT_FLOAT_EQ ((float) tree.getProperty ("blepOvertoneDepth"), 50.0f);
    EXPECT_FLOAT_EQ ((float) tree.getProperty ("phaseAngleTarget"), 0.0f);
    EXPECT_FALSE ((bool) tree.getProperty ("stereo"));
    EXPECT_TRUE ((bool) tree.getProperty ("hardSync"));
    EXPECT_FLOAT_EQ ((float) tree.getProperty ("toneOffset"), 0.0f);
}

TEST (WaveGenerator, ToneOffsetAndHardSyncRoundTrip)
{
    LocalGenerator local;
    auto& generator = local.generator;
    generator.setToneOffset (12.0f);
    juce::ValueTree saved ("osc");
    generator.saveState (saved);
    EXPECT_NEAR ((float) saved.getProperty ("toneOffset"), 12.0f, 1.0e-5f);

    juce::ValueTree loaded ("osc");
    loaded.setProperty ("toneOffset", 7.0f, nullptr);
    loaded.setProperty ("hardSync", false, nullptr);
    loaded.setProperty ("waveType", 3, nullptr);
    generator.loadState (loaded);
    EXPECT_NEAR (generator.getToneRatio(), std::pow (2.0f, 7.0f / 12.0f), 1.0e-6f);
    EXPECT_EQ (generator.getWaveType(), 3);
    EXPECT_EQ (local.manager->getNumQueued(), 1) << "loading asks for the new type's grid once";

    juce::ValueTree again ("osc");
    generator.saveState (again);
    EXPECT_TRUE ((bool) again.getProperty ("hardSync")) << "no hard-sync setting is kept";
}

// Loaded values that would make the frame, level or ratio undefined read as the defaults;
// the others are kept within their ranges.
TEST (WaveGenerator, LoadedSettingsAreCheckedBeforeUse)
{
    struct Case
    {
        const char* key;
        float loaded;
        float skew, depth, toneOffset;
    };
    const Case cases[] = {
        { "skew", notANumber, 0.0f, 50.0f, 0.0f },
        { "skew", infinity, 0.0f, 50.0f, 0.0f },
        { "skew", 3.0f, 1.0f, 50.0f, 0.0f },
        { "skew", -3.0f, -1.0f, 50.0f, 0.0f },
        { "blepOvertoneDepth", notANumber, 0.0f, 50.0f, 0.0f },
        { "blepOvertoneDepth", 250.0f, 0.0f, 100.0f, 0.0f },
        { "blepOvertoneDepth", -5.0f, 0.0f, 0.0f, 0.0f },
        { "toneOffset", notANumber, 0.0f, 50.0f, 0.0f },
        { "toneOffset", -infinity, 0.0f, 50.0f, 0.0f },
        { "toneOffset", 1000.0f, 0.0f, 50.0f, WaveGenerator::maxToneOffset },
    };

    const auto grid = makeMarkedGrid (65);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + " " + juce::String (c.loaded));
        LocalGenerator local;
        juce::ValueTree tree ("osc");
        tree.setProperty (c.key, c.loaded, nullptr);
        local.generator.loadState (tree);

        EXPECT_EQ (local.generator.getSkew(), c.skew);
        EXPECT_EQ (local.generator.getOvertoneDepth(), c.depth);
        EXPECT_EQ (local.generator.getToneOffset(), c.toneOffset);
        EXPECT_TRUE (std::isfinite (local.generator.getToneRatio()));
        EXPECT_TRUE (std::isfinite (local.generator.renderSample (&grid, 1.0f, 1.0f)));
    }
}

TEST (WaveGenerator, FallbackShapesWithoutAGrid)
{
    struct Case
    {
        int type;
        float angle, expected;
    };
    const Case cases[] = {
        { 4, 1.0f, 1.0f }, { 4, 4.0f, -1.0f }, // square
        { 2, 0.0f, -1.0f },
        { 2, piF, 0.0f }, // rising ramp from -1
        { 1, 0.0f, 1.0f },
        { 1, 1.5f * piF, -0.5f }, // falling ramp
        { 3, 0.0f, -1.0f },
        { 3, piF, 1.0f }, // triangle from -1 to +1 at piF
        { 0, 0.5f * piF, 1.0f },
        { 5, 0.5f * piF, 1.0f }, // sine, and random falls back to it
        { 9, 0.5f * piF, 1.0f },
        { 0, -0.5f * piF, -1.0f }, // unknown types too; angles wrap
    };

    LocalGenerator local;
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("type " + juce::String (c.type) + " at " + juce::String (c.angle));
        local.generator.setWaveType (c.type);
        EXPECT_NEAR (local.generator.renderSample (nullptr, c.angle, 1.0f), c.expected, 1.0e-5f);
    }

    WavetableGrid unfinished = makeMarkedGrid (65);
    unfinished.ready = false;
    local.generator.setWaveType (4);
    EXPECT_EQ (local.generator.renderSample (&unfinished, 1.0f, 1.0f), 1.0f) << "a grid not ready is not read";
}

// Frames run from skew -1 to +1; the level is trunc(depth / 10 - 2 log2 ratio) in 0..10.
TEST (WaveGenerator, SkewPicksTheFrameDepthAndPitchTheLevel)
{
    struct Case
    {
        float skew, depth, ratio;
        int frame, level;
    };
    const Case cases[] = {
        { -1.0f, 50.0f, 1.0f, 0, 5 },
        { 0.0f, 50.0f, 1.0f, 32, 5 },
        { 1.0f, 50.0f, 1.0f, 64, 5 },
        { 0.0f, 50.0f, 4.0f, 32, 1 },
        { 0.0f, 50.0f, 8.0f, 32, 0 },
        { 0.0f, 100.0f, 1.0f, 32, 10 },
        { 0.0f, 0.0f, 1.0f, 32, 0 },
        { 0.0f, 50.0f, 0.5f, 32, 5 }, // ratios below 1 count as 1
        { 0.5f, 75.0f, 2.0f, 48, 5 },
    };

    const auto grid = makeMarkedGrid (65);
    LocalGenerator local;
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("skew " + juce::String (c.skew) + ", depth " + juce::String (c.depth) + ", ratio " + juce::String (c.ratio));
        local.generator.setSkew (c.skew);
        local.generator.setOvertoneDepth (c.depth);
        EXPECT_EQ (local.generator.renderSample (&grid, 2.0f, c.ratio), (float) (c.level * 100 + c.frame));
    }
}

TEST (WaveGenerator, SineGridLookupFollowsTheSine)
{
    LocalGenerator local;
    auto& generator = local.generator;
    const auto& sineGrid = *local.manager->getDefaultGrid();

    WavetableGrid rendered;
    ASSERT_TRUE (WavetableManager::renderAlgorithmic (WaveGenerator::sine, rendered, {}));
    rendered.ready = true;

    std::mt19937 random (3);
    std::uniform_real_distribution<float> angles (-4.0f * piF, 4.0f * piF);
    double worstDefault = 0.0, worstRendered = 0.0;
    for (int i = 0; i < 10000; ++i)
    {
        const auto angle = angles (random);
        const auto expected = std::sin ((double) angle);
        worstDefault = juce::jmax (worstDefault, std::abs (generator.renderSample (&sineGrid, angle, 1.0f) - expected));
        worstRendered = juce::jmax (worstRendered, std::abs (generator.renderSample (&rendered, angle, 1.0f) - expected));
    }
    EXPECT_LT (worstDefault, 1.0e-5);
    EXPECT_LT (worstRendered, 1.0e-5) << "the centre frame of the formula sine";

    EXPECT_NEAR (generator.renderSample (&sineGrid, -0.5f * piF, 1.0f), generator.renderSample (&sineGrid, 1.5f * piF, 1.0f), 1.0e-5f);
}

// A grid asked for before the manager rendered it: the default sine stands in, and the
// rendered grid takes over as soon as it is published.
TEST (WaveGeneratorThreads, FetchesTheGridAgainOnceItIsPublished)
{
    LocalGenerator local;
    auto& generator = local.generator;
    generator.setWaveType (WaveGenerator::square);

    const auto* standIn = generator.getWavetable().get();
    EXPECT_EQ (standIn, local.manager->getDefaultGrid().get());
    EXPECT_NEAR (generator.renderSample (standIn, 0.5f * piF, 1.0f), 1.0f, 1.0e-5f);
    EXPECT_NEAR (generator.renderSample (standIn, 1.0f, 1.0f), std::sin (1.0f), 1.0e-5f) << "still the sine";

    local.manager->startThread();
    ASSERT_TRUE (tamberlo::test::pumpUntil ([&]
                                            { return local.manager->findPublished (WaveGenerator::square) != nullptr; },
                                            tamberlo::test::slowWorkLimitMs));

    const auto* square = generator.getWavetable().get();
    EXPECT_EQ (square, local.manager->getGrid ("ALG_4").get());
    EXPECT_EQ (square->numFrames, WavetableManager::algorithmicFrames);
    EXPECT_NEAR (generator.renderSample (square, 1.0f, 1.0f), 1.0f, 0.05f) << "the square";
    EXPECT_NEAR (generator.renderSample (square, 4.0f, 1.0f), -1.0f, 0.05f);
    local.manager->stopRendering();
}

// The grid lookup over a square's frames, along a phase ramp and at random angles, with the
// skew, the overtone depth and the pitch held and moving, against the output recorded
// before the rows' wrap-around took compares instead of divisions.
TEST (WaveGenerator, GridLookupMatchesTheRecording)
{
    LocalGenerator local;
    auto& generator = local.generator;
    const auto grid = renderedGrid (WaveGenerator::square);

    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        juce::Random random (11);
        generator.setSkew (0.3f);
        generator.setOvertoneDepth (40.0f);
        std::vector<float> out;
        for (int i = 0; i < 4096; ++i)
        {
            if (moving && i % 64 == 0)
            {
                generator.setSkew (random.nextFloat() * 2.0f - 1.0f);
                generator.setOvertoneDepth (100.0f * random.nextFloat());
            }
            const float pitch = moving ? 0.5f + 4.0f * (float) (i % 512) / 512.0f : 1.0f;
            const float angle = i % 2 == 0 ? 0.01f * (float) i : 8.0f * piF * (random.nextFloat() - 0.5f);
            out.push_back (generator.renderSample (&grid, angle, pitch));
        }
        tamberlo::test::expectMatchesGolden (moving ? "wave_lookup_moving" : "wave_lookup_steady", out);
    }
}

// A lookup that reads its row straight (no skew, or a pitch that skips the skew) gives, for
// any angle a block's loop hands it, exactly what the checked lookup gives: the edges of the
// turn included, 2 pi rounded to float among them.
TEST (WaveGenerator, StraightReadOfAWrappedAngleIsTheCheckedLookup)
{
    LocalGenerator local;
    auto& generator = local.generator;
    const auto square = renderedGrid (WaveGenerator::square);

    struct Case
    {
        const char* name;
        const WavetableGrid* grid;
        float skew, pitch;
    };
    const Case cases[] = { { "default sine, no skew", local.manager->getDefaultGrid().get(), 0.0f, 1.0f },
                           { "square, no skew", &square, 0.0f, 1.0f },
                           { "square, skewed but pitched", &square, 0.3f, 2.0f } };
    const float edges[] = { 0.0f, std::nextafter (0.0f, 1.0f), juce::MathConstants<float>::twoPi,
                            std::nextafter (juce::MathConstants<float>::twoPi, 0.0f), piF };
    std::mt19937 random (5);
    std::uniform_real_distribution<float> angles (0.0f, 2.0f * piF);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        generator.setSkew (c.skew);
        const auto lookup = generator.makeLookup (c.grid, c.pitch);
        ASSERT_TRUE (lookup.readsRowStraight());
        for (const auto angle : edges)
            EXPECT_EQ (lookup.inRange (angle), lookup (angle)) << angle;
        for (int i = 0; i < 20000; ++i)
        {
            const auto angle = angles (random);
            ASSERT_EQ (lookup.inRange (angle), lookup (angle)) << angle;
        }
    }
    generator.setSkew (0.3f);
    EXPECT_FALSE (generator.makeLookup (&square, 1.0f).readsRowStraight()) << "a skew that warps the read";
}

// Preparing renders the wave type's grid on the preparing thread when the render thread has
// not published it: the first block reads the grid later blocks read, not the stand-in sine.
// A grid published once stays the one handed out.
TEST (WaveGenerator, PreparingMakesTheGridOfItsWaveReady)
{
    for (const auto waveType : { WaveGenerator::sine, WaveGenerator::square })
    {
        SCOPED_TRACE (waveType);
        LocalGenerator local;
        auto& generator = local.generator;
        generator.setWaveType (waveType);
        ASSERT_EQ (local.manager->findPublished (waveType), nullptr) << "the render thread has not started";

        generator.prepare (48000.0f);
        const auto* published = local.manager->findPublished (waveType);
        ASSERT_NE (published, nullptr);
        const auto* grid = generator.getWavetable().get();
        EXPECT_EQ (grid, published->get());
        EXPECT_NE (grid, local.manager->getDefaultGrid().get());
        EXPECT_EQ (local.manager->getGrid (WavetableManager::getAlgorithmicName (waveType)).get(), grid);

        const auto expected = renderedGrid (waveType);
        generator.setSkew (0.4f);
        for (const float angle : { 0.3f, 2.0f, 4.5f })
            EXPECT_EQ (generator.renderSample (grid, angle, 1.0f), generator.renderSample (&expected, angle, 1.0f)) << angle;

        generator.prepare (44100.0f);
        EXPECT_EQ (local.manager->findPublished (waveType)->get(), grid) << "prepared again, nothing is rendered anew";
    }
}
