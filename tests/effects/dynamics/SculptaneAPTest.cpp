#include "effects/dynamics/SculptaneAP.h"

#include "core/chain/EffectSlotTestSupport.h"
#include "core/shared/MySharedData.h"
#include "effects/dynamics/DynamicsTestSupport.h"
#include "support/GoldenOutput.h"
#include "support/MessagePump.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace tamberlo::test;
using S = SculptaneAP;

namespace
{
// A quarter of the rate: over the detector's four-sample window a sine's RMS is exactly its
// amplitude / sqrt 2, so the band's level is steady.
constexpr double sculptRate = 40000.0;
constexpr double sculptHz = sculptRate / 4.0;
constexpr int sculptSettle = (int) sculptRate / 2;
constexpr int sculptMeasured = 4000;

/** The middle band alone, limiter off, a sine of that amplitude and phase: the complex
    amplitude of the output tone once everything has settled. */
std::complex<double> bandResponse (S& s, double amplitude, double phase = 0.0)
{
    s.bandOnly = true;
    s.limiter.setEnabled (false);
    prepareEffect (s, sculptRate);
    int position = 0;
    std::vector<std::vector<float>> out;
    runSignal (
        s, [&] (int, int i)
        { return (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * sculptHz * i / sculptRate + phase)); },
        sculptSettle + sculptMeasured, position, &out);
    return toneAmplitude (out[0].data() + sculptSettle, sculptMeasured, sculptHz, sculptRate, sculptSettle);
}

/** The input amplitude whose middle band has that RMS level in dB. */
double amplitudeForBandLevel (double db)
{
    S unity;
    unity.getEnabledParam().setRealValue (1.0f);
    for (int b = 0; b < S::numBanks; ++b)
    {
        makeIdentity (unity.curves[(size_t) b]);
        unity.rebuildGainTable (b);
    }
    const double bandGain = std::abs (bandResponse (unity, 0.1)) / 0.1;
    return std::sqrt (2.0) * std::pow (10.0, db / 20.0) / bandGain;
}
} // namespace

TEST (Sculptane, ParametersAndDefaultBanks)
{
    std::unique_ptr<InternalPlugin> made (InternalPlugin::createEffect (S::typeId));
    auto& s = dynamic_cast<S&> (*made);
    EXPECT_EQ (s.getName(), "Sculptane");
    ASSERT_EQ (s.getNumParameters(), (int) S::numParams);
    const char* ids[] = { "intPlugEnabled", "Mix", "PreGain", "LoCrossover", "HiCrossover", "Morph", "Drive", "Attack", "Release", "Smooth", "PostGain", "AutoMakeup", "AutoRelease", "UsePeak" };
    for (int i = 0; i < S::numParams; ++i)
        EXPECT_EQ (s.getParamIfExists (i)->getIdentifier().toString(), ids[i]) << i;
    EXPECT_FLOAT_EQ (s.getParamIfExists (S::loCrossoverIndex)->getRealValue(), 20.0f);
    EXPECT_FLOAT_EQ (s.getParamIfExists (S::hiCrossoverIndex)->getRealValue(), 20000.0f);
    EXPECT_NEAR (s.getParamIfExists (S::attackIndex)->getRealValue(), 10.0f, 1.0e-3f);
    EXPECT_NEAR (s.getParamIfExists (S::releaseIndex)->getRealValue(), 100.0f, 1.0e-2f);
    EXPECT_EQ (s.getParamIfExists (S::usePeakIndex)->getRealValue(), 0.0f) << "starts on RMS";
    EXPECT_TRUE (s.getParamIfExists (S::usePeakIndex)->isBoolean());
    for (auto& curve : s.curves)
        EXPECT_EQ (curve.points.size(), 5);
}

// The default curve: -40 dB in comes out near -20 dB (+20 dB), -60 dB at -60 dB (0 dB), and
// full scale (the last table entry, (1, 0.95)) at -3 dB. bank B selected with the morph off,
// and both banks the diagonal there, give 0 dB.
TEST (Sculptane, StaticGainsOfASteadyBandFollowTheCurve)
{
    struct Case
    {
        double levelDb, expectedDb;
        bool bankBDiagonal;
    };
    for (const auto& k : { Case { -40.0, 20.0, false }, Case { -60.0, 0.0, false }, Case { 1.0, -3.0, false }, Case { -40.0, 0.0, true } })
    {
        SCOPED_TRACE (juce::String (k.levelDb) + " dB" + (k.bankBDiagonal ? ", bank B" : ""));
        const double amplitude = amplitudeForBandLevel (k.levelDb);
        S unity, shaped;
        for (auto* s : { &unity, &shaped })
            s->getEnabledParam().setRealValue (1.0f);
        for (int b = 0; b < S::numBanks; ++b)
        {
            makeIdentity (unity.curves[(size_t) b]);
            unity.rebuildGainTable (b);
        }
        if (k.bankBDiagonal)
        {
            makeIdentity (shaped.curves[1]);
            shaped.rebuildGainTable (1);
            shaped.setBankB (true);
        }
        const double reference = std::abs (bandResponse (unity, amplitude));
        const double gainDb = 20.0 * std::log10 (std::abs (bandResponse (shaped, amplitude)) / reference);
        EXPECT_NEAR (gainDb, k.expectedDb, 0.3);
    }
}

// "Morph" active blends the banks' output levels in dB: half way between the default curve
// (-20 dB out at -40 in) and the diagonal (-40 out) is +10 dB of gain.
TEST (Sculptane, MorphGivesTheDecibelMeanOfTheBanks)
{
    S s;
    makeIdentity (s.curves[1]);
    s.rebuildGainTable (1);
    const float level = 0.01f;
    const float a = s.getGainForLevel (level, 0.0f), b = s.getGainForLevel (level, 1.0f);
    EXPECT_NEAR (a, 20.0f, 0.2f);
    EXPECT_NEAR (b, 0.0f, 0.05f);
    EXPECT_NEAR (s.getGainForLevel (level, 0.5f), 0.5f * (a + b), 1.0e-4f);

    // Through the block: the morph at 50 % and active lands between the banks.
    const double amplitude = amplitudeForBandLevel (-40.0);
    S unity, morphed;
    for (auto* p : { &unity, &morphed })
        p->getEnabledParam().setRealValue (1.0f);
    for (int bank = 0; bank < S::numBanks; ++bank)
    {
        makeIdentity (unity.curves[(size_t) bank]);
        unity.rebuildGainTable (bank);
    }
    makeIdentity (morphed.curves[1]);
    morphed.rebuildGainTable (1);
    auto* morph = morphed.getParamIfExists (S::morphIndex);
    morph->setRealValue (50.0f);
    morph->setActive (true);
    const double gainDb = 20.0 * std::log10 (std::abs (bandResponse (morphed, amplitude)) / std::abs (bandResponse (unity, amplitude)));
    // With half the slope of the default curve the level settles where the gain is 5 dB per
    // 10 dB of band level above -60: +10 dB at -40 dB.
    EXPECT_NEAR (gainDb, 10.0, 0.5);
}

// A band whose peak equals its RMS over the window (a quarter-rate sine at 45 degrees) has
// crest factor 1: the automatic release is 20 ms.
TEST (Sculptane, AutoReleaseOfCrestFactorOneIsTwentyMilliseconds)
{
    S probe;
    probe.getEnabledParam().setRealValue (1.0f);
    const double shift = std::arg (bandResponse (probe, 0.1));

    S s;
    s.getEnabledParam().setRealValue (1.0f);
    s.getParamIfExists (S::autoReleaseIndex)->setRealValue (1.0f);
    bandResponse (s, 0.1, juce::MathConstants<double>::pi / 4.0 - shift - juce::MathConstants<double>::pi / 2.0);
    EXPECT_NEAR (s.getLastReleaseMs(), 20.0f, 0.05f);
}

// The split sums flat: with every level below the curve's lowest point (unity gain), the
// three bands give the input back at every frequency, splits 500 / 2000 Hz.
TEST (Sculptane, ThreeBandSplitSumsFlat)
{
    for (const double hz : { 100.0, 500.0, 1000.0, 2000.0, 8000.0 })
    {
        SCOPED_TRACE (hz);
        S s;
        s.getEnabledParam().setRealValue (1.0f);
        s.getParamIfExists (S::loCrossoverIndex)->setRealValue (500.0f);
        s.getParamIfExists (S::hiCrossoverIndex)->setRealValue (2000.0f);
        for (int b = 0; b < S::numBanks; ++b)
        {
            makeIdentity (s.curves[(size_t) b]);
            s.rebuildGainTable (b);
        }
        prepareEffect (s, 44100.0);
        EXPECT_NEAR (effectToneGainDb (s, hz, 44100.0, 0.1f), 0.0, 0.1);
    }
}

// Saved banks come back through the -60 .. 0 dB scale; a damaged count or missing children
// no longer create points (a huge count hung the load), and values are held to 0 .. 1.
TEST (Sculptane, SavedBanksComeBackAndDamagedOnesAreContained)
{
    S s;
    {
        const juce::ScopedLock sl (s.curves[1].points.getLock());
        s.curves[1].points[2]->y = 0.5f;
        s.curves[1].points[2]->curveType = 0;
    }
    juce::ValueTree saved ("extra");
    s.saveExtraState (saved);
    EXPECT_EQ ((int) saved.getProperty ("numCntlPointsB"), 5);
    EXPECT_NEAR ((double) saved.getChildWithName ("cntlB2").getChildWithName ("out_dB").getProperty ("value"), -30.0, 1.0e-4);

    S restored;
    restored.loadExtraState (saved);
    ASSERT_EQ (restored.curves[1].points.size(), 5);
    EXPECT_NEAR (restored.curves[1].points[2]->y, 0.5f, 1.0e-5f);
    EXPECT_EQ (restored.curves[1].points[2]->curveType, 0);

    juce::ValueTree damaged ("extra");
    damaged.setProperty ("numCntlPoints", 2000000000, nullptr);
    auto point = damaged.getOrCreateChildWithName ("cntl0", nullptr);
    point.getOrCreateChildWithName ("in_dB", nullptr).setProperty ("value", 500.0, nullptr);
    point.getOrCreateChildWithName ("out_dB", nullptr).setProperty ("value", -1000.0, nullptr);
    S fromDamaged;
    fromDamaged.loadExtraState (damaged);
    EXPECT_EQ (damaged.getNumChildren(), 1) << "no children were created";
    ASSERT_EQ (fromDamaged.curves[0].points.size(), 1);
    EXPECT_EQ (fromDamaged.curves[0].points[0]->x, 1.0f);
    EXPECT_EQ (fromDamaged.curves[0].points[0]->y, 0.0f);
    // Bank B had no count: it keeps no points, and its table stays the default one.
    EXPECT_EQ (fromDamaged.curves[1].points.size(), 0);
    EXPECT_NEAR (fromDamaged.getGainForLevel (0.01f, 1.0f), 20.0f, 0.2f);
}

TEST (Sculptane, StableOverParameterExtremes)
{
    for (const float extreme : { 0.0f, 1.0f })
        for (const double rate : { 22050.0, 48000.0 })
        {
            SCOPED_TRACE (juce::String (extreme) + ", " + juce::String (rate));
            S s;
            for (int i = 0; i < s.getNumParameters(); ++i)
                s.getParamIfExists (i)->setValueNormalised (extreme, false);
            s.getEnabledParam().setRealValue (1.0f);
            s.getParamIfExists (S::morphIndex)->setActive (extreme > 0.5f);
            prepareEffect (s, rate);
            expectStableOverNoiseThenSilence (s);
        }
}

TEST (Sculptane, RunsInARackSlot)
{
    EffectsHost chain;
    chain.prepare (dynamicsRate, dynamicsBlock);
    chain.getSlot (0)->getEffect()->setProcessor (std::unique_ptr<InternalPlugin> (InternalPlugin::createEffect (S::typeId)));
    auto* s = dynamic_cast<S*> (chain.getSlotProcessor (0));
    ASSERT_NE (s, nullptr);
    s->getEnabledParam().setRealValue (1.0f);
    s->getParamIfExists (S::postGainIndex)->setRealValue (-6.0206f);
    // DC lies below the lower split (20 Hz): untouched by the curve, halved by "PostGain".
    const auto out = runChain (chain, 400, 0.2f, 2, dynamicsBlock);
    EXPECT_NEAR (out.getSample (0, dynamicsBlock - 1), 0.1f, 2.0e-3f);
}

// Noise whose level rises and falls through the curve, with the settings held and with the
// morph, drive, attack and release moving every block, against the output recorded before
// the gain table's positions took a subtraction instead of a remainder.
TEST (Sculptane, OutputMatchesTheRecording)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        S s;
        s.getEnabledParam().setRealValue (1.0f);
        s.getParamIfExists (S::loCrossoverIndex)->setRealValue (300.0f);
        s.getParamIfExists (S::hiCrossoverIndex)->setRealValue (3000.0f);
        s.setRateAndBufferSizeDetails (rate, blockSize);
        s.prepareToPlay (rate, blockSize);
        auto* morph = s.getParamIfExists (S::morphIndex);
        if (moving)
            morph->setActive (true);

        juce::Random random (13);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        std::vector<float> out;
        for (int b = 0; b < 40; ++b)
        {
            if (moving)
            {
                morph->setValueNormalised ((float) (b % 10) / 9.0f, false);
                s.getParamIfExists (S::driveIndex)->setValueNormalised ((float) (b % 7) / 6.0f, false);
                s.getParamIfExists (S::attackIndex)->setValueNormalised ((float) (b % 5) / 4.0f, false);
                s.getParamIfExists (S::releaseIndex)->setValueNormalised ((float) (b % 3) / 2.0f, false);
            }
            const float level = std::pow (10.0f, (-50.0f + 45.0f * std::abs (std::sin ((float) b * 0.3f))) / 20.0f);
            fillUniformNoise (block, random, level);
            s.processBlock (block, midi);
            out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
        }
        expectMatchesGolden (moving ? "sculptane_moving" : "sculptane_steady", out);
    }
}

// Noise through the split with both split points held and gliding to new places every few
// blocks, against the output recorded before the sections were tuned only when a split
// point moved.
TEST (Sculptane, SplitOutputMatchesTheRecording)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        S s;
        s.getEnabledParam().setRealValue (1.0f);
        s.getParamIfExists (S::loCrossoverIndex)->setRealValue (250.0f);
        s.getParamIfExists (S::hiCrossoverIndex)->setRealValue (4000.0f);
        s.setRateAndBufferSizeDetails (rate, blockSize);
        s.prepareToPlay (rate, blockSize);

        juce::Random random (19);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        std::vector<float> out;
        for (int b = 0; b < 40; ++b)
        {
            if (moving && b % 6 == 0)
            {
                s.getParamIfExists (S::loCrossoverIndex)->setRealValue (120.0f + 70.0f * (float) (b % 5));
                s.getParamIfExists (S::hiCrossoverIndex)->setRealValue (1500.0f + 1100.0f * (float) (b % 4));
            }
            fillUniformNoise (block, random, 0.3f);
            s.processBlock (block, midi);
            out.insert (out.end(), block.getReadPointer (1), block.getReadPointer (1) + blockSize);
        }
        expectMatchesGolden (moving ? "sculptane_split_moving" : "sculptane_split_steady", out);
    }
}

// Noise at two rates (detector windows of four and nine samples) through the RMS and the peak
// detector, the automatic release, the gain smoothing and both make-up gains, held and
// switching every few blocks.
TEST (Sculptane, DetectorOutputMatchesTheRecording)
{
    constexpr int blockSize = 256;
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        std::vector<float> out;
        for (const double rate : { 44100.0, 96000.0 })
        {
            const bool peak = rate > 50000.0;
            S s;
            s.getEnabledParam().setRealValue (1.0f);
            setReal (s, S::loCrossoverIndex, 200.0f);
            setReal (s, S::hiCrossoverIndex, 5000.0f);
            setReal (s, S::usePeakIndex, peak ? 1.0f : 0.0f);
            setReal (s, S::autoReleaseIndex, peak ? 0.0f : 1.0f);
            setReal (s, S::autoMakeupIndex, peak ? 1.0f : 0.0f);
            setReal (s, S::smoothIndex, 3.0f);
            setReal (s, S::attackIndex, 0.5f);
            s.setRateAndBufferSizeDetails (rate, blockSize);
            s.prepareToPlay (rate, blockSize);

            juce::Random random (peak ? 23 : 29);
            juce::AudioBuffer<float> block (2, blockSize);
            juce::MidiBuffer midi;
            for (int b = 0; b < 24; ++b)
            {
                if (moving)
                {
                    setReal (s, S::usePeakIndex, (b / 3) % 2 == 0 ? 1.0f : 0.0f);
                    setReal (s, S::autoReleaseIndex, (b / 4) % 2 == 0 ? 0.0f : 1.0f);
                    setReal (s, S::autoMakeupIndex, (b / 5) % 2 == 0 ? 1.0f : 0.0f);
                    setReal (s, S::smoothIndex, 0.01f + 2.0f * (float) (b % 4));
                    setReal (s, S::preGainIndex, -6.0f + 3.0f * (float) (b % 5));
                    setReal (s, S::postGainIndex, -3.0f * (float) (b % 3));
                }
                const float level = std::pow (10.0f, (-45.0f + 40.0f * std::abs (std::sin ((float) b * 0.4f))) / 20.0f);
                fillUniformNoise (block, random, level);
                s.processBlock (block, midi);
                const int ch = peak ? 1 : 0;
                out.insert (out.end(), block.getReadPointer (ch), block.getReadPointer (ch) + blockSize);
            }
        }
        expectMatchesGolden (moving ? "sculptane_detector_moving" : "sculptane_detector_steady", out);
    }
}

// While the transport plays, a reading is due every 160th sample (two history steps at 600 a
// second, 48 kHz) and blocks of 256 put the readings at every place in a block: silence, then
// a rising ramp, so that each input reading tells which four samples it was taken over.
TEST (Sculptane, MeterReadingsAreTheWindowEndingAtEachDueSample)
{
    auto shared = MySharedData::getInstance();
    TestPlayHead playing (120.0, 4, true), stopped (120.0, 4, false);
    shared->getTransport().copyFromHost (&playing);

    constexpr double rate = 48000.0;
    constexpr int blockSize = 256, silent = 1024, total = 5120, every = 160;
    const auto input = [] (int i)
    { return i < silent ? 0.0f : 0.4f * (float) (i - silent) / 4096.0f; };
    S s;
    s.getEnabledParam().setRealValue (1.0f);
    s.setRateAndBufferSizeDetails (rate, blockSize);
    s.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, i, input (start + i));
        s.processBlock (block, midi);
    }
    shared->getTransport().copyFromHost (&stopped);

    std::vector<float> db ((size_t) s.inputMeterQueue->getNumReady()), level ((size_t) s.inputLevelQueue->getNumReady());
    s.inputMeterQueue->readBlock (db.data(), (int) db.size());
    s.inputLevelQueue->readBlock (level.data(), (int) level.size());
    ASSERT_EQ (db.size(), (size_t) (total / every));
    ASSERT_EQ (level.size(), db.size());
    for (size_t k = 0; k < db.size(); ++k)
    {
        const int due = (int) k * every;
        double squares = 0.0;
        for (int i = due - 3; i <= due; ++i)
            squares += i < 0 ? 0.0 : (double) input (i) * input (i);
        const double rms = std::sqrt (squares / 4.0);
        SCOPED_TRACE (due);
        EXPECT_NEAR (level[k], rms, 1.0e-6);
        EXPECT_NEAR (db[k], rms > 0.0 ? juce::jmax (-60.0, 20.0 * std::log10 (rms)) : -60.0, 1.0e-3);
    }
}
