/*
 * Checks the shaping models from three sides: the values they derive from their controls, the gain
 * measured by running sines through processSample, and the curve from getMagnitudeForFrequency.
 * preparedShaping makes a model ready, setParameters must follow it, and the two gain helpers then
 * read sound and curve in decibels so they can be compared. Where the curve leaves something out,
 * such as the metamorph's drive, that control is set to 0.
 */
#include "dsp/filters/FormantFilter.h"
#include "dsp/filters/MirrorSVF.h"
#include "dsp/filters/MorphFilter.h"
#include "dsp/filters/UnifiedSVF.h"
#include "support/SignalMeasure.h"

#include <gtest/gtest.h>

using namespace tamberlo::test;

namespace
{
constexpr double shapingRate = 44100.0;

// The mode goes in before the parameters because it decides how they are read: shelf modes take
// the second control as a boost in dB, a low-pass as resonance. The caller still has to call
// setParameters.
std::unique_ptr<FilterTopology> preparedShaping (int type, int mode = FilterMode::lowPass)
{
    auto model = createFilter (type);
    model->prepare ({ shapingRate, 512, 1 });
    model->setFilterMode (mode);
    model->resetControlCounter();
    return model;
}

double shapingGainDb (FilterTopology& model, double hz)
{
    // Clears the state left by the previous measurement so its tail cannot leak into this one. The
    // parameters survive, so one setting can be measured at several frequencies.
    model.reset();
    return measureSineGainDb ([&] (float x)
                              { return model.processSample (x); },
                              hz, shapingRate);
}

double shapingCurveDb (FilterTopology& model, double hz)
{
    // A floor of -300 dB replaces JUCE's usual -100, so deep stop bands keep their true depth.
    return juce::Decibels::gainToDecibels ((double) model.getMagnitudeForFrequency ((float) hz, (float) shapingRate), -300.0);
}
} // namespace

TEST (ShapingFilterModels, FactoryMakesEachModelAndOnlyTheMorphsMorph)
{
    EXPECT_NE (dynamic_cast<UnifiedSVF*> (createFilter (3).get()), nullptr);
    EXPECT_NE (dynamic_cast<MetamorphFilter*> (createFilter (14).get()), nullptr);
    EXPECT_NE (dynamic_cast<FormantFilter*> (createFilter (15).get()), nullptr);
    EXPECT_NE (dynamic_cast<MirrorSVF*> (createFilter (16).get()), nullptr);
    EXPECT_NE (dynamic_cast<SkewedMirror*> (createFilter (17).get()), nullptr);
    EXPECT_NE (dynamic_cast<MorphFilter*> (createFilter (18).get()), nullptr);

    for (int type = 0; type < FilterType::numTypes; ++type)
    {
        auto model = createFilter (type);
        EXPECT_EQ (model->supportsMorphModes(), type == 14 || type == 18) << type;
        model->prepare ({ shapingRate, 512, 1 });
        model->setParameters (1000.0f, 0.707f, 50.0f, 24.0f);
        // The second argument is the sample rate. At 0 each model must answer unity, not the NaN
        // or infinity that dividing by the rate could give.
        EXPECT_EQ (model->getMagnitudeForFrequency (1000.0f, 0.0f), 1.0f) << type;
    }
    EXPECT_EQ (createFilter (18)->getParameterInfo (2, 11).name, "Morph");
    EXPECT_EQ (createFilter (16)->getParameterInfo (2, 1).name, "Center");
    EXPECT_EQ (createFilter (14)->getParameterInfo (2, 1).name, "Drive");
}

TEST (ShapingFilterModels, MorphMixTableAcrossTheTravel)
{
    // Mode 9 follows cos^2 (m pi / 2): LP c^2, BP 4 c^2 (1 - c^2), HP 1 - c^2; mode 10 LP
    // 2m and HP 2 - 2m, each at most 1; mode 11 walks LS -> peak -> HS over an input of 1.
    struct Row
    {
        int mode;
        float morph;
        double input, lp, bp, hp, ls, peak, hs;
    };
    // For mode 9 at 25 %, c^2 = cos^2 (pi / 8) = 0.853553, the band-pass is 4 x 0.853553 x
    // 0.146447 = 0.5 and the high-pass the remaining 0.146447.
    const Row rows[] = {
        { 9, 0.0f, 0, 1, 0, 0, 0, 0, 0 },
        { 9, 25.0f, 0, 0.853553, 0.5, 0.146447, 0, 0, 0 },
        { 9, 50.0f, 0, 0.5, 1, 0.5, 0, 0, 0 },
        { 9, 75.0f, 0, 0.146447, 0.5, 0.853553, 0, 0, 0 },
        { 9, 100.0f, 0, 0, 0, 1, 0, 0, 0 },
        { 10, 0.0f, 0, 0, 0, 1, 0, 0, 0 },
        { 10, 25.0f, 0, 0.5, 0, 1, 0, 0, 0 },
        { 10, 50.0f, 0, 1, 0, 1, 0, 0, 0 },
        { 10, 75.0f, 0, 1, 0, 0.5, 0, 0, 0 },
        { 10, 100.0f, 0, 1, 0, 0, 0, 0, 0 },
        { 11, 0.0f, 1, 0, 0, 0, 1, 0, 0 },
        { 11, 25.0f, 1, 0, 0, 0, 0.5, 0.5, 0 },
        { 11, 50.0f, 1, 0, 0, 0, 0, 1, 0 },
        { 11, 75.0f, 1, 0, 0, 0, 0, 0.5, 0.5 },
        { 11, 100.0f, 1, 0, 0, 0, 0, 0, 1 },
    };
    for (const auto& r : rows)
    {
        auto morph = preparedShaping (FilterType::morph, r.mode);
        morph->setParameters (1000.0f, 0.707f, r.morph, 12.0f);
        // The order must be that of the modeMix entries, input first and high shelf last, as the
        // loop below compares by index.
        const double expected[] = { r.input, r.lp, r.bp, r.hp, r.ls, r.peak, r.hs };
        // The cosine's series leaves at most 2e-4 on the band-pass at 75 %.
        const double tolerance = r.mode == 9 && r.morph == 75.0f ? 2.5e-4 : 1.0e-4;
        for (int i = 0; i < FilterTopology::numMixEntries; ++i)
            EXPECT_NEAR (morph->modeMix[i], expected[i], tolerance) << "mode " << r.mode << ", " << r.morph << " %, entry " << i;
    }

    auto full = preparedShaping (FilterType::morph, 9);
    full->setParameters (1000.0f, 0.707f, 100.0f, 12.0f);
    // A tighter limit than the table's 1e-4: at full travel the low-pass may leak less than 1e-5,
    // which is -100 dB.
    EXPECT_LT (full->modeMix[FilterTopology::mixLowPass], 1.0e-5);
}

TEST (ShapingFilterModels, MorphLpNotchHpEndsAreHighAndLowPass)
{
    for (int type : { FilterType::morph, FilterType::metamorph })
    {
        auto model = preparedShaping (type, FilterMode::morphLpNotchHp);
        // The metamorph takes its amount from the cutoff: 100 Hz is 0, 5 kHz is 1.
        const float lowCutoff = type == FilterType::morph ? 1000.0f : 100.0f;
        // Amount 0 is the high-pass end in this mode, while mode 9 starts at its low-pass end. A
        // 12 dB slope gives about -40 dB a decade below the cutoff, so -30 leaves room.
        model->setParameters (lowCutoff, 0.707f, 0.0f, 12.0f);
        EXPECT_LT (shapingGainDb (*model, lowCutoff / 10.0), -30.0) << type;
        EXPECT_NEAR (shapingGainDb (*model, lowCutoff * 10.0), 0.0, 0.5) << type;

        const float highCutoff = type == FilterType::morph ? 1000.0f : 5000.0f;
        model->resetControlCounter();
        // The morph's third control is the amount; the metamorph's is its drive, left at 0.
        model->setParameters (highCutoff, 0.707f, type == FilterType::morph ? 100.0f : 0.0f, 12.0f);
        EXPECT_NEAR (shapingGainDb (*model, highCutoff / 10.0), 0.0, 0.5) << type;
        // Two octaves above the cutoff a 12 dB slope is down about 24 dB. The metamorph's 4 x 5000
        // Hz is 20 kHz, still below Nyquist at 22.05 kHz.
        EXPECT_LT (shapingGainDb (*model, std::min (highCutoff * 4.0, 20000.0)), -20.0) << type;
    }
}

TEST (ShapingFilterModels, MetamorphMorphFollowsTheCutoff)
{
    const struct
    {
        float hz, amount;
    } cases[] = { { 20.0f, 0.0f }, { 140.0f, 0.0f }, { 800.0f, 0.5f }, { 3700.0f, 1.0f }, { 20000.0f, 1.0f } };
    for (const auto& c : cases)
    {
        MetamorphFilter model;
        model.prepare ({ shapingRate, 512, 1 });
        model.setFilterMode (FilterMode::morphLpBpHp);
        model.setParameters (c.hz, 0.707f, 0.0f, 12.0f);
        EXPECT_NEAR (model.getMorphAmount(), c.amount, 2.0e-3f) << c.hz;
    }
    // The edges of the pure ends: about 149 Hz and 3.6 kHz.
    EXPECT_GT (2.0f * (MetamorphFilter::melPosition (160.0f) - 0.25f), 0.0f);
    // The amount is 2 x (position - 0.25), held to 0..1: position 0.25 gives 0, 0.5 gives 0.5 and
    // 0.75 gives 1. Testing the unlimited formula just inside each edge shows that the morph has
    // already started at 160 Hz and is not yet finished at 3.5 kHz.
    EXPECT_LT (2.0f * (MetamorphFilter::melPosition (3500.0f) - 0.25f), 1.0f);

    MetamorphFilter model;
    model.prepare ({ shapingRate, 512, 1 });
    model.setFilterMode (FilterMode::morphLpBpHp);
    // 800 Hz is the middle of the travel, so the mix must equal the 50 % row of mode 9 in the
    // table above.
    model.setParameters (800.0f, 0.707f, 0.0f, 12.0f);
    // Within the mel table's linear interpolation.
    EXPECT_NEAR (model.modeMix[FilterTopology::mixLowPass], 0.5, 2.5e-4);
    EXPECT_NEAR (model.modeMix[FilterTopology::mixBandPass], 1.0, 2.5e-4);
    EXPECT_NEAR (model.modeMix[FilterTopology::mixHighPass], 0.5, 2.5e-4);

    // Drive 0 bypasses the drive stage; drive 100 replaces the input by S (4x) / S (4).
    model.setFilterMode (FilterMode::lowPass);
    model.setParameters (20000.0f, 0.707f, 100.0f, 12.0f);
    EXPECT_FLOAT_EQ (model.getDriveMix(), 1.0f);
    model.setParameters (20000.0f, 0.707f, 0.0f, 12.0f);
    EXPECT_FLOAT_EQ (model.getDriveMix(), 0.0f);
}

TEST (ShapingFilterModels, MorphModelsFollowTheirCurve)
{
    for (int type : { FilterType::morph, FilterType::metamorph })
        for (int mode : { FilterMode::lowPass, FilterMode::morphLpBpHp, FilterMode::morphLpNotchHp, FilterMode::morphShelfPeakShelf })
        {
            auto model = preparedShaping (type, mode);
            // The metamorph's drive is not in its curve: drive 0 there.
            model->setParameters (800.0f, FilterMode::usesShelfSet (mode) ? 6.0f : 0.707f, type == FilterType::morph ? 40.0f : 0.0f, 24.0f);
            for (double hz : { 100.0, 400.0, 2000.0, 6000.0 })
                EXPECT_NEAR (shapingGainDb (*model, hz), shapingCurveDb (*model, hz), 1.0) << type << ", mode " << mode << ", " << hz;
        }
}

TEST (ShapingFilterModels, FormantCutoffScalesAndControlsSpanTheirTravel)
{
    FormantFilter model;
    model.prepare ({ shapingRate, 512, 1 });
    model.setParameters (1000.0f, 5.0f, 100.0f, 12.0f);
    float atOneKilohertz[FormantFilter::numFormants];
    for (int k = 0; k < FormantFilter::numFormants; ++k)
        atOneKilohertz[k] = model.getFormantFrequency (k);
    const double firstPeak = shapingGainDb (model, atOneKilohertz[0]);

    model.setParameters (2000.0f, 5.0f, 100.0f, 12.0f);
    for (int k = 0; k < FormantFilter::numFormants; ++k)
        EXPECT_FLOAT_EQ (model.getFormantFrequency (k), 2.0f * atOneKilohertz[k]) << k;
    // The first formant sounds at its doubled place as loud as before.
    EXPECT_NEAR (shapingGainDb (model, 2.0 * atOneKilohertz[0]), firstPeak, 1.0);
    // Formants scale by cutoff / 1000. At 50 Hz that would be 0.05, but the limit of 0.1 holds, so
    // the first one, 700 Hz at a cutoff of 1 kHz, lands at 70 Hz and not 35.
    model.setParameters (50.0f, 5.0f, 100.0f, 12.0f);
    EXPECT_NEAR (model.getFormantFrequency (0), 70.0f, 1.0e-3f); // scale limited to 0.1

    // The slope control's 12..96 walks the vowels 0..4, the drive's 0..100 % the gain 0..10.
    const struct
    {
        float fourth, vowel, drive, gain;
    } cases[] = { { 12.0f, 0.0f, 0.0f, 0.0f }, { 33.0f, 1.0f, 1.0f, 0.1f }, { 54.0f, 2.0f, 50.0f, 5.0f }, { 96.0f, 4.0f, 100.0f, 10.0f } };
    for (const auto& c : cases)
    {
        model.setParameters (1000.0f, 5.0f, c.drive, c.fourth);
        // One vowel takes 21 of the control: (33 - 12) / 21 = 1 and (96 - 12) / 21 = 4. The gain
        // is the drive over ten, so 1 % gives 0.1.
        EXPECT_NEAR (model.getVowelPosition(), c.vowel, 1.0e-4f) << c.fourth;
        EXPECT_NEAR (model.getOutputGain(), c.gain, 1.0e-4f) << c.drive;
    }
    // At 54 the vowel position is 2, so nothing of a neighbouring vowel is blended in and the
    // first formant can be compared exactly.
    model.setParameters (1000.0f, 5.0f, 0.0f, 54.0f);
    EXPECT_EQ (model.getFormantFrequency (0), 400.0f);
    float loudest = 0.0f;
    WhiteNoise noise;
    for (int i = 0; i < 4410; ++i)
        loudest = std::max (loudest, std::abs (model.processSample (noise())));
    EXPECT_EQ (loudest, 0.0f) << "0 % is silent";
}

TEST (ShapingFilterModels, MirrorNotchesAtTheMirrorPoint)
{
    // At 44.1 kHz the axis top is 20 kHz, so a centre of 50 % mirrors about 800 Hz.
    auto model = preparedShaping (FilterType::mirror);
    // Cutoff and mirrored cutoff coincide at 800 Hz, and the sound there nearly cancels although
    // the mode is low-pass. Well away from that point the signal passes at unity.
    model->setParameters (800.0f, 10.0f, 50.0f, 12.0f);
    EXPECT_NEAR (dynamic_cast<MirrorSVF&> (*model).getMirroredCutoff(), 800.0f, 1.0f);
    EXPECT_LT (shapingGainDb (*model, 800.0), -20.0);
    EXPECT_NEAR (shapingGainDb (*model, 100.0), 0.0, 0.5);
    EXPECT_NEAR (shapingGainDb (*model, 6000.0), 0.0, 0.5);

    // Notch depth 1 - 10^(-0.12 x resonance).
    auto notch = preparedShaping (FilterType::mirror, FilterMode::notch);
    // For 0.707, 10^(-0.0848) = 0.823 leaves a depth of 0.177; for 10, 10^(-1.2) = 0.063 leaves
    // 0.937.
    for (const auto& c : { std::pair { 0.707f, 0.177f }, std::pair { 10.0f, 0.937f } })
    {
        notch->setParameters (800.0f, c.first, 50.0f, 12.0f);
        EXPECT_NEAR (dynamic_cast<MirrorSVF&> (*notch).getMixGain(), c.second, 1.0e-3f);
    }
}

TEST (ShapingFilterModels, MirrorsFollowTheirCurve)
{
    for (int type : { FilterType::mirror, FilterType::skewedMirror })
        for (int mode : { FilterMode::lowPass, FilterMode::highPass, FilterMode::bandPass, FilterMode::notch,
                          FilterMode::lowShelf, FilterMode::highShelf, FilterMode::peak })
            for (float cutoff : { 300.0f, 3000.0f })
            {
                auto model = preparedShaping (type, mode);
                // A slope of 30 lies between multiples of 12, so sound and curve also have to
                // agree on in-between slopes.
                model->setParameters (cutoff, FilterMode::usesShelfSet (mode) ? 9.0f : 1.0f, 40.0f, 30.0f);
                for (double hz : { 60.0, 500.0, 1500.0, 8000.0 })
                {
                    const double curve = shapingCurveDb (*model, hz);
                    // Below -40 dB little signal is left and a tiny absolute error is a large one
                    // in decibels, so only the louder points are compared.
                    if (curve > -40.0)
                        EXPECT_NEAR (shapingGainDb (*model, hz), curve, 1.0) << type << ", mode " << mode << ", " << cutoff << " Hz, " << hz;
                }
            }

    // The skewed mirror hears only branch A with the cutoff at the bottom of the axis.
    auto skewed = preparedShaping (FilterType::skewedMirror);
    skewed->setParameters (20.0f, 0.707f, 50.0f, 12.0f);
    EXPECT_LT (shapingGainDb (*skewed, 2000.0), -40.0);
}

TEST (ShapingFilterModels, UnifiedFeedbackStaysBelowUnityLoopGain)
{
    // Slopes 24..48 with any drive ran the loop past unity; a -6 dBFS input must stay bounded.
    for (int mode : { FilterMode::lowPass, FilterMode::highPass, FilterMode::bandPass, FilterMode::notch })
        for (float slope : { 24.0f, 36.0f, 48.0f })
            for (float drive : { 1.0f, 100.0f })
                for (float resonance : { 0.01f, 0.707f, 10.0f })
                    for (float cutoff : { 20.0f, 1000.0f, 20000.0f })
                    {
                        // A fresh model for each of the 216 combinations keeps one runaway from
                        // spoiling the next. Each gets one second of noise, which gives a loop
                        // gain slightly above 1 time to grow.
                        auto model = preparedShaping (FilterType::unified, mode);
                        model->setParameters (cutoff, resonance, drive, slope);
                        WhiteNoise noise;
                        float peak = 0.0f;
                        for (int i = 0; i < 44100; ++i)
                            peak = std::max (peak, std::abs (model->processSample (0.5f * noise())));
                        EXPECT_LT (juce::Decibels::gainToDecibels (peak), 24.0f)
                            << "mode " << mode << ", slope " << slope << ", drive " << drive << ", res " << resonance << ", " << cutoff << " Hz";
                        // std::max drops a NaN sample here, because comparing with it is false, so
                        // peak alone could look fine after the filter broke. The model's state is
                        // therefore checked as well.
                        EXPECT_FALSE (model->hasUnhealthyState());
                    }

    // The drive's travel spans the gain 0.5..20: 0 % gives fb 0.2 at one stage.
    UnifiedSVF model;
    model.prepare ({ shapingRate, 512, 1 });
    const struct
    {
        float drive, gain;
    } cases[] = { { 0.0f, 0.5f }, { 50.0f, 10.25f }, { 100.0f, 20.0f } };
    for (const auto& c : cases)
    {
        model.setParameters (1000.0f, 0.707f, c.drive, 12.0f);
        // The gain is linear over the travel: 0.5 + 19.5 x drive / 100, so 50 % gives 10.25.
        EXPECT_NEAR (model.getGain(), c.gain, 1.0e-4f) << c.drive;
    }
    model.setParameters (1000.0f, 0.707f, 0.0f, 12.0f);
    EXPECT_NEAR (model.getFeedback(), 0.2f, 1.0e-6f);
}

TEST (ShapingFilterModels, UnifiedLowPassFollowsItsCurveAtOneStage)
{
    auto model = preparedShaping (FilterType::unified);
    model->setParameters (1000.0f, 0.707f, 0.0f, 12.0f);
    // One stage with damping k sounds; the curve draws 2k: both pass and stop alike far out.
    EXPECT_NEAR (shapingGainDb (*model, 100.0), shapingCurveDb (*model, 100.0), 0.5);
    // At the cutoff, damping k and 2k differ by about 6 dB, so only points a decade away on either
    // side are compared.
    EXPECT_NEAR (shapingGainDb (*model, 10000.0), shapingCurveDb (*model, 10000.0), 1.5);

    // Shelf gain from "Boost" in dB, within 0.1..20.
    auto shelf = preparedShaping (FilterType::unified, FilterMode::lowShelf);
    shelf->setParameters (1000.0f, 12.0f, 0.0f, 12.0f);
    EXPECT_NEAR (dynamic_cast<UnifiedSVF&> (*shelf).getGain(), 3.981f, 1.0e-3f);
    EXPECT_NEAR (shapingGainDb (*shelf, 50.0), 12.0, 0.5);
    // -24 dB would be a gain of 0.063, below the lower limit, so it stops at 0.1, which is -20 dB.
    shelf->setParameters (1000.0f, -24.0f, 0.0f, 12.0f);
    EXPECT_FLOAT_EQ (dynamic_cast<UnifiedSVF&> (*shelf).getGain(), 0.1f);
}
