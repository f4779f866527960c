/*
 * Compares the filter models with their own response curves, with JUCE's biquad coefficients and
 * with values worked out by hand. A model comes from createFilter through preparedAnalog, or is
 * built directly where a test needs getters of its own type. The calls run prepare, setFilterMode,
 * setParameters, because the meaning of the four values depends on the mode. measuredDb then gives
 * what the audio path does to a sine, and analogCurveDb what the displayed curve says. The closing
 * tests run models at their parameter extremes and compare paired ladder processing with
 * single-channel processing.
 */
#include "dsp/filters/BiquadFilter.h"
#include "dsp/filters/Korg35Filter.h"
#include "dsp/filters/LadderFilter.h"
#include "dsp/filters/MultiPeakFilter.h"
#include "dsp/filters/OberheimFilter.h"
#include "dsp/filters/SallenKeyFilter.h"
#include "support/SignalMeasure.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace tamberlo::test;

namespace
{
constexpr double analogRate = 44100.0;

// Used by the factory test and the low-pass curve test; both expect these models to start in
// low-pass and to offer no morph modes or to follow their curve in that mode.
const int analogTypes[] = { FilterType::oberheim, FilterType::korg35, FilterType::biquad, FilterType::sallenKey,
                            FilterType::multiPeak, FilterType::ladder, FilterType::modernLadder };

// Every model whose stability over its own parameter extremes is walked here.
const int extremeTypes[] = { FilterType::oberheim, FilterType::korg35, FilterType::biquad, FilterType::sallenKey,
                             FilterType::multiPeak, FilterType::ladder, FilterType::modernLadder,
                             FilterType::comb, FilterType::advancedComb, FilterType::unified, FilterType::metamorph,
                             FilterType::formant, FilterType::mirror, FilterType::skewedMirror, FilterType::morph };

// Parameters are left to the caller, who must set them after this returns, since the mode decides
// what each value means. The stability test also uses it for models outside analogTypes.
std::unique_ptr<FilterTopology> preparedAnalog (int type, int mode = FilterMode::lowPass, double sampleRate = analogRate)
{
    auto model = createFilter (type);
    model->prepare ({ sampleRate, 512, 1 });
    model->setFilterMode (mode);
    return model;
}

/** The four values of a model's own defaults in a mode, with the third (drive) at 0. */
std::array<float, 4> defaultsAtDriveZero (const FilterTopology& model, int mode)
{
    std::array<float, 4> v;
    for (int i = 0; i < 4; ++i)
        v[(size_t) i] = model.getParameterInfo (i, mode).defaultValue;
    // A range reaching below zero, such as a gain in dB, gives 0. Otherwise the minimum is taken:
    // a range starting at 0.1 would give 0.1, the nearest it has to no drive.
    v[2] = model.getParameterInfo (2, mode).minimum < 0.0f ? 0.0f : model.getParameterInfo (2, mode).minimum;
    return v;
}

double measuredDb (FilterTopology& model, double hz)
{
    // Clears the tail of the previous probe so that it does not leak into this measurement. The
    // parameters set by the caller have to survive this, as one model is probed at several
    // frequencies.
    model.reset();
    return measureSineGainDb ([&] (float x)
                              { return model.processSample (x); },
                              hz, analogRate);
}

double analogCurveDb (FilterTopology& model, double hz)
{
    // The low floor of -300 dB keeps a magnitude of 0 finite without cutting off deep attenuation,
    // which the default floor of -100 dB would do.
    return juce::Decibels::gainToDecibels ((double) model.getMagnitudeForFrequency ((float) hz, (float) analogRate), -300.0);
}
} // namespace

TEST (AnalogFilterModels, FactoryMakesEachModelByItsType)
{
    // Plain numbers are used on purpose in place of the FilterType constants: a renumbering of the
    // constants would go unnoticed if both sides used them.
    EXPECT_NE (dynamic_cast<OberheimFilter*> (createFilter (4).get()), nullptr);
    EXPECT_NE (dynamic_cast<Korg35Filter*> (createFilter (5).get()), nullptr);
    EXPECT_NE (dynamic_cast<BiquadFilter*> (createFilter (6).get()), nullptr);
    EXPECT_NE (dynamic_cast<SallenKeyFilter*> (createFilter (7).get()), nullptr);
    EXPECT_NE (dynamic_cast<MultiPeakFilter*> (createFilter (8).get()), nullptr);
    auto vintage = createFilter (11), modern = createFilter (12);
    EXPECT_NE (dynamic_cast<LadderFilter*> (vintage.get()), nullptr);
    // The modern ladder is also a LadderFilter, so the cast above would succeed for either. Only
    // this second cast tells the vintage one apart.
    EXPECT_EQ (dynamic_cast<ModernLadderFilter*> (vintage.get()), nullptr);
    EXPECT_NE (dynamic_cast<ModernLadderFilter*> (modern.get()), nullptr);

    for (int type : analogTypes)
    {
        auto model = createFilter (type);
        EXPECT_EQ (model->getFilterMode(), FilterMode::lowPass) << type;
        EXPECT_FALSE (model->supportsMorphModes()) << type;
        model->prepare ({ analogRate, 512, 1 });
        model->setParameters (1000.0f, 0.707f, 0.0f, 24.0f);
        // A sample rate of 0 must give a flat 1, even at the cutoff where the curve would normally
        // differ.
        EXPECT_EQ (model->getMagnitudeForFrequency (1000.0f, 0.0f), 1.0f) << type;
    }

    // The same parameter index changes its name with the mode: the third is a gain in low-pass but
    // Q in the low shelf, mode 5.
    EXPECT_EQ (createFilter (6)->getParameterInfo (2, 1).name, "Gain");
    EXPECT_EQ (createFilter (6)->getParameterInfo (2, 5).name, "Q");
    EXPECT_EQ (createFilter (7)->getParameterInfo (3, 1).name, "Saturation");
    EXPECT_FLOAT_EQ (createFilter (11)->getParameterInfo (3, 1).maximum, 48.0f);
    EXPECT_EQ (createFilter (12)->getParameterInfo (3, 5).name, "Shape");
}

TEST (AnalogFilterModels, LowPassAtOneKilohertzFollowsItsCurve)
{
    // Each curve leaves out the model's fixed input and output gains, so both sides are taken
    // relative to 100 Hz; a -60 dBFS probe keeps the saturators in their small-signal range.
    for (int type : analogTypes)
    {
        auto model = preparedAnalog (type);
        const auto v = defaultsAtDriveZero (*model, FilterMode::lowPass);
        // The first default is replaced by a cutoff of 1 kHz; only the other three are used.
        model->setParameters (1000.0f, v[1], v[2], v[3]);

        // 100 Hz lies a decade below the cutoff. Subtracting each side's own reference cancels any
        // constant gain, leaving the shape of the curve to be compared within 1 dB.
        const double measuredReference = measuredDb (*model, 100.0), curveReference = analogCurveDb (*model, 100.0);
        for (double hz : { 1000.0, 10000.0 })
        {
            SCOPED_TRACE ("type " + juce::String (type) + " at " + juce::String (hz) + " Hz");
            EXPECT_NEAR (measuredDb (*model, hz) - measuredReference, analogCurveDb (*model, hz) - curveReference, 1.0);
        }
    }
}

TEST (AnalogFilterModels, ResonanceTenGivesTheLadderLoopGains)
{
    struct Case
    {
        int type;
        float loopGain;
    };
    // 3.75 or 3 times (0.1 x 10)^2.
    for (const Case c : { Case { FilterType::ladder, 3.75f }, Case { FilterType::modernLadder, 3.0f } })
    {
        auto model = preparedAnalog (c.type);
        // Works for both types because the modern ladder derives from LadderFilter.
        auto& ladder = dynamic_cast<LadderFilter&> (*model);
        model->setParameters (1000.0f, 10.0f, 0.0f, 48.0f);
        EXPECT_FLOAT_EQ (ladder.getLoopGain(), c.loopGain) << c.type;

        // Self-oscillating: silence in keeps it going from its noise, and stays a number.
        float peak = 0.0f;
        // Kept apart from the peak because std::max (peak, NaN) returns peak, so a non-number
        // would not show up there.
        bool finite = true;
        // One second of silent input.
        for (int i = 0; i < (int) analogRate; ++i)
        {
            const float y = model->processSample (0.0f);
            finite = finite && std::isfinite (y);
            peak = std::max (peak, std::abs (y));
        }
        EXPECT_TRUE (finite) << c.type;
        EXPECT_GT (peak, 0.0f) << c.type;
    }
}

TEST (AnalogFilterModels, LadderMorphShelfModePassesTheInput)
{
    struct Case
    {
        int type;
        double gain;
    };
    // Shelf modes fix the resonance at 0.707: 1 + 3 x 0.0707^2 = 1.015 for the modern ladder.
    for (const Case c : { Case { FilterType::ladder, 1.0 }, Case { FilterType::modernLadder, 1.0 + 3.0 * 0.0707 * 0.0707 } })
    {
        auto model = preparedAnalog (c.type, FilterMode::morphShelfPeakShelf);
        // With the third and fourth values at 50 the output is the input times a constant, and the
        // second value, 12, leaves no mark. An input of 0.5 gives 0.5 from the vintage ladder and
        // about 0.5075 from the modern one.
        model->setParameters (1000.0f, 12.0f, 50.0f, 50.0f);
        for (float x : { 0.5f, -0.25f, 0.9f, 0.0f })
            EXPECT_NEAR (model->processSample (x), x * c.gain, 1.0e-4) << c.type;
    }
}

TEST (AnalogFilterModels, OberheimNewtonSolvesAFullScaleSquare)
{
    struct Case
    {
        float cutoff, resonance, drive, slope;
    };
    const Case cases[] = { { 200.0f, 0.0f, 0.0f, 12.0f }, { 2000.0f, 10.0f, 100.0f, 96.0f }, { 15000.0f, 5.0f, 50.0f, 48.0f }, { 20.0f, 10.0f, 0.0f, 30.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.cutoff) + " Hz, res " + juce::String (c.resonance) + ", drive " + juce::String (c.drive));
        OberheimFilter model;
        model.prepare ({ analogRate, 512, 1 });
        // Switched on before the run, because the loop reads the solver's residual after each
        // sample.
        model.setMeasuresResidual (true);
        model.setParameters (c.cutoff, c.resonance, c.drive, c.slope);
        double worst = 0.0;
        for (int i = 0; i < (int) analogRate; ++i)
        {
            // 50 samples up and 50 down make a square of 441 Hz at 44.1 kHz. Its full-scale jumps
            // are hard on the solver, which has to move far from its last solution.
            model.processSample ((i / 50) % 2 == 0 ? 1.0f : -1.0f);
            // Keeps the largest residual of the whole second, so one badly solved sample is enough
            // to fail.
            worst = std::max (worst, model.getLastResidual());
        }
        EXPECT_LT (worst, 1.0e-3);
    }
}

TEST (AnalogFilterModels, OberheimSlopeSetsItsStages)
{
    OberheimFilter model;
    model.prepare ({ analogRate, 512, 1 });
    model.setParameters (1000.0f, 0.707f, 0.0f, 96.0f);
    // The slope divided by 12 dB gives the stage count: 96 / 12 = 8.
    EXPECT_FLOAT_EQ (model.getStageCount(), 8.0f);
    // Stage indices start at 0, so 7 is the eighth and last stage.
    EXPECT_FLOAT_EQ (model.getStageWeight (7), 1.0f);

    // 30 dB is 2.5 stages: the third at half weight, the rest silent.
    model.setParameters (1000.0f, 0.707f, 0.0f, 30.0f);
    EXPECT_FLOAT_EQ (model.getStageWeight (1), 1.0f);
    // With 2.5 stages, the weight is what remains after the earlier stages, held to 0..1: index 1
    // has 1.5 left and gets 1, index 2 gets 0.5, and index 3 has nothing left.
    EXPECT_FLOAT_EQ (model.getStageWeight (2), 0.5f);
    EXPECT_FLOAT_EQ (model.getStageWeight (3), 0.0f);
}

TEST (AnalogFilterModels, BiquadFractionalSlopeRunsTheNextWholeSectionCount)
{
    BiquadFilter model;
    model.prepare ({ analogRate, 512, 1 });
    model.setParameters (1000.0f, 0.707f, 0.0f, 30.0f); // 2.5 stages

    const double hz = 3000.0;
    // One section's magnitude: the display of a 12 dB cascade at the same settings.
    BiquadFilter single;
    single.prepare ({ analogRate, 512, 1 });
    single.setParameters (1000.0f, 0.707f, 0.0f, 12.0f);
    const double oneDb = juce::Decibels::gainToDecibels ((double) single.getMagnitudeForFrequency ((float) hz, (float) analogRate));

    // The audio path rounds 2.5 up to three whole sections, and sections in series add their
    // decibels, hence three times oneDb.
    EXPECT_NEAR (measuredDb (model, hz), 3.0 * oneDb, 0.05) << "three sections run";
    // The display mixes gains, not decibels. If one section gave -20 dB, the mix would be 0.5 x
    // 0.01 + 0.5 x 0.001 = 0.0055, or about -45 dB, not the -50 dB that halving the decibels would
    // give.
    EXPECT_NEAR (juce::Decibels::gainToDecibels ((double) model.getMagnitudeForFrequency ((float) hz, (float) analogRate)),
                 juce::Decibels::gainToDecibels (0.5 * std::pow (10.0, 2.0 * oneDb / 20.0) + 0.5 * std::pow (10.0, 3.0 * oneDb / 20.0)), 0.01)
        << "the display lies halfway between two and three";
}

TEST (AnalogFilterModels, BiquadSectionsMatchJuceCoefficients)
{
    struct Case
    {
        int mode;
        juce::dsp::IIR::Coefficients<double>::Ptr reference;
    };
    // Q 2, one section; the shelves and peak at +6 dB.
    const double fc = 1500.0, Q = 2.0, six = juce::Decibels::decibelsToGain (6.0);
    using Coefficients = juce::dsp::IIR::Coefficients<double>;
    const Case cases[] = {
        { FilterMode::lowPass, Coefficients::makeLowPass (analogRate, fc, Q) },
        { FilterMode::highPass, Coefficients::makeHighPass (analogRate, fc, Q) },
        { FilterMode::bandPass, Coefficients::makeBandPass (analogRate, fc, Q) },
        { FilterMode::notch, Coefficients::makeNotch (analogRate, fc, Q) },
        { FilterMode::lowShelf, Coefficients::makeLowShelf (analogRate, fc, Q, six) },
        { FilterMode::highShelf, Coefficients::makeHighShelf (analogRate, fc, Q, six) },
        { FilterMode::peak, Coefficients::makePeakFilter (analogRate, fc, Q, six) },
    };
    for (const auto& c : cases)
    {
        BiquadFilter model;
        model.prepare ({ analogRate, 512, 1 });
        model.setFilterMode (c.mode);
        const bool shelf = FilterMode::usesShelfSet (c.mode);
        // In the shelf set the second value is the gain and the third is Q; otherwise the second
        // is Q and the third a gain, here 0 dB. The slope of 12 dB keeps a single section.
        model.setParameters ((float) fc, shelf ? 6.0f : (float) Q, shelf ? (float) Q : 0.0f, 12.0f);
        // The section is read only after a sample has been processed; silence is enough for that.
        model.processSample (0.0f);

        const auto& s = model.getSection();
        // JUCE divides by a0 and leaves it out of the array, so the order is b0, b1, b2, a1, a2
        // and the feedback terms sit at 3 and 4.
        const auto* r = c.reference->getRawCoefficients();
        // 0 dB of output gain: the resonance peak of 6 dB leaves it under the 24 dB ceiling.
        const double t = 1.0;
        SCOPED_TRACE (c.mode);
        // Output gain scales the b terms alone, so these are allowed a wider tolerance than the
        // feedback terms.
        EXPECT_NEAR (s.b0, r[0] * t, 1.0e-4);
        EXPECT_NEAR (s.b1, r[1] * t, 1.0e-4);
        EXPECT_NEAR (s.b2, r[2] * t, 1.0e-4);
        EXPECT_NEAR (s.a1, r[3], 1.0e-9);
        EXPECT_NEAR (s.a2, r[4], 1.0e-9);
    }
}

TEST (AnalogFilterModels, ControlsSpanTheirWholeTravel)
{
    // The biquad's "Gain" is its output gain in dB: a cut as well as a boost.
    for (float gain : { -24.0f, -6.0f, 0.0f, 12.0f })
    {
        auto model = preparedAnalog (FilterType::biquad);
        model->setParameters (5000.0f, 0.5f, gain, 12.0f);
        // 100 Hz is far below the 5 kHz cutoff, and Q 0.5 gives no resonance peak. The filter
        // itself takes off less than 0.01 dB there, so the reading is the output gain.
        EXPECT_NEAR (measuredDb (*model, 100.0), gain, 0.05) << gain;
    }

    // Korg35 drive 0..100 % gives 0.5..20; MultiPeak 0.1..10.
    struct Case
    {
        float percent, korg, multiPeak;
    };
    // Both scales are linear in the percentage. At 6 %, Korg35 gives 0.5 + 0.06 x 19.5 = 1.67 and
    // MultiPeak 0.1 + 0.06 x 9.9 = 0.694.
    for (const Case c : { Case { 0.0f, 0.5f, 0.1f }, Case { 6.0f, 1.67f, 0.694f }, Case { 50.0f, 10.25f, 5.05f }, Case { 100.0f, 20.0f, 10.0f } })
    {
        Korg35Filter korg;
        korg.prepare ({ analogRate, 512, 1 });
        korg.setParameters (1000.0f, 0.707f, c.percent, 12.0f);
        EXPECT_NEAR (korg.getDriveGain(), c.korg, 1.0e-3f) << c.percent;

        MultiPeakFilter peaks;
        peaks.prepare ({ analogRate, 512, 1 });
        peaks.setParameters (1000.0f, 0.707f, c.percent, 12.0f);
        EXPECT_NEAR (peaks.getDrive(), c.multiPeak, 1.0e-3f) << c.percent;
    }

    // The Sallen-Key low shelf lifts the lows by its "Boost"; "Shape" leaves the shelf alone.
    for (float shape : { 0.0f, 100.0f })
    {
        auto model = preparedAnalog (FilterType::sallenKey, FilterMode::lowShelf);
        // In a shelf mode the second value is the boost in dB and the third is the shape, so 12 is
        // not a resonance here.
        model->setParameters (2000.0f, 12.0f, shape, 0.0f);
        auto& sallenKey = dynamic_cast<SallenKeyFilter&> (*model);
        EXPECT_NEAR (sallenKey.getShelfGain(), juce::Decibels::decibelsToGain (12.0f), 1.0e-3f);
        // 3 - 1 / 0.707 is about 1.586. The feedback stays there for both shapes, since in this
        // mode neither value passed sets the resonance.
        EXPECT_NEAR (sallenKey.getFeedback(), 3.0 - 1.0 / 0.707, 1.0e-4) << "resonance 0.707";
        // 50 Hz lies well inside the shelf and gets the whole boost; 18 kHz lies far above it and
        // gets none.
        EXPECT_NEAR (measuredDb (*model, 50.0), 12.0, 0.3) << shape;
        EXPECT_NEAR (measuredDb (*model, 18000.0), 0.0, 0.5) << shape;
    }
}

TEST (AnalogFilterModels, DisplayValuesAtTheCutoff)
{
    // Sallen-Key: k = 3 - 1 / max (res, 0.5), |H (W = 1)| = 1 / (3 - k).
    for (const auto [res, magnitude] : { std::pair { 0.5f, 0.5f }, std::pair { 2.0f, 2.0f } })
    {
        auto model = preparedAnalog (FilterType::sallenKey);
        model->setParameters (1000.0f, res, 0.0f, 50.0f);
        // For res 0.5, k = 3 - 2 = 1 and the magnitude is 1 / 2. For res 2, k = 2.5 and it is 1 /
        // 0.5 = 2.
        EXPECT_NEAR (model->getMagnitudeForFrequency (1000.0f, (float) analogRate), magnitude, 1.0e-3f) << res;
    }

    // Biquad display at 0 Hz: 1 in low-pass and low shelf, 0 otherwise.
    for (int mode : { 1, 2, 3, 4, 5, 6, 7 })
    {
        auto model = preparedAnalog (FilterType::biquad, mode);
        // 0.707 is passed as both the second and the third value, so Q is the same whichever of
        // the two places the mode reads it from.
        model->setParameters (1000.0f, 0.707f, 0.707f, 24.0f);
        EXPECT_EQ (model->getMagnitudeForFrequency (0.0f, (float) analogRate), mode == 1 || mode == 5 ? 1.0f : 0.0f) << mode;
    }

    // Biquad low-pass at Q 10 and four sections: a peak of 80 dB turns the gain into -56 dB.
    auto biquad = preparedAnalog (FilterType::biquad);
    biquad->setParameters (1000.0f, 10.0f, 0.0f, 48.0f);
    // Q 10 is a 20 dB peak per section, and 48 / 12 = 4 sections make 80 dB. Keeping the total
    // under the 24 dB ceiling leaves 24 - 80 = -56.
    EXPECT_NEAR (dynamic_cast<BiquadFilter&> (*biquad).getOutputGainDb(), -56.0f, 1.0e-3f);
}

TEST (AnalogFilterModels, MultiPeakClampsItsUpperResonators)
{
    MultiPeakFilter model;
    model.prepare ({ analogRate, 512, 1 });
    model.setParameters (15000.0f, 0.707f, 0.0f, 12.0f);
    // 0.48 x 44100 = 21168 Hz.
    EXPECT_FLOAT_EQ (model.getResonatorFrequency (0), 15000.0f);
    // The second resonator sits at 1.25 times the cutoff, still below the limit. The third and
    // fourth would lie above it, so both end on the same clamped frequency.
    EXPECT_FLOAT_EQ (model.getResonatorFrequency (1), 18750.0f);
    EXPECT_FLOAT_EQ (model.getResonatorFrequency (2), 21168.0f);
    EXPECT_FLOAT_EQ (model.getResonatorFrequency (3), 21168.0f);
}

TEST (AnalogFilterModels, StableAtEveryParameterExtreme)
{
    // Each position's own extremes, in a normal and a shelf mode, at two rates: noise, then a
    // long silence; no output or state may be a non-number or subnormal.
    for (int type : extremeTypes)
        for (int mode : { FilterMode::lowPass, FilterMode::lowShelf, FilterMode::morphLpBpHp, FilterMode::morphShelfPeakShelf })
            for (double sampleRate : { 44100.0, 192000.0 })
                for (int corner = 0; corner < 16; ++corner)
                {
                    // The morph modes are offered only by the models that support them.
                    if (mode > FilterMode::peak && ! createFilter (type)->supportsMorphModes())
                        continue;
                    // A fresh model for each combination, so that no state carries over from the
                    // previous corner.
                    auto model = preparedAnalog (type, mode, sampleRate);
                    float v[4];
                    for (int i = 0; i < 4; ++i)
                    {
                        const auto info = model->getParameterInfo (i, mode);
                        // Bit i of corner chooses the end for value i, so the 16 corners cover
                        // every combination. Corner 5, binary 0101, puts values 0 and 2 at their
                        // maximum and values 1 and 3 at their minimum.
                        v[i] = (corner >> i) & 1 ? info.maximum : info.minimum;
                    }
                    SCOPED_TRACE ("type " + juce::String (type) + ", mode " + juce::String (mode) + ", " + juce::String (sampleRate) + " Hz, "
                                  + juce::String (v[0]) + ", " + juce::String (v[1]) + ", " + juce::String (v[2]) + ", " + juce::String (v[3]));
                    model->setParameters (v[0], v[1], v[2], v[3]);

                    WhiteNoise noise;
                    int unhealthy = 0;
                    // Half a second of noise. Bad samples are counted instead of asserted one by
                    // one, which keeps a failure to a single message.
                    for (int i = 0; i < (int) (0.5 * sampleRate); ++i)
                        unhealthy += isHealthySample (model->processSample (noise())) ? 0 : 1;
                    EXPECT_EQ (unhealthy, 0) << "under noise";
                    // A bad internal state need not have reached the output yet, so the states are
                    // checked as well as the samples.
                    EXPECT_FALSE (model->hasUnhealthyState()) << "after noise";

                    // Two seconds of silence give decaying states time to sink towards the
                    // subnormal range. The count is not reset, so bad samples from the noise stage
                    // appear in this total too.
                    for (int i = 0; i < (int) (2.0 * sampleRate); ++i)
                        unhealthy += isHealthySample (model->processSample (0.0f)) ? 0 : 1;
                    EXPECT_EQ (unhealthy, 0) << "in the silence after";
                    EXPECT_FALSE (model->hasUnhealthyState()) << "after silence";
                }
}

// The two channels of a ladder pair, run together, against each channel's model run alone on
// the same input: the pair must give exactly those samples and leave the same states, on a
// gentle loop (the pair's own sums), a loud or steep one (each channel's solve), a
// non-number in one channel, and with the two channels at different settings.
TEST (AnalogFilterModels, LadderPairGivesWhatEachChannelGivesAlone)
{
    struct Channel
    {
        // level scales the noise fed to the channel, which runs over -level..level. Values above 1
        // drive the ladder beyond full scale.
        float cutoff, resonance, drive, level;
    };
    struct Case
    {
        const char* name;
        int type;
        Channel left, right;
        // Sample index of the non-number, put into the right channel of the second block; -1 means
        // none.
        int nanAt;
    };
    const Case cases[] = {
        { "gentle", FilterType::ladder, { 8000.0f, 1.0f, 1.0f, 0.25f }, { 8000.0f, 1.0f, 1.0f, 0.25f }, -1 },
        { "gentle modern", FilterType::modernLadder, { 1000.0f, 0.707f, 25.0f, 0.5f }, { 1000.0f, 0.707f, 25.0f, 0.5f }, -1 },
        { "channels apart", FilterType::ladder, { 300.0f, 2.0f, 10.0f, 0.3f }, { 12000.0f, 4.0f, 60.0f, 0.8f }, -1 },
        { "self-oscillating", FilterType::ladder, { 2000.0f, 10.0f, 100.0f, 1.0f }, { 2000.0f, 9.0f, 80.0f, 1.0f }, -1 },
        { "steep loop", FilterType::modernLadder, { 20000.0f, 8.0f, 60.0f, 2.0f }, { 15000.0f, 6.0f, 30.0f, 1.5f }, -1 },
        { "non-number", FilterType::modernLadder, { 1000.0f, 1.0f, 20.0f, 0.5f }, { 1000.0f, 1.0f, 20.0f, 0.5f }, 100 },
        { "non-number vintage", FilterType::ladder, { 1000.0f, 1.0f, 20.0f, 0.5f }, { 1000.0f, 1.0f, 20.0f, 0.5f }, 100 },
    };
    constexpr int blockLength = 256;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Four models of the same type: two run as a pair, two alone. Each has its own state, so
        // neither way of processing can influence the other.
        auto pairLeft = preparedAnalog (c.type), pairRight = preparedAnalog (c.type);
        auto aloneLeft = preparedAnalog (c.type), aloneRight = preparedAnalog (c.type);
        const auto set = [] (FilterTopology& m, const Channel& ch) { m.setParameters (ch.cutoff, ch.resonance, ch.drive, 24.0f); };
        set (*pairLeft, c.left);
        set (*aloneLeft, c.left);
        set (*pairRight, c.right);
        set (*aloneRight, c.right);

        // The fixed seed makes each run repeatable. Left and right draw in turn from one
        // generator, so the channels get different noise even when their settings are equal.
        juce::Random random (53);
        for (int b = 0; b < 4; ++b)
        {
            std::vector<float> left (blockLength), right (blockLength);
            for (int i = 0; i < blockLength; ++i)
            {
                left[(size_t) i] = c.left.level * (random.nextFloat() * 2.0f - 1.0f);
                right[(size_t) i] = c.right.level * (random.nextFloat() * 2.0f - 1.0f);
            }
            // In the second block the non-number meets states already in motion, and the two
            // blocks after it show whether both ways recover alike.
            if (b == 1 && c.nanAt >= 0)
                right.at ((size_t) c.nanAt) = std::numeric_limits<float>::quiet_NaN();
            // Processing is in place, so the lone models need copies. They are taken after the
            // non-number is inserted, so that both ways see the same input.
            auto leftAlone = left, rightAlone = right;

            // The return value is asserted because the comparison below has a meaning only when
            // the pair really was processed.
            ASSERT_TRUE (pairLeft->processPair (*pairRight, left.data(), right.data(), blockLength));
            aloneLeft->processBlock (leftAlone.data(), blockLength);
            aloneRight->processBlock (rightAlone.data(), blockLength);
            for (int i = 0; i < blockLength; ++i)
            {
                // Exact equality, with no tolerance for a different order of sums. A non-number
                // never equals itself, so the outputs must also stay numbers after one has come
                // in.
                ASSERT_EQ (left[(size_t) i], leftAlone[(size_t) i]) << "left, block " << b << ", sample " << i;
                ASSERT_EQ (right[(size_t) i], rightAlone[(size_t) i]) << "right, block " << b << ", sample " << i;
            }
        }
        // The states carry on alike: one more sample each from silence.
        EXPECT_EQ (pairLeft->processSample (0.0f), aloneLeft->processSample (0.0f));
        EXPECT_EQ (pairRight->processSample (0.0f), aloneRight->processSample (0.0f));
    }
}
