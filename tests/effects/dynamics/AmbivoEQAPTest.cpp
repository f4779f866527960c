/*
 * Drives the ten-band equaliser through its parameters, its per-band flags and its audio callback,
 * then checks what comes out: sample values, reported response curves, drawn paths and saved
 * state. Most tests prepare an instance, leave chosen bands switched on with soloBand, set values
 * and run a few blocks. The curve tests first run silence where values were changed, because the
 * display model reads what the audio side published after a block, and only then call
 * computeResponseCurves. Others pin behaviour at the edges: out-of-range band indices, stored
 * numbers no model has, non-numbers in the input and extreme settings. The last one compares whole
 * renders with stored recordings.
 */
#include "effects/dynamics/AmbivoEQAP.h"

#include "core/chain/EffectSlotTestSupport.h"
#include "effects/dynamics/DynamicsTestSupport.h"
#include "support/GoldenOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace tamberlo::test;

namespace
{
// Only the given band placed and switched on, the limiter out of the way.
void soloBand (AmbivoEQAP& eq, int solo)
{
    // A solo index of -1 equals no band index, so it switches every band off and leaves the post
    // gain as the only change to the signal.
    for (int b = 0; b < AmbivoEQAP::numBands; ++b)
    {
        eq.getBand (b).bandSet = b == solo;
        eq.getBand (b).bandEnabled = b == solo;
    }
    // With the limiter on, a boosted band or a raised post gain could be pulled down, and the
    // measured levels would no longer be those of the stage under test.
    eq.getOwnLimiter().setEnabled (false);
}
} // namespace

// The default layout is part of what a host sees: two global parameters first, then a run of
// parameters per band. Changing the count, the order or an identifier breaks this test, as it
// would break the lookup by index used here.
TEST (AmbivoEQ, NewInstancePlacesFourPeaks)
{
    std::unique_ptr<InternalPlugin> effect (InternalPlugin::createEffect (AmbivoEQAP::typeId));
    // The cast borrows the pointer that the unique_ptr owns, and gives null if the factory made
    // another type, which the next assertion stops on.
    auto* eq = dynamic_cast<AmbivoEQAP*> (effect.get());
    ASSERT_NE (eq, nullptr);
    EXPECT_EQ (eq->getName(), "Ambivo EQ");
    ASSERT_EQ (eq->getNumParams(), 2 + AmbivoEQAP::numBands * AmbivoEQAP::paramsPerBand);
    EXPECT_EQ (eq->getParamIfExists (0)->getIdentifier().toString(), "Mix");
    EXPECT_EQ (eq->getParamIfExists (1)->getIdentifier().toString(), "PostGain");
    // The index skips the two global parameters and nine bands of four, then takes parameter 3 of
    // the tenth band: 2 + 36 + 3 = 41. Identifiers count bands from 1, indices from 0.
    EXPECT_EQ (eq->getParamIfExists (2 + 4 * 9 + 3)->getIdentifier().toString(), "Slope10");

    // 0.2, 0.4, 0.6 and 0.8 of the mel axis, and its 800 Hz middle for the idle bands.
    const float placed[] = { 94.4f, 429.0f, 1452.2f, 4940.2f };
    for (int b = 0; b < AmbivoEQAP::numBands; ++b)
    {
        SCOPED_TRACE (b);
        auto& band = eq->getBand (b);
        EXPECT_EQ (band.bandSet.load(), b < 4);
        EXPECT_EQ (band.bandEnabled.load(), b < 4);
        EXPECT_TRUE (band.useLeft && band.useRight);
        EXPECT_EQ (band.getFilterMode(), FilterMode::peak);
        EXPECT_EQ (band.getActiveType(), FilterType::linear);
        // Only bands 0 to 3 have an entry in the placed array; the condition keeps the idle bands
        // from reading past its end.
        EXPECT_NEAR (eq->getBandParam (b, 0).getRealValue(), b < 4 ? placed[b] : 800.0f, 0.5f);
        EXPECT_FLOAT_EQ (eq->getBandParam (b, 1).getRealValue(), 2.0f);
        EXPECT_FLOAT_EQ (eq->getBandParam (b, 3).getRealValue(), 12.0f);
    }
}

// The first block ramps up from silence; from then on "Post Gain" at 12 dB is 2^(12 / 6.0206).
TEST (AmbivoEQ, PostGainRampsFromSilenceToItsLevel)
{
    AmbivoEQAP eq;
    prepareEffect (eq);
    soloBand (eq, -1);
    eq.getPostGainParam().setRealValue (12.0f);

    juce::AudioBuffer<float> buffer (2, dynamicsBlock);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        // The equaliser works in place, so the constant input has to be written again before every
        // block; otherwise the gain would be applied to its own output.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.1f, dynamicsBlock);
        eq.process (buffer, midi);
        if (block == 0)
        {
            // The ramp starts at a gain of exactly zero, hence the exact comparison. The second
            // check, middle below end, shows that the level climbs within the block and does not
            // jump.
            EXPECT_EQ (buffer.getSample (0, 0), 0.0f);
            EXPECT_LT (buffer.getSample (0, dynamicsBlock / 2), buffer.getSample (0, dynamicsBlock - 1));
        }
    }
    // One sample near the start of the last block and one at its end, on different channels, must
    // show the same gain: the ramp is over and both channels follow it.
    EXPECT_NEAR (buffer.getSample (0, 10) / 0.1f, 3.981f, 0.005f);
    EXPECT_NEAR (buffer.getSample (1, dynamicsBlock - 1) / 0.1f, 3.981f, 0.005f);
}

// A band's measured response matches the curve it reports for the editor.
TEST (AmbivoEQ, MeasuredBandResponseMatchesItsCurve)
{
    AmbivoEQAP eq;
    prepareEffect (eq);
    soloBand (eq, 2);
    eq.refreshBandParameters (2);
    eq.getBandParam (2, 0).setRealValue (1000.0f);
    eq.getBandParam (2, 1).setRealValue (9.0f); // a 9 dB boost
    // At 0 dB the post gain is a factor of 1, so the ratio measured below belongs to the band
    // alone.
    eq.getPostGainParam().setRealValue (0.0f);
    // The display model follows the values the audio thread used, published after each block.
    int warmUp = 0;
    runSignal (
        eq, [] (int, int)
        { return 0.0f; },
        dynamicsBlock, warmUp);
    eq.computeResponseCurves (400);

    const auto& frequencies = eq.getResponseFrequencies();
    ASSERT_EQ (frequencies.size(), 400);
    // The chosen grid points must stay below the 400 asked for above, since they index both the
    // frequencies and the band's magnitudes.
    for (const int k : { 60, 150, 200, 230, 300 })
    {
        const double hz = frequencies[k];
        SCOPED_TRACE (hz);
        // Starting every tone at position 0 lines up the output index with the signal position,
        // which lets the input be rebuilt below from the same indices.
        int position = 0;
        std::vector<std::vector<float>> out;
        runSignal (eq, sine (hz, 0.05f), (int) dynamicsRate, position, &out);
        // Only the last 9600 samples of the second are measured, so the filter's response to the
        // tone's onset has died away.
        const int n = 9600;
        const auto start = (int) out[0].size() - n;
        std::vector<float> in ((size_t) n);
        for (int i = 0; i < n; ++i)
            in[(size_t) i] = sine (hz, 0.05f) (0, start + i);
        // Input and output go through the same measurement over the same stretch, so the tone's
        // 0.05 level and the bias of the window cancel in the ratio.
        const auto measured = std::abs (toneAmplitude (out[0].data() + start, n, hz, dynamicsRate, start))
                              / std::abs (toneAmplitude (in.data(), n, hz, dynamicsRate, start));
        EXPECT_NEAR (toDecibels (measured), toDecibels (eq.getBand (2).responseMagnitudes[k]), 0.5f);
    }
}

// A band on the left channel only leaves the right bit-exact and stays out of the combined
// curve; a band on neither channel processes nothing.
TEST (AmbivoEQ, OneSidedBandsLeaveTheOtherChannelUntouched)
{
    for (const bool left : { true, false })
    {
        SCOPED_TRACE (left);
        AmbivoEQAP eq;
        prepareEffect (eq);
        soloBand (eq, 0);
        // The right side is off in both passes. With left true the band is one-sided; with left
        // false it is on neither channel, and then the left output must stay equal to the input as
        // well.
        eq.getBand (0).useRight = false;
        eq.getBand (0).useLeft = left;
        eq.getBandParam (0, 1).setRealValue (8.0f);

        WhiteNoise noise (5);
        juce::AudioBuffer<float> buffer (2, dynamicsBlock), input (2, dynamicsBlock);
        juce::MidiBuffer midi;
        bool leftChanged = false;
        for (int block = 0; block < 40; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < dynamicsBlock; ++i)
                    input.setSample (ch, i, 0.1f * noise());
            // The callback overwrites its buffer, so the untouched input is kept apart for the
            // sample-by-sample comparison.
            buffer.makeCopyOf (input);
            eq.processBlock (buffer, midi);
            if (block < 10)
                continue; // the fades of the first prepare
            for (int i = 0; i < dynamicsBlock; ++i)
            {
                ASSERT_EQ (buffer.getSample (1, i), input.getSample (1, i)) << "block " << block << ", sample " << i;
                leftChanged = leftChanged || buffer.getSample (0, i) != input.getSample (0, i);
            }
        }
        // This works both ways: the 8 dB boost must really be heard when the left side is on,
        // which proves that the untouched right channel is not just an idle equaliser.
        EXPECT_EQ (leftChanged, left);

        eq.computeResponseCurves (300);
        // A linear magnitude of exactly 1 is the neutral sum; a band that lacks one channel must
        // add nothing to it, not even rounding.
        for (const double m : eq.getCombinedMagnitudes())
            ASSERT_EQ (m, 1.0);
    }
}

// Requests below 250 points are raised to 250 and those above 1000 lowered to 1000, while 600
// passes unchanged. The band's magnitudes and the frequency grid must keep the same length,
// because readers index both with one index.
TEST (AmbivoEQ, ResponsePointCountIsClamped)
{
    AmbivoEQAP eq;
    prepareEffect (eq);
    for (const auto& [asked, built] : { std::pair { 100, 250 }, { 5000, 1000 }, { 600, 600 } })
    {
        eq.computeResponseCurves (asked);
        EXPECT_EQ (eq.getResponseFrequencies().size(), built);
        EXPECT_EQ (eq.getBand (0).responseMagnitudes.size(), built);
        // The grid ends at 20 kHz whatever its size, so a coarser grid widens the steps and does
        // not shorten the axis.
        EXPECT_NEAR (eq.getResponseFrequencies().getLast(), 20000.0, 1.0);
    }
    // Band 0 is one of the four placed by default, and index -1 asks for the combined curve.
    EXPECT_FALSE (eq.getResponsePath (0).isEmpty());
    EXPECT_FALSE (eq.getResponsePath (-1).isEmpty());
    EXPECT_TRUE (eq.getResponsePath (7).isEmpty()) << "an idle band draws nothing";
}

// A model change relabels the shown names only; reset values take the model's default where
// the name differs from the host's.
TEST (AmbivoEQ, BandTypeChangeRelabelsParameters)
{
    AmbivoEQAP eq;
    prepareEffect (eq);
    eq.setBandFilterMode (1, FilterMode::lowPass);
    EXPECT_EQ (eq.getBandParam (1, 1).getName(), "Res");
    EXPECT_EQ (eq.getBandParam (1, 1).getName (100), "Res 2") << "the host's name stays";

    // The value is moved off the default first, so that the 0.707 found after the change can only
    // come from the reset.
    eq.getBandParam (1, 1).setRealValue (5.0f);
    // The last argument asks for the values to be reset; the tests that want to keep their values
    // pass false.
    eq.setBandType (1, FilterType::saturated, true);
    EXPECT_EQ (eq.getBand (1).getActiveType(), FilterType::saturated);
    // No block has run since the change, so the flag is still raised, although getActiveType
    // already answers with the new model.
    EXPECT_TRUE (eq.getBand (1).typeChangePending.load());
    EXPECT_NEAR (eq.getBandParam (1, 1).getRealValue(), 0.707f, 1.0e-3f);

    // Indices just below and just above the valid range 0 to numBands - 1 must be ignored. Nothing
    // is asserted afterwards: returning without touching memory outside the bands is the whole
    // check.
    eq.setBandType (-1, 1, true);
    eq.setBandType (AmbivoEQAP::numBands, 1, true);
    eq.setBandFilterMode (AmbivoEQAP::numBands, 1);
}

// Saves one fully changed band, plants numbers in the tree that no mode or model has, and loads
// the result into a new instance. Neither instance is prepared, so the state code must not depend
// on a prepare.
TEST (AmbivoEQ, BandStateRoundTripsAndAStoredEightReadsAsPeak)
{
    AmbivoEQAP eq;
    eq.getBand (5).bandSet = true;
    eq.getBand (5).bandEnabled = true;
    // Band 5 is idle by default, uses both channels and is a linear peak, so every setting made
    // here differs from what a load that did nothing would show.
    eq.getBand (5).useLeft = false;
    eq.setBandFilterMode (5, FilterMode::highShelf);
    eq.setBandType (5, FilterType::saturatedStage, false);

    juce::ValueTree tree ("Ambivo");
    eq.saveExtraState (tree);
    EXPECT_EQ ((int) tree.getProperty ("topology5"), FilterType::saturatedStage) << "the pending type";
    // The edits touch bands 3, 7 and 8 and leave band 5 alone: the load has to fall back for each
    // bad number separately without losing the good ones.
    tree.setProperty ("filterType3", 8, nullptr);
    tree.setProperty ("topology7", 4711, nullptr);
    tree.setProperty ("topology8", -3, nullptr);

    AmbivoEQAP restored;
    restored.loadExtraState (tree);
    EXPECT_TRUE (restored.getBand (5).bandSet && restored.getBand (5).bandEnabled);
    EXPECT_FALSE (restored.getBand (5).useLeft);
    EXPECT_EQ (restored.getBand (5).getFilterMode(), FilterMode::highShelf);
    EXPECT_EQ (restored.getBand (5).getActiveType(), FilterType::saturatedStage);
    EXPECT_EQ (restored.getBand (3).getFilterMode(), FilterMode::peak);
    // The load has to relabel the parameters as well: a shelf shows its second parameter as
    // "Boost", where the low-pass test above sees "Res".
    EXPECT_EQ (restored.getBandParam (5, 1).getName(), "Boost");
    EXPECT_EQ (restored.getBand (7).getActiveType(), FilterType::linear) << "no model of that number";
    EXPECT_EQ (restored.getBand (8).getActiveType(), FilterType::linear);

    // Missing keys: bands idle, both channels, peak of the default model.
    AmbivoEQAP bare;
    bare.loadExtraState (juce::ValueTree ("Ambivo"));
    EXPECT_FALSE (bare.getBand (0).bandSet);
    EXPECT_TRUE (bare.getBand (0).useLeft && bare.getBand (0).useRight);
    EXPECT_EQ (bare.getBand (0).getFilterMode(), FilterMode::peak);
}

// Runs every band at once at the corners of the parameter ranges, in several modes, with the
// models and channel assignments mixed, and expects the output to stay bounded. The limiter stays
// in the path here, unlike in the tests that measure levels.
TEST (AmbivoEQ, StableOverParameterExtremes)
{
    struct Case
    {
        float freq, res, drive, slope, post;
        int mode;
    };
    // The columns follow the field order of Case: frequency, resonance, drive, slope, post gain
    // and mode. A field inserted in the struct needs a new column in each row.
    const Case cases[] = {
        { 20.0f, 10.0f, 1.0f, 96.0f, 12.0f, FilterMode::peak },
        { 20000.0f, 0.1f, 0.0f, 12.0f, -12.0f, FilterMode::peak },
        { 20.0f, 10.0f, 1.0f, 96.0f, 12.0f, FilterMode::lowPass },
        { 20000.0f, 10.0f, 1.0f, 96.0f, 12.0f, FilterMode::highPass },
        { 20.0f, 0.1f, 0.0f, 96.0f, 12.0f, FilterMode::notch },
        { 20000.0f, 10.0f, 1.0f, 12.0f, 12.0f, FilterMode::highShelf },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.freq) + " Hz, mode " + juce::String (k.mode));
        AmbivoEQAP eq;
        prepareEffect (eq);
        for (int b = 0; b < AmbivoEQAP::numBands; ++b)
        {
            eq.getBand (b).bandSet = eq.getBand (b).bandEnabled = true;
            // Bands cycle through three layouts: indices 0, 3, 6 and 9 run on both channels, 1, 4
            // and 7 on the left only, 2, 5 and 8 on the right only.
            eq.getBand (b).useRight = b % 3 != 1;
            eq.getBand (b).useLeft = b % 3 != 2;
            // Mode and model are set before the values, because they decide the ranges the
            // parameters use; set later, they could leave a value short of the intended extreme.
            eq.setBandFilterMode (b, k.mode);
            // Every model the table has, each band another.
            const int types[] = { FilterType::clean, FilterType::saturated, FilterType::saturatedStage, FilterType::linear };
            eq.setBandType (b, types[b % 4], false);
            eq.getBandParam (b, 0).setRealValue (k.freq);
            eq.getBandParam (b, 1).setRealValue (k.res);
            eq.getBandParam (b, 2).setRealValue (k.drive);
            eq.getBandParam (b, 3).setRealValue (k.slope);
        }
        eq.getPostGainParam().setRealValue (k.post);
        expectStableOverNoiseThenSilence (eq);
    }
}

// Loads the equaliser through the chain as a rack would, and shows that its gain is applied
// exactly once on the way through.
TEST (AmbivoEQ, RunsInARackSlot)
{
    EffectsHost chain;
    chain.prepare (dynamicsRate, dynamicsBlock);
    ASSERT_TRUE (loadIntoSlot (*chain.getSlot (0), builtInDescription (AmbivoEQAP::typeId), "Ambivo EQ"));
    // The slot's processor belongs to the chain, so this pointer is only borrowed while the chain
    // lives.
    auto* eq = dynamic_cast<AmbivoEQAP*> (chain.getSlotProcessor (0));
    ASSERT_NE (eq, nullptr);
    soloBand (*eq, -1);
    // -6.0206 dB is a factor of 2^-1, so the 0.5 fed in must come out as 0.25.
    eq->getPostGainParam().setRealValue (-6.0206f);

    const auto out = runChain (chain, 100, 0.5f, 2, dynamicsBlock);
    EXPECT_NEAR (out.getSample (0, dynamicsBlock - 1), 0.25f, 1.0e-3f);
}

// Where two neighbouring points differ by more than 3 dB a record of the probed extremes is
// kept, and the path gains two points after the later of the two.
TEST (AmbivoEQ, SteepStepsAddExtremaToThePath)
{
    AmbivoEQAP eq;
    prepareEffect (eq);
    // Band 0 alone is on, so the steep points counted below come from a single notch.
    soloBand (eq, 0);
    eq.setBandFilterMode (0, FilterMode::notch);
    eq.getBandParam (0, 0).setRealValue (3000.0f);
    eq.getBandParam (0, 1).setRealValue (10.0f);
    int position = 0;
    runSignal (
        eq, [] (int, int)
        { return 0.0f; },
        dynamicsBlock, position);

    // 250 is the smallest grid the equaliser builds. A smaller n would be raised, and the counts
    // below, which rely on n points, would no longer fit.
    constexpr int n = 250;
    eq.computeResponseCurves (n);
    const auto& band = eq.getBand (0);
    const auto db = [&] (int k)
    { return toDecibels (band.responseMagnitudes[k]); };

    int steps = 0;
    // The loop starts at 1 because a step is judged against the point before it, and a record
    // carries the index of the later point.
    for (int j = 1; j < n; ++j)
    {
        const bool steep = std::abs (db (j) - db (j - 1)) > 3.0f;
        int records = 0;
        for (const auto& e : band.responseExtrema)
            if (e.gridIndex == j)
            {
                ++records;
                EXPECT_LE (e.minimum, e.maximum);
                // The probes cover the gap from the earlier point, included, to the later one,
                // excluded.
                EXPECT_GE (e.minimumHz, eq.getResponseFrequencies()[j - 1]);
                EXPECT_LT (e.maximumHz, eq.getResponseFrequencies()[j]);
            }
        EXPECT_EQ (records, steep ? 1 : 0) << "point " << j;
        steps += steep ? 1 : 0;
    }
    // Without a single steep step the checks above would hold trivially, and the line count below
    // would say nothing about the extra points.
    ASSERT_GT (steps, 0) << "the notch is narrow enough to need probes";

    // One line per point, two per record and the closing line back to the base.
    int lines = 0;
    for (juce::Path::Iterator it (band.responsePath); it.next();)
        lines += it.elementType == juce::Path::Iterator::lineTo ? 1 : 0;
    // With four steep steps, for example, the path must hold 250 + 8 + 1 = 259 lines.
    EXPECT_EQ (lines, n + 2 * steps + 1);
}

// An unused band chosen for editing starts at 1000 Hz through its own parameter, so the
// blocks that follow, the node and a saved state all keep it there; a band in use keeps its
// frequency.
TEST (AmbivoEQ, SelectingAnUnusedBandTurnsItOnAtAThousandHertz)
{
    AmbivoEQAP eq;
    prepareEffect (eq);
    const float placed = eq.getBandParam (1, 0).getRealValue();
    // 5000 Hz differs both from the 800 Hz an idle band starts with and from the 1000 Hz expected,
    // so the selection must have written the parameter.
    eq.getBandParam (6, 0).setRealValue (5000.0f);
    ASSERT_FALSE (eq.getBand (6).bandSet.load());

    eq.selectBand (6);
    EXPECT_EQ (eq.selectedBand, 6);
    EXPECT_TRUE (eq.getBand (6).bandSet.load());
    EXPECT_TRUE (eq.getBand (6).bandEnabled.load());
    EXPECT_NEAR (eq.getBandParam (6, 0).getRealValue(), 1000.0f, 0.5f);

    int position = 0;
    // The blocks read the band's parameters again. A frequency set only on the filter, past its
    // parameter, would be replaced here by the old 5000 Hz.
    runSignal (
        eq, [] (int, int)
        { return 0.0f; },
        4 * dynamicsBlock, position);
    EXPECT_NEAR (eq.getBandParam (6, 0).getRealValue(), 1000.0f, 0.5f) << "the blocks keep the new frequency";

    // The full host state is used, so the test covers the saved parameter and not just the band's
    // extra properties.
    juce::MemoryBlock state;
    eq.getStateInformation (state);
    AmbivoEQAP restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (restored.getBandParam (6, 0).getRealValue(), 1000.0f, 0.5f);

    eq.selectBand (1);
    // The comparison is exact: selecting a band in use must not write its frequency at all, not
    // even the same value rounded.
    EXPECT_EQ (eq.getBandParam (1, 0).getRealValue(), placed) << "a band in use keeps its frequency";
    eq.selectBand (-1);
    EXPECT_EQ (eq.selectedBand, -1);
}

// Switching a band off, closing it or taking a channel away changes the sum even though the
// band's own curve is not computed again.
TEST (AmbivoEQ, CombinedCurveFollowsBandsLeavingTheSum)
{
    AmbivoEQAP eq;
    prepareEffect (eq);
    soloBand (eq, 0);
    eq.getBandParam (0, 1).setRealValue (9.0f);
    int position = 0;
    runSignal (
        eq, [] (int, int)
        { return 0.0f; },
        4 * dynamicsBlock, position);

    // Each call computes the curves again before reading the path. The bottom of the bounds is the
    // largest y, which on this path is the highest gain in dB: above 3 for the boost and 0 for a
    // flat sum.
    const auto peakOf = [&]
    {
        eq.computeResponseCurves (300);
        return eq.getResponsePath (-1).getBounds().getBottom();
    };
    const float boosted = peakOf();
    ASSERT_GT (boosted, 3.0f);

    using Change = std::function<void (CreativeFilter&)>;
    // Three separate ways out of the sum, one flag each, so a cached sum that misses one of them
    // fails under that name.
    const std::pair<const char*, Change> changes[] = {
        { "disabled", [] (CreativeFilter& b)
          { b.bandEnabled = false; } },
        { "closed", [] (CreativeFilter& b)
          { b.bandSet = false; } },
        { "left only", [] (CreativeFilter& b)
          { b.useRight = false; } },
    };
    for (const auto& [name, change] : changes)
    {
        SCOPED_TRACE (name);
        change (eq.getBand (0));
        EXPECT_NEAR (peakOf(), 0.0f, 0.01f);
        // All three flags are put back whichever one was changed, so each case starts from the
        // full boost. The curve must return without another audio block.
        eq.getBand (0).bandEnabled = true;
        eq.getBand (0).bandSet = true;
        eq.getBand (0).useRight = true;
        EXPECT_NEAR (peakOf(), boosted, 0.01f);
    }
}

// Steady stereo bands run together; a non-number entering the first one must still silence only
// that band's block, not reach the bands after it and the output.
TEST (AmbivoEQ, ANonNumberInSteadyBandsLeavesTheOutputFinite)
{
    AmbivoEQAP eq;
    prepareEffect (eq);
    // The limiter is off so that it cannot alter what the bands pass on.
    eq.getOwnLimiter().setEnabled (false);
    for (int b = 0; b < AmbivoEQAP::numBands; ++b)
    {
        eq.getBand (b).bandSet = eq.getBand (b).bandEnabled = true;
        eq.refreshBandParameters (b);
        // Neighbours lie 0.9 octaves apart, from 60 Hz for band 0 to about 16.5 kHz for band 9,
        // which keeps all of them inside the 20 Hz to 20 kHz range.
        eq.getBandParam (b, 0).setRealValue (60.0f * std::pow (2.0f, (float) b * 0.9f));
        eq.getBandParam (b, 1).setRealValue (6.0f);
    }
    juce::Random random (5);
    juce::AudioBuffer<float> block (2, dynamicsBlock);
    juce::MidiBuffer midi;
    // Blocks 0 to 2 let the bands become steady, block 3 carries the non-number on the left
    // channel, and blocks 4 and 5 show that no filter state kept it.
    for (int b = 0; b < 6; ++b)
    {
        fillUniformNoise (block, random, 0.5f);
        if (b == 3)
            block.setSample (0, dynamicsBlock / 3, std::numeric_limits<float>::quiet_NaN());
        eq.processBlock (block, midi);
        if (b < 3)
            continue;
        // The dry share of the mix carries the input's own non-number through.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < dynamicsBlock; ++i)
                if (b != 3 || ch != 0 || i != dynamicsBlock / 3)
                    ASSERT_TRUE (std::isfinite (block.getSample (ch, i))) << "block " << b << " channel " << ch << " at " << i;
    }
}

// Ten peaks over the spectrum into the limiter; moving, the bands glide, one turns one-sided
// and "Post Gain" ramps.
TEST (AmbivoEQ, OutputMatchesTheRecording)
{
    // Both passes start from a new instance and the same seed, so neither inherits state from the
    // other and each has its own recording.
    for (const bool moving : { false, true })
    {
        SCOPED_TRACE (moving ? "moving" : "steady");
        AmbivoEQAP eq;
        prepareEffect (eq);
        for (int b = 0; b < AmbivoEQAP::numBands; ++b)
        {
            eq.getBand (b).bandSet = eq.getBand (b).bandEnabled = true;
            eq.refreshBandParameters (b);
            eq.getBandParam (b, 0).setRealValue (60.0f * std::pow (2.0f, (float) b * 0.9f));
            // Even bands boost by 6 dB and odd ones cut by 4 dB, so swapped bands or a lost sign
            // would show in the output.
            eq.getBandParam (b, 1).setRealValue (b % 2 == 0 ? 6.0f : -4.0f);
        }
        // One generator supplies both the parameter moves and the noise, so the order of the draws
        // is part of the recording. An extra or reordered draw changes everything after it.
        juce::Random random (43);
        juce::AudioBuffer<float> block (2, dynamicsBlock);
        juce::MidiBuffer midi;
        std::vector<float> out;
        for (int b = 0; b < 40; ++b)
        {
            if (moving && b % 5 == 0)
            {
                // Every fifth block moves the next band: blocks 0, 5, 10 up to 35 reach bands 0 to
                // 7.
                const int band = (b / 5) % AmbivoEQAP::numBands;
                eq.getBandParam (band, 0).setValueNormalised (random.nextFloat(), false);
                eq.getBandParam (band, 1).setValueNormalised (random.nextFloat(), false);
                // The band three further on loses its right channel in blocks 5, 15, 25 and 35,
                // which are bands 4, 6, 8 and 0; in the other moves the flag is set to the value
                // it already has.
                eq.getBand ((band + 3) % AmbivoEQAP::numBands).useRight = b % 10 != 5;
                eq.getPostGainParam().setValueNormalised (random.nextFloat(), false);
            }
            fillUniformNoise (block, random, 0.5f);
            eq.processBlock (block, midi);
            // The recording holds the left samples of a block, then its right samples, block after
            // block; the order must stay the same for the comparison to line up.
            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), block.getReadPointer (ch), block.getReadPointer (ch) + dynamicsBlock);
        }
        expectMatchesGolden (moving ? "ambivo_moving" : "ambivo_steady", out);
    }
}
