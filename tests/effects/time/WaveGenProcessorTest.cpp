#include "effects/time/WaveGenProcessor.h"
#include "dsp/MeasuresToHz.h"
#include "effects/time/LfoTestSupport.h"
#include "effects/time/StepCorrectionTables.h"
#include "support/GoldenOutput.h"
#include "support/SignalMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace tamberlo::test;

namespace
{
constexpr double lfoTestRate = 48000.0;
constexpr int lfoTestBlock = 480;
constexpr double lfoTwoPiD = juce::MathConstants<double>::twoPi;

// An LFO in Hz (its free range widened for the test), 120 bpm 4/4 transport.
void useHz (WaveGenProcessor& lfo, float hz)
{
    lfo.freqParam.setRange (0.001f, 20000.0f);
    lfo.freqParam.setUnits ("Hz");
    lfo.freqParam.setRealValue (hz);
}

double renderedHz (WaveGenProcessor& lfo, double rate)
{
    return (double) lfo.getGenerator()->getFrequency() * rate / lfoTwoPiD;
}

std::vector<float> render (WaveGenProcessor& lfo, int numSamples, int blockSize = lfoTestBlock)
{
    std::vector<float> out;
    runThrough (lfo, numSamples, blockSize, {}, [&] (int, float left, float)
                { out.push_back (left); });
    return out;
}
} // namespace

TEST (WaveGenProcessor, ParametersKeepTheirSavedOrder)
{
    WaveGenProcessor lfo;
    const char* names[] = { "Freq", "Amp", "Warp", "Phase", "Tone", "Tone Depth", "Pitch Offset" };
    ASSERT_EQ (lfo.getNumParams(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (lfo.getParamIfExists (i)->getIdentifier().toString(), juce::String (names[i]).removeCharacters (" ")) << i;

    EXPECT_EQ (lfo.getName(), "LFO");
    EXPECT_EQ (lfo.freqParam.getUnits(), "meas");
    EXPECT_FLOAT_EQ (lfo.freqParam.getRealValue(), 0.25f);
    EXPECT_EQ (lfo.phaseParam.getUnits(), "meas") << "the phase is a part of a cycle in beat mode";
    EXPECT_EQ (lfo.getEnabledParam().getRealValue(), 1.0f);
    EXPECT_EQ (InternalPlugin::createEffect (WaveGenProcessor::typeId), nullptr) << "the factory never builds it";
}

TEST (WaveGenProcessor, RatesFollowTheUnitOfFreq)
{
    struct Case
    {
        const char* units;
        float value;
        double bpm;
        int numerator;
        double expectedHz;
    };
    // meas: bpm / (beats x 60) / measures; semis with a range reaching below 0: 440 x 2^((value + 60 - 69) / 12).
    const Case cases[] = {
        { "meas", 1.0f, 120.0, 4, 0.5 },
        { "meas", 0.25f, 90.0, 3, 2.0 },
        { "meas", 0.5f, 0.0, 4, 1.0 }, // bpm 0 counts as 120
        { "meas", 0.0f, 120.0, 4, 1.0 / 256.0 }, // under 1/256 measure: 1/256 Hz
        { "Hz", 3.5f, 120.0, 4, 3.5 },
        { "Hz", 0.0f, 120.0, 4, 0.001 }, // clamped up
        { "Hz", 30000.0f, 120.0, 4, 20000.0 }, // clamped down
        { "semis", 9.0f, 120.0, 4, 440.0 },
        { "semis", -3.0f, 120.0, 4, 440.0 * std::pow (2.0, -12.0 / 12.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.units) + " " + juce::String (c.value));
        WaveGenProcessor lfo;
        setTransport (c.bpm, c.numerator, false);
        if (juce::String (c.units) == "semis")
        {
            lfo.freqParam.setRange (-24.0f, 24.0f);
            lfo.freqParam.setUnits (c.units);
        }
        else if (juce::String (c.units) == "Hz")
        {
            lfo.freqParam.setRange (0.0f, 30000.0f);
            lfo.freqParam.setUnits (c.units);
        }
        else
            lfo.freqParam.setRange (0.0f, 1.0f);
        lfo.freqParam.setRealValue (c.value);
        prepareProcessor (lfo, lfoTestRate, lfoTestBlock);
        render (lfo, lfoTestBlock);
        EXPECT_NEAR (renderedHz (lfo, lfoTestRate), c.expectedHz, c.expectedHz * 1.0e-4);
    }
    setTransport (120.0, 4, true);
}

TEST (WaveGenProcessor, MeasuresToHzDefaults)
{
    EXPECT_DOUBLE_EQ (measuresToHz (1.0, 0.0, 0.0), 0.5); // 120 bpm, 4 beats
    EXPECT_DOUBLE_EQ (measuresToHz (1.0 / 512.0, 120.0, 4.0), 1.0 / 256.0);
    EXPECT_DOUBLE_EQ (measuresToHz (std::numeric_limits<double>::quiet_NaN(), 120.0, 4.0), 1.0 / 256.0);
    EXPECT_DOUBLE_EQ (measuresToHz (1.0 / 256.0, 120.0, 4.0), 128.0);
}

// With "Tone" at 0 the output is the amplitude times the generator's wave at the phase, with
// the square's jumps left as they are.
TEST (WaveGenProcessor, ToneZeroGivesExactlyAmpTimesWave)
{
    WaveGenProcessor lfo;
    lfo.getGenerator()->setWaveType (WaveGenerator::square);
    ASSERT_TRUE (waitForWaveGrid (WaveGenerator::square));
    useHz (lfo, 7.0f);
    lfo.ampParam.setRealValue (60.0f);
    prepareProcessor (lfo, lfoTestRate, lfoTestBlock);
    render (lfo, 48000); // past the start-up fade

    const auto phase = (double) lfo.getMasterPhase();
    const auto increment = 7.0 / lfoTestRate * lfoTwoPiD;
    const auto out = render (lfo, 4800);
    const auto& grid = lfo.getGenerator()->getWavetable();
    for (int i = 0; i < (int) out.size(); ++i)
    {
        const auto expected = 0.6f * lfo.getGenerator()->renderSample (grid.get(), (float) WaveGenerator::wrapPhase (phase + (i + 1) * increment), 1.0f);
        ASSERT_NEAR (out[(size_t) i], expected, 2.0e-3f) << i;
    }
    EXPECT_EQ (lfo.getNumActiveCorrections(), 0);
}

// The tear at each main-phase wrap jumps from the synced wave to its start; at "Tone Depth"
// 100 the correction spreads it so that no sample step is above a tenth of the bare jump.
TEST (WaveGenProcessor, TearCorrectionsSmoothTheJump)
{
    const auto largestTearStep = [] (float toneDepth, int& corrections)
    {
        WaveGenProcessor lfo;
        useHz (lfo, 1.0f);
        lfo.phaseParam.setRealValue (0.25f); // a quarter cycle: the jump runs from about -1 to 1
        lfo.toneParam.setRealValue (7.0f);
        lfo.toneDepthParam.setRealValue (toneDepth);
        prepareProcessor (lfo, 44100.0, 512);
        std::vector<float> out;
        corrections = 0;
        runThrough (lfo, 4 * 44100, 512, {}, [&] (int, float left, float)
                    {
                        out.push_back (left);
                        corrections = juce::jmax (corrections, lfo.getNumActiveCorrections()); });
        return tamberlo::test::largestStep (out, 44100);
    };

    int bareCorrections = 0, smoothCorrections = 0;
    const auto bare = largestTearStep (0.0f, bareCorrections);
    const auto smooth = largestTearStep (100.0f, smoothCorrections);
    EXPECT_GT (bare, 1.5f) << "the uncorrected tear is a jump";
    EXPECT_LT (smooth, 0.1f * bare);
    EXPECT_GT (smoothCorrections, 0);
}

// Starting the transport re-seeds the phase from the bar: 2 pi x frac(ppq / quarter notes
// per cycle); a one-measure cycle in 4/4 at ppq 1 starts at pi / 2. Stopping changes nothing.
TEST (WaveGenProcessor, TransportStartReseedsThePhaseFromTheBar)
{
    struct Case
    {
        double ppq;
        float measures;
        double expectedPhase;
    };
    const Case cases[] = {
        { 1.0, 1.0f, juce::MathConstants<double>::halfPi },
        { 6.0, 1.0f, juce::MathConstants<double>::pi },
        { 3.0, 0.5f, juce::MathConstants<double>::pi },
        { 0.0, 0.25f, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ppq);
        WaveGenProcessor lfo;
        setTransport (120.0, 4, false);
        lfo.freqParam.setRealValue (c.measures);
        prepareProcessor (lfo, lfoTestRate, lfoTestBlock);
        render (lfo, 4 * lfoTestBlock);

        setTransport (120.0, 4, true, c.ppq);
        render (lfo, lfoTestBlock);
        const auto increment = measuresToHz (c.measures, 120.0, 4.0) / lfoTestRate * lfoTwoPiD;
        const auto seeded = WaveGenerator::wrapPhase ((double) lfo.getMasterPhase() - lfoTestBlock * increment);
        EXPECT_NEAR (std::remainder (seeded - c.expectedPhase, lfoTwoPiD), 0.0, 1.0e-3);

        const auto before = (double) lfo.getMasterPhase();
        setTransport (120.0, 4, false, c.ppq + 7.3);
        render (lfo, lfoTestBlock);
        EXPECT_NEAR (std::remainder (lfo.getMasterPhase() - before - lfoTestBlock * increment, lfoTwoPiD), 0.0, 1.0e-3)
            << "a stop changes nothing";
    }
    setTransport (120.0, 4, true);
}

TEST (WaveGenProcessor, DisplayGetsOneNegatedValuePerMillisecond)
{
    WaveGenProcessor lfo;
    useHz (lfo, 5.0f);
    prepareProcessor (lfo, lfoTestRate, lfoTestBlock);
    ASSERT_EQ (lfo.getDisplayStep(), 48);
    EXPECT_EQ (lfo.getDisplayQueue()->getCapacity(), WaveGenProcessor::displayQueueSize);

    render (lfo, 48000);
    lfo.getDisplayQueue()->clear();
    const auto out = render (lfo, lfoTestBlock);
    std::vector<float> shown (20);
    ASSERT_EQ (lfo.getDisplayQueue()->readBlock (shown.data(), 20), 10);
    for (int k = 0; k < 10; ++k)
        EXPECT_FLOAT_EQ (shown[(size_t) k], -out[(size_t) (k * 48)]) << k;
}

TEST (WaveGenProcessor, SameOffsetCorrectionsAddTheirWeights)
{
    WaveGenProcessor lfo;
    prepareProcessor (lfo, lfoTestRate, lfoTestBlock);

    std::vector<float> once (64, 0.0f), twice (64, 0.0f), right (64, 0.0f);
    lfo.scheduleStepCorrection (3.25, 1.0f, 0.5f, 0.0f);
    lfo.addStepCorrections (once.data(), right.data(), 64);
    EXPECT_EQ (lfo.getNumActiveCorrections(), 1);

    WaveGenProcessor other;
    prepareProcessor (other, lfoTestRate, lfoTestBlock);
    other.scheduleStepCorrection (3.25, 1.0f, 0.5f, 0.0f);
    other.scheduleStepCorrection (3.2505, 1.0f, 0.5f, 0.0f);
    other.addStepCorrections (twice.data(), right.data(), 64);
    EXPECT_EQ (other.getNumActiveCorrections(), 1) << "one event took both";

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (once[(size_t) i], 0.0f) << "pending until its offset";
    EXPECT_GT (once[3], 0.9f) << "the residual starts near the full step";
    for (size_t i = 0; i < once.size(); ++i)
        EXPECT_FLOAT_EQ (twice[i], 2.0f * once[i]) << i;
}

TEST (WaveGenProcessor, CorrectionTablesFallFromOneToZero)
{
    const int lengths[] = { 89, 178, 357, 718, 1437, 2875, 5750, 11500, 23000, 46000, 92000 };
    const auto& tables = StepCorrectionTables::getInstance();
    for (int k = 0; k < StepCorrectionTables::numTables; ++k)
    {
        SCOPED_TRACE (k);
        ASSERT_EQ (tables[k].length, lengths[k]);
        ASSERT_EQ ((int) tables[k].stepTable.size(), lengths[k]);
        EXPECT_NEAR (tables[k].stepTable.front(), 1.0f, 1.0e-6f);
        EXPECT_NEAR (tables[k].stepTable.back(), 0.0f, 1.0e-3f);
    }

    const auto master = StepCorrectionTables::makeMasterResidual();
    ASSERT_EQ ((int) master.size(), StepCorrectionTables::masterLength);
    EXPECT_DOUBLE_EQ (master.front(), 1.0);
    EXPECT_LT (std::abs (master.back()), 0.05) << "ends at the first summed value, near 0";
    EXPECT_LT (master[40], 0.5) << "a minimum-phase step has done most of its rise early";
}

TEST (WaveGenProcessor, SavesTheGeneratorUnderItsOwnChild)
{
    WaveGenProcessor lfo;
    lfo.getGenerator()->setWaveType (WaveGenerator::triangle);
    juce::ValueTree session ("LFO");
    lfo.saveExtraState (session);
    const auto child = session.getChildWithName ("WaveGenProcessor");
    ASSERT_TRUE (child.isValid());
    EXPECT_EQ ((int) child.getProperty ("waveType"), (int) WaveGenerator::triangle);

    WaveGenProcessor restored;
    restored.loadExtraState (session);
    EXPECT_EQ (restored.getGenerator()->getWaveType(), WaveGenerator::triangle);
}

// A session saved before Warp's and Phase's change messages had run holds a generator child
// with the older skew and phase. The loader applies the parameters first, and their change
// messages may run before it applies that child: the skew and the phase target are still
// those of the loaded Warp and Phase.
TEST (WaveGenProcessor, RestoredSkewAndPhaseFollowTheLoadedWarpAndPhase)
{
    juce::ValueTree session;
    {
        WaveGenProcessor source;
        source.warpParam.setRealValue (50.0f);
        source.phaseParam.setRealValue (0.25f);
        session = source.saveSession();
    }
    const auto child = session.getChildWithName ("WaveGenProcessor");
    ASSERT_EQ ((float) child.getProperty ("skew"), 0.0f) << "the child is older than Warp";

    WaveGenProcessor lfo;
    const auto& generator = *lfo.getGenerator();
    lfo.warpParam.loadState (session);
    lfo.phaseParam.loadState (session);
    ASSERT_TRUE (pumpUntil ([&]
                            { return generator.getSkew() == 0.5f; }));
    lfo.loadExtraState (session);
    EXPECT_FLOAT_EQ (generator.getSkew(), 0.5f);
    EXPECT_NEAR (generator.getPhaseTarget(), juce::MathConstants<float>::halfPi, 1.0e-5f);
}

TEST (WaveGenProcessor, DamagedChildKeepsTheCurrentSettings)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const std::function<void (juce::ValueTree&)> damage[] = {
        [] (juce::ValueTree& c)
        { c.setProperty ("waveType", "saw", nullptr); },
        [] (juce::ValueTree& c)
        { c.setProperty ("waveType", 17, nullptr); },
        [] (juce::ValueTree& c)
        { c.setProperty ("waveType", 1.5, nullptr); },
        [=] (juce::ValueTree& c)
        { c.setProperty ("skew", nan, nullptr); },
        [] (juce::ValueTree& c)
        { c.setProperty ("toneOffset", std::numeric_limits<double>::infinity(), nullptr); },
        [] (juce::ValueTree& c)
        { c.setProperty ("blepOvertoneDepth", juce::var (juce::MemoryBlock (8)), nullptr); },
    };

    for (size_t k = 0; k < std::size (damage); ++k)
    {
        SCOPED_TRACE ((int) k);
        WaveGenProcessor source;
        source.getGenerator()->setWaveType (WaveGenerator::fallingRamp);
        source.getGenerator()->setSkew (-0.5f);
        juce::ValueTree session ("LFO");
        source.saveExtraState (session);
        auto child = session.getChildWithName ("WaveGenProcessor");
        damage[k](child);

        WaveGenProcessor lfo;
        lfo.getGenerator()->setWaveType (WaveGenerator::square);
        lfo.getGenerator()->setSkew (0.5f);
        lfo.getGenerator()->setOvertoneDepth (30.0f);
        lfo.loadExtraState (session);
        EXPECT_EQ (lfo.getGenerator()->getWaveType(), WaveGenerator::square);
        EXPECT_FLOAT_EQ (lfo.getGenerator()->getSkew(), 0.5f);
        EXPECT_FLOAT_EQ (lfo.getGenerator()->getOvertoneDepth(), 30.0f);
    }
}

// A stored amplitude that is not a number (a damaged session, a bad host value) keeps the
// output finite.
TEST (WaveGenProcessor, NonFiniteAmplitudeKeepsTheOutputFinite)
{
    WaveGenProcessor lfo;
    useHz (lfo, 2.0f);
    prepareProcessor (lfo, lfoTestRate, lfoTestBlock);
    render (lfo, 4800);
    lfo.ampParam.getValueObject()->setValue (std::numeric_limits<float>::quiet_NaN(), false);
    for (const auto v : render (lfo, 4800))
        ASSERT_TRUE (std::isfinite (v));
}

// Change messages, on the message thread, carry the controls into the shared generator:
// skew = Warp / 100, phase target = Phase (a part of a cycle) x 2 pi, tone offset = Tone,
// then transposed by Pitch Offset; an unknown unit of Freq becomes half a measure.
TEST (WaveGenProcessor, ChangesReachTheGeneratorOnTheMessageThread)
{
    WaveGenProcessor lfo;
    const auto& generator = *lfo.getGenerator();

    lfo.warpParam.setRealValue (50.0f);
    lfo.phaseParam.setRealValue (0.25f);
    lfo.toneParam.setRealValue (7.0f);
    ASSERT_TRUE (pumpUntil ([&]
                            { return generator.getToneOffset() == 7.0f; }));
    EXPECT_FLOAT_EQ (generator.getSkew(), 0.5f);
    EXPECT_NEAR (generator.getPhaseTarget(), juce::MathConstants<float>::halfPi, 1.0e-5f);

    lfo.pitchOffsetParam.setRealValue (-3.0f);
    ASSERT_TRUE (pumpUntil ([&]
                            { return std::abs (generator.getToneOffset() - 4.0f) < 1.0e-4f; }));

    lfo.freqParam.setUnits ("bars");
    lfo.freqParam.setRealValue (0.7f);
    ASSERT_TRUE (pumpUntil ([&]
                            { return lfo.freqParam.getUnits() == "meas"; }));
    EXPECT_FLOAT_EQ (lfo.freqParam.getNormalisedValue(), 0.5f);
}

// A skewed square through the processor's block road, tearing and not, with rate, amplitude,
// phase, skew, tear and tone held and changing every few blocks, against the output recorded
// before the lookup took its settings once a block and phases in range skipped the division.
TEST (WaveGenProcessor, OutputMatchesTheRecording)
{
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        WaveGenProcessor lfo;
        lfo.getGenerator()->setWaveType (WaveGenerator::square);
        ASSERT_TRUE (waitForWaveGrid (WaveGenerator::square));
        useHz (lfo, 3.0f);
        lfo.ampParam.setRealValue (80.0f);
        lfo.phaseParam.setRealValue (40.0f);
        lfo.toneParam.setRealValue (5.0f);
        lfo.toneDepthParam.setRealValue (60.0f);
        lfo.getGenerator()->setSkew (0.3f);
        prepareProcessor (lfo, lfoTestRate, 256);
        juce::Random random (29);
        std::vector<float> out;
        int block = 0;
        runThrough (lfo, 256 * 80, 256, {}, [&] (int i, float left, float right)
                    {
                        out.push_back (left);
                        out.push_back (right);
                        if (! moving || i % 256 != 255 || ++block % 4 != 0)
                            return;
                        lfo.freqParam.setRealValue (0.5f + 20.0f * random.nextFloat());
                        lfo.ampParam.setRealValue (100.0f * random.nextFloat());
                        lfo.phaseParam.setRealValue (360.0f * random.nextFloat() - 180.0f);
                        lfo.toneParam.setRealValue (block % 8 == 0 ? 0.0f : 12.0f * random.nextFloat());
                        lfo.toneDepthParam.setRealValue (100.0f * random.nextFloat());
                        lfo.getGenerator()->setSkew (2.0f * random.nextFloat() - 1.0f); });
        expectMatchesGolden (moving ? "lfo_processor_moving" : "lfo_processor_steady", out);
    }
}

// Unskewed sine and triangle, whose rows the blocks read straight, through the processor's
// block road: held (the steady block), and with rate, amplitude and phase changing every few
// blocks (the smoothers' block) and now and then a tear, against the output recorded before
// the interpolation and the block's angle took fewer steps.
TEST (WaveGenProcessor, UnskewedOutputMatchesTheRecording)
{
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        std::vector<float> out;
        for (const auto waveType : { WaveGenerator::sine, WaveGenerator::triangle })
        {
            WaveGenProcessor lfo;
            lfo.getGenerator()->setWaveType (waveType);
            ASSERT_TRUE (waitForWaveGrid (waveType));
            useHz (lfo, 4.7f);
            lfo.ampParam.setRealValue (90.0f);
            lfo.phaseParam.setRealValue (0.3f);
            lfo.getGenerator()->setSkew (0.0f);
            prepareProcessor (lfo, lfoTestRate, 256);
            juce::Random random (37);
            int block = 0;
            runThrough (lfo, 256 * 80, 256, {}, [&] (int i, float left, float right)
                        {
                            out.push_back (left);
                            out.push_back (right);
                            if (! moving || i % 256 != 255 || ++block % 3 != 0)
                                return;
                            lfo.freqParam.setRealValue (0.5f + 20.0f * random.nextFloat());
                            lfo.ampParam.setRealValue (100.0f * random.nextFloat());
                            lfo.phaseParam.setRealValue (random.nextFloat() - 0.5f);
                            lfo.toneParam.setRealValue (block % 12 == 0 ? 7.0f : 0.0f); });
        }
        expectMatchesGolden (moving ? "lfo_processor_unskewed_moving" : "lfo_processor_unskewed_steady", out);
    }
}

// In a process whose render thread has published nothing yet (this suite runs on its own),
// the very first block after preparing plays the rendered grid: it matches the first block of
// an LFO prepared once the grid had long been there.
TEST (WaveGenProcessorFirstBlock, MatchesALaterRun)
{
    const auto firstBlock = []
    {
        WaveGenProcessor lfo;
        useHz (lfo, 3.0f);
        lfo.getGenerator()->setSkew (0.4f);
        prepareProcessor (lfo, lfoTestRate, 256);
        return render (lfo, 256, 256);
    };
    const auto first = firstBlock();
    ASSERT_TRUE (waitForWaveGrid (WaveGenerator::sine));
    EXPECT_EQ (first, firstBlock());
}
