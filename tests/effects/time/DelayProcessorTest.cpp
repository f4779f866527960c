/*
 * Checks the delay effect by sending impulses, sines, noise and NaN through it and reading where
 * the echoes land and how loud they are. Most tests use a rig that owns a fake transport and a
 * prepared effect in a plain state: wet at 0 dB, dry at -80 dB, no feedback and, unless asked for,
 * no filters. Its run function keeps the effect's contents from call to call and moves the
 * transport on after each block. Echo times are fractions of a measure, so tempo, meter and sample
 * rate together fix the expected sample positions. The remaining tests build the effect alone, for
 * its parameter list, saved state and filter names.
 */
#include "effects/time/DelayProcessor.h"
#include "effects/time/TimeEffectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace tamberlo::test;

namespace
{
constexpr int delayBlock = 512;
// Positions in the effect's parameter list, where 0 is the plugin's own enable switch. Tap 1's
// time, for example, is 3 + 9 * 1 + 2 = 14.
enum DelayIndex
{
    wetIndex = 1,
    dryIndex = 2,
    firstTapIndex = 3,
    tapStride = 9
};
// Places within a tap's nine parameters. The four after pan, 5 to 8, belong to the filter and have
// no name here.
enum TapOffset
{
    gainAt = 0,
    feedbackAt,
    timeAt,
    offsetAt,
    panAt
};

struct DelayRig
{
    explicit DelayRig (bool filtersOn = false, double rate = effectRate, double bpm = 120.0, int numerator = 4)
        : transport (bpm, numerator)
    {
        // The rate goes to the shared transport before the effect is made and prepared, so both
        // work at the same rate. The destructor puts it back.
        transport.shared->setHostSampleRate ((float) rate);
        delay = makeTimeEffect<DelayProcessor>();
        prepareEffect (*delay, delayBlock, rate);
        for (int i = 0; i < DelayProcessor::numTaps; ++i)
        {
            delay->getTap (i).getEnabledParam().setRealValue (filtersOn ? 1.0f : 0.0f);
            // Gain is in decibels, so 0 leaves the tap at full level. Pan, time and offset keep
            // their defaults, which the echo positions in the tests count on.
            tap (i, gainAt).setRealValue (0.0f);
            tap (i, feedbackAt).setRealValue (0.0f);
        }
        param (wetIndex).setRealValue (0.0f);
        // Quiet but not promised to be silent, so tests that look for silence start at sample 1,
        // past the dry impulse.
        param (dryIndex).setRealValue (-80.0f);
    }

    // The shared transport can be seen by later tests, so a rig run at 192000 Hz must not leave
    // its rate behind.
    ~DelayRig() { transport.shared->setHostSampleRate ((float) effectRate); }

    MidiParam& param (int index) { return *delay->getParam (index); }
    MidiParam& tap (int t, int what) { return param (firstTapIndex + tapStride * t + what); }

    /** Runs an input (an impulse at 0 unless given) for so many samples; returns both channels. */
    std::vector<std::vector<float>> run (int numSamples, const std::function<float (int)>& input = {})
    {
        std::vector<std::vector<float>> out (2);
        juce::AudioBuffer<float> buffer (2, delayBlock);
        juce::MidiBuffer midi;
        // Whole blocks only, so the length is rounded up: 50000 samples become 98 blocks, or
        // 50176.
        for (int start = 0; start < numSamples; start += delayBlock)
        {
            for (int i = 0; i < delayBlock; ++i)
            {
                // The index starts at 0 in every call. A second run without an input sends a new
                // impulse into a line that still holds the first run's sound.
                const auto v = input ? input (start + i) : (start + i == 0 ? 1.0f : 0.0f);
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }
            delay->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                out[(size_t) ch].insert (out[(size_t) ch].end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + delayBlock);
            transport.advance (delayBlock);
        }
        return out;
    }

    // Declared before the effect, so it is destroyed after it.
    FakeTransport transport;
    std::unique_ptr<DelayProcessor> delay;
};

// Looks from `from` up to but not including `to`. The first of equal peaks wins, and a silent or
// empty range gives `from`.
int peakIndex (const std::vector<float>& x, int from, int to)
{
    int best = from;
    for (int i = from; i < to; ++i)
        if (std::abs (x[(size_t) i]) > std::abs (x[(size_t) best]))
            best = i;
    return best;
}

double energy (const std::vector<float>& x, int from, int to)
{
    double e = 0.0;
    for (int i = from; i < to; ++i)
        e += (double) x[(size_t) i] * x[(size_t) i];
    return e;
}
} // namespace

TEST (DelayProcessor, FactoryMakesItWithItsParametersInOrder)
{
    auto delay = makeTimeEffect<DelayProcessor>();
    ASSERT_NE (delay, nullptr);
    EXPECT_EQ (delay->getName(), "Delay");
    EXPECT_EQ (delay->getTailLengthSeconds(), 10.0);
    const juce::StringArray expected { "intPlugEnabled", "Wet", "Dry",
                                       "Gain 1", "Feedback 1", "Time 1", "Offset 1", "Pan 1", "Sweep 1", "Res 1", "Filter Gain 1", "Filter Shape 1",
                                       "Gain 2", "Feedback 2", "Time 2", "Offset 2", "Pan 2", "Sweep 2", "Res 2", "Filter Gain 2", "Filter Shape 2" };
    // Stops the test on a wrong count, as the loop below indexes parameters by the expected list.
    ASSERT_EQ (delay->getNumParams(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (delay->getParam (i)->getParameterID(), expected[i]) << i;
    // 5 is 3 + 2, the first tap's time, and 14 the second's. The echo tests depend on these
    // defaults of a half and a quarter measure.
    EXPECT_FLOAT_EQ (delay->getParam (5)->getRealValue(), 0.5f);
    EXPECT_FLOAT_EQ (delay->getParam (14)->getRealValue(), 0.25f);
    EXPECT_NEAR (delay->getParam (8)->getRealValue(), 3000.0f, 1.0f);
    EXPECT_NEAR (delay->getTap (1).getParam (2)->getRealValue(), 18000.0f, 1.0f);
}

TEST (DelayProcessor, TapsEchoAtTheirTimesInMeasures)
{
    DelayRig rig;
    const auto out = rig.run (50000);
    // A 4/4 measure at 120 bpm lasts 2 s, or 88200 samples. The second tap's quarter gives 22050
    // and the first tap's half gives 44100. The search starts at 1000 to pass over the dry
    // impulse.
    EXPECT_EQ (peakIndex (out[0], 1000, 30000), 22050);
    EXPECT_EQ (peakIndex (out[0], 30000, 50000), 44100);
    EXPECT_NEAR (out[0][22050], 1.0f, 1.0e-4f);
    EXPECT_NEAR (out[1][44100], 1.0f, 1.0e-4f);
    // Both neighbours must be almost zero: a delay of a whole number of samples may not smear the
    // impulse.
    EXPECT_LT (std::abs (out[0][22049]) + std::abs (out[0][22051]), 1.0e-4f);
}

TEST (DelayProcessor, OffsetAddsToTheFirstEchoAndRepeatsFollowEveryDelayTime)
{
    DelayRig rig;
    // Mutes the first tap, whose echo at 44100 would fall into the second search range.
    rig.tap (0, gainAt).setRealValue (-80.0f);
    rig.tap (1, offsetAt).setRealValue (0.125f);
    rig.tap (1, feedbackAt).setRealValue (50.0f);
    const auto out = rig.run (90000);
    // The offset of 0.125 is 11025 samples and counts once: echoes at 33075, 55125 and 77175. Were
    // it added on each pass, the second would come at 66150.
    EXPECT_EQ (peakIndex (out[0], 1000, 40000), 22050 + 11025);
    EXPECT_EQ (peakIndex (out[0], 40000, 60000), 22050 * 2 + 11025);
    EXPECT_EQ (peakIndex (out[0], 60000, 82000), 22050 * 3 + 11025);
    EXPECT_NEAR (out[0][22050 * 2 + 11025], 0.5f, 1.0e-3f);
}

TEST (DelayProcessor, WetAndTapGainEachCountOnce)
{
    DelayRig rig;
    rig.param (wetIndex).setRealValue (-6.0f);
    rig.tap (1, gainAt).setRealValue (-6.0f);
    const auto out = rig.run (30000);
    // -6 dB of wet and -6 dB of tap gain make -12 dB; either one applied twice would give -18. The
    // run ends before the first tap's echo at 44100.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (std::abs (out[0][22050])), -12.0f, 0.1f);
}

TEST (DelayProcessor, FullFeedbackThroughTheFilterKeepsItsRatio)
{
    DelayRig rig (true);
    rig.tap (0, gainAt).setRealValue (-80.0f);
    rig.tap (1, feedbackAt).setRealValue (97.0f);
    const auto out = rig.run (22050 * 6);
    // The root of the energy is compared, not the peak, since a filter spreads an echo over time.
    // Each window is 22000 samples long, less than the 22050 between echoes, so neighbouring
    // windows do not overlap.
    const auto window = [&] (int k) { return std::sqrt (energy (out[0], 22050 * k - 2000, 22050 * k + 20000)); };
    // The first echo is left out; windows 2 to 5 are compared in pairs. The last ends at 130250,
    // inside the 132300 samples asked for.
    for (int k = 2; k < 5; ++k)
        EXPECT_NEAR (window (k + 1) / window (k), 0.97, 0.005) << k;
}

TEST (DelayProcessor, HardLeftPanSilencesTheRight)
{
    DelayRig rig;
    rig.tap (0, panAt).setRealValue (-100.0f);
    rig.tap (1, panAt).setRealValue (-100.0f);
    const auto out = rig.run (50000);
    EXPECT_NEAR (out[0][22050], 1.0f, 1.0e-4f);
    float right = 0.0f;
    // Starts at 1 to skip the dry impulse, which the pan of the taps does not touch.
    for (size_t i = 1; i < out[1].size(); ++i)
        right = juce::jmax (right, std::abs (out[1][i]));
    EXPECT_EQ (right, 0.0f);
}

TEST (DelayProcessor, TimeChangeCrossFadesWithoutAStep)
{
    DelayRig rig;
    rig.tap (0, gainAt).setRealValue (-80.0f);
    const auto sine = [] (int i) { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 100.0 * i / effectRate); };
    // Runs past 22050 samples, so the old echo is already sounding when the time changes.
    rig.run (30000, sine);
    rig.tap (1, timeAt).setRealValue (0.125f);
    // The first run was rounded up to 59 blocks, or 30208 samples. Adding that number carries the
    // sine on in phase, so the input itself makes no step.
    const auto out = rig.run (4096, [&] (int i) { return sine (i + 30208); });
    float step = 0.0f;
    for (size_t i = 1; i < out[0].size(); ++i)
        step = juce::jmax (step, std::abs (out[0][i] - out[0][i - 1]));
    // A 100 Hz sine of 0.5 moves at most 0.0072 per sample; a cut between echoes jumps far more.
    EXPECT_LT (step, 0.03f);
}

TEST (DelayProcessor, TotalDelayBeyondTheLineIsClampedNotWrapped)
{
    // One measure plus one measure at 40 bpm in 4/4 is 12 s, beyond the 10 s line.
    DelayRig rig (false, effectRate, 40.0, 4);
    rig.tap (0, gainAt).setRealValue (-80.0f);
    rig.tap (1, timeAt).setRealValue (1.0f);
    rig.tap (1, offsetAt).setRealValue (1.0f);
    // 441000 samples are the line's full 10 s. A delay of 12 s wrapped round the line would come
    // out after 2 s, at 88200, and fail the check for early sound.
    const auto out = rig.run (441000);
    float early = 0.0f;
    for (int i = 1; i < 441000 - 2 * delayBlock; ++i)
        early = juce::jmax (early, std::abs (out[0][(size_t) i]));
    EXPECT_LT (early, 1.0e-3f);
    // The clamped echo must arrive in the last 1024 samples of the range, at nearly full level.
    EXPECT_GT (std::abs (out[0][(size_t) peakIndex (out[0], 441000 - 2 * delayBlock, 441000)]), 0.9f);
}

TEST (DelayProcessor, NaNInputLeavesFiniteOutputOnceTheInputIsFinite)
{
    DelayRig rig (true);
    rig.tap (1, feedbackAt).setRealValue (50.0f);
    rig.run (delayBlock, [] (int) { return std::numeric_limits<float>::quiet_NaN(); });
    // Long enough for the bad block to come round again from both taps, near 22050 and 44100. Only
    // the first block after it is exempt from the check.
    const auto out = rig.run (60000, [] (int i) { return i % 100 == 0 ? 0.5f : 0.0f; });
    for (size_t i = delayBlock; i < out[0].size(); ++i)
        ASSERT_TRUE (std::isfinite (out[0][i]) && std::isfinite (out[1][i])) << i;
}

TEST (DelayProcessor, StabilityOverParameterExtremes)
{
    // 32 combinations. With quarter-note beats, the shortest delay is 1/64 of 0.4 s, about 276
    // samples at 44100 Hz and less than a block. The longest is a 60 s measure, far beyond the
    // line.
    for (const double rate : { 44100.0, 192000.0 })
        for (const float feedback : { 0.0f, 97.0f })
            for (const float time : { 0.015625f, 1.0f })
                for (const double bpm : { 20.0, 300.0 })
                    for (const int numerator : { 2, 20 })
                    {
                        SCOPED_TRACE (juce::String (rate) + " Hz, feedback " + juce::String (feedback) + ", time " + juce::String (time)
                                      + ", " + juce::String (bpm) + " bpm, " + juce::String (numerator));
                        DelayRig rig (true, rate, bpm, numerator);
                        for (int t = 0; t < 2; ++t)
                        {
                            rig.tap (t, feedbackAt).setRealValue (feedback);
                            rig.tap (t, timeAt).setRealValue (time);
                        }
                        juce::Random random (7);
                        juce::AudioBuffer<float> buffer (2, delayBlock);
                        juce::MidiBuffer midi;
                        bool clean = true;
                        // Twenty blocks of noise fill the line, then twenty of silence let
                        // feedback and filters ring on without input.
                        for (int b = 0; b < 40; ++b)
                        {
                            if (b < 20)
                                fillNoise (buffer, random);
                            else
                                buffer.clear();
                            rig.delay->processBlock (buffer, midi);
                            // One bad block keeps the flag false, so a combination reports a
                            // single failure, not one per block.
                            clean = clean && isCleanBlock (buffer);
                        }
                        EXPECT_TRUE (clean);
                    }
}

TEST (DelayProcessor, SessionStateRoundTripsAndOlderSessionsMigrate)
{
    auto delay = makeTimeEffect<DelayProcessor>();
    delay->getTap (0).getParam (3)->setValueNormalised (0.9f, false);
    juce::ValueTree tree ("Delay");
    delay->saveExtraState (tree);
    ASSERT_TRUE (tree.getChildWithName ("filter0").isValid());
    ASSERT_TRUE (tree.getChildWithName ("filter1").isValid());

    auto other = makeTimeEffect<DelayProcessor>();
    other->loadExtraState (tree);
    for (int i = 0; i < DelayProcessor::numTaps; ++i)
        ASSERT_TRUE (waitForStateLoad (other->getTap (i)));
    EXPECT_NEAR (other->getTap (0).getParam (3)->getNormalisedValue(), 0.9f, 1.0e-3f);

    // A session of the 0..1 era: its "Mix" child gives "Wet", the tap settings are in the tree itself.
    auto legacy = makeTimeEffect<DelayProcessor>();
    juce::ValueTree old ("Delay");
    juce::ValueTree mix ("Mix");
    mix.setProperty ("value", 50.0, nullptr);
    old.addChild (mix, -1, nullptr);
    legacy->loadExtraState (old);
    // The old value of 50 must come out as 0.5 of the new range.
    EXPECT_NEAR (legacy->getParam (wetIndex)->getNormalisedValue(), 0.5f, 1.0e-3f);
    // Loading adds the migrated child to the caller's own tree, since copies of a ValueTree share
    // their data.
    EXPECT_TRUE (old.getChildWithName ("wet").isValid());
    // Migration changes the value only; the range must still start at -80 dB.
    EXPECT_EQ (legacy->getParam (wetIndex)->getCurrentRange().start, -80.0f);
}

TEST (DelayProcessor, FilterAliasesFollowTheTapFilterModel)
{
    auto delay = makeTimeEffect<DelayProcessor>();
    // Two models in turn, so the second pass must replace the names and ranges left by the first.
    for (const int type : { 1, 0 })
    {
        delay->getTap (1).setTopology (type);
        ASSERT_TRUE (pumpPostedCalls()); // the tap's change message relabels the aliases
        for (int k = 0; k < 4; ++k)
        {
            const auto info = delay->getTap (1).getFilter().getParameterInfo (k);
            // 17 is 3 + 9 + 5, the second tap's first filter setting. The name's suffix counts
            // taps from one, hence " 2" for tap index 1.
            auto* alias = delay->getParam (17 + k);
            EXPECT_EQ (alias->getName(), info.name + " 2") << type << ", " << k;
            EXPECT_EQ (alias->getMaxRange().end, info.maximum) << type << ", " << k;
        }
    }
    // Only the shown name follows the model. The ID stays the one in the parameter list, so
    // lookups by ID hold across model changes.
    EXPECT_EQ (delay->getParam (17)->getParameterID(), "Sweep 2");
}
