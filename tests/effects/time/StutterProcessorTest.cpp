#include "effects/time/StutterProcessor.h"
#include "effects/time/TimeEffectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace tamberlo::test;

namespace
{
constexpr int stutterBlock = 256;
// One measure at 120 bpm in 4/4 and 44.1 kHz: 2 s.
constexpr int measureSamples = 88200;
// 1/8 measure at rate 1: ceil (11025) + 1.
constexpr int eighthGrain = 11026;

struct StutterRig
{
    explicit StutterRig (double bpm = 120.0, int numerator = 4)
        : transport (bpm, numerator, 0.0)
    {
        stutter = makeTimeEffect<StutterProcessor>();
        prepareEffect (*stutter, stutterBlock);
        // Thru at its minimum: what comes out is the stutter path.
        stutter->getThruNode().getVolume().setValueNormalised (0.0f, true);
    }

    /** Runs blocks of an input, appending the output to the record. */
    void run (int blocks, const std::function<float (long long)>& input)
    {
        juce::AudioBuffer<float> buffer (2, stutterBlock);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < stutterBlock; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, input (sample + i));
            stutter->processBlock (buffer, midi);
            for (int i = 0; i < stutterBlock; ++i)
                output.push_back (buffer.getSample (0, i));
            sample += stutterBlock;
            transport.advance (stutterBlock);
        }
    }

    /** Fills the ring with a measure of the input. */
    void captureMeasure (const std::function<float (long long)>& input) { run (measureSamples / stutterBlock + 1, input); }

    /** Moves the grain to a place in the ring through "Grain Position"; it is cut at the next block. */
    void jumpToPercent (float percent) { stutter->getGrainPositionParam().setRealValue (percent); }

    FakeTransport transport;
    std::unique_ptr<StutterProcessor> stutter;
    std::vector<float> output;
    long long sample = 0;
};

float silence (long long) { return 0.0f; }
float dc (long long) { return 1.0f; }
// Noise that is the same for the same sample index.
float noiseAt (long long s)
{
    juce::Random random (s * 7919 + 1);
    return random.nextFloat() * 2.0f - 1.0f;
}
// A signal that never repeats within a measure.
float ramp (long long s) { return (float) (s % measureSamples) / (float) measureSamples; }

/** Indexes where the output falls to the bottom of a grain's fade-in (a pass starts). */
std::vector<int> passStarts (const std::vector<float>& out, int from)
{
    std::vector<int> starts;
    for (int i = from + 1; i < (int) out.size(); ++i)
        if (out[(size_t) i] < 0.02f && out[(size_t) i - 1] >= 0.02f)
            starts.push_back (i);
    return starts;
}
} // namespace

TEST (StutterProcessor, FactoryMakesItWithItsParametersInOrder)
{
    auto stutter = makeTimeEffect<StutterProcessor>();
    ASSERT_NE (stutter, nullptr);
    EXPECT_EQ (stutter->getName(), "Stutter");
    const char* ids[] = { "intPlugEnabled", "Mix", "Grain Length", "Grain Window", "Grain Freq", "Grain Move", "Grain Position", "Fade Length", "Thru", "Stutters" };
    ASSERT_EQ (stutter->getNumParams(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (stutter->getParamIfExists (i)->getParameterID(), juce::String (ids[i])) << i;

    EXPECT_EQ (stutter->getGrainLengthParam().getUnits(), "meas");
    EXPECT_FLOAT_EQ (stutter->getGrainLengthParam().getRealValue(), 0.125f);
    EXPECT_EQ (stutter->getGrainFreqParam().getUnits(), "semis");
    EXPECT_EQ (stutter->getGrainFreqParam().getRealValue(), 0.0f);
    EXPECT_EQ (stutter->getGrainMoveParam().getUnits(), "meas");
}

// Grain 1/8 measure at its recorded rate: the loop repeats every ceil (L) + 1 samples, and not
// one sample sooner.
TEST (StutterProcessor, GrainAtItsRecordedRateRepeatsEveryGrainLengthPlusOne)
{
    StutterRig rig;
    rig.captureMeasure (noiseAt);
    rig.jumpToPercent (25.0f);
    rig.run (200, silence);

    ASSERT_EQ (rig.stutter->getGrainPosition(), measureSamples / 4);
    ASSERT_EQ (rig.stutter->getGrainBufferLength(), eighthGrain);
    const int from = (int) rig.output.size() - 3 * eighthGrain;
    float largest = 0.0f;
    int mismatchesAtL = 0;
    for (int i = from; i < from + 2 * eighthGrain; ++i)
    {
        ASSERT_NEAR (rig.output[(size_t) i + eighthGrain], rig.output[(size_t) i], 1.0e-6f) << i;
        largest = std::max (largest, std::abs (rig.output[(size_t) i]));
        mismatchesAtL += std::abs (rig.output[(size_t) i + eighthGrain - 1] - rig.output[(size_t) i]) > 1.0e-4f ? 1 : 0;
    }
    EXPECT_GT (largest, 0.5f);
    EXPECT_GT (mismatchesAtL, eighthGrain);
}

// +12 semitones reads the grain twice as fast: a sine comes out an octave up, while a pass
// (a grain of 2 L + 1 samples read at rate 2) still lasts about L samples.
TEST (StutterProcessor, TwelveSemitonesDoublesThePitchAndKeepsThePassLength)
{
    struct Case
    {
        float semitones;
        double passSamples;
    };
    const Case cases[] = { { 0.0f, 11026.0 }, { 12.0f, 22051.0 / 2.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.semitones);
        // Passes from a constant input: a grain fades in at each start.
        {
            StutterRig rig;
            rig.captureMeasure (dc);
            rig.stutter->getGrainFreqParam().setRealValue (c.semitones);
            rig.jumpToPercent (25.0f);
            rig.run (400, silence);
            const auto starts = passStarts (rig.output, (int) rig.output.size() - 6 * 11026);
            ASSERT_GE (starts.size(), 4u);
            const auto spacing = (double) (starts.back() - starts.front()) / (double) (starts.size() - 1);
            EXPECT_NEAR (spacing, c.passSamples, 1.0);
        }
        // The pitch of a sine grain.
        {
            StutterRig rig;
            const auto step = juce::MathConstants<double>::twoPi * 441.0 / effectRate;
            rig.captureMeasure ([&] (long long s)
                                { return (float) std::sin (step * (double) s); });
            rig.stutter->getGrainFreqParam().setRealValue (c.semitones);
            rig.jumpToPercent (25.0f);
            rig.run (200, silence);
            // Crossings inside one pass, away from its fades.
            const int from = (int) rig.output.size() - 4 * 11026;
            const auto starts = passStarts (rig.output, from);
            ASSERT_FALSE (starts.empty());
            const int a = starts.front() + 1000, b = a + 8000;
            int crossings = 0;
            for (int i = a + 1; i < b; ++i)
                crossings += (rig.output[(size_t) i - 1] < 0.0f) != (rig.output[(size_t) i] < 0.0f) ? 1 : 0;
            const auto frequency = crossings / 2.0 / (8000.0 / effectRate);
            EXPECT_NEAR (frequency, 441.0 * std::pow (2.0, c.semitones / 12.0), 12.0);
        }
    }
}

// "Grain Move" in measures: each pass moves the grain by Grain Length x Move of the measure.
TEST (StutterProcessor, MoveStepsOneGrainLengthPerPass)
{
    for (const float move : { 1.0f, -1.0f })
    {
        SCOPED_TRACE (move);
        StutterRig rig;
        rig.captureMeasure (ramp);
        rig.stutter->getGrainMoveParam().setRealValue (move);
        ASSERT_EQ (rig.stutter->getGrainMoveParam().getRealValue(), move);

        std::vector<int> positions { rig.stutter->getGrainPosition() };
        for (int b = 0; b < 300; ++b)
        {
            rig.run (1, silence);
            if (rig.stutter->getGrainPosition() != positions.back())
                positions.push_back (rig.stutter->getGrainPosition());
        }
        ASSERT_GE (positions.size(), 5u);
        for (size_t i = 1; i < positions.size(); ++i)
            EXPECT_EQ (((positions[i] - positions[i - 1]) % measureSamples + measureSamples) % measureSamples,
                       move > 0 ? 11025 : measureSamples - 11025)
                << i;
    }
}

// The grain's edges fade over "Fade Length" x half the grain, and over 1 ms (44 samples) at least.
TEST (StutterProcessor, GrainEdgesFadeAtLeastOneMillisecond)
{
    struct Case
    {
        float fadePercent;
        int fadeSamples;
    };
    const Case cases[] = { { 0.0f, 44 }, { 50.0f, (int) (0.5f * eighthGrain * 0.5f) } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fadePercent);
        StutterRig rig;
        // Set first, so the grain it re-cuts is the silent one of the empty ring.
        rig.stutter->getFadeLengthParam().setRealValue (c.fadePercent);
        rig.captureMeasure (dc);
        rig.jumpToPercent (25.0f);
        const auto before = rig.output.size();
        rig.run (60, silence);

        // The re-cut grain starts at the start of the block after the jump.
        const auto* out = rig.output.data() + before;
        EXPECT_NEAR (out[0], 0.0f, 1.0e-6f);
        EXPECT_NEAR (out[c.fadeSamples / 2], 0.5f, 0.02f);
        EXPECT_NEAR (out[c.fadeSamples + 10], 1.0f, 1.0e-5f);
        EXPECT_LT (out[eighthGrain - 2], 0.1f);
    }
}

// A grain over the write head comes from the snapshot of the completed half measures, so it
// holds the last measure and not the seam to the one being written.
TEST (StutterProcessor, GrainOverTheWriteHeadIsCutFromTheSnapshot)
{
    StutterRig rig;
    rig.captureMeasure ([] (long long)
                        { return 0.25f; });
    // The second measure writes 0.75 up to a little past its middle.
    const int blocksToMiddle = (measureSamples / 2 - (int) (rig.sample - measureSamples)) / stutterBlock + 2;
    rig.run (blocksToMiddle, [] (long long)
             { return 0.75f; });
    rig.jumpToPercent (50.0f);
    rig.run (20, [] (long long)
             { return 0.75f; });
    rig.stutter->getThruNode().getVolume().setValueNormalised (0.0f, true);

    const auto start = rig.stutter->getGrainPosition();
    ASSERT_EQ (start, measureSamples / 2);
    const auto mid = rig.output[rig.output.size() - 2000];
    EXPECT_NEAR (mid, 0.25f, 0.01f);
}

// With dynamics on the stutter path follows the input's level, by at most 8 either way.
TEST (StutterProcessor, DynamicsMatchTheInputLevelWithinAFactorOfEight)
{
    struct Case
    {
        float grainLevel, inputLevel, expected;
    };
    const Case cases[] = { { 0.01f, 1.0f, 0.08f }, { 0.5f, 0.001f, 0.0625f }, { 0.1f, 0.2f, 0.2f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.inputLevel);
        StutterRig rig;
        rig.captureMeasure ([&] (long long)
                            { return c.grainLevel; });
        rig.jumpToPercent (25.0f);
        rig.run (2, silence);
        rig.stutter->setDynamicsEnabled (true);
        rig.run (40, [&] (long long)
                 { return c.inputLevel; });
        // In the middle of a pass, well past the 50 ms ramp; the thru path adds input x 10^-4.
        float value = 0.0f;
        for (int i = 0; i < 200; ++i)
            value = std::max (value, rig.output[rig.output.size() - 1 - (size_t) i]);
        EXPECT_NEAR (value - c.inputLevel * 1.0e-4f, c.expected, c.expected * 0.05f);
    }
}

// The display receives one level per 88-sample stride of the measure: the mean of both
// channels' RMS over it, aligned to the measure across blocks; the record position says where
// the next block goes.
TEST (StutterProcessor, DisplayQueueGetsOneLevelPerStrideOfBothChannels)
{
    StutterRig rig;
    auto queue = rig.stutter->getDisplayQueue();
    ASSERT_NE (queue, nullptr);
    ASSERT_EQ (StutterProcessor::getDisplayStride (measureSamples), 88);
    std::vector<float> points;
    float readBack[1000];
    const int blocks = measureSamples / stutterBlock;
    for (int b = 0; b < blocks; ++b)
    {
        // Stride k holds a level of k / 1000 on the left and 3 k / 1000 on the right (RMS 2 k / 1000).
        juce::AudioBuffer<float> buffer (2, stutterBlock);
        juce::MidiBuffer midi;
        for (int i = 0; i < stutterBlock; ++i)
        {
            const auto k = (float) ((rig.sample + i) / 88);
            buffer.setSample (0, i, (i % 2 == 0 ? 1.0f : -1.0f) * k / 1000.0f);
            buffer.setSample (1, i, 3.0f * k / 1000.0f);
        }
        rig.stutter->processBlock (buffer, midi);
        rig.sample += stutterBlock;
        rig.transport.advance (stutterBlock);
        EXPECT_NEAR (rig.stutter->getRecordPosition(), (int) (rig.sample % measureSamples), 1) << "the transport places each block";
        const auto got = queue->readBlock (readBack, 1000);
        points.insert (points.end(), readBack, readBack + got);
    }
    const int covered = blocks * stutterBlock;
    ASSERT_EQ ((int) points.size(), covered / 88);
    for (size_t i = 0; i < points.size(); ++i)
        ASSERT_NEAR (points[i], 2.0f * (float) i / 1000.0f, 0.0005f) << i; // a stride apart is 0.002
}

// A tempo change needs a new ring: it is built on the message thread, and until it is swapped
// in only the thru path is heard.
TEST (StutterProcessor, TempoChangeSwapsInANewRingFromTheMessageThread)
{
    StutterRig rig;
    rig.stutter->getThruNode().getVolume().setRealValue (0.0f);
    rig.captureMeasure (dc);
    rig.transport.setBpm (60.0);
    rig.run (1, [] (long long)
             { return 0.5f; });
    EXPECT_EQ (rig.stutter->getCaptureLength(), measureSamples);
    EXPECT_NEAR (rig.output.back(), 0.5f, 1.0e-4f) << "thru only";

    ASSERT_TRUE (pumpUntil ([&]
                            {
                                rig.run (1, silence);
                                return rig.stutter->getCaptureLength() == 2 * measureSamples; }));
}

// Parameter extremes fed with noise, then silence: never anything but finite, normal numbers.
TEST (StutterProcessor, StabilityOverParameterExtremes)
{
    struct Case
    {
        float length, freq, move;
        bool dynamics;
        double bpm;
    };
    const Case cases[] = {
        { 0.00390625f, 24.0f, 4.0f, true, 300.0 },
        { 0.5f, -24.0f, -4.0f, true, 20.0 },
        { 0.5f, 24.0f, 4.0f, false, 300.0 },
        { 0.00390625f, -24.0f, -4.0f, false, 20.0 },
        { 0.5f, 24.0f, -4.0f, true, 300.0 },
        { 0.00390625f, 0.0f, 0.0f, true, 20.0 },
    };
    juce::Random random (5);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.length) + " meas, " + juce::String (c.freq) + " semis, move " + juce::String (c.move)
                      + ", " + juce::String (c.bpm) + " bpm");
        StutterRig rig (c.bpm);
        rig.stutter->getGrainLengthParam().setRealValue (c.length);
        rig.stutter->getGrainFreqParam().setRealValue (c.freq);
        rig.stutter->getGrainMoveParam().setRealValue (c.move);
        rig.stutter->setDynamicsEnabled (c.dynamics);
        rig.stutter->getThruNode().getVolume().setRealValue (0.0f);
        const int blocks = (int) (4.0 * 60.0 / c.bpm * effectRate) / stutterBlock + 20;
        rig.run (blocks, [&] (long long)
                 { return random.nextFloat() * 2.0f - 1.0f; });
        rig.jumpToPercent (40.0f);
        rig.run (blocks, silence);
        for (size_t i = 0; i < rig.output.size(); ++i)
        {
            const auto v = rig.output[i];
            ASSERT_TRUE (std::isfinite (v) && (v == 0.0f || std::fpclassify (v) != FP_SUBNORMAL)) << i;
            ASSERT_LT (std::abs (v), 64.0f) << i;
        }
    }
}

// A block that is not a number enters the ring as silence: once the input is finite again the
// output is too, with the grain cut across it.
TEST (StutterProcessor, NaNInputLeavesFiniteOutputAfterwards)
{
    StutterRig rig;
    rig.stutter->setDynamicsEnabled (true);
    rig.captureMeasure (dc);
    rig.run (4, [] (long long)
             { return std::numeric_limits<float>::quiet_NaN(); });
    rig.jumpToPercent (0.0f);
    const auto from = rig.output.size();
    rig.run (400, dc);
    for (size_t i = from; i < rig.output.size(); ++i)
        ASSERT_TRUE (std::isfinite (rig.output[i])) << i;
}

// With "Live" on, switching the effect on jumps the grain to the write head on the window grid
// (the last fifth of a window goes to the next). With the gate on, a jump fades the thru path
// out over 10 ms; switching the effect off brings it back.
TEST (StutterProcessor, LiveSwitchJumpsToTheWriteHeadAndTheGateMutesThru)
{
    struct Case
    {
        double measurePhase;
        int expectedPosition;
    };
    // The write head when the switch is seen: the phase's place in the measure plus one block.
    // 39690 + 256 = 39946 lies 0.62 into the window 33075 .. 44100: its start. 42743 + 256 =
    // 42999 lies 0.90 into it: the next window.
    const Case cases[] = { { 0.45, 33075 }, { 42743.0 / measureSamples, 44100 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.measurePhase);
        StutterRig rig;
        rig.stutter->getThruNode().getVolume().setRealValue (0.0f);
        rig.stutter->getStutterNode().getVolume().setValueNormalised (0.0f, true);
        rig.stutter->getLiveParam().setRealValue (1.0f);
        rig.stutter->setGateEnabled (true);
        rig.stutter->getEnabledParam().setRealValue (0.0f);
        rig.captureMeasure (dc);

        rig.transport.setPpq (4.0 + 4.0 * c.measurePhase);
        rig.run (1, dc);
        rig.stutter->getEnabledParam().setRealValue (1.0f);
        rig.run (1, dc);
        EXPECT_EQ (rig.stutter->getGrainPosition(), c.expectedPosition);

        rig.run (4, dc);
        EXPECT_LT (std::abs (rig.output.back()), 1.0e-3f) << "the thru path faded out";

        rig.stutter->getEnabledParam().setRealValue (0.0f);
        rig.run (4, dc);
        EXPECT_NEAR (rig.output.back(), 1.0f, 1.0e-3f) << "thru is back";
    }
}

// A grain replaced in the middle of its pass does not stop dead: its rest fades out through the
// grain delay, linearly over sr / 20 = 2205 samples.
TEST (StutterProcessor, ReplacedGrainFadesOutThroughTheGrainDelay)
{
    StutterRig rig;
    rig.captureMeasure ([] (long long s)
                        { return s % measureSamples < measureSamples / 2 ? 1.0f : 0.0f; });
    rig.jumpToPercent (25.0f);
    rig.run (20, silence);
    rig.jumpToPercent (75.0f);
    const auto before = rig.output.size();
    rig.run (12, silence);
    ASSERT_EQ (rig.stutter->getGrainPosition(), measureSamples * 3 / 4);

    const auto* out = rig.output.data() + before;
    EXPECT_NEAR (out[0], 1.0f, 0.01f);
    EXPECT_NEAR (out[1102], 0.5f, 0.01f);
    EXPECT_NEAR (out[2100], 1.0f - 2100.0f / 2204.0f, 0.01f);
    for (int i = 2205; i < 3000; ++i)
        ASSERT_NEAR (out[i], 0.0f, 1.0e-6f) << i;
}
