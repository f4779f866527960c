/*
 * Measures the flanger and the tremolo from their output: clicks show the flanger's delay and
 * feedback, noise its stereo spread, and a constant input the tremolo's gain. Other tests check
 * the flanger's line length, stability at parameter extremes and agreement with stored recordings.
 * The fixture sets a known transport and waits for the sine table before each test body. Each test
 * then sets parameters, prepares the processor and runs blocks, mostly through recordStereo or
 * runThrough. Measurements of level skip the start of the output, where the processor is still
 * fading in.
 */
#include "effects/time/FlangerProcessor.h"
#include "effects/time/LfoTestSupport.h"
#include "effects/time/TimeEffectTestSupport.h"
#include "effects/time/TremoloProcessor.h"
#include "support/GoldenOutput.h"
#include "support/SignalMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tamberlo::test;

namespace
{
constexpr int flangerBlock = 256;
// 100 ms at 44.1 kHz, far longer than the flanger's shortest echo, so one click's echo ends well
// before the next click.
constexpr int flangerClickSpacing = 4410;

struct StereoRecording
{
    std::vector<float> left, right;
};

StereoRecording recordStereo (InternalPlugin& effect, int numSamples, int blockSize,
                              const std::function<float (int)>& input)
{
    StereoRecording r;
    runThrough (effect, numSamples, blockSize, input,
                [&] (int, float left, float right)
                {
                    r.left.push_back (left);
                    r.right.push_back (right);
                });
    return r;
}

// Sums from up to but not including to; both must lie within y, as nothing checks them. A sum
// measures an echo whose delay falls between samples: 0.25 and 0.25 on neighbouring samples still
// count as 0.5.
double sumOver (const std::vector<float>& y, int from, int to)
{
    double s = 0.0;
    for (int i = from; i < to; ++i)
        s += y[(size_t) i];
    return s;
}

class ModulationEffects : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setTransport (120.0, 4, true);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its wave table.
        ASSERT_TRUE (waitForWaveGrid (WaveGenerator::sine));
    }

    // Holds the shared data and the wave tables while a test runs.
    WaveGenProcessor keeper;
};
} // namespace

// Clicks every 100 ms, Amp 0.1 ms and no feedback: each gives half its level at once and one
// echo of half its level 66..71 samples later (1.5 ms to 1.6 ms at 44.1 kHz), nothing else.
TEST_F (ModulationEffects, FlangerClickGivesHalfDryAndOneEchoAfterOnePointFiveMs)
{
    auto flanger = makeTimeEffect<FlangerProcessor>();
    ASSERT_NE (flanger, nullptr);
    flanger->depth.setRealValue (0.1f);
    flanger->feedback.setRealValue (0.0f);
    prepareProcessor (*flanger, effectRate, flangerBlock);
    const auto r = recordStereo (*flanger, 44100, flangerBlock, [] (int i)
                                 { return i % flangerClickSpacing == 100 ? 1.0f : 0.0f; });

    int checked = 0;
    // Starts at the second click, sample 4510, because the first at 100 falls within the 50 ms
    // fade-in. The condition wants a full spacing after each click, which leaves eight clicks, the
    // last at 35380.
    for (int click = 100 + flangerClickSpacing; click + flangerClickSpacing <= 44100; click += flangerClickSpacing)
    {
        SCOPED_TRACE ("click at " + juce::String (click));
        EXPECT_FLOAT_EQ (r.left[(size_t) click], 0.5f);
        double weighted = 0.0, mass = 0.0, stray = 0.0;
        for (int i = click + 1; i < click + flangerClickSpacing; ++i)
        {
            const auto v = (double) r.left[(size_t) i];
            // Slightly wider than the expected 66 to 71, to take in samples next to an echo that
            // falls between two positions.
            if (i - click >= 64 && i - click <= 74)
            {
                // Builds the echo's centre of mass. Levels of 0.25 at 68 and 0.25 at 69 give 34.25
                // / 0.5 = 68.5 samples.
                weighted += (i - click) * v;
                mass += v;
            }
            else
                stray += std::abs (v);
        }
        EXPECT_NEAR (mass, 0.5, 0.005);
        EXPECT_GE (weighted / mass, 66.0);
        EXPECT_LE (weighted / mass, 71.0);
        EXPECT_LT (stray, 1.0e-6);
        EXPECT_EQ (r.left, r.right);
        ++checked;
    }
    // Fails if the loop found too few clicks to check, which would otherwise pass without testing
    // anything.
    EXPECT_GT (checked, 5);
}

// At Feedback 50 % each pass round the line halves the echo: the sample sums of successive
// echoes fall by half within 1 %.
TEST_F (ModulationEffects, FlangerEchoesHalveAtFiftyPercentFeedback)
{
    FlangerProcessor flanger;
    flanger.depth.setRealValue (0.1f);
    flanger.feedback.setRealValue (50.0f);
    prepareProcessor (flanger, effectRate, flangerBlock);
    // After the 50 ms fade-in that follows prepare.
    const int click = 5000;
    const auto r = recordStereo (flanger, 9000, flangerBlock, [] (int i)
                                 { return i == click ? 1.0f : 0.0f; });

    double previous = sumOver (r.left, click + 66 - 3, click + 71 + 4);
    EXPECT_NEAR (previous, 0.5, 0.005);
    for (int m = 2; m <= 6; ++m)
    {
        // Echo m has been round the line m times, so both its earliest and latest positions grow
        // with m. The windows stay apart: echo 5 ends before offset 359 and echo 6 begins at 393.
        const auto echo = sumOver (r.left, click + 66 * m - 3, click + 71 * m + 4);
        EXPECT_NEAR (echo / previous, 0.5, 0.005) << "echo " << m;
        previous = echo;
    }
}

// Spread 100 % keeps the channels of the wet signal apart, 0 % makes it mono.
TEST_F (ModulationEffects, FlangerSpreadKeepsOrFoldsTheWetSide)
{
    for (const float spreadPercent : { 100.0f, 0.0f })
    {
        SCOPED_TRACE (juce::String (spreadPercent) + " %");
        FlangerProcessor flanger;
        flanger.spread.setRealValue (spreadPercent);
        prepareProcessor (flanger, effectRate, flangerBlock);
        juce::AudioBuffer<float> block (2, flangerBlock);
        juce::MidiBuffer midi;
        WhiteNoise noise;
        double leftWet = 0.0, rightWet = 0.0, sideWet = 0.0;
        for (int b = 0; b < 40; ++b)
        {
            // Noise goes to the left channel only, so anything wet on the right must have crossed
            // over. This copy is kept because processBlock overwrites its buffer.
            juce::AudioBuffer<float> input (2, flangerBlock);
            for (int i = 0; i < flangerBlock; ++i)
            {
                input.setSample (0, i, noise());
                input.setSample (1, i, 0.0f);
            }
            block.makeCopyOf (input);
            flanger.processBlock (block, midi);
            // Ten blocks are 2560 samples, about 58 ms, which covers the 50 ms fade-in.
            if (b < 10)
                continue; // the fade-in after prepare
            for (int i = 0; i < flangerBlock; ++i)
            {
                // The dry signal passes at half level, so taking half the input away leaves the
                // wet part alone.
                const auto l = block.getSample (0, i) - 0.5f * input.getSample (0, i);
                const auto rr = block.getSample (1, i) - 0.5f * input.getSample (1, i);
                leftWet += l * l;
                rightWet += rr * rr;
                sideWet += (l - rr) * (l - rr);
            }
        }
        // Makes sure there is a wet signal at all; with silence both checks below would pass.
        EXPECT_GT (leftWet, 1.0);
        if (spreadPercent == 100.0f)
            EXPECT_LT (rightWet, 1.0e-9) << "a left input keeps its wet signal on the left";
        else
            EXPECT_LT (sideWet, 1.0e-9) << "the wet signal is mono";
    }
}

// The line holds the longest delay at every rate and stays that size, however long a bar is.
TEST_F (ModulationEffects, FlangerLineIsSizedInPrepareOnly)
{
    for (const double rate : { 44100.0, 96000.0, 192000.0 })
    {
        FlangerProcessor flanger;
        flanger.depth.setRealValue (20.0f);
        prepareProcessor (flanger, rate, 512);
        const auto length = flanger.getLineLength();
        // Amp 20 ms on top of the shortest delay of 1.5 ms gives 21.5 ms, and 3 samples are spare.
        // At 44.1 kHz that is 949 + 3 = 952 samples.
        EXPECT_GE (length, (int) std::ceil (0.0215 * rate) + 3);
        EXPECT_LT (length, (int) (0.03 * rate));
        // Changed after prepare on purpose: a bar now lasts 7 x 60 / 20 = 21 seconds, and the line
        // must not grow to follow it.
        setTransport (20.0, 7, true);
        WhiteNoise noise;
        recordStereo (flanger, 8192, 512, [&] (int)
                      { return noise(); });
        EXPECT_EQ (flanger.getLineLength(), length);
        // Puts the transport back so that the next rate is prepared under the same conditions as
        // the first.
        setTransport (120.0, 4, true);
    }
}

// DC through the tremolo at 5 Hz: the gain swings between 0.5 and 0.5 (1 - 2d), with the
// LFO's period between its rising crossings of the middle.
TEST_F (ModulationEffects, TremoloGainSpansHalfToHalfOfOneMinusTwiceDepth)
{
    for (const float depthPercent : { 0.0f, 8.0f, 50.0f, 100.0f })
    {
        SCOPED_TRACE (juce::String (depthPercent) + " %");
        auto tremolo = makeTimeEffect<TremoloProcessor>();
        ASSERT_NE (tremolo, nullptr);
        tremolo->depthAlias.setRealValue (depthPercent);
        // Takes the rate off the beat grid, so that 5 is used as it stands and not moved to a note
        // length.
        tremolo->freqAlias.setBeatQuantisation (0);
        tremolo->freqAlias.setRealValue (5.0f);
        prepareProcessor (*tremolo, effectRate, 512);
        // With a constant input of 1 the output is the gain itself.
        const auto r = recordStereo (*tremolo, 2 * 44100, 512, [] (int)
                                     { return 1.0f; });

        const auto d = depthPercent / 100.0f;
        // 200 ms, one full period at 5 Hz and well past the fade-in.
        const int skip = 8820;
        float high = -10.0f, low = 10.0f;
        for (size_t i = skip; i < r.left.size(); ++i)
        {
            high = juce::jmax (high, r.left[i]);
            low = juce::jmin (low, r.left[i]);
        }
        EXPECT_NEAR (high, 0.5f, 1.0e-3f);
        // Depth 8 % gives a low of 0.42, 50 % reaches 0, and 100 % reaches -0.5, where the signal
        // is inverted.
        EXPECT_NEAR (low, 0.5f * (1.0f - 2.0f * d), 1.0e-3f);
        EXPECT_EQ (r.left, r.right);

        // At depth 0 the gain is flat and has no crossings to time.
        if (d > 0.0f)
        {
            const auto middle = 0.5f * (1.0f - d);
            std::vector<int> rising;
            for (size_t i = skip + 1; i < r.left.size(); ++i)
                if (r.left[i - 1] < middle && r.left[i] >= middle)
                    rising.push_back ((int) i);
            ASSERT_GE (rising.size(), 4u);
            // Averages over all the intervals between crossings, one fewer than the crossings, so
            // rounding a crossing to a whole sample matters less.
            const auto period = (double) (rising.back() - rising.front()) / (double) (rising.size() - 1);
            EXPECT_NEAR (period, 44100.0 / 5.0, 2.0);
        }
    }
}

// Feedback 50 % at both ends of Amp, every Spread end, and the tremolo at full depth with a
// tearing LFO: white noise, then silence, give finite samples and no subnormals.
TEST_F (ModulationEffects, FlangerAndTremoloStableOverParameterExtremes)
{
    for (const double rate : { 44100.0, 192000.0 })
    {
        for (const float amp : { 0.1f, 20.0f })
            for (const float spreadPercent : { 0.0f, 200.0f })
            {
                SCOPED_TRACE ("flanger amp " + juce::String (amp) + " spread " + juce::String (spreadPercent) + " at " + juce::String (rate));
                FlangerProcessor flanger;
                flanger.depth.setRealValue (amp);
                flanger.feedback.setRealValue (50.0f);
                flanger.spread.setRealValue (spreadPercent);
                flanger.freqAlias.setRealValue (10.0f);
                prepareProcessor (flanger, rate, 512);
                WhiteNoise noise;
                // A quarter of a second of noise, then a full second of silence for the feedback
                // to die away. At Amp 0.1 the echo goes round at least 625 times in that second
                // and halves each time, far past 2 to the power of -126, below which floats become
                // subnormal.
                const int noisy = (int) (0.25 * rate);
                // Bad samples are counted and checked once at the end, so a broken run gives one
                // failure and not thousands.
                int unhealthy = 0;
                runThrough (
                    flanger, noisy + (int) rate, 512, [&] (int i)
                    { return i < noisy ? noise() : 0.0f; },
                    [&] (int, float l, float r)
                    { unhealthy += isHealthySample (l) && isHealthySample (r) ? 0 : 1; });
                EXPECT_EQ (unhealthy, 0);
            }

        for (const float tear : { 0.0f, 24.0f })
        {
            SCOPED_TRACE ("tremolo tear " + juce::String (tear));
            TremoloProcessor tremolo;
            tremolo.depthAlias.setRealValue (100.0f);
            tremolo.getLfo().toneParam.setRealValue (tear);
            tremolo.getLfo().toneDepthParam.setRealValue (100.0f);
            prepareProcessor (tremolo, rate, 512);
            WhiteNoise noise;
            const int noisy = (int) (0.25 * rate);
            int unhealthy = 0;
            runThrough (
                tremolo, noisy + (int) (0.5 * rate), 512, [&] (int i)
                { return i < noisy ? noise() : 0.0f; },
                [&] (int, float l, float r)
                { unhealthy += isHealthySample (l) && isHealthySample (r) ? 0 : 1; });
            EXPECT_EQ (unhealthy, 0);
        }
    }
}

// Noise through the tremolo at 5 Hz with depth and skew held, and then with depth, rate and
// skew moving every four blocks, against the output recorded before its gain and its LFO's
// steady blocks took shorter roads.
TEST_F (ModulationEffects, TremoloOutputMatchesTheRecording)
{
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        // Made anew for each pass, so the moving run does not start from the state the steady run
        // left.
        TremoloProcessor tremolo;
        tremolo.depthAlias.setRealValue (60.0f);
        tremolo.freqAlias.setBeatQuantisation (0);
        tremolo.freqAlias.setRealValue (5.0f);
        tremolo.lfo.getGenerator()->setSkew (0.25f);
        prepareProcessor (tremolo, effectRate, 256);
        // The fixed seed makes the parameter moves repeat exactly, which the comparison with a
        // recording depends on. The steady run draws nothing from it.
        juce::Random random (41);
        const auto out = recordNoiseBlocks (tremolo, 40, 256, 43, [&] (int block)
                                            {
                                                // Moves the parameters at blocks 3, 7, 11 and so on
                                                // up to 39, ten times in 40 blocks.
                                                if (! moving || block % 4 != 3)
                                                    return;
                                                // The order of these three draws is part of the
                                                // recording: swapping them hands each parameter
                                                // different numbers. Depth covers 0 to 100 %, the
                                                // rate 0.1 to 10 and the skew -1 to 1.
                                                tremolo.depthAlias.setRealValue (100.0f * random.nextFloat());
                                                tremolo.freqAlias.setRealValue (0.1f + 9.9f * random.nextFloat());
                                                tremolo.lfo.getGenerator()->setSkew (2.0f * random.nextFloat() - 1.0f); });
        expectMatchesGolden (moving ? "tremolo_moving" : "tremolo_steady", out);
    }
}
