/*
 * Plays synthetic control records into the analyser and checks the speeds it reports, mostly on an
 * analyser of its own and in some tests through a deck's full block processing. A tone generator
 * fills blocks, the analyser turns each into one speed per sample, and the collected run is
 * measured for lock time, error or decay. Settings are applied after prepare, because prepare puts
 * the output low-pass back to its default. The remaining tests cover broken input, channel choice,
 * saved state and ownership.
 */
#include "turntable/Turntable.h"
#include "turntable/VinylAdaptor.h"

#include "TurntableDeckSupport.h"
#include "VinylSignalSupport.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <type_traits>

using namespace tamberlo::test;

namespace
{
constexpr int vinylBlock = 512;
constexpr double vinylRates[] = { 44100.0, 48000.0 };
// Negative speeds are the record turned backwards; 1.08 and 0.92 are small pitch changes, 0.5 and
// 2.0 large ones.
constexpr double vinylListedSpeeds[] = { 1.0, 1.08, 0.92, 0.5, 2.0, -1.0, -0.5 };
constexpr double vinylSteadyLimitPercent = 0.5;

// Gives each case a new analyser, so no filter state or earlier speed leaks from one case into the
// next. The record is read from the block's first two channels.
std::unique_ptr<VinylAdaptor> makeAnalyser (Turntable& deck, double rate, int type, int blockSize = vinylBlock)
{
    auto adaptor = std::make_unique<VinylAdaptor> (deck);
    adaptor->prepare (rate, blockSize);
    adaptor->setVinylType (type);
    adaptor->setChannel (0);
    return adaptor;
}

// Holds the tone by reference, so the caller's tone must outlive the returned signal and whatever
// it keeps between blocks carries on without a break. The speed is copied, and the time argument
// is ignored because the speed is constant.
ControlSignal steadyTone (ControlTone& tone, double speed)
{
    return [&tone, speed] (juce::AudioBuffer<float>& block, double)
    { tone.render (block.getWritePointer (0), block.getWritePointer (1), block.getNumSamples(), speed); };
}
} // namespace

// Every record at every listed speed and both rates: the platter's speed locks within the
// low-pass's time and stays within a fraction of a percent of the record's.
TEST (VinylAdaptor, EveryTypeTracksEveryListedSpeed)
{
    Turntable deck;
    std::printf ("type  rate   speed   lock ms  mean err %%  worst err %%\n");
    for (const auto rate : vinylRates)
    {
        for (int type = 1; type <= VinylSignalDetector::numTypes; ++type)
        {
            for (const auto speed : vinylListedSpeeds)
            {
                SCOPED_TRACE (juce::String ("type ") + juce::String (type) + ", " + juce::String (rate) + " Hz, speed " + juce::String (speed));
                auto adaptor = makeAnalyser (deck, rate, type);
                // The reference carries a sign, for example -2000 for type 2. Rendering the tone
                // from that signed value makes a forward record read as +1 for every type,
                // whichever channel leads.
                ControlTone tone { rate, VinylSignalDetector::referenceFrequencyOf (type) };
                // The 1.3 s must hold both the lock and the steady second measured after it; a
                // lock later than about 0.3 s would leave that second incomplete.
                const auto speeds = collectSpeeds (*adaptor, rate, vinylBlock, 1.3, steadyTone (tone, speed));
                const auto figures = measureFigures (speeds, rate, speed);
                std::printf ("%4d %6.0f %6.2f %9.1f %11.4f %12.4f\n", type, rate, speed, figures.lockMs, figures.meanErrorPercent, figures.worstErrorPercent);

                // A negative lock time stands for no lock at all. It would pass the upper limit
                // below, so it has to be ruled out first.
                ASSERT_GE (figures.lockMs, 0.0) << "never locked";
                EXPECT_LE (figures.lockMs, lockLimitMs);
                EXPECT_TRUE (figures.steadySecondMeasured);
                EXPECT_LE (figures.worstErrorPercent, vinylSteadyLimitPercent);
            }
        }
    }
}

// A record turned from +1 to -1, and a record that stops: how fast the platter follows.
TEST (VinylAdaptor, ReversalAndStopTimes)
{
    Turntable deck;
    std::printf ("type  rate  reversal ms  below 0.5 s  below 0.001 s\n");
    for (const auto rate : vinylRates)
    {
        for (int type = 1; type <= VinylSignalDetector::numTypes; ++type)
        {
            SCOPED_TRACE (juce::String ("type ") + juce::String (type) + ", " + juce::String (rate) + " Hz");
            // The stop needs a long run: at 0.975 per 0.1 s, falling from 1 to 0.001 takes about
            // 273 steps, or some 27 s.
            constexpr double flipSeconds = 0.5, stopSeconds = 1.0, runSeconds = 30.0;
            auto adaptor = makeAnalyser (deck, rate, type);
            ControlTone tone { rate, VinylSignalDetector::referenceFrequencyOf (type) };
            // The direction is chosen once per block from the block's time, so the record turns at
            // a block edge and not in the middle of one.
            const auto reversed = collectSpeeds (*adaptor, rate, vinylBlock, stopSeconds, [&] (juce::AudioBuffer<float>& block, double t)
                                                 { tone.render (block.getWritePointer (0), block.getWritePointer (1), block.getNumSamples(), t < flipSeconds ? 1.0 : -1.0); });
            // Rounds the flip up to the first block that starts at or after 0.5 s. At 44.1 kHz
            // that is 22050 / 512 = 43.07, so block 44 and sample 22528; counting from 22050 would
            // add the wait for that block to the reversal time.
            const auto flip = (int) (std::ceil (flipSeconds * rate / vinylBlock) * vinylBlock);
            const auto reversal = settlingIndex (reversed, flip, -1.0, lockTolerance);

            // The same analyser goes on with silence, so the decay starts from the -1 the reversal
            // left behind.
            auto stopped = collectSpeeds (*adaptor, rate, vinylBlock, runSeconds, [] (juce::AudioBuffer<float>& block, double) { block.clear(); });
            const auto half = indexBelow (stopped, 0, 0.5f), gone = indexBelow (stopped, 0, 0.001f);
            std::printf ("%4d %6.0f %11.1f %12.3f %14.3f\n", type, rate, 1000.0 * (reversal - flip) / rate, half / rate, gone / rate);

            ASSERT_GE (reversal, flip) << "never reversed";
            EXPECT_LE (1000.0 * (reversal - flip) / rate, lockLimitMs);
            // Without crossings the speed falls by 0.975 every 0.1 s (4411 samples at 44.1 kHz:
            // the step comes on the sample after the count reaches a tenth of the rate).
            // A second after the stop the band filters' ringing has long been measured.
            const auto tenSteps = (size_t) (10 * ((int) (rate * VinylSignalDetector::decaySeconds) + 1));
            const auto second = (size_t) rate;
            ASSERT_LT (second + tenSteps, stopped.size());
            // The expected ratio is 0.975 to the tenth, about 0.776. Both speeds are negative
            // here, so their ratio is positive.
            EXPECT_NEAR (stopped[second + tenSteps] / stopped[second], std::pow (0.975, 10.0), 1.0e-3);
            ASSERT_GT (gone, half);
            // Decay alone would still leave about 0.0005 after 30 s, so an exact zero shows that
            // the speed finally drops to nothing instead of creeping on.
            EXPECT_EQ (stopped.back(), 0.0f);
        }
    }
}

// The snap to exactly 1, the direction from the channel order, and speeds off the reference.
TEST (VinylAdaptor, CleanTonesGiveTheirExactSpeeds)
{
    // The tone's reference is given apart from the record type, so a case can play a tone whose
    // channel order is the opposite of what the type expects. The tolerance is relative to the
    // expected speed, and zero asks for an exact match.
    struct Case
    {
        const char* what;
        int type;
        double toneReference, toneSpeed;
        bool swapped;
        float expected;
        double tolerance;
    };
    // The first case alone demands exactly 1. The 1320 Hz tone is 1200 x 1.1 and must stay clear
    // of that snap. Type 2 has a reference of -2000, so a +2000 Hz tone reads as a record running
    // backwards.
    const Case cases[] = {
        { "1200 Hz, right ahead", 1, 1200.0, 1.0, false, 1.0f, 0.0 },
        { "1200 Hz, swapped", 1, 1200.0, 1.0, true, -1.0f, 0.001 },
        { "1320 Hz", 1, 1200.0, 1.1, false, 1.1f, 0.001 },
        { "2000 Hz, right ahead", 2, 2000.0, 1.0, false, -1.0f, 0.001 },
    };

    Turntable deck;
    for (const auto rate : vinylRates)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + ", " + juce::String (rate) + " Hz");
            auto adaptor = makeAnalyser (deck, rate, c.type);
            ControlTone tone { rate, c.toneReference };
            const auto speeds = collectSpeeds (*adaptor, rate, vinylBlock, 1.5, [&] (juce::AudioBuffer<float>& block, double)
                                               {
                // Exchanging the two write pointers makes the other channel lead, which turns the
                // measured direction round without touching the frequency.
                tone.render (block.getWritePointer (c.swapped ? 1 : 0), block.getWritePointer (c.swapped ? 0 : 1), block.getNumSamples(), c.toneSpeed); });
            // The last half second, long after the 10 Hz low-pass has settled.
            for (auto i = speeds.size() - (size_t) (rate / 2); i < speeds.size(); ++i)
            {
                if (c.tolerance == 0.0)
                    ASSERT_EQ (speeds[i], c.expected) << i;
                else
                    ASSERT_NEAR (speeds[i], c.expected, c.tolerance * std::abs (c.expected)) << i;
            }
        }
    }
}

// Nothing measurable may reach the platter from broken input: NaN, infinities, DC and noise
// give finite speeds no larger than a crossing every five samples measures (rate / (5 x
// |reference|)), with 10 % for the low-pass's overshoot; a tone 30 dB above noise still locks.
TEST (VinylAdaptor, BadInputGivesFiniteBoundedSpeeds)
{
    constexpr double rate = 44100.0;
    constexpr double lockSeconds = 0.5, badSeconds = 1.5;
    constexpr double overshoot = 1.1;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    // Each function gets the running sample number and the undamaged tone value for its channel,
    // and returns what the analyser is to hear instead.
    struct Case
    {
        const char* what;
        std::function<float (int sample, float tone)> left, right;
    };
    // The fixed seed repeats the noise from run to run. All noise cases draw from this one
    // generator, so adding or reordering cases changes the values the later ones get.
    std::mt19937 random (20);
    std::uniform_real_distribution<float> fullScale (-1.0f, 1.0f);
    // Noise 30 dB under the tone's level (0.5 peak).
    std::normal_distribution<float> quiet (0.0f, 0.5f / std::sqrt (2.0f) * 0.0316f);
    // The two infinity patterns have periods of 2 and 3 samples, so the channels agree at some
    // samples and oppose each other at others. The quiet noise has a deviation of 0.5 / 1.414 x
    // 0.0316, about 0.011.
    const Case cases[] = {
        { "NaN", [&] (int, float) { return nan; }, [&] (int, float) { return nan; } },
        { "NaN on the left", [&] (int, float) { return nan; }, [&] (int, float t) { return t; } },
        { "+inf", [&] (int, float) { return inf; }, [&] (int, float) { return inf; } },
        { "alternating infinities", [&] (int i, float) { return i % 2 == 0 ? inf : -inf; }, [&] (int i, float) { return i % 3 == 0 ? -inf : inf; } },
        { "sparse NaN in the tone", [&] (int i, float t) { return i % 97 == 0 ? nan : t; }, [&] (int, float t) { return t; } },
        { "DC", [&] (int, float) { return 0.5f; }, [&] (int, float) { return -0.5f; } },
        { "full-scale noise", [&] (int, float) { return fullScale (random); }, [&] (int, float) { return fullScale (random); } },
        { "tone 30 dB over noise", [&] (int, float t) { return t + quiet (random); }, [&] (int, float t) { return t + quiet (random); } },
    };

    Turntable deck;
    for (int type = 1; type <= VinylSignalDetector::numTypes; ++type)
    {
        const auto reference = VinylSignalDetector::referenceFrequencyOf (type);
        // For type 1 this is 1.1 x 44100 / (5 x 1200), about 8.1. References of lower frequency
        // allow a higher bound, as a crossing interval then stands for a larger speed.
        const auto bound = overshoot * rate / (VinylSignalDetector::minimumCrossingSamples * std::abs (reference));
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String ("type ") + juce::String (type) + ": " + c.what);
            auto adaptor = makeAnalyser (deck, rate, type);
            ControlTone tone { rate, reference };
            std::vector<float> l (vinylBlock), r (vinylBlock);
            // Counts across blocks, so patterns such as every 97th sample continue over block
            // edges instead of restarting at each one.
            int sample = 0;
            const auto speeds = collectSpeeds (*adaptor, rate, vinylBlock, lockSeconds + badSeconds, [&] (juce::AudioBuffer<float>& block, double t)
                                               {
                // The tone is rendered in every block, also where its values are thrown away, so
                // cases that mix it with damage start from a tone without a jump.
                tone.render (l.data(), r.data(), vinylBlock, 1.0);
                for (int i = 0; i < vinylBlock; ++i, ++sample)
                {
                    // The first half second is clean, which lets the analyser lock before the
                    // damage arrives and tests the move from a good measurement to a bad one.
                    const bool bad = t >= lockSeconds;
                    block.setSample (0, i, bad ? c.left (sample, l[(size_t) i]) : l[(size_t) i]);
                    block.setSample (1, i, bad ? c.right (sample, r[(size_t) i]) : r[(size_t) i]);
                } });

            // Takes the largest magnitude of the whole run, including the time before the lock.
            // Finiteness is asserted first, since a comparison with NaN could hide it from the
            // maximum.
            float largest = 0.0f;
            for (size_t i = 0; i < speeds.size(); ++i)
            {
                ASSERT_TRUE (std::isfinite (speeds[i])) << i;
                largest = juce::jmax (largest, std::abs (speeds[i]));
            }
            EXPECT_LE (largest, bound);

            // The case's text selects this check: it must begin with "tone", which leaves out the
            // sparse NaN case. The errors are printed only, and the lock is what is required.
            if (juce::String (c.what).startsWith ("tone"))
            {
                const auto figures = measureFigures (speeds, rate, 1.0);
                std::printf ("noisy tone, type %d: lock %.1f ms, mean err %.4f %%, worst err %.4f %%\n", type, figures.lockMs, figures.meanErrorPercent, figures.worstErrorPercent);
                EXPECT_GE (figures.lockMs, 0.0);
            }
        }
    }
}

// Follows the speeds past the analyser to the array the deck hands out, with the record on an
// input buffer of its own, apart from the output block.
TEST (VinylAdaptor, ThePlatterNeverReceivesANonFiniteSpeed)
{
    constexpr double rate = 48000.0;
    DeckRig rig (rate, vinylBlock, 1, 1);
    auto* deck = rig.deck();
    // Chooses record 1 on the first channel pair through saved settings, the way a restored
    // session would.
    deck->getVinylAdaptor().loadState (vinylSettings (1, 0));
    juce::AudioBuffer<float> input (2, vinylBlock);
    ControlTone tone { rate, 1200.0 };
    for (int b = 0; b < 200; ++b)
    {
        SCOPED_TRACE (b);
        tone.render (input.getWritePointer (0), input.getWritePointer (1), vinylBlock, 1.0);
        // The first 40 blocks, about 0.43 s, let the record lock. After that every third sample is
        // damaged, and since i is a multiple of 3, i % 2 alternates the channel: 0 goes left, 3
        // right, 6 left. Even blocks get NaN, odd ones infinity.
        if (b >= 40)
            for (int i = 0; i < vinylBlock; i += 3)
                input.setSample (i % 2, i, (b % 2 == 0) ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity());
        rig.block.clear();
        rig.manager.processBlock (rig.block, input, rig.midi);
        const auto* speeds = deck->getSpeeds (vinylBlock);
        // The pointer is checked before the loop reads a whole block through it.
        ASSERT_NE (speeds, nullptr);
        for (int i = 0; i < vinylBlock; ++i)
            ASSERT_TRUE (std::isfinite (speeds[i])) << i;
    }
}

// The analyser reads two adjacent channels from "channel" on; -1 (as built) or a pair the
// block does not have feeds the detector silence, which never locks to the tone.
TEST (VinylAdaptor, ChannelChoosesThePairAndMinusOneFeedsSilence)
{
    constexpr double rate = 44100.0;
    struct Case
    {
        int channel, blockChannels;
        bool hearsTone;
    };
    // A pair needs the channel and the one after it: 2 of 4 uses channels 2 and 3, while 1 of 2
    // and 3 of 4 would reach past the block. Negative channels choose no pair.
    const Case cases[] = { { -1, 2, false }, { 0, 2, true }, { 1, 2, false }, { 2, 4, true }, { 3, 4, false }, { -5, 4, false } };
    Turntable deck;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channel) + " of " + juce::String (c.blockChannels));
        VinylAdaptor adaptor (deck);
        EXPECT_EQ (adaptor.getChannel(), -1) << "as built";
        adaptor.prepare (rate, vinylBlock);
        adaptor.setVinylType (1);
        adaptor.setChannel (c.channel);

        juce::AudioBuffer<float> block (c.blockChannels, vinylBlock);
        juce::MidiBuffer midi;
        ControlTone tone { rate, 1200.0 };
        std::vector<float> last;
        for (int b = 0; b < 120; ++b)
        {
            block.clear();
            // For negative channels the tone goes into the first pair, so there is something to
            // hear that the analyser must ignore. Where the pair does not fit, the block stays
            // clear.
            const int first = juce::jmax (0, c.channel);
            // A speed of 1.1 keeps a real lock apart from the analyser's speed of at most 1 when
            // it hears nothing.
            if (first + 1 < c.blockChannels)
                tone.render (block.getWritePointer (first), block.getWritePointer (first + 1), vinylBlock, 1.1);
            adaptor.process (block, midi);
        }
        // After 120 blocks, about 1.4 s, the last sample is long past the low-pass's settling.
        const auto atEnd = adaptor.getSpeedBuffer()[adaptor.getSpeedBufferSize() - 1];
        if (c.hearsTone)
        {
            EXPECT_NEAR (atEnd, 1.1f, 0.002f);
            // The tone peaks at 0.5, so a level above 0.49 means the input arrived at full
            // strength.
            EXPECT_GT (adaptor.getInputLevel(), 0.49f);
        }
        else
        {
            // Both working channels must be exactly zero; leftovers from an earlier block or from
            // another channel would show here.
            EXPECT_EQ (adaptor.getWorkBuffer().getMagnitude (0, vinylBlock), 0.0f);
            EXPECT_EQ (adaptor.getWorkBuffer().getMagnitude (1, vinylBlock), 0.0f);
            EXPECT_EQ (adaptor.getInputLevel(), 0.0f);
            EXPECT_LE (atEnd, 1.0f) << "only the decay of the speed measured before";
        }
    }
}

// Types 1..7 choose their record; 0 and anything else switch it off and are stored as 0, so
// the platter stops multiplying by the output the record left.
TEST (VinylAdaptor, TypesOutsideOneToSevenSwitchTheRecordOff)
{
    // Pairs the number found in saved settings with the type and signed reference the analyser
    // must hold afterwards. A reference of 0 means that no record is chosen.
    struct Case
    {
        int saved, type;
        float reference;
    };
    const Case cases[] = { { 0, 0, 0.0f }, { 1, 1, 1200.0f }, { 2, 2, -2000.0f }, { 3, 3, -3000.0f }, { 4, 4, 1200.0f }, { 5, 5, -1000.0f },
                           { 6, 6, 1200.0f }, { 7, 7, 3000.0f }, { 8, 0, 0.0f }, { -1, 0, 0.0f }, { 100, 0, 0.0f } };

    constexpr double rate = 48000.0;
    DeckRig rig (rate, vinylBlock, 1, 1);
    auto* deck = rig.deck();
    auto& adaptor = deck->getVinylAdaptor();
    juce::AudioBuffer<float> input (2, vinylBlock);
    ControlTone tone { rate, 1200.0 };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.saved);
        // A record at 1.1 first, so a stale output would show on the platter.
        adaptor.loadState (vinylSettings (1, 0));
        // 60 blocks at 48 kHz are 0.64 s, enough to settle at 1.1 before the type changes.
        for (int b = 0; b < 60; ++b)
        {
            tone.render (input.getWritePointer (0), input.getWritePointer (1), vinylBlock, 1.1);
            rig.manager.processBlock (rig.block, input, rig.midi);
        }
        ASSERT_NEAR (deck->getSpeedAt (vinylBlock - 1), 1.1f, 0.005f);

        // Loaded into the running analyser without another prepare, so the change has to take
        // effect between two blocks.
        adaptor.loadState (vinylSettings (c.saved, 0));
        EXPECT_EQ (adaptor.getVinylType(), c.type);
        EXPECT_EQ (adaptor.getDetector().getReferenceFrequency(), c.reference);
        juce::ValueTree saved ("turntable0");
        adaptor.saveState (saved);
        // What is saved is the corrected type: after loading 8 or -1 the tree holds 0, and the
        // out-of-range number does not survive another save.
        EXPECT_EQ ((int) saved.getChildWithName ("VinylAdaptor").getProperty ("Vtype"), c.type);

        // The tone still plays at 1.1 for one more block. With the record off, the platter must
        // already be back at the motor's speed by the end of it.
        tone.render (input.getWritePointer (0), input.getWritePointer (1), vinylBlock, 1.1);
        rig.manager.processBlock (rig.block, input, rig.midi);
        // With a record still chosen, one block is too short for the speed to settle on the new
        // reference, so only the switched-off types are checked here.
        if (c.type == 0)
            EXPECT_NEAR (deck->getSpeedAt (vinylBlock - 1), deck->getMotorSpeed(), 1.0e-3f) << "the motor alone";
    }
}

// Saved and loaded, every setting comes back as it was: the ranges stay those of
// construction ("Freq" 10..200 Hz, the node's volume -60..20 dB).
TEST (VinylAdaptor, StateRoundTripKeepsValuesAndRanges)
{
    Turntable deck;
    VinylAdaptor source (deck);
    source.setVinylType (5);
    source.setChannel (2);
    source.setBandFiltering (false);
    source.setOutputFiltering (false);
    source.getParam (VinylAdaptor::freqIndex).setRealValue (150.0f);
    source.getParam (VinylAdaptor::cutoffIndex).setRealValue (-35.0f);
    source.getParam (VinylAdaptor::sharpnessIndex).setRealValue (40.0f);
    source.getParam (VinylAdaptor::rmsSizeIndex).setRealValue (12.0f);
    source.getVinylNode().getVolume().setRealValue (-30.0f);

    juce::ValueTree first ("turntable0");
    // The settings go into a child of the tree passed in, so the checks look them up by that
    // child's name.
    source.saveState (first);
    const auto child = first.getChildWithName ("VinylAdaptor");
    ASSERT_TRUE (child.isValid());
    EXPECT_TRUE ((bool) child.getProperty ("enabled"));
    EXPECT_EQ ((int) child.getProperty ("Vtype"), 5);
    EXPECT_EQ ((int) child.getProperty ("channel"), 2);
    EXPECT_FALSE ((bool) child.getProperty ("useNoiseF"));
    EXPECT_FALSE ((bool) child.getProperty ("useControlFilter"));
    // Each parameter and the node's volume has a child of its own, while the switches and numbers
    // above are plain properties.
    for (const char* name : { "Cutoff", "Sharpness", "Bend", "AvgSize", "RMSSize", "Threshold", "Volume", "Freq", "BW" })
        EXPECT_TRUE (child.getChildWithName (name).isValid()) << name;

    // Two frequencies inside 10..200 Hz are carried over in turn, each into a new target, so the
    // range has to be unchanged whichever value was loaded.
    for (const auto freq : { 150.0f, 50.0f })
    {
        SCOPED_TRACE (freq);
        source.getParam (VinylAdaptor::freqIndex).setRealValue (freq);
        juce::ValueTree saved ("turntable0");
        source.saveState (saved);

        VinylAdaptor target (deck);
        target.loadState (saved);
        EXPECT_EQ (target.getVinylType(), 5);
        EXPECT_EQ (target.getChannel(), 2);
        EXPECT_FALSE (target.isBandFiltering());
        EXPECT_FALSE (target.isOutputFiltering());
        EXPECT_FLOAT_EQ (target.getParam (VinylAdaptor::freqIndex).getRealValue(), freq);
        EXPECT_EQ (target.getParam (VinylAdaptor::freqIndex).getCurrentRange().end, 200.0f);
        EXPECT_FLOAT_EQ (target.getVinylNode().getVolume().getRealValue(), -30.0f);
        EXPECT_EQ (target.getVinylNode().getVolume().getCurrentRange().start, -60.0f);
        EXPECT_EQ (target.getVinylNode().getVolume().getCurrentRange().end, 20.0f);
        // Covers the parameters not set by hand as well, by comparing each with the source at the
        // same index.
        for (int i = 0; i < VinylAdaptor::numParameters; ++i)
            EXPECT_FLOAT_EQ (target.getParam (i).getRealValue(), source.getParam (i).getRealValue()) << i;

        // Saved again, every setting and each parameter's values and ranges are as before.
        juce::ValueTree again ("turntable0");
        target.saveState (again);
        const auto before = saved.getChildWithName ("VinylAdaptor"), after = again.getChildWithName ("VinylAdaptor");
        // Compares property by property under the names of the first save, so a failure reports
        // which setting changed.
        for (int i = 0; i < before.getNumProperties(); ++i)
            EXPECT_EQ (after.getProperty (before.getPropertyName (i)), before.getProperty (before.getPropertyName (i))) << before.getPropertyName (i).toString();
        ASSERT_EQ (after.getNumChildren(), before.getNumChildren());
        for (int c = 0; c < before.getNumChildren(); ++c)
        {
            // The values and ranges of a parameter sit one level further down, in the first child
            // of its named child. The two saves are matched by position, so the order of writing
            // has to be the same in both.
            const auto was = before.getChild (c).getChild (0), now = after.getChild (c).getChild (0);
            ASSERT_TRUE (now.isValid()) << before.getChild (c).getType().toString();
            for (int i = 0; i < was.getNumProperties(); ++i)
                EXPECT_EQ (now.getProperty (was.getPropertyName (i)), was.getProperty (was.getPropertyName (i)))
                    << was.getType().toString() << " " << was.getPropertyName (i).toString();
        }
    }
}

// The output low-pass is 10 Hz after prepare; a change of "Freq" or "BW" designs theirs
// (the lock shortens with a higher cut-off) until the next prepare.
TEST (VinylAdaptor, OutputLowPassFollowsFreqUntilTheNextPrepare)
{
    constexpr double rate = 44100.0;
    Turntable deck;
    // Measures at 0.92 because the speed must travel to reach it, and because it is away from the
    // snap to exactly 1. Changes to the filter then show up in the lock time.
    const auto lockOf = [&] (VinylAdaptor& adaptor)
    {
        ControlTone tone { rate, 1200.0 };
        return measureFigures (collectSpeeds (adaptor, rate, vinylBlock, 1.5, steadyTone (tone, 0.92)), rate, 0.92).lockMs;
    };

    VinylAdaptor prepared (deck);
    // Lets messages posted during construction arrive before prepare. Delivered later, they could
    // redesign the low-pass and the 10 Hz lock would not be what is measured.
    pumpMessages (20);
    prepared.prepare (rate, vinylBlock);
    prepared.setVinylType (1);
    prepared.setChannel (0);
    const auto tenHertz = lockOf (prepared);
    EXPECT_GT (tenHertz, 80.0);
    EXPECT_LT (tenHertz, 160.0);

    VinylAdaptor changed (deck);
    changed.prepare (rate, vinylBlock);
    changed.setVinylType (1);
    changed.setChannel (0);
    // Set after prepare, which would otherwise replace the new design with its own 10 Hz.
    changed.getParam (VinylAdaptor::freqIndex).setRealValue (40.0f);
    // The cut-off is checked only after messages have been handled, so the test allows the
    // redesign to arrive by message and not within setRealValue.
    pumpMessages (20);
    EXPECT_EQ (changed.getDetector().getOutputCutoff(), 40.0f);
    // A low-pass settles in a time inverse to its cut-off, so 40 Hz needs about a quarter of the
    // time at 10 Hz. Asking for less than half leaves room for the part of the lock that does not
    // depend on the filter.
    EXPECT_LT (lockOf (changed), tenHertz / 2.0);

    changed.prepare (rate, vinylBlock);
    EXPECT_EQ (changed.getDetector().getOutputCutoff(), 10.0f);
}

// The deck is the analyser's only owner: no shutdown list deletes it a second time.
TEST (VinylAdaptor, TheDeckIsItsOnlyOwner)
{
    // Checked when compiling: JUCE deletes objects of that base class at shutdown, which would be
    // a second deletion of something the deck already destroys.
    static_assert (! std::is_base_of_v<juce::DeletedAtShutdown, VinylAdaptor>);
    // Builds, prepares and destroys three decks in a row, so each analyser's end comes with its
    // own deck while the program is still running.
    for (int i = 0; i < 3; ++i)
    {
        auto deck = std::make_unique<Turntable>();
        deck->prepareToPlay (44100.0, 256);
        deck->getVinylAdaptor().setVinylType (1);
    }
}
