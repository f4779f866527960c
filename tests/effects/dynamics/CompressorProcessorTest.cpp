#include "effects/dynamics/CompressorProcessor.h"

#include "core/chain/EffectSlotTestSupport.h"
#include "core/shared/MySharedData.h"
#include "effects/dynamics/DynamicsTestSupport.h"
#include "support/GoldenOutput.h"
#include "support/MessagePump.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <utility>

using namespace tamberlo::test;

using P = CompressorProcessor;

namespace
{
// A compressor with a hard knee, instant attack and peak detection, settled past the first
// prepare's fade-in.
void setHardPeakLaw (CompressorProcessor& c, float thresholdDb, float ratio)
{
    setReal (c, P::thresholdIndex, thresholdDb);
    setReal (c, P::ratioIndex, ratio);
    setReal (c, P::kneeIndex, 0.0f);
    setReal (c, P::usePeakIndex, 1.0f);
}

const Signal silence = [] (int, int)
{ return 0.0f; };
} // namespace

TEST (Compressor, FactoryBuildsItWithItsParameters)
{
    std::unique_ptr<InternalPlugin> effect (InternalPlugin::createEffect (P::typeId));
    auto* c = dynamic_cast<CompressorProcessor*> (effect.get());
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->getName(), "Compressor");
    ASSERT_EQ (c->getNumParams(), P::numParams);

    const char* ids[] = { "intPlugEnabled", "Mix", "PreGain", "Threshold", "Ratio", "Attack", "Release",
                          "Knee", "Lookahead", "PostGain", "AutoMakeup", "Sidechain", "MidSideMode",
                          "StereoLink", "AutoRelease", "UsePeak", "SoftClip", "Saturation",
                          "TanHSaturation", "EnableEQ" };
    for (int i = 0; i < P::numParams; ++i)
        EXPECT_EQ (c->getParamIfExists (i)->getIdentifier().toString(), ids[i]) << i;

    EXPECT_FLOAT_EQ (c->getParamIfExists (P::thresholdIndex)->getRealValue(), -15.0f);
    EXPECT_EQ (c->getParamIfExists (P::usePeakIndex)->getRealValue(), 0.0f) << "starts on RMS";
    EXPECT_EQ (c->getParamIfExists (P::enableEqIndex)->getRealValue(), 0.0f);
    EXPECT_EQ (c->getParamIfExists (P::preGainIndex)->getName(), "Pre") << "the shown name";
    EXPECT_EQ (c->getBusCount (true), 2) << "main and sidechain inputs";
}

// Each law at 10 dB from the threshold, and every law's zero at the threshold.
TEST (Compressor, GainLawsByMode)
{
    CompressorProcessor c;
    struct Case
    {
        int mode;
        float offset, expectedDb, expectedGain;
    };
    // G = (x - t) r, -(t - x) r, (t - x) r, (t - x) r with r = 0.5; gain 10^(-G / 20).
    const Case cases[] = {
        { P::compressDown, 10.0f, 5.0f, 0.5623f },
        { P::compressDown, -10.0f, 0.0f, 1.0f },
        { P::compressUp, -10.0f, -5.0f, 1.7783f },
        { P::compressUp, 10.0f, 0.0f, 1.0f },
        { P::expandDown, -10.0f, 5.0f, 0.5623f },
        { P::expandDown, 10.0f, 0.0f, 1.0f },
        { P::expandUp, 10.0f, -5.0f, 1.7783f },
        { P::expandUp, -10.0f, 0.0f, 1.0f },
        { 7, 10.0f, 0.0f, 1.0f },
        { -1, -10.0f, 0.0f, 1.0f },
    };
    const float t = -20.0f;
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.mode) + " at " + juce::String (k.offset));
        c.setCompressorMode (k.mode);
        const float g = c.computeGainReduction (t + k.offset, t, 0.5f, 0.0f, 0.0f, 0.0f);
        EXPECT_NEAR (g, k.expectedDb, 1.0e-5f);
        EXPECT_NEAR (std::pow (10.0f, -g / 20.0f), k.expectedGain, 1.0e-4f);
        EXPECT_EQ (c.computeGainReduction (t, t, 0.5f, 0.0f, 0.0f, 0.0f), 0.0f);
    }
}

TEST (Compressor, CurveQueryReadsThresholdRatioAndKnee)
{
    CompressorProcessor c;
    setReal (c, P::thresholdIndex, -30.0f);
    setReal (c, P::ratioIndex, 0.5f);
    setReal (c, P::kneeIndex, 1.0f);

    // Knee 1 is 24 dB wide; at the threshold the curve is (G(t - w) + G(t + w)) / 4 = 24 r / 4 = 6 r.
    EXPECT_NEAR (c.getGainReductionForLevel (std::pow (10.0f, -30.0f / 20.0f)), 3.0f, 1.0e-3f);
    // Just inside the edges' 0.1 dB margin the hard law applies.
    EXPECT_NEAR (c.getGainReductionForLevel (std::pow (10.0f, (-30.0f + 23.95f) / 20.0f)), 23.95f * 0.5f, 1.0e-3f);
    EXPECT_NEAR (c.getGainReductionForLevel (std::pow (10.0f, (-30.0f - 23.95f) / 20.0f)), 0.0f, 1.0e-4f);

    setReal (c, P::kneeIndex, 0.0f);
    EXPECT_NEAR (c.getGainReductionForLevel (std::pow (10.0f, -20.0f / 20.0f)), 5.0f, 1.0e-3f);
    // Silence and negative levels count as -100 dB.
    c.setCompressorMode (P::compressUp);
    EXPECT_NEAR (c.getGainReductionForLevel (0.0f), -35.0f, 1.0e-3f);
    EXPECT_NEAR (c.getGainReductionForLevel (-1.0f), -35.0f, 1.0e-3f);
}

// The knee joins the hard law at t - w and t + w without a step in value or slope: finite
// differences on both sides of each edge agree.
TEST (Compressor, KneeIsContinuousInValueAndSlopeAtItsEdges)
{
    CompressorProcessor c;
    const float t = -24.0f, w = 24.0f, h = 0.01f;
    for (const int mode : { 0, 1, 2, 3 })
    {
        for (const float r : { 0.1f, 0.5f, 1.0f })
        {
            SCOPED_TRACE (juce::String (mode) + ", r " + juce::String (r));
            c.setCompressorMode (mode);
            const float a = (t - w) + c.computeGainReduction (t - w, t, r, 0.0f, 0.0f, 0.0f);
            const float b = (t + w) + c.computeGainReduction (t + w, t, r, 0.0f, 0.0f, 0.0f);
            const auto law = [&] (float x)
            { return c.computeGainReduction (x, t, r, w, a, b); };

            for (const float edge : { t - w, t + w })
            {
                // The knee stops 0.1 dB before its edge: x0 is where the two laws meet. Each
                // side's value at x0 comes from its own one-sided differences.
                const float inward = edge < t ? 1.0f : -1.0f;
                const float x0 = edge + inward * 0.1f;
                const float kneeSlope = (law (x0 + inward * 2.0f * h) - law (x0 + inward * h)) / (inward * h);
                const float hardSlope = (law (x0 - inward * h) - law (x0 - inward * 2.0f * h)) / (inward * h);
                const float kneeAtEdge = law (x0 + inward * h) - inward * h * kneeSlope;
                const float hardAtEdge = law (x0 - inward * h) + inward * h * hardSlope;
                EXPECT_NEAR (kneeAtEdge, hardAtEdge, 1.0e-3f) << "value at " << x0;
                EXPECT_NEAR (kneeSlope, hardSlope, 5.0e-3f) << "slope at " << x0;
            }
        }
    }
}

// A steady 1 kHz sine at -6 dBFS, threshold -20, ratio 0.5: 7 dB taken off the peak.
TEST (Compressor, SteadySineSettlesAtTheLawsLevel)
{
    CompressorProcessor c;
    prepareEffect (c);
    setHardPeakLaw (c, -20.0f, 0.5f);

    std::vector<std::vector<float>> out;
    int position = 0;
    runSignal (c, sine (1000.0, std::pow (10.0f, -6.0f / 20.0f)), (int) dynamicsRate, position, &out);
    const auto tail = out[0].size() - 4800;
    EXPECT_NEAR (toDecibels (peakOf (out[0], tail)), -13.0f, 0.5f);
    EXPECT_NEAR (toDecibels (peakOf (out[1], tail)), -13.0f, 0.5f);
}

// 10 ms at 48 kHz: 480 samples of latency reported and a step arriving that late, already
// turned down when it arrives because the detector heard it 480 samples earlier.
TEST (Compressor, LookaheadDelaysTheAudioAndNotTheDetector)
{
    CompressorProcessor c;
    prepareEffect (c);
    setHardPeakLaw (c, -20.0f, 1.0f);
    setReal (c, P::attackIndex, 0.01f);

    setReal (c, P::lookaheadIndex, 0.0f);
    EXPECT_EQ (c.getLatencySamples(), 0);
    setReal (c, P::lookaheadIndex, 10.0f);
    EXPECT_EQ (c.getLatencySamples(), 480);

    int position = 0;
    runSignal (c, silence, 24000, position); // past the fade-in
    const int stepAt = position + 100;
    std::vector<std::vector<float>> out;
    const int start = position;
    runSignal (
        c, [&] (int, int i)
        { return i >= stepAt ? 0.5f : 0.0f; },
        2048, position, &out);

    const auto arrival = (size_t) (stepAt - start + 480);
    EXPECT_EQ (out[0][arrival - 1], 0.0f);
    // Ratio 1 holds the level at the threshold: 0.1 from the first arriving sample on.
    EXPECT_NEAR (out[0][arrival], 0.1f, 0.01f);
    EXPECT_NEAR (out[0][arrival + 200], 0.1f, 0.01f);
}

// Stereo link 100 %: both detectors follow max (|L|, |R|), so both channels get the same gains;
// with no link the silent channel is left alone.
TEST (Compressor, FullLinkGivesBothChannelsTheSameGains)
{
    for (const float link : { 0.0f, 100.0f })
    {
        SCOPED_TRACE (link);
        CompressorProcessor c;
        prepareEffect (c);
        setHardPeakLaw (c, -30.0f, 0.5f);
        setReal (c, P::stereoLinkIndex, link);

        int position = 0;
        const auto tone = sine (700.0, 0.8f);
        runSignal (
            c, [&] (int ch, int i)
            { return ch == 0 ? tone (0, i) : 0.0f; },
            9600, position);

        const auto& left = c.getDetectorGains (0);
        const auto& right = c.getDetectorGains (1);
        double difference = 0.0, reduction = 0.0;
        for (int i = 0; i < dynamicsBlock; ++i)
        {
            difference = std::max (difference, (double) std::abs (left[(size_t) i] - right[(size_t) i]));
            reduction = std::max (reduction, 1.0 - right[(size_t) i]);
        }
        if (link == 100.0f)
        {
            EXPECT_EQ (difference, 0.0);
            EXPECT_GT (reduction, 0.5) << "the silent side is turned down with the loud one";
        }
        else
        {
            EXPECT_GT (difference, 0.5);
            EXPECT_EQ (reduction, 0.0);
        }
    }
}

// With four channels and "Sidechain" on, channels 2 and 3 drive the gains of all four; with two
// channels the main pair is detected whatever the switch.
TEST (Compressor, SidechainPairDrivesTheGains)
{
    struct Case
    {
        int channels;
        float sidechainSwitch;
        bool expectCompressed;
    };
    const Case cases[] = { { 4, 1.0f, true }, { 4, 0.0f, false }, { 2, 1.0f, false } };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.channels) + " channels, switch " + juce::String (k.sidechainSwitch));
        CompressorProcessor c;
        prepareEffect (c);
        setHardPeakLaw (c, -30.0f, 0.5f);
        setReal (c, P::sidechainIndex, k.sidechainSwitch);

        // Quiet main pair below the threshold, loud sidechain pair above it.
        const auto quiet = sine (500.0, 0.01f), loud = sine (500.0, 0.9f);
        std::vector<std::vector<float>> out;
        int position = 0;
        runSignal (
            c, [&] (int ch, int i)
            { return ch < 2 ? quiet (ch, i) : loud (ch, i); },
            24000, position, &out, k.channels);

        const auto tail = out[0].size() - 2400;
        const float mainGain = peakOf (out[0], tail) / 0.01f;
        if (k.expectCompressed)
            EXPECT_LT (mainGain, 0.3f);
        else
            EXPECT_NEAR (mainGain, 1.0f, 0.02f);
    }
}

// Make-up is the square root of the level ratio, half the change in dB: 6 dB of compression
// is answered by +3 dB; an input gain of 6 dB, taken after the input level is read, by -3 dB.
TEST (Compressor, AutoMakeupRestoresHalfTheChangeInDecibels)
{
    struct Case
    {
        float thresholdDb, preGainDb, expectedDb;
    };
    // A peak of -6 dB: at -18 dB and ratio 0.5, G = 6 dB, so 0 - 6 + 3; at 0 dB nothing is
    // compressed, so 0 + 6 - 3.
    const Case cases[] = { { -18.0f, 0.0f, -3.0f }, { 0.0f, 6.0f, 3.0f } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.thresholdDb) + " dB, pre " + juce::String (k.preGainDb));
        CompressorProcessor c;
        prepareEffect (c);
        setHardPeakLaw (c, k.thresholdDb, 0.5f);
        setReal (c, P::preGainIndex, k.preGainDb);
        setReal (c, P::autoMakeupIndex, 1.0f);

        const float amplitude = std::pow (10.0f, -6.0f / 20.0f);
        std::vector<std::vector<float>> out;
        int position = 0;
        runSignal (c, sine (1000.0, amplitude), 2 * (int) dynamicsRate, position, &out);
        const auto tail = out[0].size() - 9600;
        EXPECT_NEAR (toDecibels (rmsOf (out[0], tail) / (amplitude / std::sqrt (2.0))), k.expectedDb, 0.3f);
    }
}

// Mid/side with the side routed to no detector: a pure side signal passes uncompressed;
// routed to the mid detector it would be turned down by the mid's gain.
TEST (Compressor, MidSideLeavesAnUnroutedSideAlone)
{
    CompressorProcessor c;
    prepareEffect (c);
    setHardPeakLaw (c, -40.0f, 0.5f);
    c.useMidSideMode = true;

    const auto tone = sine (440.0, 0.5f);
    const Signal side = [&] (int ch, int i)
    { return ch == 0 ? tone (0, i) : -tone (0, i); };
    std::vector<std::vector<float>> out;
    int position = 0;
    runSignal (c, side, 24000, position, &out);
    auto tail = out[0].size() - 2400;
    EXPECT_NEAR (peakOf (out[0], tail), 0.5f, 0.01f);
    EXPECT_NEAR (peakOf (out[1], tail), 0.5f, 0.01f);

    // Side by the side detector: compressed.
    c.sideCompBy = 1;
    out.clear();
    runSignal (c, side, 24000, position, &out);
    tail = out[0].size() - 2400;
    EXPECT_LT (peakOf (out[0], tail), 0.1f);
}

// The first prepare starts the output gain from silence: halfway through the 0.2 s ramp the
// output is about half; a later prepare starts from the gain it had.
TEST (Compressor, FirstPrepareFadesInOverAFifthOfASecond)
{
    CompressorProcessor c;
    prepareEffect (c);
    setReal (c, P::thresholdIndex, 0.0f);

    const Signal constant = [] (int, int)
    { return 0.25f; };
    std::vector<std::vector<float>> out;
    int position = 0;
    runSignal (c, constant, (int) (0.3 * dynamicsRate), position, &out);
    EXPECT_NEAR (out[0][(size_t) (0.1 * dynamicsRate)], 0.125f, 0.01f);
    EXPECT_NEAR (out[0].back(), 0.25f, 1.0e-4f);

    prepareEffect (c);
    out.clear();
    runSignal (c, constant, (int) (0.3 * dynamicsRate), position, &out);
    EXPECT_NEAR (out[0][(size_t) (0.1 * dynamicsRate)], 0.25f, 1.0e-3f);
}

// The detector equaliser shapes only what the detector hears: with all its bands off and
// "Enable EQ" on, a threshold above -6 dB works as without it (its limiter and output fade
// stay out of the detector path).
TEST (Compressor, DetectorEqualiserKeepsHighThresholdsWorking)
{
    float settled[2] = {};
    for (const bool eqOn : { false, true })
    {
        CompressorProcessor c;
        prepareEffect (c);
        setHardPeakLaw (c, -3.0f, 0.5f);
        for (int b = 0; b < AmbivoEQAP::numBands; ++b)
            c.getDetectorEQ().getBand (b).bandEnabled = false;
        setReal (c, P::enableEqIndex, eqOn ? 1.0f : 0.0f);

        std::vector<std::vector<float>> out;
        int position = 0;
        runSignal (c, sine (1000.0, 1.0f), (int) dynamicsRate, position, &out);
        settled[eqOn ? 1 : 0] = toDecibels (peakOf (out[0], out[0].size() - 4800));
    }
    // 0 dBFS against -3 dB at ratio 0.5: 1.5 dB off.
    EXPECT_NEAR (settled[0], -1.5f, 0.2f);
    EXPECT_NEAR (settled[1], settled[0], 0.05f);
}

// Audition: the output carries the detector signal (here the linked mid) instead of the audio.
TEST (Compressor, AuditionPlaysTheDetectorSignal)
{
    CompressorProcessor c;
    prepareEffect (c);
    setReal (c, P::stereoLinkIndex, 100.0f);
    c.auditionDetector = true;

    std::vector<std::vector<float>> out;
    int position = 0;
    runSignal (
        c, [] (int ch, int)
        { return ch == 0 ? 0.4f : 0.0f; },
        9600, position, &out);
    EXPECT_FLOAT_EQ (out[0].back(), 0.2f);
    EXPECT_FLOAT_EQ (out[1].back(), 0.2f);
}

TEST (Compressor, ExtraStateRoundTripsAndMissingKeysReadZero)
{
    CompressorProcessor c;
    c.setCompressorMode (P::expandUp);
    c.midCompBy = 1;
    c.sideCompBy = 0;
    c.useMidSideMode = true;
    c.getDetectorEQ().getBand (6).bandSet = true;

    juce::ValueTree saved ("Compressor");
    c.saveExtraState (saved);
    EXPECT_TRUE ((bool) saved.getProperty ("set6")) << "the equaliser's keys sit beside the compressor's";

    CompressorProcessor restored;
    restored.loadExtraState (saved);
    EXPECT_EQ (restored.getCompressorMode(), P::expandUp);
    EXPECT_EQ (restored.midCompBy.load(), 1);
    EXPECT_EQ (restored.sideCompBy.load(), 0);
    EXPECT_TRUE (restored.useMidSideMode.load());
    EXPECT_TRUE (restored.getDetectorEQ().getBand (6).bandSet);

    CompressorProcessor bare;
    bare.setCompressorMode (P::compressUp);
    bare.useMidSideMode = true;
    bare.loadExtraState (juce::ValueTree ("Compressor"));
    EXPECT_EQ (bare.getCompressorMode(), 0);
    EXPECT_EQ (bare.midCompBy.load(), 0);
    EXPECT_EQ (bare.sideCompBy.load(), 0) << "not the constructed 2";
    EXPECT_FALSE (bare.useMidSideMode.load());
}

// Mode outside the laws: the envelope takes the level at once and every gain is 1.
TEST (Compressor, UnknownModeLeavesTheSignalAlone)
{
    CompressorProcessor c;
    prepareEffect (c);
    setHardPeakLaw (c, -40.0f, 1.0f);
    c.setCompressorMode (9);

    int position = 0;
    runSignal (c, sine (1000.0, 0.7f), 4800, position);
    for (const float g : c.getDetectorGains (0))
        ASSERT_EQ (g, 1.0f);
    EXPECT_NEAR (c.getEnvelope (0), 0.7f, 0.01f);
}

// Auto release: a square wave has a crest factor of 1, so the release is 20 ms whatever the
// "Release" setting.
TEST (Compressor, AutoReleaseFollowsTheCrestFactor)
{
    for (const bool autoRelease : { false, true })
    {
        SCOPED_TRACE (autoRelease);
        CompressorProcessor c;
        prepareEffect (c);
        setHardPeakLaw (c, -60.0f, 1.0f);
        setReal (c, P::autoReleaseIndex, autoRelease ? 1.0f : 0.0f);
        setReal (c, P::releaseIndex, 5000.0f);
        setReal (c, P::attackIndex, 0.01f);

        // Squares of 48-sample periods: every 1 ms window holds whole periods.
        const auto square = [] (float amplitude)
        { return [=] (int, int i)
          { return (i / 24) % 2 == 0 ? amplitude : -amplitude; }; };
        int position = 0;
        runSignal (c, square (1.0f), 24000, position);
        runSignal (c, square (0.5f), 480, position);

        // The window holds the louder square for 1 ms; the envelope then falls towards 0.5
        // for 9 ms: 0.5 + 0.5 exp (-9 / 20) with the automatic release, hardly at all with 5 s.
        const float expected = autoRelease ? 0.5f + 0.5f * std::exp (-9.0f / 20.0f) : 0.5f + 0.5f * std::exp (-9.0f / 5000.0f);
        EXPECT_NEAR (c.getEnvelope (0), expected, 0.01f);
    }
}

// Every parameter at its extremes, each law, mid/side and the detector equaliser: noise, then
// silence, stays finite and free of subnormals.
TEST (Compressor, StableOverParameterExtremes)
{
    struct Case
    {
        float threshold, ratio, attack, release, knee, lookahead, pre, post;
        int mode;
        bool flags;
    };
    const Case cases[] = {
        { -60.0f, 1.0f, 0.01f, 0.1f, 0.0f, 10.0f, 20.0f, 24.0f, 0, true },
        { 0.0f, 0.1f, 400.0f, 5000.0f, 1.0f, 0.0f, 0.0f, -80.0f, 0, false },
        { -60.0f, 1.0f, 0.01f, 0.1f, 1.0f, 10.0f, 20.0f, 24.0f, 1, false },
        { 0.0f, 1.0f, 0.01f, 5000.0f, 0.0f, 10.0f, 0.0f, 24.0f, 1, true },
        { -60.0f, 1.0f, 400.0f, 0.1f, 1.0f, 0.0f, 20.0f, 24.0f, 2, true },
        { 0.0f, 1.0f, 0.01f, 0.1f, 0.0f, 10.0f, 20.0f, 24.0f, 3, false },
        { -60.0f, 0.1f, 0.01f, 0.1f, 1.0f, 5.0f, 20.0f, -80.0f, 3, true },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.mode) + " at " + juce::String (k.threshold) + " dB");
        CompressorProcessor c;
        prepareEffect (c);
        setReal (c, P::thresholdIndex, k.threshold);
        setReal (c, P::ratioIndex, k.ratio);
        setReal (c, P::attackIndex, k.attack);
        setReal (c, P::releaseIndex, k.release);
        setReal (c, P::kneeIndex, k.knee);
        setReal (c, P::lookaheadIndex, k.lookahead);
        setReal (c, P::preGainIndex, k.pre);
        setReal (c, P::postGainIndex, k.post);
        setReal (c, P::autoReleaseIndex, k.flags ? 1.0f : 0.0f);
        setReal (c, P::autoMakeupIndex, k.flags ? 1.0f : 0.0f);
        setReal (c, P::usePeakIndex, k.flags ? 0.0f : 1.0f);
        setReal (c, P::stereoLinkIndex, k.flags ? 100.0f : 0.0f);
        setReal (c, P::enableEqIndex, k.flags ? 1.0f : 0.0f);
        c.setCompressorMode (k.mode);
        c.useMidSideMode = ! k.flags;
        expectStableOverNoiseThenSilence (c);
    }
}

// Loaded into a rack slot by its id, it turns a loud signal down.
TEST (Compressor, RunsInARackSlot)
{
    EffectsHost chain;
    chain.prepare (dynamicsRate, dynamicsBlock);
    ASSERT_TRUE (loadIntoSlot (*chain.getSlot (0), builtInDescription (P::typeId), "Compressor"));
    auto* c = dynamic_cast<CompressorProcessor*> (chain.getSlotProcessor (0));
    ASSERT_NE (c, nullptr);
    setHardPeakLaw (*c, -40.0f, 1.0f);

    // A constant 0.5 (-6 dB) held at the -40 dB threshold: 0.01.
    const auto out = runChain (chain, 400, 0.5f, 2, dynamicsBlock);
    EXPECT_NEAR (out.getSample (0, dynamicsBlock - 1), 0.01f, 0.002f);
    EXPECT_NEAR (out.getSample (1, dynamicsBlock - 1), 0.01f, 0.002f);
}

// With the transport stopped the level queues keep filling, the three history queues do not.
TEST (Compressor, HistoriesFollowTheTransportAndLevelsDoNot)
{
    auto shared = MySharedData::getInstance();
    for (const bool playing : { false, true })
    {
        SCOPED_TRACE (playing);
        TestPlayHead host (120.0, 4, playing);
        shared->getTransport().copyFromHost (&host);

        CompressorProcessor c;
        prepareEffect (c);
        c.meterRate = 1000.0f;
        int position = 0;
        runSignal (c, sine (1000.0, 0.5f), 4800, position); // 100 ms: 100 ticks

        EXPECT_NEAR (c.inputLevelQueue->getNumReady(), 100, 1);
        EXPECT_NEAR (c.outputLevelQueue->getNumReady(), 100, 1);
        for (auto* q : { c.inputHistoryQueue.get(), c.outputHistoryQueue.get(), c.gainHistoryQueue.get() })
            EXPECT_NEAR (q->getNumReady(), playing ? 100 : 0, 1);
    }
}

namespace
{
/** Noise through a fresh compressor in each of the four laws, 48 blocks each: setUp runs before
    the first block and step before each block (it may move parameters and gives the block's
    length and noise level); each block's output is appended, and its detector gains when asked. */
std::vector<float> recordEachLaw (int seed, const std::function<void (CompressorProcessor&)>& setUp,
                                  const std::function<std::pair<int, float> (CompressorProcessor&, juce::Random&, int)>& step,
                                  bool withGains)
{
    std::vector<float> out;
    for (int mode = P::compressDown; mode <= P::expandUp; ++mode)
    {
        CompressorProcessor c;
        prepareEffect (c);
        c.setCompressorMode (mode);
        setUp (c);
        juce::Random random (seed + mode);
        juce::AudioBuffer<float> block (2, dynamicsBlock);
        juce::MidiBuffer midi;
        for (int b = 0; b < 48; ++b)
        {
            const auto [n, level] = step (c, random, b);
            block.setSize (2, n, false, false, true);
            fillUniformNoise (block, random, level);
            c.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
            {
                out.insert (out.end(), block.getReadPointer (ch), block.getReadPointer (ch) + n);
                if (withGains)
                {
                    const auto& gains = c.getDetectorGains (ch);
                    out.insert (out.end(), gains.begin(), gains.begin() + n);
                }
            }
        }
    }
    return out;
}
} // namespace

// Noise through each of the four laws, with the threshold, ratio, knee, times, link and the
// automatic release held and changing every few blocks, against the output recorded before
// the detector loop took its law and meter step once a block.
TEST (Compressor, OutputMatchesTheRecording)
{
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        const auto setUp = [] (CompressorProcessor& c)
        {
            setReal (c, P::thresholdIndex, -18.0f);
            setReal (c, P::ratioIndex, 4.0f);
            setReal (c, P::attackIndex, 2.0f);
            setReal (c, P::releaseIndex, 80.0f);
            setReal (c, P::stereoLinkIndex, 0.5f);
        };
        const auto step = [moving] (CompressorProcessor& c, juce::Random& random, int b)
        {
            if (moving && b % 4 == 0)
            {
                setReal (c, P::thresholdIndex, -40.0f + 35.0f * random.nextFloat());
                setReal (c, P::ratioIndex, 1.0f + 9.0f * random.nextFloat());
                c.getParamIfExists (P::kneeIndex)->setValueNormalised (random.nextFloat(), false);
                setReal (c, P::attackIndex, 0.1f + 20.0f * random.nextFloat());
                setReal (c, P::releaseIndex, 10.0f + 300.0f * random.nextFloat());
                c.getParamIfExists (P::stereoLinkIndex)->setValueNormalised (random.nextFloat(), false);
                c.getParamIfExists (P::autoReleaseIndex)->setValueNormalised (b % 8 == 0 ? 1.0f : 0.0f, false);
                c.getParamIfExists (P::usePeakIndex)->setValueNormalised (b % 12 == 0 ? 1.0f : 0.0f, false);
            }
            return std::pair { dynamicsBlock, (float) (b % 5 + 1) * 0.15f };
        };
        expectMatchesGolden (moving ? "compressor_moving" : "compressor_steady", recordEachLaw (31, setUp, step, false));
    }
}

// Noise through each law with a hard knee and peak detection (the detector's other branch of
// its law), with a lookahead and the meters' gains read back; held, and with the threshold,
// ratio, times, lookahead and link changing every few blocks of uneven length.
TEST (Compressor, HardKneeOutputMatchesTheRecording)
{
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        const auto setUp = [] (CompressorProcessor& c)
        {
            setHardPeakLaw (c, -20.0f, 0.5f);
            setReal (c, P::attackIndex, 1.0f);
            setReal (c, P::releaseIndex, 50.0f);
            setReal (c, P::lookaheadIndex, 2.0f);
        };
        const auto step = [moving] (CompressorProcessor& c, juce::Random& random, int b)
        {
            if (moving && b % 3 == 0)
            {
                setReal (c, P::thresholdIndex, -45.0f + 40.0f * random.nextFloat());
                c.getParamIfExists (P::ratioIndex)->setValueNormalised (random.nextFloat(), false);
                setReal (c, P::attackIndex, 0.05f + 10.0f * random.nextFloat());
                setReal (c, P::releaseIndex, 5.0f + 200.0f * random.nextFloat());
                setReal (c, P::lookaheadIndex, 10.0f * random.nextFloat());
                c.getParamIfExists (P::stereoLinkIndex)->setValueNormalised (b % 6 == 0 ? random.nextFloat() : 0.0f, false);
            }
            // Quiet and loud stretches, so that the gain rests at unity and leaves it.
            return std::pair { moving ? 1 + (b * 37) % dynamicsBlock : dynamicsBlock, b % 4 == 1 ? 0.01f : (float) (b % 5 + 1) * 0.2f };
        };
        expectMatchesGolden (moving ? "compressor_hard_knee_moving" : "compressor_hard_knee_steady", recordEachLaw (53, setUp, step, true));
    }
}
