#include "effects/dynamics/MultiBandEQProcessor.h"

#include "core/chain/EffectSlotTestSupport.h"
#include "effects/dynamics/DynamicsTestSupport.h"
#include "support/GoldenOutput.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tamberlo::test;

namespace
{
void setSplits (MultiBandEQProcessor& eq, float lo, float hi)
{
    setReal (eq, MultiBandEQProcessor::freqLoIndex, lo);
    setReal (eq, MultiBandEQProcessor::freqHiIndex, hi);
}

// 25 frequencies spaced evenly in log between 20 Hz and 20 kHz.
std::vector<double> logSweep()
{
    std::vector<double> f;
    for (int k = 0; k <= 24; ++k)
        f.push_back (20.0 * std::pow (1000.0, k / 24.0));
    return f;
}
} // namespace

// The low half passes the upper split's all-pass and the high half the lower's, so at unity
// the bands sum to an all-pass: no notch between the splits (uncompensated, 500/2000 Hz dips
// by about 24 dB near 1 kHz).
TEST (MultiBandEQ, UnityGainsAreFlatOverTheAudioRange)
{
    const std::pair<float, float> splits[] = { { 200.0f, 8000.0f }, { 500.0f, 2000.0f }, { 1000.0f, 2000.0f } };
    for (const double rate : { 44100.0, 48000.0 })
        for (const auto& [lo, hi] : splits)
        {
            MultiBandEQProcessor eq;
            setSplits (eq, lo, hi);
            prepareEffect (eq, rate);
            for (const double hz : logSweep())
            {
                SCOPED_TRACE (juce::String (rate) + " Hz rate, splits " + juce::String (lo) + "/" + juce::String (hi) + ", tone " + juce::String (hz));
                EXPECT_NEAR (effectToneGainDb (eq, hz, rate), 0.0, 0.5);
            }
        }
}

// Only "Low" at 0 dB: 50 Hz passes, 5 kHz lies far in the stop band of two fourth-order
// slopes below 200 Hz, and the others' -80 dB.
TEST (MultiBandEQ, LowBandAlonePassesLowsAndStopsHighs)
{
    MultiBandEQProcessor eq;
    for (int b = MultiBandEQProcessor::midIndex; b <= MultiBandEQProcessor::hiIndex; ++b)
        setReal (eq, b, MultiBandEQProcessor::minGainDb);
    prepareEffect (eq, 44100.0);
    EXPECT_NEAR (effectToneGainDb (eq, 50.0, 44100.0), 0.0, 0.5);
    EXPECT_LT (effectToneGainDb (eq, 5000.0, 44100.0), -60.0);
}

TEST (MultiBandEQ, SplitPointsAreClamped)
{
    struct Case
    {
        float freqLo, freqHi, lo, hi;
    };
    const Case cases[] = {
        { 200.0f, 8000.0f, 200.0f, 8000.0f },
        { 1000.0f, 500.0f, 1000.0f, 1010.0f }, // upper below lower + 10 Hz
        { 1000.0f, 1005.0f, 1000.0f, 1010.0f },
        { 19000.0f, 20000.0f, 18000.0f, 20000.0f }, // lower above 18 kHz
        { 19000.0f, 100.0f, 18000.0f, 18010.0f },
        { 10.0f, 25000.0f, 20.0f, 20000.0f },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.freqLo) + "/" + juce::String (k.freqHi));
        const auto p = MultiBandEQProcessor::splitPointsFor (k.freqLo, k.freqHi);
        EXPECT_FLOAT_EQ (p.lo, k.lo);
        EXPECT_FLOAT_EQ (p.hi, k.hi);
        EXPECT_FLOAT_EQ (p.mid, std::sqrt (k.lo * k.hi));
    }
}

// An upper split at 20 kHz with 44.1 kHz is tuned to 0.45 x 44100 = 19845 Hz; a lower one at
// 20 kHz at a 22.05 kHz rate to 9922.5 Hz, and the output stays finite.
TEST (MultiBandEQ, SectionsStayBelowNineTenthsOfNyquist)
{
    for (const double rate : { 44100.0, 22050.0 })
    {
        SCOPED_TRACE (rate);
        MultiBandEQProcessor eq;
        setSplits (eq, 18000.0f, 20000.0f);
        prepareEffect (eq, rate);
        const auto expectedHigh = std::tan (juce::MathConstants<float>::pi * (0.45f * (float) rate) / (float) rate);
        EXPECT_FLOAT_EQ (eq.getSection (MultiBandEQProcessor::upperSplit).g, expectedHigh);
        expectStableOverNoiseThenSilence (eq);
    }
}

// A DC input lives in the low band alone; "Low" moved to -6.02 dB (x 0.5) reaches 0.5 exactly
// after floor (0.02 x rate) samples; four steps earlier it is still well above.
TEST (MultiBandEQ, GainRampTakesTwentyMilliseconds)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        MultiBandEQProcessor eq;
        prepareEffect (eq, rate);
        int position = 0;
        runSignal (
            eq, [] (int, int)
            { return 1.0f; },
            (int) rate, position);
        setReal (eq, MultiBandEQProcessor::lowIndex, -6.0206f);
        std::vector<std::vector<float>> out;
        const auto steps = (int) std::floor (0.02 * rate);
        runSignal (
            eq, [] (int, int)
            { return 1.0f; },
            steps + 10, position, &out);
        EXPECT_NEAR (out[0][(size_t) steps - 1], 0.5f, 1.0e-3f);
        EXPECT_GT (out[0][(size_t) steps - 5], 0.5f + 1.0f / (float) steps);
        EXPECT_NEAR (out[1][(size_t) steps + 5], 0.5f, 1.0e-3f);
    }
}

// One channel passes unchanged; with three channels the third is left alone.
TEST (MultiBandEQ, OnlyTheStereoPairIsEqualised)
{
    for (const int channels : { 1, 3 })
    {
        SCOPED_TRACE (channels);
        MultiBandEQProcessor eq;
        setReal (eq, MultiBandEQProcessor::lowIndex, MultiBandEQProcessor::minGainDb);
        prepareEffect (eq);
        WhiteNoise noise (5);
        juce::AudioBuffer<float> buffer (channels, dynamicsBlock), input (channels, dynamicsBlock);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < dynamicsBlock; ++i)
                input.setSample (ch, i, noise());
        buffer.makeCopyOf (input);
        juce::MidiBuffer midi;
        eq.process (buffer, midi);
        const int untouched = channels == 1 ? 0 : 2;
        for (int i = 0; i < dynamicsBlock; ++i)
            ASSERT_EQ (buffer.getSample (untouched, i), input.getSample (untouched, i)) << i;
        if (channels == 3)
            EXPECT_NE (buffer.getSample (0, 100), input.getSample (0, 100));
    }
}

TEST (MultiBandEQ, StableOverParameterExtremes)
{
    struct Case
    {
        float gain, freqLo, freqHi;
    };
    const Case cases[] = {
        { MultiBandEQProcessor::maxGainDb, 20.0f, 20.0f },
        { MultiBandEQProcessor::maxGainDb, 20000.0f, 20000.0f },
        { MultiBandEQProcessor::minGainDb, 20.0f, 20000.0f },
        { MultiBandEQProcessor::maxGainDb, 18000.0f, 20.0f },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.gain) + " dB, " + juce::String (k.freqLo) + "/" + juce::String (k.freqHi));
        MultiBandEQProcessor eq;
        prepareEffect (eq);
        for (int b = MultiBandEQProcessor::lowIndex; b <= MultiBandEQProcessor::hiIndex; ++b)
            setReal (eq, b, k.gain);
        setSplits (eq, k.freqLo, k.freqHi);
        expectStableOverNoiseThenSilence (eq);
    }
}

TEST (MultiBandEQ, RunsInARackSlot)
{
    EffectsHost chain;
    chain.prepare (dynamicsRate, dynamicsBlock);
    ASSERT_TRUE (loadIntoSlot (*chain.getSlot (0), builtInDescription (MultiBandEQProcessor::typeId), "MultiBand EQ"));
    auto* eq = dynamic_cast<MultiBandEQProcessor*> (chain.getSlotProcessor (0));
    ASSERT_NE (eq, nullptr);
    eq->getParamIfExists (MultiBandEQProcessor::lowIndex)->setRealValue (-6.0206f);

    // DC sits in the low band.
    const auto out = runChain (chain, 100, 0.5f, 2, dynamicsBlock);
    EXPECT_NEAR (out.getSample (0, dynamicsBlock - 1), 0.25f, 1.0e-3f);
}

// Noise through all four bands at gains apart from unity, in blocks of uneven lengths, with the
// split points and gains held, and with them gliding to new places every few blocks (at times
// past the clamps, and at times stopping inside a block), against the recorded output.
TEST (MultiBandEQ, OutputMatchesTheRecording)
{
    constexpr double rate = 48000.0;
    constexpr int longestBlock = 512;
    const int lengths[] = { 256, 77, 512, 1, 300 };
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        MultiBandEQProcessor eq;
        const float gainsDb[] = { -6.0f, 3.0f, -12.0f, 6.0f };
        for (int b = 0; b < MultiBandEQProcessor::numBands; ++b)
            setReal (eq, MultiBandEQProcessor::lowIndex + b, gainsDb[b]);
        setSplits (eq, 250.0f, 4000.0f);
        prepareEffect (eq, rate, longestBlock);

        juce::Random random (23);
        juce::AudioBuffer<float> block (2, longestBlock);
        juce::MidiBuffer midi;
        std::vector<float> out;
        for (int b = 0; b < 30; ++b)
        {
            if (moving && b % 4 == 1)
            {
                const float los[] = { 40.0f, 900.0f, 18500.0f, 150.0f, 3000.0f };
                const float his[] = { 19500.0f, 1200.0f, 300.0f, 6000.0f, 3005.0f };
                setSplits (eq, los[b % 5], his[b % 3]);
                setReal (eq, MultiBandEQProcessor::midHiIndex + (b % 2), (float) (b % 7) * 2.0f - 10.0f);
            }
            const int n = lengths[b % 5];
            block.setSize (2, n, false, false, true);
            fillUniformNoise (block, random, 0.5f);
            eq.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), block.getReadPointer (ch), block.getReadPointer (ch) + n);
        }
        expectMatchesGolden (moving ? "crossover_moving" : "crossover_steady", out);
    }
}
