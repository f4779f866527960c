/*
 * Checks the two comb models both by the numbers they derive from their settings and by the sound
 * they make. A model is prepared, given its mode and then its four settings; after that a test
 * either reads a getter against a value worked out by hand or feeds samples and measures the
 * ringing. CombResonator takes its pitch from the first setting, AdvancedComb from the fourth. The
 * last test runs twin models side by side, one by blocks and one by samples, and compares them
 * exactly.
 */
#include "dsp/filters/CombResonator.h"
#include "support/SignalMeasure.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

using namespace tamberlo::test;

namespace
{
// The expected tables below, such as the 19845 Hz ceiling, are worked out for this rate, so
// changing it means working them out again.
constexpr double combRate = 44100.0;

// Sets the mode before the caller gives any settings, because the shelf and peak modes read the
// third setting as a boost. The caller still has to call setParameters.
template <typename Model>
std::unique_ptr<Model> preparedComb (int mode = FilterMode::lowPass, double rate = combRate)
{
    auto model = std::make_unique<Model>();
    model->prepare ({ rate, 512, 1 });
    model->setFilterMode (mode);
    return model;
}

/** The frequency of the largest spectral peak of a response between two bounds, in 0.5 Hz steps. */
double peakFrequency (const std::vector<float>& response, double from, double to)
{
    // A level is a magnitude and so at least 0, which lets the first step replace -1. On a tie the
    // lower frequency stays.
    double best = from, bestLevel = -1.0;
    for (double hz = from; hz <= to; hz += 0.5)
    {
        const double level = std::abs (toneAmplitude (response.data(), (int) response.size(), hz, combRate));
        if (level > bestLevel)
        {
            bestLevel = level;
            best = hz;
        }
    }
    return best;
}

// Needs from + count within x and a count above zero, since the sum is divided by it.
double rms (const std::vector<float>& x, size_t from, size_t count)
{
    double sum = 0.0;
    for (size_t i = from; i < from + count; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) count);
}
} // namespace

TEST (CombModels, FactoryMakesBothCombs)
{
    // The cast gives null for any other class, so a wrong type number fails here. The temporary
    // filter lives until the check has been evaluated.
    EXPECT_NE (dynamic_cast<CombResonator*> (createFilter (9).get()), nullptr);
    EXPECT_NE (dynamic_cast<AdvancedComb*> (createFilter (10).get()), nullptr);
    EXPECT_EQ (createFilter (10)->getParameterInfo (3, 1).name, "Tuning");
    EXPECT_EQ (createFilter (10)->getParameterInfo (2, 5).name, "Boost");
    EXPECT_EQ (createFilter (9)->getParameterInfo (3, 1).name, "Brightness");
}

TEST (CombModels, ResonanceTwentyRingsLongAtItsPitch)
{
    auto comb = preparedComb<CombResonator>();
    // Drive 10 % is an input gain of 1; full brightness.
    comb->setParameters (440.0f, 20.0f, 10.0f, 100.0f);
    EXPECT_NEAR (comb->getFeedback(), 0.999f, 1.0e-6f);

    // Three seconds leave room for the late window, which ends at 2.1 s.
    std::vector<float> response ((size_t) (3.0 * combRate));
    for (size_t i = 0; i < response.size(); ++i)
        response[i] = comb->processSample (i == 0 ? 0.1f : 0.0f);

    // The first peak of the comb is its fundamental.
    const std::vector<float> firstSecond (response.begin(), response.begin() + (long) combRate);
    // The upper bound of 660 Hz keeps the comb's second peak, near 880 Hz, out of the search.
    EXPECT_NEAR (peakFrequency (firstSecond, 100.0, 660.0), 440.0, 0.02 * 440.0);

    // RT60 above 2 s: 2 s after the start the ringing is less than 60 dB down.
    const size_t window = (size_t) (0.1 * combRate);
    const double start = rms (response, 0, window), later = rms (response, (size_t) (2.0 * combRate), window);
    // In 2 s the sound goes round the loop about 880 times; a feedback of 0.999 alone costs some
    // 7.6 dB over that, and the damping takes a little more. A model that fell silent would give
    // minus infinity and fail.
    EXPECT_GT (20.0 * std::log10 (later / start), -60.0);

    auto none = preparedComb<CombResonator>();
    none->setParameters (440.0f, 0.1f, 10.0f, 100.0f);
    // The lowest resonance must give exactly zero feedback, hence no tolerance.
    EXPECT_EQ (none->getFeedback(), 0.0f);
}

TEST (CombModels, PitchIsClampedAndTuned)
{
    auto comb = preparedComb<CombResonator>();
    comb->setParameters (20000.0f, 1.0f, 50.0f, 100.0f);
    EXPECT_NEAR (comb->getPitch(), 19845.0f, 0.01f); // 0.45 x 44100
    comb->setParameters (5.0f, 1.0f, 50.0f, 100.0f);
    EXPECT_EQ (comb->getPitch(), 20.0f);

    // Tuning 0..10 spans MIDI notes 24..108 whatever the cutoff: 440 x 2^((note - 69) / 12).
    const struct
    {
        // Each unit of tuning is 8.4 semitones: 1 gives note 32.4, about 53.1 Hz.
        float tuning, hz;
    } tunings[] = { { 0.0f, 32.70f }, { 1.0f, 53.11f }, { 10.0f, 4186.0f } };
    for (const auto& t : tunings)
        for (float cutoff : { 200.0f, 5000.0f })
        {
            auto metallic = preparedComb<AdvancedComb>();
            metallic->setParameters (cutoff, 66.0f, 1.0f, t.tuning);
            EXPECT_NEAR (metallic->getPitch(), t.hz, 0.002f * t.hz) << t.tuning;
        }
}

TEST (CombModels, GlideKeepsTheRingingAndAJumpClearsIt)
{
    const struct
    {
        // From 440 Hz these are moves of about +2.3, -4.5, +13.6 and -9.1 percent, so the limit
        // between a glide and a jump lies somewhere between the second and the last.
        float to;
        bool keeps;
    } cases[] = { { 450.0f, true }, { 420.0f, true }, { 500.0f, false }, { 400.0f, false } };
    for (const auto& c : cases)
    {
        auto comb = preparedComb<CombResonator>();
        comb->setParameters (440.0f, 20.0f, 10.0f, 100.0f);
        for (int i = 0; i < 4410; ++i)
            comb->processSample (i == 0 ? 0.5f : 0.0f);
        comb->setParameters (c.to, 20.0f, 10.0f, 100.0f);
        double energy = 0.0;
        // The input is silent, so only what the loop still holds can sound. 441 samples cover at
        // least four periods at each of the new pitches, and the sum is of absolute values, not
        // squares.
        for (int i = 0; i < 441; ++i)
            energy += std::abs (comb->processSample (0.0f));
        if (c.keeps)
            EXPECT_GT (energy, 1.0) << c.to;
        else
            EXPECT_LT (energy, 1.0e-3) << c.to;
    }
}

TEST (CombModels, PercentagesSpanTheirWholeTravel)
{
    auto comb = preparedComb<CombResonator>();
    const struct
    {
        // Gain is a tenth of the percentage with a floor of 0.1. Brightness runs logarithmically
        // from 20 Hz towards 20 kHz: half-way is 20 x sqrt(1000) = 632.46 Hz, and the top stops at
        // 0.45 x 44100.
        float percent, gain, brightnessHz;
    } cases[] = { { 0.0f, 0.1f, 20.0f }, { 50.0f, 5.0f, 632.46f }, { 100.0f, 10.0f, 19845.0f } };
    for (const auto& c : cases)
    {
        comb->setParameters (440.0f, 1.0f, c.percent, c.percent);
        EXPECT_NEAR (comb->getInputGain(), c.gain, 1.0e-4f) << c.percent;
        // r = w / (w + 1) with w = 2 pi m / rate.
        const float w = 2.0f * juce::MathConstants<float>::pi * c.brightnessHz / (float) combRate;
        EXPECT_NEAR (comb->getDampingCoefficient(), w / (w + 1.0f), 1.0e-4f) << c.percent;
    }
}

TEST (CombModels, MetallicFeedbackIsCappedByItsDamping)
{
    const struct
    {
        // The rows fit 0.99 x (tone / 100)^3, where a shape of 4 divides the result by 4 and one
        // of 0.5 leaves it whole: 0.99 / 4 = 0.2475, and half tone gives 0.99 x 0.125.
        float tone, shape, feedback;
    } cases[] = { { 100.0f, 0.5f, 0.99f }, { 100.0f, 4.0f, 0.2475f }, { 50.0f, 0.5f, 0.99f * 0.125f }, { 0.0f, 1.0f, 0.0f } };
    for (const auto& c : cases)
    {
        auto metallic = preparedComb<AdvancedComb>();
        metallic->setParameters (1000.0f, c.tone, c.shape, 1.0f);
        EXPECT_NEAR (metallic->getLimitedFeedback(), c.feedback, 1.0e-5f) << c.tone << ", " << c.shape;
    }

    // In the shelf modes the damping stays positive at every boost, and the loop with it.
    for (int mode : { FilterMode::lowShelf, FilterMode::highShelf, FilterMode::peak })
        for (float boost : { -24.0f, -6.0f, 0.0f, 6.0f, 24.0f })
        {
            auto metallic = preparedComb<AdvancedComb> (mode);
            metallic->setParameters (1000.0f, 100.0f, boost, 5.0f);
            // A boost can be negative, so it must be converted before it serves as damping.
            EXPECT_GT (metallic->getDamping(), 0.0f);
            EXPECT_LT (metallic->getLimitedFeedback(), 1.0f);
            WhiteNoise noise;
            float peak = 0.0f;
            for (int i = 0; i < 44100; ++i)
                peak = std::max (peak, std::abs (metallic->processSample (0.5f * noise())));
            // The loop is clamped to 2 before the DC blocker, which may overshoot a little.
            EXPECT_LE (peak, 3.0f) << mode << ", " << boost;
        }
}

TEST (CombModels, MetallicHearsOnlyItsLoop)
{
    auto metallic = preparedComb<AdvancedComb>();
    metallic->setParameters (1000.0f, 66.0f, 1.0f, 5.0f);
    // The loop's delay is tens of samples: its first output samples carry no dry input.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (metallic->processSample (0.5f), 0.0f) << i;
    for (int i = 0; i < 44100; ++i)
        metallic->processSample (0.5f * (float) std::sin (i * 0.1));
    float tail = 0.0f;
    // The tail is overwritten on each pass and ends as the last sample of four silent seconds, so
    // the loop must have died away by then.
    for (int i = 0; i < 4 * 44100; ++i)
        tail = std::abs (metallic->processSample (0.0f));
    EXPECT_LT (tail, 1.0e-6f);
}

TEST (CombModels, ResponseCurveShowsTheCombPeaks)
{
    auto comb = preparedComb<CombResonator>();
    // 441 Hz gives a period of exactly 100 samples at this rate, and 661.5 Hz is one and a half
    // times the pitch.
    comb->setParameters (441.0f, 10.0f, 10.0f, 100.0f);
    // At the pitch the comb term is 1 / (1 - fb), half-way between its peaks 1 / (1 + fb).
    const float atPitch = comb->getMagnitudeForFrequency (441.0f, (float) combRate);
    const float between = comb->getMagnitudeForFrequency (661.5f, (float) combRate);
    const float fb = comb->getFeedback();
    EXPECT_NEAR (atPitch, 1.0f / (1.0f - fb), 0.02f / (1.0f - fb));
    EXPECT_NEAR (between, 1.0f / (1.0f + fb), 0.02f);
    // A rate of zero gives the neutral gain of 1 instead of a division by zero.
    EXPECT_EQ (comb->getMagnitudeForFrequency (441.0f, 0.0f), 1.0f);
}

// A pitch that is no number leaves the delay where it was, on the block step as on the sample
// step: the two give the same samples, and no read leaves the line.
TEST (CombModels, ANonNumberPitchKeepsTheDelayOnBothPaths)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::unique_ptr<FilterTopology> block, perSample;
        // The second set differs only in the setting that carries the pitch: the cutoff for one
        // model, the tuning for the other.
        std::array<float, 4> settings, withoutPitch;
    };
    Case cases[] = {
        { "comb", preparedComb<CombResonator>(), preparedComb<CombResonator>(), { 440.0f, 10.0f, 10.0f, 80.0f }, { nan, 10.0f, 10.0f, 80.0f } },
        { "metallic", preparedComb<AdvancedComb>(), preparedComb<AdvancedComb>(), { 1000.0f, 80.0f, 1.0f, 5.0f }, { 1000.0f, 80.0f, 1.0f, nan } },
    };
    // Taken by reference because a case owns its models and cannot be copied.
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Random random (17);
        for (int b = 0; b < 3; ++b)
        {
            // The first block establishes a valid delay for the later two to keep; the third
            // starts from state left by a block that already had the bad pitch.
            const auto& s = b == 0 ? c.settings : c.withoutPitch;
            for (auto* model : { c.block.get(), c.perSample.get() })
                model->setParameters (s[0], s[1], s[2], s[3]);

            std::vector<float> viaBlock (256);
            for (auto& x : viaBlock)
                x = 0.5f * (random.nextFloat() * 2.0f - 1.0f);
            // Copied before processBlock overwrites the noise in place, so both paths get the same
            // input.
            auto viaSamples = viaBlock;
            c.block->processBlock (viaBlock.data(), (int) viaBlock.size());
            for (auto& x : viaSamples)
                x = c.perSample->processSample (x);
            for (size_t i = 0; i < viaBlock.size(); ++i)
            {
                ASSERT_TRUE (std::isfinite (viaBlock[i])) << "block " << b << ", sample " << i;
                // Compared without tolerance: a change to the arithmetic of one path has to be
                // made in the other as well.
                ASSERT_EQ (viaBlock[i], viaSamples[i]) << "block " << b << ", sample " << i;
            }
        }
    }
}
