#include "effects/dynamics/GraphicEQProcessor.h"

#include "core/chain/EffectSlotTestSupport.h"
#include "effects/dynamics/DynamicsTestSupport.h"
#include "support/GoldenOutput.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tamberlo::test;

namespace
{
constexpr int graphicBands = 31;

void setBandDb (GraphicEQProcessor& eq, int band, float db)
{
    setReal (eq, GraphicEQProcessor::firstBandIndex + band, db);
}

std::vector<double> graphicSweep()
{
    std::vector<double> f;
    for (int k = 0; k <= 30; ++k)
        f.push_back (20.0 * std::pow (1000.0, k / 30.0));
    return f;
}
} // namespace

TEST (GraphicEQ, ParametersAreNamedAfterTheirBandEdges)
{
    std::unique_ptr<InternalPlugin> made (InternalPlugin::createEffect (GraphicEQProcessor::typeId));
    auto& eq = dynamic_cast<GraphicEQProcessor&> (*made);
    EXPECT_EQ (eq.getNumBands(), graphicBands);
    EXPECT_EQ (eq.getNumParameters(), 33);
    EXPECT_EQ (eq.getParamIfExists (0)->getParameterID(), "Mix");
    EXPECT_EQ (eq.getParamIfExists (GraphicEQProcessor::qIndex)->getParameterID(), "Q");
    EXPECT_NEAR (eq.getParamIfExists (GraphicEQProcessor::qIndex)->getRealValue(), 0.70710677f, 1.0e-4f);

    // (int) f_k for k = 0 .. 30 of the mel axis.
    const int expected[] = { 21, 25, 34, 47, 65, 88, 118, 155, 199, 253, 317, 394, 485, 595, 725, 881,
                             1068, 1294, 1567, 1899, 2305, 2804, 3421, 4189, 5150, 6362, 7901, 9869, 12404, 15695, 20000 };
    for (int k = 0; k < graphicBands; ++k)
    {
        SCOPED_TRACE (k);
        EXPECT_EQ ((int) eq.getBandEdge (k), expected[k]);
        auto* p = eq.getParamIfExists (GraphicEQProcessor::firstBandIndex + k);
        EXPECT_EQ (p->getIdentifier().toString(), juce::String (k) + "Band" + juce::String (expected[k]));
        EXPECT_EQ (p->getName(), "Freq " + juce::String (expected[k]));
    }
    // 1 kHz lies in band 16, between f15 and f16.
    EXPECT_LT (eq.getBandEdge (15), 1000.0f);
    EXPECT_GT (eq.getBandEdge (16), 1000.0f);
}

// At unity the bands add nothing to the input, whatever the Q (the plain sum of low-pass then
// high-pass bands rose by 3 dB in the mids and fell by 15 dB near 17 kHz).
TEST (GraphicEQ, UnityGainsAreFlatOverTheAudioRange)
{
    for (const double rate : { 44100.0, 48000.0 })
        for (const float qValue : { 0.70710677f, 4.0f })
        {
            GraphicEQProcessor eq (graphicBands);
            setReal (eq, GraphicEQProcessor::qIndex, qValue);
            prepareEffect (eq, rate);
            for (const double hz : graphicSweep())
            {
                SCOPED_TRACE (juce::String (rate) + " Hz rate, Q " + juce::String (qValue) + ", tone " + juce::String (hz));
                EXPECT_NEAR (effectToneGainDb (eq, hz, rate), 0.0, 0.5);
            }
        }
}

// Band 16 at -100 dB: 1 kHz (near its middle, sqrt (881.6 x 1068.9) = 970.7 Hz) loses at
// least 40 dB, 100 Hz and 10 kHz a decade away keep their level.
TEST (GraphicEQ, SilentBandCutsItsMiddleOnly)
{
    for (const float qValue : { 0.70710677f, 4.0f })
    {
        SCOPED_TRACE (qValue);
        GraphicEQProcessor eq (graphicBands);
        setReal (eq, GraphicEQProcessor::qIndex, qValue);
        setBandDb (eq, 16, -100.0f);
        prepareEffect (eq, 44100.0);
        EXPECT_LT (effectToneGainDb (eq, eq.getBandCentre (16), 44100.0), -40.0);
        EXPECT_LT (effectToneGainDb (eq, 1000.0, 44100.0), qValue > 1.0f ? -12.0 : -25.0);
        EXPECT_NEAR (effectToneGainDb (eq, 100.0, 44100.0), 0.0, 0.5);
        EXPECT_NEAR (effectToneGainDb (eq, 10000.0, 44100.0), 0.0, 0.5);
    }
}

// -6 dB is 10^(-6/20) = 0.501: a band's gain ramps there over floor (0.01 x 44100) = 441
// samples. Read at the band's middle, where the band-pass is unity and in phase, after
// enough blocks of 441 for the filter to settle.
TEST (GraphicEQ, BandGainRampsOverTenMilliseconds)
{
    GraphicEQProcessor eq (graphicBands);
    prepareEffect (eq, 44100.0, 441);
    const double hz = eq.getBandCentre (16);
    int position = 0;
    std::vector<std::vector<float>> out;
    runSignal (eq, sine (hz, 0.5f, 44100.0), 441 * 40, position, nullptr, 2, 441);
    setBandDb (eq, 16, -6.0f);
    runSignal (eq, sine (hz, 0.5f, 44100.0), 441 * 41, position, &out, 2, 441);
    const auto last = std::abs (toneAmplitude (out[0].data() + 441 * 40, 441, hz, 44100.0, position - 441)) / 0.5;
    EXPECT_NEAR (last, 0.501, 0.01);
}

// Each "Q" change posts one redesign to the message thread; a band change posts none.
TEST (GraphicEQ, QChangePostsOneRebuild)
{
    GraphicEQProcessor eq (graphicBands);
    prepareEffect (eq);
    pumpMessages (20);
    const int before = eq.getRebuildCount();
    setBandDb (eq, 3, -12.0f);
    pumpMessages (20);
    EXPECT_EQ (eq.getRebuildCount(), before);
    setReal (eq, GraphicEQProcessor::qIndex, 4.0f);
    pumpMessages (20);
    EXPECT_EQ (eq.getRebuildCount(), before + 1);
}

// At 22.05 kHz the top bands sit above Nyquist: the design keeps them below 0.45 x rate.
TEST (GraphicEQ, StableOverParameterExtremes)
{
    struct Case
    {
        double rate;
        float db, q;
    };
    const Case cases[] = { { 22050.0, 20.0f, 20.0f }, { 22050.0, -100.0f, 0.1f }, { 48000.0, 20.0f, 20.0f }, { 48000.0, 20.0f, 0.1f }, { 44100.0, -100.0f, 20.0f } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.rate) + " Hz, " + juce::String (k.db) + " dB, Q " + juce::String (k.q));
        GraphicEQProcessor eq (graphicBands);
        setReal (eq, GraphicEQProcessor::qIndex, k.q);
        for (int b = 0; b < graphicBands; ++b)
            setBandDb (eq, b, k.db);
        prepareEffect (eq, k.rate);
        expectStableOverNoiseThenSilence (eq);
    }
}

TEST (GraphicEQ, RunsInARackSlot)
{
    EffectsHost chain;
    chain.prepare (dynamicsRate, dynamicsBlock);
    ASSERT_TRUE (loadIntoSlot (*chain.getSlot (0), builtInDescription (GraphicEQProcessor::typeId), "Graphic Equalizer"));
    auto* eq = dynamic_cast<GraphicEQProcessor*> (chain.getSlotProcessor (0));
    ASSERT_NE (eq, nullptr);
    // DC passes every band-pass as zero: a cut of every band leaves it.
    for (int b = 0; b < graphicBands; ++b)
        eq->getParamIfExists (GraphicEQProcessor::firstBandIndex + b)->setRealValue (-100.0f);
    const auto out = runChain (chain, 200, 0.5f, 2, dynamicsBlock);
    EXPECT_NEAR (out.getSample (0, dynamicsBlock - 1), 0.5f, 1.0e-3f);
}

// Steady: cuts, boosts, a silent band and bands at unity. Moving: gains ramp between blocks,
// bands come back to unity and leave it, a band falls silent, and "Q" is redesigned.
TEST (GraphicEQ, OutputMatchesTheRecording)
{
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        GraphicEQProcessor eq (graphicBands);
        prepareEffect (eq);
        for (int b = 0; b < graphicBands; b += 2)
            setBandDb (eq, b, b % 4 == 0 ? -6.0f : 6.0f);
        setBandDb (eq, 17, -100.0f);
        setBandDb (eq, 29, 20.0f);
        juce::Random random (42);
        juce::AudioBuffer<float> block (2, dynamicsBlock);
        juce::MidiBuffer midi;
        std::vector<float> out;
        for (int b = 0; b < 40; ++b)
        {
            if (moving && b % 5 == 0)
            {
                for (int band = b % 3; band < graphicBands; band += 3)
                    setBandDb (eq, band, random.nextBool() ? 0.0f : 30.0f * random.nextFloat() - 18.0f);
                setBandDb (eq, (b * 7) % graphicBands, -100.0f);
                if (b % 10 == 5)
                {
                    setReal (eq, GraphicEQProcessor::qIndex, 0.3f + 4.0f * random.nextFloat());
                    eq.rebuildFilters();
                }
            }
            fillUniformNoise (block, random, 0.5f);
            eq.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), block.getReadPointer (ch), block.getReadPointer (ch) + dynamicsBlock);
        }
        expectMatchesGolden (moving ? "graphic_eq_moving" : "graphic_eq_steady", out);
    }
}
