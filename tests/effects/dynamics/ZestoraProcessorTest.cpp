/*
 * Exercises an effect built around an embedded equaliser and compressor, with a switchable clipper
 * and a switchable low-pass. The audio tests build a fresh effect, set its switches, prepare it
 * for a rate and then measure a tone, compare samples or match a recording. Equaliser settings are
 * made through the effect's own parameters, while the compressor is reached through its accessor.
 * Expected values come from the clipper and filter formulas, from a separate equaliser given the
 * same input, or from stored output.
 */
#include "effects/dynamics/ZestoraProcessor.h"

#include "core/chain/EffectSlotTestSupport.h"
#include "effects/dynamics/DynamicsTestSupport.h"
#include "support/GoldenOutput.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tamberlo::test;
using Z = ZestoraProcessor;

namespace
{
// Sets both switches on each call, because the low-pass starts on and the limiter off; a test that
// named only one would inherit the other's default.
void switchZestoraOn (Z& z, bool limiter, bool filter)
{
    z.getEnabledParam().setRealValue (1.0f);
    z.getParamIfExists (Z::useLimiterIndex)->setValueNormalised (limiter ? 1.0f : 0.0f, false);
    z.getParamIfExists (Z::filterMixIndex)->setValueNormalised (filter ? 1.0f : 0.0f, false);
}
} // namespace

TEST (Zestora, ParametersFollowTheEqualiser)
{
    std::unique_ptr<InternalPlugin> made (InternalPlugin::createEffect (Z::typeId));
    // The reference cast throws if the factory made another type; the object stays owned by the
    // pointer above.
    auto& z = dynamic_cast<Z&> (*made);
    EXPECT_EQ (z.getName(), "Zestora");
    ASSERT_EQ (z.getNumParameters(), 36);
    EXPECT_EQ (z.getEnabledParam().getRealValue(), 0.0f);
    EXPECT_EQ (z.getParamIfExists (Z::useLimiterIndex)->getNormalisedValue(), 0.0f);
    EXPECT_EQ (z.getParamIfExists (Z::filterMixIndex)->getNormalisedValue(), 1.0f);
    EXPECT_TRUE (z.getParamIfExists (Z::filterMixIndex)->isBoolean());

    // Set on the effect and read from the inner equaliser with no block or message pumping
    // between, so the value has to be passed on at once.
    z.getParamIfExists (Z::qIndex)->setRealValue (4.0f);
    EXPECT_FLOAT_EQ (z.getEqualiser().getParamIfExists (GraphicEQProcessor::qIndex)->getRealValue(), 4.0f);
    z.getParamIfExists (Z::firstBandIndex + 30)->setRealValue (-7.0f);
    EXPECT_FLOAT_EQ (z.getEqualiser().getParamIfExists (GraphicEQProcessor::firstBandIndex + 30)->getRealValue(), -7.0f);
    EXPECT_EQ (z.getParamIfExists (Z::firstBandIndex)->getParameterID(), "0Band21");

    // The embedded compressor's fixed settings.
    auto& c = z.getCompressor();
    EXPECT_NEAR (c.getParamIfExists (CompressorProcessor::attackIndex)->getRealValue(), 0.25f, 1.0e-4f);
    EXPECT_EQ (c.getParamIfExists (CompressorProcessor::autoMakeupIndex)->getRealValue(), 1.0f);
}

// With both switches off the effect is the equaliser: the same block gives the same output.
TEST (Zestora, BothSwitchesOffIsTheEqualiser)
{
    Z z;
    switchZestoraOn (z, false, false);
    // A deep cut in one band keeps the comparison from being met by two flat responses.
    z.getParamIfExists (Z::firstBandIndex + 12)->setRealValue (-20.0f);
    GraphicEQProcessor eq (Z::numBands);
    eq.getParamIfExists (GraphicEQProcessor::firstBandIndex + 12)->setRealValue (-20.0f);
    prepareEffect (z);
    prepareEffect (eq);
    // Two generators with one seed give both effects the same samples; a shared one would carry on
    // its sequence in the second run.
    WhiteNoise noiseA (8), noiseB (8);
    int pa = 0, pb = 0;
    std::vector<std::vector<float>> outZ, outEq;
    runSignal (
        z, [&] (int, int)
        { return 0.5f * noiseA(); },
        8192, pa, &outZ);
    runSignal (
        eq, [&] (int, int)
        { return 0.5f * noiseB(); },
        8192, pb, &outEq);
    for (size_t i = 4096; i < outZ[0].size(); ++i)
        ASSERT_NEAR (outZ[0][i], outEq[0][i], 1.0e-6f) << i;
}

// The clipper: +-1 stays +-1, nothing leaves +-1, and small signals rise by 1.5 / tanh 1
// (+5.89 dB). Its cubic used to fold peaks above 1 back down (full scale became 0.838).
TEST (Zestora, ClipperRaisesSmallSignalsAndHoldsFullScale)
{
    Z z;
    switchZestoraOn (z, true, false);
    prepareEffect (z);
    // At 0.001 the cubic term is negligible, so the measured gain is just the slope at zero.
    EXPECT_NEAR (effectToneGainDb (z, 1000.0, dynamicsRate, 0.001f), 20.0 * std::log10 (1.5 / std::tanh (1.0)), 0.05);

    int position = 0;
    std::vector<std::vector<float>> out;
    // Sign changes every 64 samples: sample 8191 lies in run 127, which is odd and negative,
    // sample 8092 in run 126, which is positive.
    runSignal (
        z, [] (int, int i)
        { return (i / 64) % 2 == 0 ? 1.0f : -1.0f; },
        8192, position, &out);
    EXPECT_NEAR (out[0].back(), -1.0f, 1.0e-4f);
    EXPECT_NEAR (out[0][8192 - 100], 1.0f, 1.0e-4f);
    runSignal (z, sine (300.0, 4.0f), 8192, position, &out);
    EXPECT_LE (peakOf (out[0]), 1.0f);

    // The bare cubic 1.5 (x - x^3 / 3) would give about 0.85 for 1.3 and -1 for 2, a flipped sign,
    // so inputs must be held to +-1 before it.
    float peaks[] = { 1.3f, 2.0f, -1.0f };
    Z::cubicSoftClip (peaks, 3);
    EXPECT_FLOAT_EQ (peaks[0], 1.0f);
    EXPECT_FLOAT_EQ (peaks[1], 1.0f);
    EXPECT_FLOAT_EQ (peaks[2], -1.0f);
}

// The low-pass is a Butterworth at 8 kHz: 3 dB down there at any rate; at 44.1 kHz 16 kHz
// comes out about 21 dB down (the bilinear transform's warp steepens it near Nyquist).
TEST (Zestora, FilterMixIsAnEightKilohertzLowPass)
{
    struct Case
    {
        double rate, hz, expectedDb, tolerance;
    };
    // The 16 kHz figure follows from a second-order slope: tan (pi 16000 / 44100) / tan (pi 8000 /
    // 44100) is about 3.39, and 10 log10 (1 + 3.39^4) about 21.3 dB. Unwarped, the ratio of 2
    // would give only 12.3 dB.
    for (const auto& k : { Case { 44100.0, 8000.0, -3.01, 0.1 }, Case { 48000.0, 8000.0, -3.01, 0.1 }, Case { 96000.0, 8000.0, -3.01, 0.1 }, Case { 44100.0, 16000.0, -21.0, 1.0 } })
    {
        SCOPED_TRACE (juce::String (k.rate) + " Hz rate, " + juce::String (k.hz) + " Hz");
        Z z;
        switchZestoraOn (z, false, true);
        prepareEffect (z, k.rate);
        EXPECT_NEAR (effectToneGainDb (z, k.hz, k.rate), k.expectedDb, k.tolerance);
    }
}

// The equaliser's and the compressor's own states travel in the extra state.
TEST (Zestora, SavedStateBringsTheEmbeddedStagesBack)
{
    Z z;
    z.getCompressor().getParamIfExists (CompressorProcessor::ratioIndex)->setRealValue (0.2f);
    z.getParamIfExists (Z::firstBandIndex + 5)->setRealValue (-9.0f);
    juce::ValueTree saved ("extra");
    z.saveExtraState (saved);

    Z restored;
    restored.loadExtraState (saved);
    auto* ratio = restored.getCompressor().getParamIfExists (CompressorProcessor::ratioIndex);
    auto* band = restored.getParamIfExists (Z::firstBandIndex + 5);
    // Polls with the message loop running, so the values may arrive after the load call returns;
    // both must be right in the same check.
    EXPECT_TRUE (pumpUntil ([&]
                            { return std::abs (ratio->getRealValue() - 0.2f) < 1.0e-3f && std::abs (band->getRealValue() + 9.0f) < 1.0e-3f; }));
}

TEST (Zestora, StableOverParameterExtremes)
{
    for (const float extreme : { 0.0f, 1.0f })
        for (const double rate : { 22050.0, 48000.0 })
        {
            SCOPED_TRACE (juce::String (extreme) + ", " + juce::String (rate));
            Z z;
            for (int i = 0; i < z.getNumParameters(); ++i)
                z.getParamIfExists (i)->setValueNormalised (extreme, false);
            // Has to follow the loop, which at extreme 0 would leave the effect switched off.
            z.getEnabledParam().setRealValue (1.0f);
            prepareEffect (z, rate);
            expectStableOverNoiseThenSilence (z);
        }
}

TEST (Zestora, RunsInARackSlot)
{
    EffectsHost chain;
    chain.prepare (dynamicsRate, dynamicsBlock);
    ASSERT_TRUE (loadIntoSlot (*chain.getSlot (0), builtInDescription (Z::typeId), "Zestora"));
    auto* z = dynamic_cast<Z*> (chain.getSlotProcessor (0));
    ASSERT_NE (z, nullptr);
    switchZestoraOn (*z, true, true);
    // DC of 0.1 passes the low-pass at unity and the clipper as s = tanh 0.1 / tanh 1, then
    // 1.5 (s - s^3 / 3).
    const auto out = runChain (chain, 400, 0.1f, 2, dynamicsBlock);
    // Here s is about 0.1309 and the expected output about 0.1952, nearly twice the input.
    const float s = std::tanh (0.1f) / std::tanh (1.0f);
    EXPECT_NEAR (out.getSample (0, dynamicsBlock - 1), 1.5f * (s - s * s * s / 3.0f), 1.0e-3f);
}

TEST (Zestora, OutputMatchesTheRecording)
{
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        Z z;
        switchZestoraOn (z, true, true);
        prepareEffect (z);
        for (int b = 0; b < Z::numBands; b += 3)
            setReal (z, Z::firstBandIndex + b, -12.0f);
        // Band 16 is not a multiple of 3, so this boost does not overwrite one of the cuts.
        setReal (z, Z::firstBandIndex + 16, 9.0f);
        // In the moving pass this generator feeds both the settings and the noise, so an added,
        // dropped or reordered draw changes everything after it and breaks the match.
        juce::Random random (41);
        juce::AudioBuffer<float> block (2, dynamicsBlock);
        juce::MidiBuffer midi;
        std::vector<float> out;
        for (int b = 0; b < 40; ++b)
        {
            if (moving && b % 5 == 0)
            {
                for (int band = b % 3; band < Z::numBands; band += 4)
                    setReal (z, Z::firstBandIndex + band, 24.0f * random.nextFloat() - 12.0f);
                z.getParamIfExists (Z::qIndex)->setValueNormalised (random.nextFloat(), false);
                // The limiter goes off at blocks 5, 15, 25 and 35, the low-pass at 10 and 25, so
                // block 25 starts a stretch with both off.
                switchZestoraOn (z, b % 10 != 5, b % 15 != 10);
            }
            fillUniformNoise (block, random, 0.8f);
            z.processBlock (block, midi);
            // Stores each block as channel 0 then channel 1; the recording depends on this order.
            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), block.getReadPointer (ch), block.getReadPointer (ch) + dynamicsBlock);
        }
        expectMatchesGolden (moving ? "zestora_moving" : "zestora_steady", out);
    }
}
