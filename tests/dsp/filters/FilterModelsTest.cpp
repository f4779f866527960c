/*
 * Checks the filter models against worked-out numbers, against their own response curves and, for
 * the faster paths, against their own sample step. A model is created, prepared, given a mode, put
 * on a control tick with resetControlCounter and then given its parameters, in that order, because
 * the stage count and the meaning of the second parameter depend on it. The response curve is tied
 * to measured sine gains first. The block, pair and chain steps are then compared with
 * processSample on twin models that get the same settings and input. Those comparisons draw from
 * fixed seeds, so a failure repeats.
 */
#include "dsp/filters/CleanSVF.h"
#include "dsp/filters/SaturatedStageSVF.h"
#include "dsp/filters/SaturatedSVF.h"
#include "support/SignalMeasure.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

using namespace tamberlo::test;

namespace
{
// The expected numbers in the response tests hold at this rate only: g(1 kHz) = tan (pi x 1000 /
// 44100) = 0.071359.
constexpr double modelRate = 44100.0;

// Hands back a model in its initial mode with no parameters set, so the caller still has to call
// setParameters before processing or reading the curve.
std::unique_ptr<FilterTopology> preparedModel (int type, double sampleRate = modelRate)
{
    auto model = createFilter (type);
    model->prepare ({ sampleRate, 512, 1 });
    return model;
}

// The linear models and the saturated ones at drive 0.
const int builtTypes[] = { FilterType::clean, FilterType::saturated, FilterType::saturatedStage, FilterType::linear };
} // namespace

TEST (FilterModels, FactoryGivesTheTabledModelOrACleanOne)
{
    EXPECT_NE (dynamic_cast<LinearSVF*> (createFilter (13).get()), nullptr);
    EXPECT_NE (dynamic_cast<SaturatedSVF*> (createFilter (1).get()), nullptr);
    EXPECT_NE (dynamic_cast<SaturatedStageSVF*> (createFilter (2).get()), nullptr);

    // Numbers without a model of their own fall back to the clean model, so callers get a usable
    // filter instead of null. The second cast makes sure the fallback is the plain clean model and
    // not the linear one.
    for (int type : { 0, -1, 19, 99 })
    {
        auto model = createFilter (type);
        ASSERT_NE (model, nullptr) << type;
        EXPECT_NE (dynamic_cast<CleanSVF*> (model.get()), nullptr) << type;
        EXPECT_EQ (dynamic_cast<LinearSVF*> (model.get()), nullptr) << type;
    }
}

// Nothing here calls prepare: the mode, the channel position and the parameter descriptions have
// to be right straight from construction.
TEST (FilterModels, FreshModelsStartInLowPassAtPositionZeroAndStoreAnyMode)
{
    for (int type : builtTypes)
    {
        SCOPED_TRACE (type);
        auto model = createFilter (type);
        EXPECT_EQ (model->getFilterMode(), FilterMode::lowPass);
        EXPECT_EQ (model->getChannelPosition(), 0.0f);
        EXPECT_FALSE (model->supportsMorphModes());

        model->setFilterMode (8);
        EXPECT_EQ (model->getFilterMode(), 8) << "no mode is rejected or clamped";

        // The label follows the mode passed in, not the stored one, which is 8 by now. In these
        // modes the second position is a gain in dB, in the others a resonance.
        for (int mode : { 5, 6, 7, 11 })
            EXPECT_EQ (model->getParameterInfo (1, mode).name, "Boost") << mode;
        for (int mode : { 1, 2, 3, 4, 8, 9, 10 })
            EXPECT_EQ (model->getParameterInfo (1, mode).name, "Res") << mode;
        EXPECT_FLOAT_EQ (model->getParameterInfo (1, 5).minimum, -24.0f);
        EXPECT_FLOAT_EQ (model->getParameterInfo (0, 1).skewCentre, 2000.0f);
    }

    // The third position names the model's own character.
    EXPECT_EQ (createFilter (13)->getParameterInfo (2, 1).name, "Spread");
    EXPECT_FLOAT_EQ (createFilter (1)->getParameterInfo (2, 1).defaultValue, 25.0f);
    EXPECT_FLOAT_EQ (createFilter (1)->getParameterInfo (2, 1).skewCentre, 50.0f);
    EXPECT_FLOAT_EQ (createFilter (2)->getParameterInfo (2, 5).defaultValue, 20.0f);
}

// In the pass modes the stage count is slope / 12, rounded up, and the last stage carries the
// fraction: 18 / 12 = 1.5 gives two stages, the second at 0.5. The low shelf goes the other way,
// with fewer stages as the slope rises, and the peak keeps one stage and narrows instead.
TEST (FilterModels, SlopeSetsStagesWeightsAndInterpolatedQualities)
{
    struct Case
    {
        int mode;
        float slope;
        int activeStages;
        // A q0 of -1 marks a case whose stage qualities are not compared.
        float lastWeight, q0, q1;
    };
    // Q: the Butterworth pole qualities 1 / (2 cos ((2j + 1) pi / 4m)); 18 dB lies halfway
    // between one stage (0.7071) and two (0.5412, 1.3066), with the second stage at weight 0.5.
    const Case cases[] = {
        { FilterMode::lowPass, 12.0f, 1, 1.0f, 0.70711f, 0.70711f },
        { FilterMode::lowPass, 24.0f, 2, 1.0f, 0.54120f, 1.30656f },
        { FilterMode::lowPass, 18.0f, 2, 0.5f, 0.62415f, 1.30656f },
        // A low shelf at 12 dB: (1 - 1 x 0.125) x 7 + 1 = 7.125 stages.
        { FilterMode::lowShelf, 12.0f, 8, 0.125f, -1.0f, -1.0f },
        { FilterMode::lowShelf, 96.0f, 1, 1.0f, -1.0f, -1.0f },
        { FilterMode::peak, 96.0f, 1, 1.0f, -1.0f, -1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " at " + juce::String (c.slope) + " dB");
        CleanSVF model;
        model.prepare ({ modelRate, 512, 1 });
        model.setFilterMode (c.mode);
        // Makes the next setParameters call a control tick, on which the stage count follows the
        // slope. Without it the checks could read a count that belongs to an earlier setting.
        model.resetControlCounter();
        // The second argument is 6 dB of boost in the shelf and peak modes and a resonance in the
        // pass modes.
        model.setParameters (1000.0f, FilterMode::usesShelfSet (c.mode) ? 6.0f : 0.707f, 0.0f, c.slope);

        EXPECT_EQ (model.getActiveStageCount(), c.activeStages);
        EXPECT_NEAR (model.getStageWeight (c.activeStages - 1), c.lastWeight, 1.0e-5f);
        if (c.q0 > 0.0f)
        {
            EXPECT_NEAR (model.getStageQuality (0), c.q0, 1.0e-4f);
            EXPECT_NEAR (model.getStageQuality (1), c.q1, 1.0e-4f);
        }
        // The boost is split evenly in dB over the fractional stage count, so the whole cascade
        // still adds up to 6 dB. At 12 dB a stage gets 10^(6 / 142.5) = 1.1018; at 96 dB the
        // single stage gets 10^(6 / 20) = 1.9953.
        if (c.mode == FilterMode::lowShelf)
            EXPECT_NEAR (model.getStageGain (0), std::pow (10.0f, 6.0f / (20.0f * (c.slope == 12.0f ? 7.125f : 1.0f))), 1.0e-4f);
        if (c.mode == FilterMode::peak)
            EXPECT_NEAR (model.getPeakQ(), 10.0f, 1.0e-3f) << "(8 - 1) / 7 x 9.293 + 0.707";
    }
}

TEST (FilterModels, LinearDefaultLowPassHasItsComputedResponse)
{
    // Resonance 0.707 at one stage: rq = 10^((0.707 x 2.7 - 3) / 20 + 0.150515) = 1.2470, so
    // Q = 0.8817 and k = 1 / Q = 1.1342. At the cutoff |H| = 1 / k = -1.09 dB; at 10 kHz
    // W = g(10 kHz) / g(1 kHz) = 0.86374 / 0.071359 = 12.104 and |H| = 1 / sqrt ((1 - W^2)^2
    // + (k W)^2) = -43.29 dB.
    auto model = preparedModel (FilterType::linear);
    model->setParameters (1000.0f, 0.707f, 0.0f, 12.0f);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (model->getMagnitudeForFrequency (1000.0f, (float) modelRate)), -1.09f, 0.01f);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (model->getMagnitudeForFrequency (10000.0f, (float) modelRate)), -43.29f, 0.02f);
    // Far below the cutoff the curve has to sit at unity, so the resonance may not shift the level
    // of the passband.
    EXPECT_NEAR (model->getMagnitudeForFrequency (20.0f, (float) modelRate), 1.0f, 1.0e-3f);
}

TEST (FilterModels, MeasuredResponseMatchesTheResponseCurve)
{
    // Above this level the measurement has to agree with the curve within 0.1 dB; at or below it a
    // one-sided check with 5 dB of slack takes over. A curve value of -95 dB passes with any
    // measurement under -75 dB.
    constexpr double stopbandFloorDb = -80.0;
    const float frequencies[] = { 100.0f, 200.0f, 400.0f, 700.0f, 1000.0f, 1500.0f, 2500.0f, 5000.0f, 10000.0f, 16000.0f };

    // The slope of 42 dB makes 42 / 12 = 3.5 stages, so the curve is also checked with a last
    // stage that is only half mixed in.
    for (int type : builtTypes)
        for (int mode : { FilterMode::lowPass, FilterMode::highPass })
            for (float slope : { 12.0f, 42.0f })
            {
                auto model = preparedModel (type);
                model->setFilterMode (mode);
                model->resetControlCounter();
                model->setParameters (1000.0f, 0.707f, 0.0f, slope);

                for (float hz : frequencies)
                {
                    SCOPED_TRACE ("type " + juce::String (type) + ", mode " + juce::String (mode) + ", slope "
                                  + juce::String (slope) + ", " + juce::String (hz) + " Hz");
                    // Clears what the previous frequency left ringing, which would otherwise leak
                    // into this measurement. The mode and parameters have to survive the reset,
                    // since they are not set again.
                    model->reset();
                    // A -60 dBFS probe keeps the saturating models in their small-signal range.
                    const auto measured = measureSineGainDb ([&] (float x) { return model->processSample (x); }, hz, modelRate);
                    const auto expected = juce::Decibels::gainToDecibels ((double) model->getMagnitudeForFrequency (hz, (float) modelRate), -300.0);
                    // Deep in the stopband the probe's output sinks below what single
                    // precision carries through the cascade; there it only has to be that deep.
                    if (expected > stopbandFloorDb)
                        EXPECT_NEAR (measured, expected, 0.1);
                    else
                        EXPECT_LT (measured, stopbandFloorDb + 5.0);
                }
            }
}

TEST (FilterModels, StableAtEveryParameterExtreme)
{
    struct Corner
    {
        float cutoff, resonance, drive, slope;
        double sampleRate;
    };
    // Two values for each of five settings make 32 corners. The hardest cutoff is 20 kHz at 44.1
    // kHz, about 0.91 of the Nyquist frequency; at 192 kHz the same cutoff lies at only 0.21 of
    // it.
    std::vector<Corner> corners;
    for (float cutoff : { 20.0f, 20000.0f })
        for (float resonance : { 0.01f, 10.0f })
            for (float drive : { 0.0f, 100.0f })
                for (float slope : { 12.0f, 96.0f })
                    for (double sampleRate : { 44100.0, 192000.0 })
                        corners.push_back ({ cutoff, resonance, drive, slope, sampleRate });

    for (int type : builtTypes)
        for (const auto& c : corners)
        {
            SCOPED_TRACE ("type " + juce::String (type) + ", " + juce::String (c.cutoff) + " Hz, res " + juce::String (c.resonance)
                          + ", drive " + juce::String (c.drive) + ", slope " + juce::String (c.slope) + ", "
                          + juce::String (c.sampleRate) + " Hz");
            auto model = preparedModel (type, c.sampleRate);
            model->resetControlCounter();
            model->setParameters (c.cutoff, c.resonance, c.drive, c.slope);

            WhiteNoise noise;
            const int tenSeconds = (int) (10.0 * c.sampleRate);
            int unhealthy = 0;
            for (int i = 0; i < tenSeconds; ++i)
                unhealthy += isHealthySample (model->processSample (noise())) ? 0 : 1;
            EXPECT_EQ (unhealthy, 0) << "under noise";
            // The output can look fine while a state inside has already gone bad, so the states
            // are asked about separately.
            EXPECT_FALSE (model->hasUnhealthyState()) << "after noise";

            // With no input the states should settle, and a loop that feeds itself shows up here.
            // The count carries on from the noise, so a failure there fails the silence check as
            // well.
            for (int i = 0; i < tenSeconds; ++i)
                unhealthy += isHealthySample (model->processSample (0.0f)) ? 0 : 1;
            EXPECT_EQ (unhealthy, 0) << "in the silence after";
            EXPECT_FALSE (model->hasUnhealthyState()) << "after silence";
        }
}

TEST (FilterModels, SilenceInGivesSilenceOut)
{
    for (int type : builtTypes)
    {
        auto model = preparedModel (type);
        model->resetControlCounter();
        model->setParameters (800.0f, 3.0f, 60.0f, 36.0f);
        float peak = 0.0f;
        // The result has to be exactly zero, not just small: an offset that a driven stage left
        // uncancelled would come out as a constant level without any input.
        for (int i = 0; i < 10000; ++i)
            peak = std::max (peak, std::abs (model->processSample (0.0f)));
        EXPECT_EQ (peak, 0.0f) << type;
    }
}

TEST (FilterModels, WarmStagesKeepThePassbandAtEveryDrive)
{
    // Biased past the saturator's peak a stage inverts and drops; on its rising part the
    // passband stays within a fraction of a dB and in phase.
    for (float drive : { 0.0f, 25.0f, 100.0f })
        for (float slope : { 12.0f, 96.0f })
        {
            SCOPED_TRACE ("drive " + juce::String (drive) + ", slope " + juce::String (slope));
            auto model = preparedModel (FilterType::saturatedStage);
            model->resetControlCounter();
            model->setParameters (8000.0f, 0.707f, drive, slope);
            model->setParameters (8000.0f, 0.707f, drive, slope); // takes the drive share of the new stage count

            // 200 Hz lies far below the 8 kHz cutoff, so even eight stages should leave the tone's
            // level and phase nearly alone.
            const double hz = 200.0;
            // The cast applies before the division: 44100 / 2 = 22050 samples, half a second. The
            // second half, 11025 samples, is measured once the start has settled and holds exactly
            // 50 cycles of the tone.
            const int n = (int) modelRate / 2;
            std::vector<float> in ((size_t) n), out ((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                in[(size_t) i] = 0.01f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / modelRate);
                out[(size_t) i] = model->processSample (in[(size_t) i]);
            }
            const int tail = n / 2;
            // Input and output are analysed over the same stretch, so the ratio of the two complex
            // amplitudes holds the gain as its size and the phase shift as its angle.
            const auto a = toneAmplitude (out.data() + tail, tail, hz, modelRate, tail) / toneAmplitude (in.data() + tail, tail, hz, modelRate, tail);
            EXPECT_NEAR (20.0 * std::log10 (std::abs (a)), 0.0, 0.5);
            // The level alone cannot reveal an inverted stage, whose ratio would be near -1. At
            // unity gain a real part of 0.9 allows a phase shift of about 26 degrees.
            EXPECT_GT (a.real(), 0.9) << "in phase with the input";
        }
}

TEST (FilterModels, AnalogTolerancesDifferPerInstanceAndFollowTheirSeed)
{
    // Two models share seed 1, one has seed 2, and the last two are built without a seed and must
    // still differ from each other.
    SaturatedSVF a (1), b (1), c (2), fresh1, fresh2;
    bool seededDiffer = false, freshDiffer = false;
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (a.getTolerance (i), b.getTolerance (i));
        EXPECT_NEAR (c.getTolerance (i), 1.0f, 0.015f);
        // One differing value among the eight is enough, as single draws may happen to coincide.
        seededDiffer |= a.getTolerance (i) != c.getTolerance (i);
        freshDiffer |= fresh1.getTolerance (i) != fresh2.getTolerance (i);
    }
    EXPECT_TRUE (seededDiffer);
    EXPECT_TRUE (freshDiffer);

    // Both get identical settings, so a difference in the curve can come only from their
    // tolerances.
    for (auto* model : { &a, &c })
    {
        model->prepare ({ modelRate, 512, 1 });
        model->setParameters (1000.0f, 0.707f, 0.0f, 12.0f);
    }
    EXPECT_NE (a.getMagnitudeForFrequency (1000.0f, (float) modelRate), c.getMagnitudeForFrequency (1000.0f, (float) modelRate));
}

TEST (FilterModels, ResponseCurveEdgeCases)
{
    for (int type : builtTypes)
    {
        auto model = preparedModel (type);
        model->setParameters (1000.0f, 0.707f, 0.0f, 48.0f);
        // A sample rate of zero gives a flat curve instead of a division by zero, so a display can
        // ask before the rate is known.
        EXPECT_EQ (model->getMagnitudeForFrequency (1000.0f, 0.0f), 1.0f) << type;

        // These models answer modes 8 to 11 with a flat curve. At 3 kHz, 1.58 octaves above the
        // cutoff, a 48 dB low pass would be down by roughly 76 dB, so a leftover pass mode could
        // not be mistaken for unity.
        for (int mode : { 8, 9, 10, 11 })
        {
            model->setFilterMode (mode);
            model->resetControlCounter();
            model->setParameters (1000.0f, 0.707f, 0.0f, 48.0f);
            EXPECT_FLOAT_EQ (model->getMagnitudeForFrequency (3000.0f, (float) modelRate), 1.0f) << type << ", mode " << mode;
        }
    }
}

// Neither prepare nor setParameters has run, and the samples still have to come through bit for
// bit.
TEST (FilterModels, CleanModelPassesInputBeforeItsFirstParameters)
{
    CleanSVF model;
    for (float x : { 0.5f, -0.25f, 1.0f })
        EXPECT_EQ (model.processSample (x), x);
}

// At a spread of 100 the channel at position 0 moves half an octave down, to 707.1 Hz, and the one
// at position 1 half an octave up, to 1414.2 Hz. The linear model at the unmoved 1000 Hz supplies
// the level to look for.
TEST (FilterModels, SpreadMovesTheChannelsHalfAnOctaveApart)
{
    auto low = preparedModel (FilterType::clean), high = preparedModel (FilterType::clean), linear = preparedModel (FilterType::linear);
    high->setChannelPosition (1.0f);
    for (auto* model : { low.get(), high.get(), linear.get() })
    {
        model->resetControlCounter();
        model->setParameters (1000.0f, 0.707f, 100.0f, 12.0f);
    }
    // At a spread cutoff fc the curve crosses its cutoff level 1 / k there.
    const float atCutoff = linear->getMagnitudeForFrequency (1000.0f, (float) modelRate);
    EXPECT_NEAR (low->getMagnitudeForFrequency (1000.0f * std::sqrt (0.5f), (float) modelRate), atCutoff, 1.0e-3f);
    EXPECT_NEAR (high->getMagnitudeForFrequency (1000.0f * std::sqrt (2.0f), (float) modelRate), atCutoff, 1.0e-3f);
}

namespace
{
// Two instances of a type that start alike: the analog model draws its tolerances from a seed.
std::unique_ptr<FilterTopology> twinModel (int type)
{
    std::unique_ptr<FilterTopology> model;
    // Without a shared seed each instance would draw its own tolerances, and the comparison would
    // show those instead of a difference between the processing paths.
    if (type == FilterType::saturated)
        model = std::make_unique<SaturatedSVF> (11);
    else
        model = createFilter (type);
    model->prepare ({ modelRate, 512, 1 });
    return model;
}

// One block's setting, as the engine applies it between glides: a control tick, so the stage
// count follows the slope. Slopes of 12 dB (one stage) come often, for the one-stage paths.
struct BlockSetting
{
    int mode;
    float cutoff, resonance, drive, slope;

    static BlockSetting draw (juce::Random& r, int mode)
    {
        constexpr float slopes[] = { 12.0f, 12.0f, 18.0f, 24.0f, 30.0f, 42.0f, 54.0f, 66.0f, 78.0f, 96.0f };
        const bool shelf = FilterMode::usesShelfSet (mode);
        // Braces evaluate from left to right, so the draws come in a fixed order and a seed gives
        // the same settings each time. The cutoff runs from 60 Hz up to 60 x 2^8 = 15360 Hz, a
        // boost from -12 to 12 dB and a resonance from 0.3 to 4.
        return { mode, 60.0f * std::exp2 (8.0f * r.nextFloat()), shelf ? 24.0f * r.nextFloat() - 12.0f : 0.3f + 3.7f * r.nextFloat(),
                 80.0f * r.nextFloat(), slopes[r.nextInt (10)] };
    }

    void applyTo (FilterTopology& model) const
    {
        // The mode goes first because it decides how the second parameter is read, and the counter
        // is reset before the parameters so that they land on a control tick.
        model.setFilterMode (mode);
        model.resetControlCounter();
        model.setParameters (cutoff, resonance, drive, slope);
    }
};

// How far a block path's samples stray from its model's sample step, against the loudest
// sample of the run.
struct Stray
{
    // The peak starts above zero so that a silent run still has a limit, 1e-9, and describe never
    // divides by zero.
    double worst = 0.0, peak = 1.0e-3;
    int block = -1, sample = -1;

    void compare (const std::vector<float>& viaBlock, const std::vector<float>& viaSamples, int b)
    {
        for (size_t i = 0; i < viaSamples.size(); ++i)
        {
            // A model whose sample step lets a non-number through is followed there too.
            const bool finite = std::isfinite (viaSamples[i]);
            if (finite)
                peak = std::max (peak, (double) std::abs (viaSamples[i]));
            // A non-number on one side only counts as an enormous stray; on both sides it counts
            // as agreement.
            const double d = finite != (bool) std::isfinite (viaBlock[i]) ? 1.0e30
                             : finite                                     ? std::abs ((double) viaBlock[i] - viaSamples[i])
                                                                          : 0.0;
            // The strict comparison keeps the first place where the largest stray occurred.
            if (d > worst)
                std::tie (worst, block, sample) = std::make_tuple (d, b, (int) i);
        }
    }
    // Ask only after the last block, since the peak grows over the run and the limit with it: a
    // peak of 0.5 allows 5e-7.
    bool withinLimit() const { return worst <= 1.0e-6 * peak; } // -120 dB
    juce::String describe() const
    {
        // The -999 stands for no difference at all, where the logarithm would be minus infinity.
        return juce::String (worst == 0.0 ? -999.0 : 20.0 * std::log10 (worst / peak), 1) + " dB at block " + juce::String (block)
               + ", sample " + juce::String (sample);
    }
};

std::vector<float> noiseBlock (juce::Random& r, int n, bool withNonNumber)
{
    std::vector<float> block ((size_t) n);
    for (auto& x : block)
        x = 0.5f * (r.nextFloat() * 2.0f - 1.0f);
    if (withNonNumber)
        block[(size_t) r.nextInt (n)] = std::numeric_limits<float>::quiet_NaN();
    return block;
}

// Takes the block by value, so the caller's input stays as it was for the path under test.
std::vector<float> viaSampleStep (FilterTopology& model, std::vector<float> block)
{
    for (auto& x : block)
        x = model.processSample (x);
    return block;
}
} // namespace

// Every model's block step, and its pair step where it takes one, gives what its sample step
// gives, to the bit or within -120 dB: blocks of random lengths (shorter than the stages too),
// a new mode and setting every block, now and then a non-number in the input. Even blocks go
// as the engine runs a stereo pair (the pair step, else each channel's block step), odd ones
// through the block step alone.
TEST (FilterModels, BlockAndPairStepsGiveWhatTheSampleStepGives)
{
    constexpr int modes[] = { FilterMode::lowPass, FilterMode::highPass, FilterMode::bandPass, FilterMode::notch,
                              FilterMode::lowShelf, FilterMode::highShelf, FilterMode::peak, FilterMode::morphLpBpHp,
                              FilterMode::morphLpNotchHp, FilterMode::morphShelfPeakShelf };
    for (int type = 0; type < FilterType::numTypes; ++type)
    {
        SCOPED_TRACE ("type " + juce::String (type));
        auto left = twinModel (type), right = twinModel (type);
        auto leftSteps = twinModel (type), rightSteps = twinModel (type);
        // A seed per type lets one type's failure be repeated without running the others before
        // it.
        juce::Random random (1000 + type);
        Stray stray;
        int pairBlocks = 0;
        for (int b = 0; b < 120; ++b)
        {
            const int mode = modes[random.nextInt (10)];
            const auto l = BlockSetting::draw (random, mode);
            auto r = BlockSetting::draw (random, mode);
            r.slope = l.slope; // a pair step needs the same stage count on both channels
            for (auto* model : { left.get(), leftSteps.get() })
                l.applyTo (*model);
            for (auto* model : { right.get(), rightSteps.get() })
                r.applyTo (*model);

            const int n = random.nextInt (10) == 0 ? 1 + random.nextInt (8) : 1 + random.nextInt (300);
            // Only the left channel gets a non-number, so a pair step that let it spill into the
            // right channel would be caught.
            const bool withNonNumber = random.nextInt (12) == 0;
            auto blockLeft = noiseBlock (random, n, withNonNumber), blockRight = noiseBlock (random, n, false);
            // Has to come before the steps below, which overwrite the blocks in place.
            const auto stepsLeft = viaSampleStep (*leftSteps, blockLeft), stepsRight = viaSampleStep (*rightSteps, blockRight);

            // A pair step that declines has to return false with both blocks and states untouched,
            // because the fallback then processes the same data.
            if (b % 2 == 0 && left->processPair (*right, blockLeft.data(), blockRight.data(), n))
                ++pairBlocks;
            else
            {
                left->processBlock (blockLeft.data(), n);
                right->processBlock (blockRight.data(), n);
            }
            stray.compare (blockLeft, stepsLeft, b);
            stray.compare (blockRight, stepsRight, b);
            // Where the sample step kept the non-number in its states, both start again.
            if (leftSteps->hasUnhealthyState())
            {
                left->reset();
                leftSteps->reset();
            }
        }
        EXPECT_TRUE (stray.withinLimit()) << stray.describe() << " (" << pairBlocks << " pair blocks)";
        const bool takesPairs = type == FilterType::clean || type == FilterType::linear || type == FilterType::morph
                                || type == FilterType::ladder || type == FilterType::modernLadder;
        // Guards against a silent pass: a model that declined every pair would match through its
        // block step alone. It also catches a model that starts taking pairs without being listed.
        EXPECT_EQ (pairBlocks > 0, takesPairs) << "the run reaches the pair step where the model has one";
    }
}

// A chain of one-stage pairs (bands feeding one another, as the crossover runs them) gives
// what each band's sample step, in turn, gives.
TEST (FilterModels, ChainOfPairsGivesWhatItsBandsSampleStepsGive)
{
    // A low shelf at 12 dB runs eight stages, as the slope test shows, so it could not join a
    // chain of one-stage pairs.
    constexpr int modes[] = { FilterMode::lowPass, FilterMode::highPass, FilterMode::bandPass, FilterMode::peak };
    juce::Random random (77);
    for (int run = 0; run < 12; ++run)
    {
        const int count = 1 + random.nextInt (CleanSVF::maxChainLength);
        const int mode = modes[random.nextInt (4)];
        SCOPED_TRACE (juce::String (count) + " bands, mode " + juce::String (mode));
        // Each band owns four neighbours: left and right for the chain at 4k and 4k + 1, then
        // their sample-step twins at 4k + 2 and 4k + 3. Band 2 uses 8 to 11.
        std::vector<std::unique_ptr<FilterTopology>> models;
        for (int i = 0; i < 4 * count; ++i)
            models.push_back (twinModel (run % 2 == 0 ? FilterType::clean : FilterType::linear));
        std::vector<FilterTopology*> lefts, rights;
        for (int k = 0; k < count; ++k)
        {
            lefts.push_back (models[(size_t) (4 * k)].get());
            rights.push_back (models[(size_t) (4 * k + 1)].get());
        }

        Stray stray;
        for (int b = 0; b < 12; ++b)
        {
            for (int k = 0; k < count; ++k)
                for (int channel = 0; channel < 2; ++channel)
                {
                    // Every channel of every band draws its own setting, so mixed-up coefficients
                    // between bands or channels would show. The twin two places on gets the same
                    // one.
                    auto s = BlockSetting::draw (random, mode);
                    s.slope = 12.0f;
                    s.applyTo (*models[(size_t) (4 * k + channel)]);
                    s.applyTo (*models[(size_t) (4 * k + 2 + channel)]);
                }
            // Checked after the settings are applied, since they decide the stage counts. A
            // failure ends the test here, before the chain runs on bands that do not fit it.
            ASSERT_TRUE (CleanSVF::pairsAsChain (lefts.data(), rights.data(), count));

            const int n = 1 + random.nextInt (300);
            auto left = noiseBlock (random, n, false), right = noiseBlock (random, n, false);
            auto stepsLeft = left, stepsRight = right;
            // Each band takes the previous band's output, so the order of the bands has to match
            // the order in lefts and rights.
            for (int k = 0; k < count; ++k)
            {
                stepsLeft = viaSampleStep (*models[(size_t) (4 * k + 2)], stepsLeft);
                stepsRight = viaSampleStep (*models[(size_t) (4 * k + 3)], stepsRight);
            }
            ASSERT_TRUE (CleanSVF::processChainOfPairs (lefts.data(), rights.data(), count, left.data(), right.data(), n));
            stray.compare (left, stepsLeft, b);
            stray.compare (right, stepsRight, b);
        }
        EXPECT_TRUE (stray.withinLimit()) << stray.describe();
    }
}
