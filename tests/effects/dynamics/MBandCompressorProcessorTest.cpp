#include "effects/dynamics/MBandCompressorProcessor.h"

#include "core/chain/EffectSlotTestSupport.h"
#include "effects/dynamics/DynamicsTestSupport.h"
#include "support/GoldenOutput.h"

#include <gtest/gtest.h>

using namespace tamberlo::test;

TEST (MBandCompressor, AliasesReachTheirMembers)
{
    MBandCompressorProcessor m;
    ASSERT_EQ (m.getNumParameters(), 24);
    for (const int index : { (int) MBandCompressorProcessor::loThresholdIndex, (int) MBandCompressorProcessor::midThresholdIndex, (int) MBandCompressorProcessor::hiThresholdIndex })
        EXPECT_FLOAT_EQ (m.getParamIfExists (index)->getRealValue(), -15.0f) << index;

    m.getParamIfExists (MBandCompressorProcessor::loMixIndex)->setRealValue (40.0f);
    for (const int index : { 1, 2 })
        EXPECT_FLOAT_EQ (m.getParamIfExists (index)->getRealValue(), 40.0f);
    EXPECT_FLOAT_EQ (m.getCrossover().getMixParam().getRealValue(), 40.0f);

    m.getParamIfExists (8)->setRealValue (3.0f); // "Lo Gain"
    EXPECT_FLOAT_EQ (m.getCompressor (0).getParamIfExists (CompressorProcessor::postGainIndex)->getRealValue(), 3.0f);
    m.getParamIfExists (16)->setRealValue (0.5f); // "Mid Knee"
    EXPECT_FLOAT_EQ (m.getCompressor (1).getParamIfExists (CompressorProcessor::kneeIndex)->getRealValue(), 0.5f);
}

// The three thresholds used to save under one identifier and overwrite each other.
TEST (MBandCompressor, EveryAliasSavesUnderItsOwnIdentifier)
{
    MBandCompressorProcessor m;
    juce::StringArray ids;
    for (int i = 0; i < m.getNumParameters(); ++i)
        ids.addIfNotAlreadyThere (m.getParamIfExists (i)->getIdentifier().toString());
    EXPECT_EQ (ids.size(), 24);
    EXPECT_TRUE (ids.contains ("LoThreshold"));
    EXPECT_EQ (m.getParamIfExists (MBandCompressorProcessor::hiThresholdIndex)->getName (64), "Hi Threshold");
}

// A loud 100 Hz tone above the low threshold comes out lower; a 10 kHz tone at the same level
// with the high band's threshold out of reach keeps its level.
TEST (MBandCompressor, CompressesOnlyTheBandAboveItsThreshold)
{
    for (const double hz : { 100.0, 10000.0 })
    {
        SCOPED_TRACE (hz);
        MBandCompressorProcessor m;
        m.getParamIfExists (MBandCompressorProcessor::loThresholdIndex)->setRealValue (-40.0f);
        m.getParamIfExists (MBandCompressorProcessor::loThresholdIndex + 1)->setRealValue (10.0f);
        m.getParamIfExists (MBandCompressorProcessor::hiThresholdIndex)->setRealValue (0.0f);
        prepareEffect (m, 44100.0);
        const auto gain = effectToneGainDb (m, hz, 44100.0, 0.5f);
        if (hz < 1000.0)
            EXPECT_LT (gain, -6.0);
        else
            EXPECT_NEAR (gain, 0.0, 0.5);
    }
}

// The shorter lookaheads wait for the longest, which is the latency: a click leaves at once.
TEST (MBandCompressor, BandsAreAlignedToTheLongestLookahead)
{
    MBandCompressorProcessor m;
    m.getParamIfExists (MBandCompressorProcessor::loThresholdIndex + 4)->setRealValue (5.0f);
    m.getParamIfExists (MBandCompressorProcessor::hiThresholdIndex + 4)->setRealValue (1.0f);
    prepareEffect (m, 44100.0);
    const int expected = (int) (5.0 * 44.1);
    EXPECT_EQ (m.getLatencySamples(), expected);

    // The click comes after the processor's own mix ramp from its first blocks.
    constexpr int clickAt = 4096;
    int position = 0;
    std::vector<std::vector<float>> out;
    runSignal (
        m, [] (int, int i)
        { return i == clickAt ? 0.01f : 0.0f; },
        8192, position, &out);
    size_t peakAt = 0;
    for (size_t i = 0; i < out[0].size(); ++i)
        if (std::abs (out[0][i]) > std::abs (out[0][peakAt]))
            peakAt = i;
    EXPECT_NEAR ((double) peakAt, (double) (clickAt + expected), 3.0);
}

TEST (MBandCompressor, StableOverParameterExtremes)
{
    for (const float extreme : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (extreme);
        MBandCompressorProcessor m;
        for (int i = 0; i < m.getNumParameters(); ++i)
            m.getParamIfExists (i)->setValueNormalised (extreme, false);
        prepareEffect (m);
        expectStableOverNoiseThenSilence (m);
    }
}

// Not offered in the rack's list, but a saved state naming it gets one from the factory.
TEST (MBandCompressor, FactoryMakesItByItsId)
{
    std::unique_ptr<InternalPlugin> effect (InternalPlugin::createEffect (MBandCompressorProcessor::typeId));
    ASSERT_NE (dynamic_cast<MBandCompressorProcessor*> (effect.get()), nullptr);
    EXPECT_EQ (effect->getName(), "Multiband Compressor");
}

// Held by a rack slot as a restored chain hands it over (it has no entry to be picked from):
// DC sits in the low band, and with that band's threshold far below it and a steep ratio the
// slot brings it down by more than 6 dB, the other bands being silent.
TEST (MBandCompressor, RunsInARackSlot)
{
    EffectsHost chain;
    chain.prepare (dynamicsRate, dynamicsBlock);
    chain.getSlot (0)->getEffect()->setProcessor (std::unique_ptr<InternalPlugin> (InternalPlugin::createEffect (MBandCompressorProcessor::typeId)));
    auto* m = dynamic_cast<MBandCompressorProcessor*> (chain.getSlotProcessor (0));
    ASSERT_NE (m, nullptr);
    m->getEnabledParam().setRealValue (1.0f);
    m->getParamIfExists (MBandCompressorProcessor::loThresholdIndex)->setRealValue (-50.0f);
    m->getParamIfExists (MBandCompressorProcessor::loThresholdIndex + 1)->setRealValue (20.0f);

    const auto out = runChain (chain, 400, 0.5f, 2, dynamicsBlock);
    const float last = out.getSample (0, dynamicsBlock - 1);
    EXPECT_TRUE (std::isfinite (last));
    EXPECT_GT (last, 0.0f);
    EXPECT_LT (last, 0.25f);
}

// Noise through the three compressed bands, with the crossover's split points held and
// gliding to new places every few blocks, against the output recorded before the split
// sections were tuned only when a split point moved.
TEST (MBandCompressor, OutputMatchesTheRecording)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        MBandCompressorProcessor m;
        m.setRateAndBufferSizeDetails (rate, blockSize);
        m.prepareToPlay (rate, blockSize);
        for (int b = 0; b < MBandCompressorProcessor::numBands; ++b)
            m.getParamIfExists (MBandCompressorProcessor::loThresholdIndex + b * MBandCompressorProcessor::paramsPerBand)->setRealValue (-20.0f);
        auto& crossover = m.getCrossover();
        MidiParam* split[2] = {};
        for (int i = 0; i < crossover.getNumParams(); ++i)
            if (auto* p = crossover.getParamIfExists (i))
                for (int k = 0; k < 2; ++k)
                    if (p->getName (64) == (k == 0 ? "Freq Lo" : "Freq Hi"))
                        split[k] = p;
        ASSERT_TRUE (split[0] != nullptr && split[1] != nullptr);

        juce::Random random (17);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        std::vector<float> out;
        for (int b = 0; b < 40; ++b)
        {
            if (moving && b % 6 == 0)
            {
                split[0]->setRealValue (150.0f + 60.0f * (float) (b % 5));
                split[1]->setRealValue (2500.0f + 900.0f * (float) (b % 4));
            }
            fillUniformNoise (block, random, 0.5f);
            m.processBlock (block, midi);
            out.insert (out.end(), block.getReadPointer (1), block.getReadPointer (1) + blockSize);
        }
        expectMatchesGolden (moving ? "multiband_moving" : "multiband_steady", out);
    }
}

// Noise through bands with lookaheads, held and moving every few blocks (so each band's delay
// changes, to none at times), in blocks longer than the delays' rings.
TEST (MBandCompressor, LookaheadOutputMatchesTheRecording)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    using M = MBandCompressorProcessor;
    const auto lookaheadIndex = [] (int band)
    { return M::loThresholdIndex + band * M::paramsPerBand + 4; };
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        M m;
        m.setRateAndBufferSizeDetails (rate, blockSize);
        m.prepareToPlay (rate, blockSize);
        for (int b = 0; b < M::numBands; ++b)
        {
            m.getParamIfExists (M::loThresholdIndex + b * M::paramsPerBand)->setRealValue (-24.0f);
            m.getParamIfExists (lookaheadIndex (b))->setRealValue (b == 0 ? 5.0f : b == 1 ? 2.0f : 0.0f);
        }

        juce::Random random (41);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        std::vector<float> out;
        for (int b = 0; b < 24; ++b)
        {
            if (moving && b % 5 == 4)
                for (int band = 0; band < M::numBands; ++band)
                    m.getParamIfExists (lookaheadIndex (band))->setRealValue ((float) ((b + 3 * band) % 4) * 3.0f);
            fillUniformNoise (block, random, 0.5f);
            m.processBlock (block, midi);
            out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
        }
        expectMatchesGolden (moving ? "multiband_lookahead_moving" : "multiband_lookahead_steady", out);
    }
}
